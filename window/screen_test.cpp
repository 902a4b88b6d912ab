#include "window/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace window {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string row_text(const Screen& screen, int row) {
  auto cells = screen.row(row);
  std::string text(cells.begin(), cells.end());
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> contents(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < screen.rows(); ++r) rows.push_back(row_text(screen, r));
  return rows;
}

std::string numbered_line(int n) { return "line " + std::to_string(n) + "\r\n"; }

struct ByteCase {
  const char* label;
  std::string input;
  std::vector<std::string> rows;  // all 3 rows, trailing spaces trimmed
  int cursor_row;
  int cursor_column;
  std::uint64_t bells;
};

// Every case runs on a fresh screen of 8 columns by 3 rows.
TEST(ScreenTest, ByteRulesLeaveTheseContents) {
  const ByteCase cases[] = {
      {"printable bytes at the cursor", "ab", {"ab", "", ""}, 0, 2, 0},
      // The screen wraps as soon as the last column fills, so the carriage
      // return that follows an exact-width line starts a second, empty row.
      {"exact width then CR leaves an empty row", "abcdefgh\r", {"abcdefgh", "", ""}, 2, 0, 0},
      {"exact width alone moves to the next row", "abcdefgh", {"abcdefgh", "", ""}, 1, 0, 0},
      {"one past the width", "abcdefghi", {"abcdefgh", "i", ""}, 1, 1, 0},
      {"CR starts the next row", "ab\rcd", {"ab", "cd", ""}, 1, 2, 0},
      {"CR LF is one row", "ab\r\ncd\r\n", {"ab", "cd", ""}, 2, 0, 0},
      {"BS at column 0 stays", "\b\bab", {"ab", "", ""}, 0, 2, 0},
      {"BS mid-row blanks the cell to the left", "abc\b", {"ab", "", ""}, 0, 2, 0},
      {"BS then a byte overwrites", "abc\bX", {"abX", "", ""}, 0, 3, 0},
      {"BS never goes back to the row above", "abcdefgh\bX", {"abcdefgh", "X", ""}, 1, 1, 0},
      {"BEL counted, not placed", "a\ab\a", {"ab", "", ""}, 0, 2, 2},
      {"LF, TAB, ESC dropped", "a\nb\tc\x1b[2Jd", {"abc[2Jd", "", ""}, 0, 7, 0},
      {"other bytes below 32 dropped",
       std::string("a\0\x01\x1f\x1b"
                   "b",
                   6),
       {"ab", "", ""},
       0,
       2,
       0},
      {"DEL and high bytes placed unchanged", "\x7f\x80\x9b\xff", {"\x7f\x80\x9b\xff", "", ""}, 0, 4, 0},
      {"8-bit CSI is only a cell",
       "\x9b"
       "2J",
       {"\x9b"
        "2J",
        "", ""},
       0,
       3,
       0},
      {"the cursor reaches the last row", "1\r2\r3", {"1", "2", "3"}, 2, 1, 0},
      {"then the ring drops the oldest row", "1\r2\r3\r4", {"2", "3", "4"}, 2, 1, 0},
      {"and the last row stays the cursor's", "1\r2\r3\r4\r", {"3", "4", ""}, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto screen = Screen::create(8, 3);
    ASSERT_NE(screen, nullptr);
    screen->write(bytes_of(c.input));
    EXPECT_EQ(contents(*screen), c.rows);
    EXPECT_EQ(screen->cursor_row(), c.cursor_row);
    EXPECT_EQ(screen->cursor_column(), c.cursor_column);
    EXPECT_EQ(screen->bells(), c.bells);
  }
}

TEST(ScreenTest, PiecesWriteLikeOneBlock) {
  // The hand-over splits text at arbitrary points; the result must not depend on them.
  auto whole = Screen::create(8, 3);
  auto pieces = Screen::create(8, 3);
  const std::string text = "abcdefgh\rxy\bz\r\n12";
  whole->write(bytes_of(text));
  for (char c : text) pieces->write(bytes_of(std::string(1, c)));
  EXPECT_EQ(contents(*pieces), contents(*whole));
  EXPECT_EQ(pieces->cursor_column(), whole->cursor_column());
}

TEST(ScreenTest, RingKeepsTheLatestRowsAfterAThousandLines) {
  auto screen = Screen::create(80, 400);
  ASSERT_NE(screen, nullptr);
  for (int n = 1; n <= 1000; ++n) screen->write(bytes_of(numbered_line(n)));
  // 399 written rows stay; the last row is the cursor's, empty.
  EXPECT_EQ(row_text(*screen, 0), "line 602");
  EXPECT_EQ(row_text(*screen, 200), "line 802");
  EXPECT_EQ(row_text(*screen, 398), "line 1000");
  EXPECT_EQ(row_text(*screen, 399), "");
  EXPECT_EQ(screen->cursor_column(), 0);
  // The rows it holds, and how many left the ring.
  EXPECT_EQ(screen->held_rows(), 399);
  EXPECT_EQ(screen->rows_dropped(), 601u);
  screen->write(bytes_of("x"));
  EXPECT_EQ(screen->held_rows(), 400);
  screen->clear();
  EXPECT_EQ(screen->held_rows(), 0);
  EXPECT_EQ(screen->rows_dropped(), 0u);
}

TEST(ScreenTest, HeldRowsBeforeTheRingMoves) {
  auto screen = Screen::create(8, 5);
  EXPECT_EQ(screen->held_rows(), 0);
  screen->write(bytes_of("a"));
  EXPECT_EQ(screen->held_rows(), 1);
  screen->write(bytes_of("\r\n"));
  EXPECT_EQ(screen->held_rows(), 1);
  screen->write(bytes_of("\r"));  // an empty row is written too
  EXPECT_EQ(screen->held_rows(), 2);
  EXPECT_EQ(screen->rows_dropped(), 0u);
}

TEST(ScreenTest, CreateRefusesMoreThan65535Cells) {
  EXPECT_EQ(Screen::create(256, 256), nullptr);
  EXPECT_EQ(Screen::create(65536, 1), nullptr);
  EXPECT_EQ(Screen::create(0, 25), nullptr);
  EXPECT_EQ(Screen::create(80, -1), nullptr);
  EXPECT_NE(Screen::create(65535, 1), nullptr);
  auto largest = Screen::create(255, 257);  // 65,535 cells
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(row_text(*largest, 256), "");
}

TEST(ScreenTest, ClearGivesAnEmptyScreenWithTheSameSettings) {
  auto screen = Screen::create(8, 3);
  screen->set_auto_tracking(false);
  screen->set_view_size(4, 2);
  screen->write(bytes_of("abc\rdefghijk"));
  screen->set_view_origin(1, 3);
  screen->clear();
  EXPECT_EQ(contents(*screen), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(screen->cursor_column(), 0);
  EXPECT_EQ(screen->view_top(), 0);
  EXPECT_EQ(screen->view_left(), 0);
  EXPECT_FALSE(screen->auto_tracking());
  EXPECT_EQ(screen->cursor_row(), 0);
  screen->write(bytes_of("x\r"));
  EXPECT_EQ(contents(*screen), (std::vector<std::string>{"x", "", ""}));
}

struct RowRecorder : Screen::RowSink {
  std::vector<std::string> rows;
  void row_left(std::span<const std::uint8_t> cells) override {
    std::string text(cells.begin(), cells.end());
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
};

TEST(ScreenTest, SinkReceivesEveryRowTheCursorLeavesBeyondTheRowCount) {
  auto screen = Screen::create(4, 2);
  RowRecorder sink;
  screen->set_row_sink(&sink);
  screen->write(bytes_of("abcd\r"));  // exact width: the row, then an empty row
  screen->write(bytes_of("x\by\r\n"));
  for (int n = 0; n < 5; ++n) screen->write(bytes_of("z\r"));
  screen->write(bytes_of("tail"));  // fills the row: left at once
  screen->write(bytes_of("open"));
  EXPECT_EQ(sink.rows, (std::vector<std::string>{"abcd", "", "y", "z", "z", "z", "z", "z", "tail", "open"}));
  EXPECT_EQ(screen->cursor_column(), 0);
}

// A screen of 10 x 20 shown through a view of 5 x 4.
class ScreenViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = Screen::create(10, 20);
    screen_->set_view_size(5, 4);
  }
  void write(std::string_view text) { screen_->write(bytes_of(text)); }
  std::unique_ptr<Screen> screen_;
};

TEST_F(ScreenViewTest, TrackingFollowsTheCursorByTheLeastAmount) {
  write("a\r\nb\r\nc\r\n");
  EXPECT_EQ(screen_->view_top(), 0);  // the cursor's row 3 is in the view
  write("d\r\n");
  EXPECT_EQ(screen_->view_top(), 1);  // row 4: down by one
  for (int n = 0; n < 30; ++n) write("x\r\n");
  EXPECT_EQ(screen_->view_top(), 16);  // the cursor's row 19 is the view's last
  EXPECT_EQ(screen_->view_left(), 0);

  screen_->scroll_view(-10, 0);  // the user looks back
  EXPECT_EQ(screen_->view_top(), 6);
  write("bcdefg");  // cursor column 6: the view moves right just enough
  EXPECT_EQ(screen_->view_top(), 16);
  EXPECT_EQ(screen_->view_left(), 2);
  write("\r");
  EXPECT_EQ(screen_->view_left(), 0);
}

TEST_F(ScreenViewTest, WithoutTrackingTheViewStaysAndOnlyTheRingMovesItsContents) {
  screen_->set_auto_tracking(false);
  write("first\r");
  EXPECT_EQ(screen_->view_top(), 0);
  EXPECT_EQ(row_text(*screen_, 0), "first");  // shown at the top at once
  for (int n = 0; n < 18; ++n) write("\r");
  EXPECT_EQ(screen_->cursor_row(), 19);
  EXPECT_EQ(screen_->view_top(), 0);
  EXPECT_EQ(row_text(*screen_, 0), "first");
  write("second\r");  // the ring moves: "first" is dropped under the unmoved view
  EXPECT_EQ(row_text(*screen_, 0), "");
  EXPECT_EQ(row_text(*screen_, 18), "second");
  EXPECT_EQ(screen_->view_top(), 0);
  EXPECT_EQ(screen_->view_left(), 0);
}

TEST_F(ScreenViewTest, ViewOriginIsClampedToTheScreen) {
  screen_->set_auto_tracking(false);
  for (int n = 0; n < 30; ++n) write("x\r");  // the ring moved: the cursor's row is the last
  screen_->set_view_origin(100, 100);
  EXPECT_EQ(screen_->view_top(), 16);
  EXPECT_EQ(screen_->view_left(), 5);
  screen_->scroll_view(-3, -2);
  EXPECT_EQ(screen_->view_top(), 13);
  EXPECT_EQ(screen_->view_left(), 3);
  screen_->scroll_view(-1000, -1000);
  EXPECT_EQ(screen_->view_top(), 0);
  EXPECT_EQ(screen_->view_left(), 0);

  screen_->set_view_size(40, 50);  // a view larger than the screen sits at 0, 0
  screen_->set_view_origin(5, 5);
  EXPECT_EQ(screen_->view_top(), 0);
  EXPECT_EQ(screen_->view_left(), 0);
}

// The view goes no further down than the cursor's row: the rows below it
// are only the ring's unused rows. Sent to the end, it stays there as rows
// are written, until it is moved.
TEST_F(ScreenViewTest, TheViewEndsAtTheCursorsRowAndCanFollowIt) {
  screen_->set_auto_tracking(false);
  write("a\rb\rc\rd\re\rf\r");  // rows 0..5 written, the cursor on row 6
  EXPECT_EQ(screen_->scroll_extent(), 7);
  EXPECT_EQ(screen_->end_view_top(), 3);
  screen_->set_view_origin(100, 0);
  EXPECT_EQ(screen_->view_top(), 3);
  screen_->scroll_view(-1, 0);
  write("g\r");
  EXPECT_EQ(screen_->view_top(), 2);  // without tracking the view stays
  screen_->scroll_to_end();
  EXPECT_TRUE(screen_->follows_end());
  EXPECT_EQ(screen_->view_top(), 4);
  write("h\ri\r");
  EXPECT_EQ(screen_->view_top(), 6);  // ... unless it was sent to the end
  screen_->set_view_size(5, 2);
  EXPECT_EQ(screen_->view_top(), 8);  // there it stays at any size
  screen_->scroll_view(-1, 0);
  EXPECT_FALSE(screen_->follows_end());
  write("j\r");
  EXPECT_EQ(screen_->view_top(), 7);
  screen_->scroll_to_end();
  screen_->clear();
  EXPECT_FALSE(screen_->follows_end());
  EXPECT_EQ(screen_->end_view_top(), 0);
  // A view taller than the rows written stays at the top.
  screen_->set_view_size(5, 4);
  write("a\rb\r");
  screen_->scroll_to_end();
  EXPECT_EQ(screen_->view_top(), 0);
}

TEST_F(ScreenViewTest, SerialChangesWithCellsAndView) {
  auto last = screen_->serial();
  write("a");
  EXPECT_NE(screen_->serial(), last);
  last = screen_->serial();
  screen_->scroll_view(-1, 0);
  EXPECT_NE(screen_->serial(), last);
  last = screen_->serial();
  screen_->set_view_size(6, 4);
  EXPECT_NE(screen_->serial(), last);
}

}  // namespace
}  // namespace window
