#include "window/frame.h"

#include <gtest/gtest.h>

#include <fstream>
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

TEST(FrameTest, StatusPartsSayWhereTheViewIsAndWhatToPress) {
  auto screen = Screen::create(80, 400);
  screen->set_view_size(79, 39);
  for (int n = 1; n <= 612; ++n) screen->write(bytes_of("line " + std::to_string(n) + "\r\n"));
  WindowStatus status;
  EXPECT_EQ(status_parts(*screen, status),
            (std::vector<std::string>{"rows 362-399/399", "+213 earlier rows not kept"}));
  status.hint = WindowStatus::Hint::q_to_close;
  status.note = "interrupted: new file incomplete";
  status.message = "not found: zz";
  EXPECT_EQ(status_parts(*screen, status),
            (std::vector<std::string>{"not found: zz", "interrupted: new file incomplete", "q to close",
                                      "rows 362-399/399", "+213 earlier rows not kept"}));
  status = {};
  status.hint = WindowStatus::Hint::press_a_key;
  screen->set_view_origin(0, 0);
  EXPECT_EQ(status_parts(*screen, status),
            (std::vector<std::string>{"press a key", "rows 1-39/399", "+213 earlier rows not kept"}));
  // Nothing written yet: no rows to tell of.
  auto empty = Screen::create(80, 25);
  EXPECT_EQ(status_parts(*empty, {}), std::vector<std::string>{});
}

TEST(FrameTest, CaptionTextShortensTheTitleInItsMiddleThenTheStatus) {
  const std::string path = "/home/sysop/board/tools/bin/acctsweep";  // 37 characters
  const std::vector<std::string> parts = {"q to close", "rows 1-22/40"};
  struct Case {
    std::size_t room;
    std::string text;
  };
  const Case cases[] = {
      {75, path + std::string(75 - 37 - 24, ' ') + "q to close  rows 1-22/40"},
      // The title gives way first, in its middle, down to 20 characters ...
      {50, "/home/s.../bin/acctsweep  q to close  rows 1-22/40"},
      {46, "/home...in/acctsweep  q to close  rows 1-22/40"},
      // ... then the least important parts of the status ...
      {40, "/home/sy...ols/bin/acctsweep  q to close"},
      {32, "/home...in/acctsweep  q to close"},
      // ... then what is left of it, until the title has the row alone.
      {30, "/home...in/acctsweep  q...lose"},
      {26, "/home/s...ls/bin/acctsweep"},
      {2, "ep"},
  };
  for (const auto& c : cases) {
    const std::string text = caption_text(path, parts, c.room);
    EXPECT_LE(text.size(), c.room);
    EXPECT_EQ(text, c.text) << c.room;
  }
  // The inactive caption keeps its word and its parentheses.
  EXPECT_EQ(caption_text(inactive_caption(path), parts, 40), "(Inactive /hom.../acctsweep)  q to close");
  EXPECT_EQ(shorten_caption(inactive_caption(path), 30), "(Inactive /home...n/acctsweep)");
  EXPECT_EQ(shorten_caption(inactive_caption(path), 12), "(In...sweep)");
  EXPECT_EQ(shorten_middle("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(shorten_middle("abcdefghij", 7), "a...hij");
  EXPECT_EQ(shorten_middle("abcdefghij", 3), "hij");
}

TEST(FrameTest, PromptAndMatchAreShown) {
  const FrameLayout layout{30, 5};
  auto screen = shown_screen(80, 25, layout, false);
  screen->write(bytes_of("alpha\rbeta gamma\r"));
  WindowStatus status;
  status.prompt = true;
  status.prompt_text = "gam";
  status.match_row = 1;
  status.match_column = 5;
  status.match_length = 5;
  Frame frame;
  frame.compose(layout, *screen, "Title", status, FrameGlyphs::for_locale(true));
  const auto caption = frame.row(0);
  EXPECT_EQ(std::string(caption.begin(), caption.begin() + 6), " /gam_");
  const auto styles = frame.styles(2);
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(styles[static_cast<std::size_t>(x)], x >= 5 && x < 10 ? CellStyle::match : CellStyle::plain)
        << x;
  }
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

TEST(FrameTest, ClicksHitTheCloseBoxAndTheBarsBesideTheirThumbs) {
  const FrameLayout layout{80, 24};
  auto screen = shown_screen(132, 100, layout, false);
  screen->set_view_origin(40, 20);
  struct Case {
    int y, x;
    std::vector<EventKind> kinds;
    int rows, columns;
  };
  const Thumb down = vertical_thumb(layout, *screen);
  const Thumb across = horizontal_thumb(layout, *screen);
  const Case cases[] = {
      {0, 77, {EventKind::close}, 0, 0},
      {0, 79, {EventKind::close}, 0, 0},
      {0, 76, {}, 0, 0},                  // the caption left of the box
      {1, 79, {EventKind::page}, -1, 0},  // above the thumb
      {22, 79, {EventKind::page}, 1, 0},  // below it
      {1 + down.start, 79, {}, 0, 0},     // on it
      {23, 0, {EventKind::page}, 0, -1},  // left of the horizontal thumb
      {23, 78, {EventKind::page}, 0, 1},  // right of it
      {23, across.start, {}, 0, 0},       // on it
      {23, 79, {}, 0, 0},                 // the corner
      {10, 10, {}, 0, 0},                 // the view
  };
  for (const auto& c : cases) {
    std::vector<Event> events;
    click_events(layout, *screen, c.y, c.x, events);
    ASSERT_EQ(events.size(), c.kinds.size()) << c.y << "," << c.x;
    if (events.empty()) continue;
    EXPECT_EQ(events[0].kind, c.kinds[0]);
    EXPECT_EQ(events[0].rows, c.rows);
    EXPECT_EQ(events[0].columns, c.columns);
  }
}

TEST(FrameTest, MouseReportsScrollAndClick) {
  const FrameLayout layout{80, 24};
  auto screen = shown_screen(132, 100, layout, false);
  struct Case {
    MouseReport report;
    std::vector<EventKind> kinds;
    int rows, columns;
  };
  const Case cases[] = {
      {{64, 10, 10, true}, {EventKind::scroll}, -kWheelRows, 0},
      {{65, 10, 10, true}, {EventKind::scroll}, kWheelRows, 0},
      {{65 + 4, 10, 10, true}, {EventKind::scroll}, 0, kWheelRows},   // Shift: sideways
      {{65 + 16, 10, 10, true}, {EventKind::scroll}, kWheelRows, 0},  // Ctrl: still down
      {{0, 78, 0, true}, {EventKind::close}, 0, 0},
      {{0 + 8, 79, 22, true}, {EventKind::page}, 1, 0},  // Alt+click on the bar below the thumb
      {{0, 78, 0, false}, {}, 0, 0},                     // a release
      {{32, 78, 0, true}, {}, 0, 0},                     // motion with the button held
      {{2, 78, 0, true}, {}, 0, 0},                      // the right button
  };
  for (const auto& c : cases) {
    std::vector<Event> events;
    mouse_events(layout, *screen, c.report, events);
    ASSERT_EQ(events.size(), c.kinds.size()) << c.report.button;
    if (events.empty()) continue;
    EXPECT_EQ(events[0].kind, c.kinds[0]) << c.report.button;
    EXPECT_EQ(events[0].rows, c.rows) << c.report.button;
    EXPECT_EQ(events[0].columns, c.columns) << c.report.button;
  }
}

}  // namespace
}  // namespace window
