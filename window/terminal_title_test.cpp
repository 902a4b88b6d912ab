#include "window/terminal_title.h"

#include <gtest/gtest.h>

namespace window {
namespace {

TEST(TerminalTitleTest, FamiliesThatTakeTheXtermTitle) {
  for (const char* term : {"xterm", "xterm-256color", "screen", "screen.xterm-256color", "tmux-256color",
                           "st", "st-256color", "foot"}) {
    EXPECT_TRUE(takes_xterm_title(term)) << term;
  }
  // "stterm-x" and "xtermx" begin with a family name but have no separator right after it.
  for (const char* term : {"", "vt100", "linux", "dumb", "stterm-x", "xtermx", "ansi"}) {
    EXPECT_FALSE(takes_xterm_title(term)) << term;
  }
}

TEST(TerminalTitleTest, TextIsGlyphsShortenedToTheTerminal) {
  EXPECT_EQ(title_text("Caf\x82 \x1b]0;x\a", 80, true), "Caf\xc3\xa9 \xe2\x86\x90]0;x\xe2\x80\xa2");
  EXPECT_EQ(title_text("Caf\x82", 80, false), "Cafe");
  EXPECT_EQ(title_text("(Inactive /srv/board/sysop/tools/acctsweep)", 30, true),
            "(Inactive /srv/...s/acctsweep)");
  // Each 0xdb takes three bytes in UTF-8: 85 of them make 255, not yet over the limit, and the
  // 86th ends the loop at 258.
  EXPECT_LE(title_text(std::string(400, '\xdb'), 400, true).size(), kMaxTitleBytes + 3);
}

// At the end the title is first made empty, the way it was set, and only
// then is the one found popped: a terminal that ignores the stack (GNU
// screen, xterm.js) keeps the empty title, not "(Inactive ...)".
TEST(TerminalTitleTest, AtTheEndAnEmptyTitleThenThePop) {
  EXPECT_EQ(title_end_bytes("\x1b]2;", "\a", true), "\x1b]2;\a\x1b[23;0t");
  EXPECT_EQ(title_end_bytes("\x1b]0;", "\x07", false), "\x1b]0;\x07");  // a status line, no stack
  EXPECT_EQ(title_end_bytes("", "", true), "\x1b[23;0t");
  EXPECT_EQ(title_end_bytes("", "", false), "");
}

}  // namespace
}  // namespace window
