#include "window/frame.h"

#include <algorithm>

#include "window/cp437.h"
#include "window/screen.h"

namespace window {

namespace {

constexpr std::uint8_t kCloseGlyph = 0xFE;  // ■
constexpr std::uint8_t kTrackGlyph = 0xB0;  // ░
constexpr std::uint8_t kThumbGlyph = 0xDB;  // █

Event page_event(int rows, int columns) { return {EventKind::page, 0, rows, columns}; }

}  // namespace

Thumb thumb_of(int track, int total, int visible, int first) {
  if (track <= 0) return {};
  if (total <= visible) return {0, track};
  const int length = std::clamp(static_cast<int>(static_cast<long long>(track) * visible / total), 1, track);
  const int room = track - length;
  const int span = total - visible;
  first = std::clamp(first, 0, span);
  int start = static_cast<int>((static_cast<long long>(room) * first + span / 2) / span);
  if (first > 0 && room > 0) start = std::max(start, 1);
  if (first < span && room > 0) start = std::min(start, room - 1);
  return {start, length};
}

Thumb vertical_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_height(), screen.rows(), screen.view_height(), screen.view_top());
}

Thumb horizontal_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_width(), screen.columns(), screen.view_width(), screen.view_left());
}

void click_events(const FrameLayout& layout, const Screen& screen, int y, int x, std::vector<Event>& out) {
  if (layout.on_close_box(y, x)) {
    out.push_back({EventKind::close});
  } else if (layout.on_vertical_bar(y, x)) {
    const Thumb thumb = vertical_thumb(layout, screen);
    if (thumb.before(y - 1)) out.push_back(page_event(-1, 0));
    if (thumb.after(y - 1)) out.push_back(page_event(1, 0));
  } else if (layout.on_horizontal_bar(y, x)) {
    const Thumb thumb = horizontal_thumb(layout, screen);
    if (thumb.before(x)) out.push_back(page_event(0, -1));
    if (thumb.after(x)) out.push_back(page_event(0, 1));
  }
}

void mouse_events(const FrameLayout& layout, const Screen& screen, const MouseReport& report,
                  std::vector<Event>& out) {
  constexpr int kShift = 4;
  constexpr int kModifiers = 4 | 8 | 16;
  constexpr int kMotion = 32;
  constexpr int kWheelUp = 64;
  constexpr int kWheelDown = 65;
  if (!report.press || (report.button & kMotion) != 0) return;
  const int button = report.button & ~kModifiers;
  const bool sideways = (report.button & kShift) != 0;
  if (button == kWheelUp || button == kWheelDown) {
    const int steps = button == kWheelUp ? -kWheelRows : kWheelRows;
    out.push_back(sideways ? Event{EventKind::scroll, 0, 0, steps} : Event{EventKind::scroll, 0, steps, 0});
  } else if (button == 0) {
    click_events(layout, screen, report.y, report.x, out);
  }
}

FrameGlyphs FrameGlyphs::for_locale(bool utf8) {
  if (utf8) return {kCloseGlyph, kTrackGlyph, kThumbGlyph};
  return {'x', '.', '#'};
}

std::vector<std::string> status_parts(const Screen& screen, const WindowStatus& status) {
  std::vector<std::string> parts;
  if (!status.message.empty()) parts.push_back(status.message);
  if (!status.note.empty()) parts.push_back(status.note);
  if (status.hint == WindowStatus::Hint::press_a_key) parts.emplace_back("press a key");
  if (status.hint == WindowStatus::Hint::q_to_close) parts.emplace_back("q to close");
  const int held = screen.held_rows();
  if (held > 0) {
    const int first = std::min(screen.view_top() + 1, held);
    const int last = std::max(first, std::min(screen.view_top() + std::max(screen.view_height(), 1), held));
    parts.push_back("rows " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                    std::to_string(held));
  }
  if (screen.rows_dropped() > 0) {
    parts.push_back("+" + std::to_string(screen.rows_dropped()) + " earlier rows not kept");
  }
  return parts;
}

std::string shorten_middle(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kGap = "...";
  if (width <= kGap.size()) return std::string(text.substr(text.size() - width));
  const std::size_t kept = width - kGap.size();
  const std::size_t head = kept / 3;
  return std::string(text.substr(0, head)) + std::string(kGap) +
         std::string(text.substr(text.size() - (kept - head)));
}

std::string inactive_caption(std::string_view title) {
  return std::string(kInactivePrefix) + std::string(title) + ")";
}

std::string shorten_caption(std::string_view caption, std::size_t width) {
  constexpr std::size_t kMinInner = 8;
  if (caption.size() > width && caption.starts_with(kInactivePrefix) && caption.ends_with(')') &&
      width >= kInactivePrefix.size() + 1 + kMinInner) {
    const std::string_view inner =
        caption.substr(kInactivePrefix.size(), caption.size() - kInactivePrefix.size() - 1);
    return std::string(kInactivePrefix) + shorten_middle(inner, width - kInactivePrefix.size() - 1) + ")";
  }
  return shorten_middle(caption, width);
}

std::string caption_text(std::string_view title, const std::vector<std::string>& parts, std::size_t room) {
  constexpr std::size_t kSpacing = 2;
  std::vector<std::string> shown = parts;
  auto joined = [&shown] {
    std::string text;
    for (const auto& part : shown) {
      if (!text.empty()) text += "  ";
      text += part;
    }
    return text;
  };
  std::string status = joined();
  const std::size_t min_title = std::min(title.size(), kMinTitle);
  // The status parts that fit beside the shortest title, most important first.
  while (!status.empty() && min_title + kSpacing + status.size() > room && shown.size() > 1) {
    shown.pop_back();
    status = joined();
  }
  if (status.empty()) return shorten_caption(title, room);
  const std::size_t status_room = room > min_title + kSpacing ? room - min_title - kSpacing : 0;
  // A status cut to a few characters says nothing: the title has the row.
  constexpr std::size_t kMinStatus = 8;
  if (status.size() > status_room)
    status = status_room >= kMinStatus ? shorten_middle(status, status_room) : "";
  if (status.empty()) return shorten_caption(title, room);
  const std::string left = shorten_caption(title, room - status.size() - kSpacing);
  std::string text = left;
  text.append(room - left.size() - status.size(), ' ');
  return text + status;
}

void Frame::compose(const FrameLayout& layout, const Screen& screen, std::string_view caption,
                    const WindowStatus& status, const FrameGlyphs& glyphs) {
  width_ = std::max(layout.width, 0);
  height_ = std::max(layout.height, 0);
  const auto cells = static_cast<std::size_t>(width_ * height_);
  cells_.assign(cells, ' ');
  styles_.assign(cells, CellStyle::plain);
  if (width_ == 0 || height_ == 0) return;
  const std::size_t room = static_cast<std::size_t>(std::max(0, width_ - kCloseBoxWidth - 2));
  const std::string left = status.prompt ? "/" + status.prompt_text + "_" : std::string(caption);
  // The prompt keeps its end, where the user types, in sight.
  const std::string shown_left = status.prompt && left.size() > room ? left.substr(left.size() - room) : left;
  compose_caption(caption_text(shown_left, status_parts(screen, status), room), glyphs);
  compose_view(layout, screen, status);
  compose_bars(layout, screen, glyphs);
}

std::span<const std::uint8_t> Frame::row(int y) const {
  return {cells_.data() + static_cast<std::ptrdiff_t>(y * width_), static_cast<std::size_t>(width_)};
}

std::span<const CellStyle> Frame::styles(int y) const {
  return {styles_.data() + static_cast<std::ptrdiff_t>(y * width_), static_cast<std::size_t>(width_)};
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
  styles_[static_cast<std::size_t>(y * width_ + x)] = CellStyle::plain;
}

void Frame::compose_view(const FrameLayout& layout, const Screen& screen, const WindowStatus& status) {
  const int left = screen.view_left();
  const int shown = std::clamp(screen.columns() - left, 0, layout.view_width());
  for (int y = 0; y < layout.view_height(); ++y) {
    const int logical = screen.view_top() + y;
    const bool held = logical < screen.rows();
    const std::span<const std::uint8_t> cells = held ? screen.row(logical) : std::span<const std::uint8_t>();
    for (int x = 0; x < layout.view_width(); ++x) {
      put(1 + y, x, held && x < shown ? cells[static_cast<std::size_t>(left + x)] : std::uint8_t{' '});
    }
    if (logical == status.match_row) {
      const int from = std::max(status.match_column - left, 0);
      const int to =
          std::min(status.match_column + status.match_length - left, std::min(layout.view_width(), width_));
      for (int x = from; x < to && 1 + y < height_; ++x) {
        styles_[static_cast<std::size_t>((1 + y) * width_ + x)] = CellStyle::match;
      }
    }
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

}  // namespace window
