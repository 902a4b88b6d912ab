#include "window/error_box_layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace window {
namespace {

TEST(ErrorBoxLayoutTest, WrapsAtSpacesAndCutsLongWords) {
  EXPECT_EQ(wrap(L"Runtime error 002 at 0102:0031.", 40),
            std::vector<std::wstring>{L"Runtime error 002 at 0102:0031."});
  EXPECT_EQ(wrap(L"open x:\\bbs\\ids.bbs: file not found", 16),
            (std::vector<std::wstring>{L"open", L"x:\\bbs\\ids.bbs:", L"file not found"}));
  EXPECT_EQ(wrap(L"abcdefghij", 4), (std::vector<std::wstring>{L"abcd", L"efgh", L"ij"}));
  EXPECT_EQ(wrap(L"  ", 4), std::vector<std::wstring>{});
  // A width of 0 would never get past the first character.
  EXPECT_EQ(wrap(L"ab c", 0), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST(ErrorBoxLayoutTest, DisplayTextShowsEveryByteInOneCell) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(display_text("caf\xc3\xa9", true), L"café");
  EXPECT_EQ(display_text("a\x1b[2Jb", true), L"a\u2190[2Jb");  // Esc as its code page 437 glyph
  EXPECT_EQ(display_text("x\x82", true), L"x\u00e9");          // not UTF-8: the code page 437 glyph
  EXPECT_EQ(display_text("a\x1b\x82", false), L"a??");
  std::setlocale(LC_CTYPE, "C");
}

TEST(ErrorBoxLayoutTest, CentredBoxWithTheOkButtonBelowTheText) {
  const std::wstring report = L"Runtime error 002 at 0102:0031.";
  const std::wstring detail = L"open x:\\bbs\\ids.bbs: file not found";
  const ErrorBoxLayout wide = layout_error_box(80, 24, report, detail);
  EXPECT_EQ(wide.lines, (std::vector<std::wstring>{report, detail}));
  EXPECT_EQ(wide.width, 2 + 4 + 8 + 3 + static_cast<int>(detail.size()));
  EXPECT_EQ(wide.height, 3 + 6);  // the sign's three rows are taller than two lines
  EXPECT_EQ(wide.left, (80 - wide.width) / 2);
  EXPECT_EQ(wide.top, (24 - 9) / 2);
  EXPECT_EQ(wide.text_left, wide.left + 1 + 2 + 8 + 3);
  EXPECT_EQ(wide.ok_y, wide.top + wide.height - 3);
  EXPECT_TRUE(wide.on_ok(wide.ok_y, wide.ok_x));
  EXPECT_TRUE(wide.on_ok(wide.ok_y, wide.ok_x + 7));
  EXPECT_FALSE(wide.on_ok(wide.ok_y, wide.ok_x + 8));
  EXPECT_FALSE(wide.on_ok(wide.ok_y - 1, wide.ok_x));

  // A narrow terminal wraps the text in the box.
  const ErrorBoxLayout narrow = layout_error_box(40, 24, report, detail);
  EXPECT_TRUE(narrow.framed);
  EXPECT_EQ(narrow.width, 38);
  EXPECT_EQ(narrow.lines.size(), 4u);

  // What the new user file holds, below a blank line, wrapped on its own:
  // the box as wide as its longest text.
  const std::wstring note =
      L"the new user file x:\\bbs\\idsnew.bbs is incomplete, 1300 whole records written";
  const ErrorBoxLayout noted = layout_error_box(80, 24, report, detail, note);
  ASSERT_TRUE(noted.framed);
  EXPECT_EQ(noted.width, 78);
  EXPECT_EQ(noted.lines,
            (std::vector<std::wstring>{report, detail, L"",
                                       L"the new user file x:\\bbs\\idsnew.bbs is incomplete, 1300 whole",
                                       L"records written"}));
  EXPECT_EQ(noted.height, 5 + 6);
  // Where the box does not fit, the note follows the detail without the
  // blank line.
  const ErrorBoxLayout alone = layout_error_box(30, 10, report, detail, note);
  EXPECT_FALSE(alone.framed);
  EXPECT_EQ(alone.lines.back(), L"records written");
}

// Where the terminal cannot hold the whole box, the text alone, wrapped to
// the terminal, then the OK line, as far as they fit: every line readable,
// none cut short at its side.
TEST(ErrorBoxLayoutTest, TooSmallForTheBoxTheTextAloneThenTheOkLine) {
  const std::wstring report = L"Runtime error 002 at 0102:0031.";
  const std::wstring detail = L"open x:\\bbs\\ids.bbs: file not found";
  struct Case {
    int width, height;
    bool framed;
    std::vector<std::wstring> lines;
    int ok_y;  // -1: no row left for it
  };
  const Case cases[] = {
      {80, 24, true, {report, detail}, 13},
      {40,
       10,
       true,
       {L"Runtime error 002 at", L"0102:0031.", L"open x:\\bbs\\ids.bbs:", L"file not found"},
       7},
      // Too short for the box with its sign: the text across the terminal.
      {40, 8, false, {report, detail}, 5},
      // Too narrow for a text column of some width.
      {30,
       24,
       false,
       {L"Runtime error 002 at", L"0102:0031.", L"open x:\\bbs\\ids.bbs: file", L"not found"},
       14},
      {20,
       6,
       false,
       {L"Runtime error 002 at", L"0102:0031.", L"open x:\\bbs\\ids.bbs:", L"file not found"},
       5},
      // Fewer rows than lines: the first lines, the OK line last.
      {20, 4, false, {L"Runtime error 002 at", L"0102:0031.", L"open x:\\bbs\\ids.bbs:"}, 3},
      {20, 2, false, {L"Runtime error 002 at"}, 1},
      // One row: the start of the report.
      {20, 1, false, {L"Runtime error 002 at"}, -1},
      {1, 1, false, {L"R"}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const ErrorBoxLayout box = layout_error_box(c.width, c.height, report, detail);
    EXPECT_EQ(box.framed, c.framed);
    EXPECT_EQ(box.lines, c.lines);
    EXPECT_EQ(box.ok_y, c.ok_y);
    // Everything inside the terminal, the OK line below the text.
    EXPECT_GE(box.text_top, 0);
    EXPECT_LE(box.text_top + static_cast<int>(box.lines.size()), c.height);
    for (const auto& line : box.lines) EXPECT_LE(box.text_left + static_cast<int>(line.size()), c.width);
    if (c.ok_y >= 0) {
      EXPECT_GE(box.ok_y, box.text_top + static_cast<int>(box.lines.size()));
      EXPECT_LT(box.ok_y, c.height);
    }
  }
}

// A report with the host path at 40 x 10: more lines than the box has rows.
TEST(ErrorBoxLayoutTest, ALongDetailAtFortyByTenIsWrappedNotCut) {
  const std::wstring report = L"Runtime error 100 at 0201:0058.";
  const std::wstring detail = L"read x:\\bbs\\ids.bbs (/srv/board/bbs/ids.bbs): a partial record at its end";
  const ErrorBoxLayout box = layout_error_box(40, 10, report, detail);
  EXPECT_FALSE(box.framed);
  std::wstring all;
  for (const auto& line : box.lines) all += line + L" ";
  EXPECT_EQ(all, report + L" " + detail + L" ");
  EXPECT_EQ(box.ok_y, box.text_top + static_cast<int>(box.lines.size()) + 1);
}

TEST(ErrorBoxLayoutTest, ColoursUnlessNoColorIsSet) {
  EXPECT_TRUE(colours_wanted(nullptr));
  EXPECT_TRUE(colours_wanted(""));  // set but empty: as if unset (no-color.org)
  EXPECT_FALSE(colours_wanted("1"));
  EXPECT_FALSE(colours_wanted("0"));  // any value at all
}

// Compares with an expected file; IDSTOOLS_WRITE_FRAMES=1 writes it instead,
// to be read and checked by eye.
void expect_cells(const BoxCells& cells, const std::string& name) {
  const std::string path = std::string(IDSTOOLS_FRAME_TESTDATA) + "/" + name;
  if (std::getenv("IDSTOOLS_WRITE_FRAMES") != nullptr) {
    std::ofstream(path) << cells.to_utf8();
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "no " << path;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(cells.to_utf8(), text.str()) << name;
}

TEST(ErrorBoxLayoutTest, ComposedBoxes) {
  const std::wstring report = L"Runtime error 002 at 0102:0031.";
  const std::wstring detail = L"open x:\\bbs\\ids.bbs: file not found";
  BoxCells cells;
  cells.compose(layout_error_box(64, 12, report, detail), 64, 12, true);
  expect_cells(cells, "error_box_64x12.txt");
  // The sign, its word and the button in their styles.
  const ErrorBoxLayout box = layout_error_box(64, 12, report, detail);
  EXPECT_EQ(cells.styles(box.sign_top)[static_cast<std::size_t>(box.sign_left + 1)], BoxStyle::sign);
  EXPECT_EQ(cells.styles(box.sign_top + 1)[static_cast<std::size_t>(box.sign_left + 2)], BoxStyle::stop);
  EXPECT_EQ(cells.styles(box.ok_y)[static_cast<std::size_t>(box.ok_x)], BoxStyle::button);
  EXPECT_EQ(cells.styles(box.text_top)[static_cast<std::size_t>(box.text_left)], BoxStyle::plain);

  cells.compose(layout_error_box(36, 10, report, detail), 36, 10, false);
  expect_cells(cells, "error_box_36x10_ascii.txt");
  cells.compose(layout_error_box(20, 6, report, detail), 20, 6, true);
  expect_cells(cells, "error_box_20x6.txt");
  EXPECT_EQ(cells.styles(5)[6], BoxStyle::button);
  cells.compose(layout_error_box(1, 1, report, detail), 1, 1, true);
  EXPECT_EQ(cells.to_utf8(), "R\n");
}

}  // namespace
}  // namespace window
