#include "window/frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "window/screen.h"

namespace window {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A screen as a terminal of `width` x `height` would show it.
std::unique_ptr<Screen> shown_screen(int columns, int rows, const FrameLayout& layout, bool tracking) {
  auto screen = Screen::create(columns, rows);
  screen->set_auto_tracking(tracking);
  screen->set_view_size(layout.view_width(), layout.view_height());
  return screen;
}

void write_lines(Screen& screen, int first, int last) {
  for (int n = first; n <= last; ++n) screen.write(bytes_of("line " + std::to_string(n) + "\r"));
}

std::string trim_last(std::string line) { return line.substr(0, line.find_last_not_of(' ') + 1); }

std::string expected(const std::string& name) {
  const std::string path = std::string(IDSTOOLS_FRAME_TESTDATA) + "/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in) << "no " << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares a composed frame with its expected file; IDSTOOLS_WRITE_FRAMES=1
// writes the file instead, to be read and checked by eye.
void expect_frame(const Frame& frame, const std::string& name) {
  if (std::getenv("IDSTOOLS_WRITE_FRAMES") != nullptr) {
    std::ofstream(std::string(IDSTOOLS_FRAME_TESTDATA) + "/" + name) << frame.to_utf8();
    return;
  }
  EXPECT_EQ(frame.to_utf8(), expected(name)) << name;
}

TEST(FrameTest, ComposedFramesForSomeSizes) {
  const FrameGlyphs utf8 = FrameGlyphs::for_locale(true);
  Frame frame;
  {
    // 40 lines with auto-tracking: the cursor's row is the last of the view.
    const FrameLayout layout{80, 24};
    auto screen = shown_screen(80, 25, layout, true);
    write_lines(*screen, 1, 40);
    frame.compose(layout, *screen, "Zarnu Test", {}, utf8);
    expect_frame(frame, "frame_80x24.txt");
  }
  {
    // A wide screen without tracking, scrolled down and sideways.
    const FrameLayout layout{40, 10};
    auto screen = shown_screen(132, 100, layout, false);
    WindowStatus inactive;
    inactive.hint = WindowStatus::Hint::q_to_close;
    screen->write(bytes_of("LEFT" + std::string(122, '-') + "RIGHT\r"));
    write_lines(*screen, 1, 98);
    screen->set_view_origin(3, 2);
    frame.compose(layout, *screen, "(Inactive Rolls)", inactive, utf8);
    expect_frame(frame, "frame_40x10.txt");
  }
  {
    // A caption longer than its row is cut before the close box; the ASCII
    // stand-ins of the window's parts.
    const FrameLayout layout{24, 5};
    auto screen = shown_screen(80, 25, layout, true);
    write_lines(*screen, 1, 2);
    frame.compose(layout, *screen, "/opt/bbs/bin/acctsweep-long", {}, FrameGlyphs::for_locale(false));
    expect_frame(frame, "frame_24x5_ascii.txt");
  }
  {
    // Too small for a view: what fits is drawn, nothing past the edge.
    const FrameLayout layout{4, 2};
    auto screen = shown_screen(80, 25, layout, true);
    write_lines(*screen, 1, 1);
    frame.compose(layout, *screen, "T", {}, utf8);
    expect_frame(frame, "frame_4x2.txt");
  }
}

// Every match of the last search in view is highlighted, the current one
// more strongly; case is folded over the code page's letters, and a match
// partly left of the view is highlighted where it shows.
TEST(FrameTest, MatchesInViewAreHighlightedTheCurrentOneMoreStrongly) {
  const FrameLayout layout{30, 6};
  auto screen = shown_screen(80, 25, layout, false);
  screen->write(bytes_of("M\x9aLLER and m\x81ller\rnone\rxx m\x81LLER\r"));
  WindowStatus status;
  status.pattern = "m\x81ller";
  status.match_row = 2;
  status.match_column = 3;
  Frame frame;
  frame.compose(layout, *screen, "Title", status, FrameGlyphs::for_locale(true));
  auto styles_of = [&](int y) {
    std::string marks;
    for (const CellStyle style : frame.styles(y).first(20)) {
      marks += style == CellStyle::match ? 'm' : style == CellStyle::current_match ? 'C' : '.';
    }
    return marks;
  };
  EXPECT_EQ(styles_of(1), "mmmmmm.....mmmmmm...");
  EXPECT_EQ(styles_of(2), "....................");
  EXPECT_EQ(styles_of(3), "...CCCCCC...........");
  screen->set_view_origin(0, 13);
  frame.compose(layout, *screen, "Title", status, FrameGlyphs::for_locale(true));
  EXPECT_EQ(styles_of(1), "mmmm................");
}

TEST(FrameTest, HelpBoxOverTheViewCutToItOrTheCaptionRow) {
  const FrameGlyphs glyphs = FrameGlyphs::for_locale(true);
  auto screen = Screen::create(80, 25);
  screen->write(bytes_of("line 1\r"));
  WindowStatus status;
  status.help = true;
  status.help_state = KeyState::key_wait;
  Frame frame;
  {
    // The listing's key wait at 80 x 24: every line, the box centred.
    const FrameLayout layout{80, 24};
    screen->set_view_size(layout.view_width(), layout.view_height());
    frame.compose(layout, *screen, "Zarnu", status, glyphs);
    expect_frame(frame, "help_80x24_key_wait.txt");
    const HelpBoxLayout box = layout_help_box(layout, KeyState::key_wait);
    EXPECT_EQ(box.lines.size(), help_of(KeyState::key_wait).lines.size() + 2);
    EXPECT_EQ(frame.styles(box.top + 1)[static_cast<std::size_t>(box.left + 2)], CellStyle::caption);
  }
  {
    // The inactive window at 40 x 10: cut, the close keys first, and the
    // last line says which lines show and how to scroll.
    const FrameLayout layout{40, 10};
    screen->set_view_size(layout.view_width(), layout.view_height());
    status.help_state = KeyState::inactive;
    frame.compose(layout, *screen, "Zarnu", status, FrameGlyphs::for_locale(false));
    expect_frame(frame, "help_40x10_inactive_ascii.txt");
    const HelpBoxLayout box = layout_help_box(layout, KeyState::inactive);
    EXPECT_EQ(box.height, 8);
    EXPECT_EQ(box.lines.back().substr(0, 26), " Down/Up: more (1-4 of 27)");
  }
  {
    // No room for a box: the caption row.
    const FrameLayout layout{40, 4};
    screen->set_view_size(layout.view_width(), layout.view_height());
    EXPECT_FALSE(layout_help_box(layout, KeyState::inactive).boxed);
    frame.compose(layout, *screen, "Zarnu", status, glyphs);
    const auto caption = frame.row(0);
    EXPECT_EQ(std::string(caption.begin(), caption.begin() + 36), " q close  j...Space/b page  / search");
  }
}

// Where the view is too small for the whole help (20 rows or fewer once
// inactive, 30 x 8 in every state), the keys that stop, close or leave are
// the first shown, the lines are wrapped to the box, and the help scrolls:
// its last line says which of how many rows show, and no line is lost.
TEST(FrameTest, HelpCutToASmallViewKeepsItsCloseKeysAndScrolls) {
  struct Case {
    const char* label;
    FrameLayout layout;
    KeyState state;
    std::vector<std::string> first;  // the first rows of keys shown
    std::string last;                // the row that says how to go on
  };
  const Case cases[] = {
      {"inactive at 80 x 20",
       {80, 20},
       KeyState::inactive,
       {"q, Q, Esc, F10           close the window (the close box too)"},
       "Down, Up, PgDn, PgUp: more (1-14 of 15); other keys leave"},
      {"inactive at 30 x 8",
       {30, 8},
       KeyState::inactive,
       {"q, Q, Esc, F10", "  close the window (the"},
       "Down/Up: more (1-2 of 35)"},
      {"the purge running at 30 x 8",
       {30, 8},
       KeyState::running,
       {"Ctrl+C, Ctrl+\\, Break", "  stop (exit code 255);"},
       "Down/Up: more (1-2 of 27)"},
      {"the key wait at 30 x 8",
       {30, 8},
       KeyState::key_wait,
       {"any character key", "  ends the wait; the"},
       "Down/Up: more (1-2 of 28)"},
      {"the prompt at 30 x 8",
       {30, 8},
       KeyState::prompt,
       {"Esc, Ctrl+C", "  leave the prompt"},
       "Down/Up: more (1-2 of 16)"},
  };
  auto trimmed = [](const std::string& line) { return trim_last(line.substr(1)); };
  // The text with every run of spaces made one.
  auto words = [](const std::string& text) {
    std::string out;
    for (const char ch : text) {
      if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
    }
    return trim_last(out);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int shown = 0;
    const int limit = help_scroll_limit(c.layout, c.state, RunningClose::stops, &shown);
    EXPECT_GT(limit, 0);
    const HelpBoxLayout box = layout_help_box(c.layout, c.state, RunningClose::stops, 0);
    ASSERT_TRUE(box.boxed);
    ASSERT_EQ(box.lines.size(), static_cast<std::size_t>(shown) + 2);
    EXPECT_LE(box.height, c.layout.view_height());
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(trimmed(box.lines[i + 1]), c.first[i]);
    EXPECT_EQ(trimmed(box.lines.back()), c.last);
    // Scrolled a row at a time, the rows seen are every key line, whole and
    // in order; past the end the box stays at the last rows.
    std::string seen;
    for (int top = 0; top <= limit; ++top) {
      const HelpBoxLayout at = layout_help_box(c.layout, c.state, RunningClose::stops, top);
      const std::size_t from = top == 0 ? 1 : static_cast<std::size_t>(shown);
      for (std::size_t i = from; i <= static_cast<std::size_t>(shown); ++i) seen += at.lines[i] + " ";
    }
    std::string expected;
    for (const HelpLine& line : help_of(c.state).lines) {
      expected += std::string(line.keys) + " " + std::string(line.what) + " ";
    }
    EXPECT_EQ(words(seen), words(expected));
    EXPECT_EQ(layout_help_box(c.layout, c.state, RunningClose::stops, limit + 5).lines,
              layout_help_box(c.layout, c.state, RunningClose::stops, limit).lines);
  }
  // Where all of it fits, nothing scrolls and any key leaves.
  EXPECT_EQ(help_scroll_limit({80, 24}, KeyState::inactive, RunningClose::stops), 0);
  EXPECT_EQ(trim_last(layout_help_box({80, 24}, KeyState::inactive).lines.back()),
            " any key leaves this help");
  // A view of fewer than five rows has no room for a box.
  EXPECT_FALSE(layout_help_box({80, 6}, KeyState::inactive).boxed);
  EXPECT_TRUE(layout_help_box({80, 7}, KeyState::inactive).boxed);
  // At 80 columns the whole help shows from 21 rows once inactive, from 17
  // while the program runs or waits, from 12 in the search prompt, as
  // idstools(7) says; a row fewer, and it scrolls.
  const struct {
    KeyState state;
    RunningClose close;
    int rows;
  } whole[] = {{KeyState::inactive, RunningClose::stops, 21},
               {KeyState::running, RunningClose::stops, 17},
               {KeyState::running, RunningClose::new_window, 17},
               {KeyState::key_wait, RunningClose::stops, 17},
               {KeyState::prompt, RunningClose::stops, 12}};
  for (const auto& w : whole) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(w.state) << ", " << w.rows << " rows");
    EXPECT_EQ(help_scroll_limit({80, w.rows}, w.state, w.close), 0);
    EXPECT_GT(help_scroll_limit({80, w.rows - 1}, w.state, w.close), 0);
  }
}

// While the program runs the help says what its close box does: the purge
// stops (its key test acts on the close), the listing goes on in a new window
// (its event drain takes the close).
TEST(FrameTest, RunningHelpSaysWhatTheCloseBoxDoes) {
  auto close_line = [](RunningClose close) {
    for (const HelpLine& line : help_of(KeyState::running, close).lines) {
      if (line.keys == "close box") return std::string(line.what);
    }
    return std::string();
  };
  EXPECT_EQ(close_line(RunningClose::stops), "stop (exit code 255) and close the window");
  EXPECT_EQ(close_line(RunningClose::new_window), "a new, empty window; the program goes on");
  const HelpBoxLayout box = layout_help_box({80, 24}, KeyState::running, RunningClose::stops);
  EXPECT_NE(box.lines[2].find("close box                stop (exit code 255) and close the window"),
            std::string::npos);
}

TEST(FrameTest, CaptionRowIsDrawnReversed) {
  const FrameLayout layout{20, 6};
  auto screen = shown_screen(80, 25, layout, true);
  Frame frame;
  frame.compose(layout, *screen, "T", {}, FrameGlyphs::for_locale(true));
  for (int y = 0; y < 6; ++y) {
    for (const CellStyle style : frame.styles(y)) {
      EXPECT_EQ(style, y == 0 ? CellStyle::caption : CellStyle::plain) << "row " << y;
    }
  }
}

TEST(FrameTest, ThumbsTouchAnEndOnlyAtThatEnd) {
  struct Case {
    int track, total, visible, first, start, length;
  };
  const Case cases[] = {
      {22, 20, 22, 0, 0, 22},    // all visible: the whole track
      {22, 100, 22, 0, 0, 4},    // at the top
      {22, 100, 22, 78, 18, 4},  // at the bottom
      {22, 100, 22, 1, 1, 4},    // one row down: off the top end
      {22, 100, 22, 77, 17, 4},  // one row up from the bottom: off the bottom end
      {22, 100000, 22, 500, 1, 1}, {0, 100, 22, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Thumb thumb = thumb_of(c.track, c.total, c.visible, c.first);
    EXPECT_EQ(thumb.start, c.start) << c.track << " " << c.total << " " << c.first;
    EXPECT_EQ(thumb.length, c.length) << c.track << " " << c.total << " " << c.first;
  }
}

// Mouse reports one after another through one tracker, as the terminal
// sends them: each report and the events it gives.
struct MouseStep {
  const char* label;
  MouseReport report;
  std::vector<Event> events;
};

std::string describe(const std::vector<Event>& events) {
  std::string text;
  for (const auto& event : events) {
    text += "[" + std::to_string(static_cast<int>(event.kind)) + " " + std::to_string(event.rows) + " " +
            std::to_string(event.columns) + "]";
  }
  return text;
}

MouseReport press(int x, int y, int button = 0) { return {button, x, y, true}; }
MouseReport release(int x, int y, int button = 0) { return {button, x, y, false}; }
MouseReport moved(int x, int y) { return {32, x, y, true}; }
Event page(int rows, int columns) { return {EventKind::page, 0, rows, columns}; }
Event scroll(int rows, int columns) { return {EventKind::scroll, 0, rows, columns}; }
Event position(int top, int left) { return {EventKind::position, 0, top, left}; }
const Event kClose{EventKind::close};
const Event kEnd{EventKind::end};

TEST(FrameTest, MouseOnTheCloseBoxTheBarsAndTheirThumbs) {
  const FrameLayout layout{80, 24};
  // 132 x 100, all rows written, the view (79 x 22) at row 40, column 20.
  auto screen = shown_screen(132, 100, layout, false);
  write_lines(*screen, 1, 99);
  screen->set_view_origin(40, 20);
  const Thumb down = vertical_thumb(layout, *screen);
  const Thumb across = horizontal_thumb(layout, *screen);
  ASSERT_EQ(down.start, 9);
  ASSERT_EQ(down.length, 4);
  ASSERT_EQ(across.start, 12);
  const MouseStep steps[] = {
      // The close box acts at the release over it, where it was pressed.
      {"press on the close box", press(77, 0), {}},
      {"release over it: closed", release(79, 0), {kClose}},
      {"press on the close box again", press(78, 0), {}},
      {"moved off and released", release(70, 0), {}},
      {"a release over it without a press there", release(78, 0), {}},
      {"press elsewhere", press(10, 10), {}},
      {"release over the box", release(78, 0), {}},
      // The older form of report says button 3 for any release.
      {"press on the box", press(78, 0), {}},
      {"a release of the older form", release(78, 0, 3), {kClose}},
      // The tracks page at the press, towards it.
      {"above the vertical thumb", press(79, 1), {page(-1, 0)}},
      {"released", release(79, 1), {}},
      {"below it", press(79, 22), {page(1, 0)}},
      {"released", release(79, 22), {}},
      {"left of the horizontal thumb", press(0, 23), {page(0, -1)}},
      {"released", release(0, 23), {}},
      {"right of it", press(78, 23), {page(0, 1)}},
      {"released", release(78, 23), {}},
      {"the corner", press(79, 23), {}},
      {"released", release(79, 23), {}},
      {"the view", press(10, 10), {}},
      {"released", release(10, 10), {}},
      // The vertical thumb, taken at its second cell, follows the pointer.
      {"take the vertical thumb", press(79, 1 + down.start + 1), {}},
      {"drag it up a cell", moved(79, 1 + down.start), {position(first_of_thumb(22, 100, 22, 8), 20)}},
      {"to the top", moved(79, 0), {position(0, 20)}},
      {"to the end of the track", moved(79, 22), {kEnd}},
      {"let go", release(79, 22), {}},
      {"moves after it do nothing", moved(79, 5), {}},
      // Curses reports a move with the button held as a press.
      {"take it again", press(79, 1 + down.start), {}},
      {"a press while held: a move", press(79, 0), {position(0, 20)}},
      {"let go again", release(79, 0), {}},
      // The horizontal one.
      {"take the horizontal thumb", press(across.start, 23), {}},
      {"drag it right", moved(across.start + 5, 23), {position(40, first_of_thumb(79, 132, 79, 17))}},
      {"let go", release(across.start + 5, 23), {}},
      // The wheel, sideways with Shift; other buttons do nothing.
      {"wheel up", press(10, 10, 64), {scroll(-kWheelRows, 0)}},
      {"wheel down with Ctrl", press(10, 10, 65 + 16), {scroll(kWheelRows, 0)}},
      {"wheel down with Shift", press(10, 10, 65 + 4), {scroll(0, kWheelRows)}},
      {"Alt+click below the thumb", press(79, 22, 8), {page(1, 0)}},
      {"released", release(79, 22, 8), {}},
      {"the right button on the box", press(78, 0, 2), {}},
      {"released there", release(78, 0, 2), {}},
  };
  MouseTracker tracker;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    std::vector<Event> events;
    tracker.report(layout, *screen, step.report, events);
    EXPECT_EQ(describe(events), describe(step.events));
  }
}

// The thumb dragged to a cell puts the view where the thumb is then drawn
// at that cell, at every size, and only its ends stand for the ends.
TEST(FrameTest, ADraggedThumbDrawsWhereItWasDragged) {
  for (const int track : {1, 5, 22, 79}) {
    for (const int total : {3, 23, 100, 402, 5000}) {
      const int visible = std::min(track, total);
      for (int start = -2; start <= track + 2; ++start) {
        const int first = first_of_thumb(track, total, visible, start);
        const Thumb thumb = thumb_of(track, total, visible, first);
        const int room = track - thumb.length;
        SCOPED_TRACE(testing::Message() << track << " " << total << " " << start);
        EXPECT_EQ(thumb.start, std::clamp(start, 0, std::max(room, 0)));
        if (total > visible) {
          EXPECT_EQ(first == 0 || first == total - visible, start <= 0 || start >= room);
        }
      }
    }
  }
}

}  // namespace
}  // namespace window
