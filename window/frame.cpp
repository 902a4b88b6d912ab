#include "window/frame.h"

#include <algorithm>

#include "window/cp437.h"
#include "window/screen.h"
#include "window/search.h"

namespace window {

namespace {

constexpr std::uint8_t kCloseGlyph = 0xFE;  // ■
constexpr std::uint8_t kTrackGlyph = 0xB0;  // ░
constexpr std::uint8_t kThumbGlyph = 0xDB;  // █

Event page_event(int rows, int columns) { return {EventKind::page, 0, rows, columns}; }

}  // namespace

Thumb thumb_of(int track, int total, int visible, int first) {
  if (track <= 0) return {};
  // When everything fits, the thumb fills the track. This also keeps span above zero for the
  // division below.
  if (total <= visible) return {0, track};
  // The product is taken in long long because track times visible can exceed an int. A very long
  // text still gets a thumb of one cell, so there is something to grab.
  const int length = std::clamp(static_cast<int>(static_cast<long long>(track) * visible / total), 1, track);
  const int room = track - length;
  const int span = total - visible;
  first = std::clamp(first, 0, span);
  // Adding half of span rounds to the nearest cell. With track 10, total 100 and visible 20,
  // length is 2, room 8 and span 80; first 40 gives (320 + 40) / 80 = 4.
  int start = static_cast<int>((static_cast<long long>(room) * first + span / 2) / span);
  // Rounding alone would hide small distances from an end: in a track of 10 with 20 of 100 lines
  // visible, first 1 rounds to 0 and is raised to 1, and first 79 rounds to 8 and is lowered to 7.
  if (first > 0 && room > 0) start = std::max(start, 1);
  if (first < span && room > 0) start = std::min(start, room - 1);
  return {start, length};
}

Thumb vertical_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_height(), screen.scroll_extent(), screen.view_height(), screen.view_top());
}

Thumb horizontal_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_width(), screen.columns(), screen.view_width(), screen.view_left());
}

int first_of_thumb(int track, int total, int visible, int start) {
  if (track <= 0 || total <= visible) return 0;
  // The length does not depend on the first line, so 0 serves here.
  const int length = thumb_of(track, total, visible, 0).length;
  const int room = track - length;
  const int span = total - visible;
  if (room <= 0 || start <= 0) return 0;
  if (start >= room) return span;
  // Off the ends the thumb stands for a first line off the ends too.
  const int first = static_cast<int>((static_cast<long long>(start) * span + room / 2) / room);
  // Rounding can land on an end when span is small: room 8, span 2 and start 1 give (2 + 4) / 8 =
  // 0, raised to 1. With span 1 there is no line between the ends, and the clamp's bounds would be
  // reversed, so the rounded value stands.
  return span >= 2 ? std::clamp(first, 1, span - 1) : first;
}

bool ReleaseButton::report(const MouseReport& report, bool on_button) {
  if (report.press) {
    // A press elsewhere clears the flag, so a later release over the button does not count.
    pressed_ = on_button;
    return false;
  }
  const bool pressed = pressed_ && on_button;
  pressed_ = false;
  return pressed;
}

void MouseTracker::report(const FrameLayout& layout, const Screen& screen, const MouseReport& report,
                          std::vector<Event>& out) {
  constexpr int kShift = 4;
  constexpr int kModifiers = 4 | 8 | 16;
  constexpr int kMotion = 32;
  constexpr int kWheelUp = 64;
  constexpr int kWheelDown = 65;
  // The older form of report does not say which button was released.
  constexpr int kSomeButton = 3;
  const int button = report.button & ~(kModifiers | kMotion);
  if (button == kWheelUp || button == kWheelDown) {
    // A wheel step counts once, on its press; a release or a motion report with a wheel code is
    // dropped.
    if (!report.press || (report.button & kMotion) != 0) return;
    const int steps = button == kWheelUp ? -kWheelRows : kWheelRows;
    const bool sideways = (report.button & kShift) != 0;
    out.push_back(sideways ? Event{EventKind::scroll, 0, 0, steps} : Event{EventKind::scroll, 0, steps, 0});
    return;
  }
  // Motion shows either as the motion bit or as another press of the first button while it is
  // held. Both must return before the code below, or a drag would be taken for a new press and
  // grab the thumb again.
  const bool moved = (report.button & kMotion) != 0 || (button == 0 && report.press && held_);
  if (moved) {
    if (button == 0 && grab_ != Grab::none) drag(layout, screen, report.y, report.x, out);
    return;
  }
  // A release with the unspecific code 3 counts as the first button's, since otherwise held_ and
  // the grab would stay set with the older reports.
  const bool first_button = button == 0 || (button == kSomeButton && !report.press);
  if (!first_button) return;
  held_ = report.press;
  // The close box sees first-button presses and releases anywhere, not just those over it, because
  // it has to forget a press once the button goes up elsewhere.
  if (close_box_.report(report, layout.on_close_box(report.y, report.x))) out.push_back({EventKind::close});
  if (report.press) {
    press(layout, screen, report.y, report.x, out);
  } else {
    grab_ = Grab::none;
  }
}

// A press on a scroll bar: beside the thumb it pages towards the press; on
// the thumb it takes it.
void MouseTracker::press(const FrameLayout& layout, const Screen& screen, int y, int x,
                         std::vector<Event>& out) {
  grab_ = Grab::none;
  if (layout.on_vertical_bar(y, x)) {
    const Thumb thumb = vertical_thumb(layout, screen);
    // The track's cell 0 lies on row 1, below the caption. The three tests that follow exclude one
    // another, so a press either pages once or grabs.
    const int cell = y - 1;
    if (thumb.before(cell)) out.push_back(page_event(-1, 0));
    if (thumb.after(cell)) out.push_back(page_event(1, 0));
    if (thumb.on(cell)) {
      grab_ = Grab::vertical;
      // Remembering which cell of the thumb was taken keeps the thumb from jumping under the
      // pointer: a press on the third cell stores 2, and drag subtracts it again.
      grab_offset_ = cell - thumb.start;
    }
  } else if (layout.on_horizontal_bar(y, x)) {
    const Thumb thumb = horizontal_thumb(layout, screen);
    if (thumb.before(x)) out.push_back(page_event(0, -1));
    if (thumb.after(x)) out.push_back(page_event(0, 1));
    if (thumb.on(x)) {
      grab_ = Grab::horizontal;
      grab_offset_ = x - thumb.start;
    }
  }
}

// The thumb taken follows the pointer along its track; the vertical one
// dragged to the track's end sends the view to the end.
void MouseTracker::drag(const FrameLayout& layout, const Screen& screen, int y, int x,
                        std::vector<Event>& out) const {
  if (grab_ == Grab::vertical) {
    const int track = layout.view_height();
    const Thumb thumb = vertical_thumb(layout, screen);
    const int start = y - 1 - grab_offset_;
    // The size test matters when everything fits: the thumb then fills the track, so even a start
    // of 0 would pass as the end. Such a drag sends position 0 instead.
    if (start >= track - thumb.length && screen.scroll_extent() > screen.view_height()) {
      out.push_back({EventKind::end});
    } else {
      const int first = first_of_thumb(track, screen.scroll_extent(), screen.view_height(), start);
      // A position event sets both axes, so the one not dragged is passed with its present value.
      out.push_back({EventKind::position, 0, first, screen.view_left()});
    }
  } else {
    const int first =
        first_of_thumb(layout.view_width(), screen.columns(), screen.view_width(), x - grab_offset_);
    out.push_back({EventKind::position, 0, screen.view_top(), first});
  }
}

FrameGlyphs FrameGlyphs::for_locale(bool utf8) {
  if (utf8) return {kCloseGlyph, kTrackGlyph, kThumbGlyph, 0xC4, 0xB3, {0xDA, 0xBF, 0xD9, 0xC0}};
  return {'x', '.', '#', '-', '|', {'+', '+', '+', '+'}};
}

namespace {

constexpr int kMinHelpWidth = 12;
constexpr int kMinHelpInside = 3;  // the heading, a row of keys and the last line
// A key's words beside its keys where they have at least this room; else
// below them, indented.
constexpr std::size_t kMinWhatWidth = 16;

// The room the view gives the help box: its columns and its rows.
int help_view_width(const FrameLayout& layout) {
  return std::min(layout.view_width(), std::max(layout.width, 0));
}
int help_view_height(const FrameLayout& layout) {
  return std::min(layout.view_height(), std::max(layout.height - 1, 0));
}

// `text` broken at spaces into pieces of at most `width` characters (a word
// longer than that is cut across pieces).
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> pieces;
  while (!text.empty()) {
    std::size_t end = std::min(text.size(), width);
    if (end < text.size() && text[end] != ' ') {
      const std::size_t space = text.rfind(' ', end);
      if (space != std::string_view::npos && space > 0) end = space;
    }
    pieces.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return pieces;
}

// The box's width, and its key lines as the rows they take in it: each the
// keys, then what they do in a column of its own, wrapped where the box is
// narrower than the line. Where the box is too narrow for the widest keys
// and the words beside them, the column is narrowed, and keys too long for
// it take a row of their own above their words; where even that leaves too
// little room, the words come below the keys, indented.
struct HelpRows {
  int box_width = 0;
  std::vector<std::string> rows;
};

// The narrowest column of keys: most keys of a line ("Home, End") fit.
constexpr std::size_t kMinKeysColumn = 12;

HelpRows help_rows_of(const FrameLayout& layout, const Help& help) {
  std::size_t keys_width = 0;
  for (const HelpLine& line : help.lines) keys_width = std::max(keys_width, line.keys.size());
  const std::size_t widest = keys_width + 2;
  std::size_t longest = std::max(help.heading.size(), kHelpLeave.size());
  for (const HelpLine& line : help.lines) longest = std::max(longest, widest + line.what.size());
  HelpRows out;
  out.box_width = std::min(static_cast<int>(longest) + 4, help_view_width(layout));
  // Inside the frame, after the leading space.
  const std::size_t width = static_cast<std::size_t>(std::max(out.box_width - 3, 1));
  const std::size_t column =
      width >= widest + kMinWhatWidth ? widest : std::max(width, kMinWhatWidth) - kMinWhatWidth;
  const bool beside = column >= kMinKeysColumn;
  for (const HelpLine& line : help.lines) {
    if (beside) {
      std::string first(line.keys);
      if (first.size() + 2 > column) {
        for (const auto& piece : wrapped(line.keys, width)) out.rows.push_back(piece);
        first.clear();
      }
      first.resize(column, ' ');
      const auto pieces = wrapped(line.what, width - column);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        out.rows.push_back((i == 0 ? first : std::string(column, ' ')) + pieces[i]);
      }
    } else {
      for (const auto& piece : wrapped(line.keys, width)) out.rows.push_back(piece);
      for (const auto& piece : wrapped(line.what, width > 2 ? width - 2 : 1))
        out.rows.push_back("  " + piece);
    }
  }
  return out;
}

// The rows of key lines shown at a time, or 0 where no box fits.
int rows_shown(const FrameLayout& layout, const HelpRows& rows) {
  const int inside = help_view_height(layout) - 2;
  if (help_view_width(layout) < kMinHelpWidth || inside < kMinHelpInside) return 0;
  return std::min(static_cast<int>(rows.rows.size()), inside - 2);
}

// The last line of a help cut to the view: which rows show, and how to
// scroll or leave, in the longest form that fits `width`.
std::string help_more_line(int first, int shown, int total, std::size_t width) {
  const std::string which =
      std::to_string(first + 1) + "-" + std::to_string(first + shown) + " of " + std::to_string(total);
  const std::string forms[] = {
      "Down, Up, PgDn, PgUp: more (" + which + "); other keys leave",
      "Down/Up: more (" + which + "), other keys leave",
      "Down/Up: more (" + which + ")",
      "Down/Up: more",
  };
  for (const std::string& form : forms) {
    if (form.size() <= width) return form;
  }
  return forms[std::size(forms) - 1];
}

}  // namespace

int help_scroll_limit(const FrameLayout& layout, KeyState state, RunningClose close, int* shown) {
  const HelpRows rows = help_rows_of(layout, help_of(state, close));
  const int n = rows_shown(layout, rows);
  if (shown != nullptr) *shown = n;
  return n == 0 ? 0 : static_cast<int>(rows.rows.size()) - n;
}

HelpBoxLayout layout_help_box(const FrameLayout& layout, KeyState state, RunningClose close, int top) {
  const Help& help = help_of(state, close);
  const HelpRows rows = help_rows_of(layout, help);
  HelpBoxLayout box;
  const int shown = rows_shown(layout, rows);
  if (shown == 0) return box;
  const int total = static_cast<int>(rows.rows.size());
  top = std::clamp(top, 0, total - shown);
  box.boxed = true;
  // As wide as its widest line of all, so that it keeps its width while it
  // scrolls.
  box.width = rows.box_width;
  box.height = shown + 4;
  box.top = 1 + (help_view_height(layout) - box.height) / 2;
  box.left = (help_view_width(layout) - box.width) / 2;
  const auto inside = static_cast<std::size_t>(box.width - 2);
  std::vector<std::string> lines;
  lines.emplace_back(help.heading);
  for (int i = top; i < top + shown; ++i) lines.push_back(rows.rows[static_cast<std::size_t>(i)]);
  lines.push_back(shown == total ? std::string(kHelpLeave) : help_more_line(top, shown, total, inside - 1));
  for (auto& line : lines) {
    line = " " + line;
    line.resize(inside, ' ');
  }
  box.lines = std::move(lines);
  return box;
}

void Frame::compose(const FrameLayout& layout, const Screen& screen, std::string_view caption,
                    const WindowStatus& status, const FrameGlyphs& glyphs) {
  width_ = std::max(layout.width, 0);
  height_ = std::max(layout.height, 0);
  const auto cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  cells_.assign(cells, ' ');
  styles_.assign(cells, CellStyle::plain);
  if (width_ == 0 || height_ == 0) return;
  const std::size_t room = static_cast<std::size_t>(std::max(0, width_ - kCloseBoxWidth - 2));
  const HelpBoxLayout help =
      status.help ? layout_help_box(layout, status.help_state, status.running_close, status.help_top)
                  : HelpBoxLayout{};
  const std::vector<StatusPart> parts = status_parts(screen, status);
  if (status.help && !help.boxed) {
    compose_caption(shorten_middle(help_of(status.help_state, status.running_close).summary, room), glyphs);
  } else if (status.prompt) {
    compose_caption(prompt_caption(status, parts, room), glyphs);
  } else {
    compose_caption(caption_text(caption, parts, room), glyphs);
  }
  compose_view(layout, screen, status);
  compose_bars(layout, screen, glyphs);
  if (help.boxed) compose_help(help, glyphs);
}

std::span<const std::uint8_t> Frame::row(int y) const {
  return {cells_.data() + static_cast<std::ptrdiff_t>(y) * width_, static_cast<std::size_t>(width_)};
}

std::span<const CellStyle> Frame::styles(int y) const {
  return {styles_.data() + static_cast<std::ptrdiff_t>(y) * width_, static_cast<std::size_t>(width_)};
}

std::string Frame::to_utf8() const {
  std::string text;
  for (int y = 0; y < height_; ++y) {
    for (const std::uint8_t cell : row(y)) text += cp437_utf8(cell);
    text += '\n';
  }
  return text;
}

// The title from the second column on, the close box at the right end.
void Frame::compose_caption(std::string_view caption, const FrameGlyphs& glyphs) {
  std::fill_n(styles_.begin(), width_, CellStyle::caption);
  const int room = std::max(0, width_ - kCloseBoxWidth - 2);
  const std::size_t shown = std::min(caption.size(), static_cast<std::size_t>(room));
  for (std::size_t i = 0; i < shown; ++i)
    *at(0, 1 + static_cast<int>(i)) = static_cast<std::uint8_t>(caption[i]);
  if (width_ >= kCloseBoxWidth) {
    std::uint8_t* box = at(0, width_ - kCloseBoxWidth);
    box[0] = '[';
    box[1] = glyphs.close;
    box[2] = ']';
  }
}

// Rows and columns past the terminal's edge are cut, as the terminal would.
void Frame::put(int y, int x, std::uint8_t cell) {
  if (y < 0 || y >= height_ || x < 0 || x >= width_) return;
  *at(y, x) = cell;
  styles_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
      CellStyle::plain;
}

void Frame::style(int y, int x, CellStyle style) {
  if (y < 0 || y >= height_ || x < 0 || x >= width_) return;
  styles_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
      style;
}

void Frame::compose_view(const FrameLayout& layout, const Screen& screen, const WindowStatus& status) {
  const int left = screen.view_left();
  const int shown = std::clamp(screen.columns() - left, 0, layout.view_width());
  for (int y = 0; y < layout.view_height(); ++y) {
    const int logical = screen.view_top() + y;
    const bool held = logical < screen.rows();
    const std::span<const std::uint8_t> cells = held ? screen.row(logical) : std::span<const std::uint8_t>();
    for (int x = 0; x < layout.view_width(); ++x) {
      put(1 + y, x,
          held && x < shown ? cells[static_cast<std::size_t>(left) + static_cast<std::size_t>(x)]
                            : std::uint8_t{' '});
    }
  }
  highlight_matches(layout, screen, status);
}

// Every match of the last search in view, the current one more strongly.
void Frame::highlight_matches(const FrameLayout& layout, const Screen& screen, const WindowStatus& status) {
  if (status.pattern.empty()) return;
  const SearchPattern pattern(status.pattern, status.stand_ins);
  const int left = screen.view_left();
  auto mark = [&](int y, int column, CellStyle how) {
    for (int x = std::max(column - left, 0); x < column + pattern.size() - left && x < layout.view_width();
         ++x) {
      style(1 + y, x, how);
    }
  };
  for (int y = 0; y < layout.view_height(); ++y) {
    const int logical = screen.view_top() + y;
    if (logical >= screen.held_rows()) break;
    const auto cells = screen.row(logical);
    for (int at = pattern.find(cells, 0, true); at >= 0;
         at = pattern.find(cells, at + pattern.size(), true)) {
      mark(y, at, CellStyle::match);
    }
    if (logical == status.match_row) mark(y, status.match_column, CellStyle::current_match);
  }
}

void Frame::compose_bars(const FrameLayout& layout, const Screen& screen, const FrameGlyphs& glyphs) {
  const Thumb down = vertical_thumb(layout, screen);
  for (int cell = 0; cell < layout.view_height(); ++cell) {
    put(1 + cell, layout.bar_column(), down.on(cell) ? glyphs.thumb : glyphs.track);
  }
  const Thumb across = horizontal_thumb(layout, screen);
  for (int cell = 0; cell < layout.view_width(); ++cell) {
    put(layout.bar_row(), cell, across.on(cell) ? glyphs.thumb : glyphs.track);
  }
}

// The help box: its frame and its lines over the view, the heading reversed.
void Frame::compose_help(const HelpBoxLayout& help, const FrameGlyphs& glyphs) {
  const int right = help.left + help.width - 1;
  const int bottom = help.top + help.height - 1;
  for (int x = help.left; x <= right; ++x) {
    put(help.top, x, glyphs.horizontal);
    put(bottom, x, glyphs.horizontal);
  }
  for (int y = help.top; y <= bottom; ++y) {
    put(y, help.left, glyphs.vertical);
    put(y, right, glyphs.vertical);
  }
  // The corners go on after the edges, which have already written lines into these four cells.
  put(help.top, help.left, glyphs.corners[0]);
  put(help.top, right, glyphs.corners[1]);
  put(bottom, right, glyphs.corners[2]);
  put(bottom, help.left, glyphs.corners[3]);
  for (std::size_t i = 0; i < help.lines.size(); ++i) {
    const int y = help.top + 1 + static_cast<int>(i);
    for (std::size_t x = 0; x < help.lines[i].size(); ++x) {
      const int column = help.left + 1 + static_cast<int>(x);
      put(y, column, static_cast<std::uint8_t>(help.lines[i][x]));
      if (i == 0) style(y, column, CellStyle::caption);
    }
  }
}

}  // namespace window
