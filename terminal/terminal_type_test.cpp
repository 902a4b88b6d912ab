// The line said when a terminal gets plain text instead of a window: the
// terminal type named, and why it cannot hold a window.

#include "terminal/terminal_type.h"

#include <gtest/gtest.h>

namespace terminal {
namespace {

TEST(TerminalTypeTest, WordsForEachTypeThatCannotHoldAWindow) {
  constexpr const char* kMissing =
      "libncursesw.so.6: cannot open shared object file: No such file or directory";
  struct Case {
    const char* term;
    TerminalType type;
    const char* words;
  };
  const Case cases[] = {
      {"foo", TerminalType::unknown, "terminal type 'foo' unknown: writing plain text"},
      {nullptr, TerminalType::unset, "TERM not set: writing plain text"},
      {"", TerminalType::empty, "TERM empty: writing plain text"},
      {"dumb", TerminalType::no_cursor, "terminal type 'dumb' cannot move the cursor: writing plain text"},
      {"xterm", TerminalType::no_library,
       "terminal library not loaded (libncursesw.so.6: cannot open shared object file: No such file or "
       "directory): writing plain text"},
      {"xterm", TerminalType::usable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "(unset)");
    EXPECT_EQ(plain_text_words(c.term, c.type, kMissing), c.words);
  }
}

}  // namespace
}  // namespace terminal
