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

  // A narrow terminal wraps the text; a short one cuts the lines it has no
  // rows for.
  const ErrorBoxLayout narrow = layout_error_box(40, 24, report, detail);
  EXPECT_EQ(narrow.width, 38);
  EXPECT_EQ(narrow.lines.size(), 4u);
  const ErrorBoxLayout short_box = layout_error_box(40, 8, report, detail);
  EXPECT_EQ(short_box.lines.size(), 2u);
  EXPECT_EQ(short_box.top, 0);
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
}

}  // namespace
}  // namespace window
