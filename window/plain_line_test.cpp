// The plain stream's text line, the byte scans that pick its direct rows
// (and the screen's runs of printable bytes), and the direct rows
// themselves, run against the rows the screen hands on.

#include "window/plain_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/direct_row_check.h"
#include "window/byte_scan.h"
#include "window/cp437.h"

namespace window {
namespace {

using direct_row_check::Statement;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool control_by_definition(const std::string& run) {
  for (const char c : run) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}
std::size_t prefix_by_definition(const std::string& run) {
  std::size_t n = 0;
  while (n < run.size() && static_cast<unsigned char>(run[n]) >= 32) ++n;
  return n;
}
bool ascii_by_definition(const std::string& run) {
  for (const char c : run) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126) return false;
  }
  return true;
}

// Every byte value at every place of runs of every length up to three
// words, among neighbours at the edges of either test; and every pair of
// byte values in one word, where a borrow or carry of one byte could reach
// another.
TEST(ByteScanTest, AgreesWithItsDefinitionForEveryByteAndPlace) {
  for (const char fill : {'A', ' ', '~', '\x1F', '\x7F'}) {
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string run(length, fill);
          if (length > 0) run[at] = static_cast<char>(b);
          ASSERT_EQ(printable_prefix(bytes_of(run)), prefix_by_definition(run))
              << length << " " << at << " " << b;
          ASSERT_EQ(all_printable_ascii(bytes_of(run)), ascii_by_definition(run))
              << length << " " << at << " " << b;
        }
      }
    }
  }
  for (const auto& [first, second] : {std::pair{0, 7}, std::pair{3, 4}, std::pair{6, 7}}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        std::string run(8, 'x');
        run[static_cast<std::size_t>(first)] = static_cast<char>(a);
        run[static_cast<std::size_t>(second)] = static_cast<char>(b);
        ASSERT_EQ(printable_prefix(bytes_of(run)), prefix_by_definition(run)) << a << " " << b;
        ASSERT_EQ(all_printable_ascii(bytes_of(run)), ascii_by_definition(run)) << a << " " << b;
      }
    }
  }
}

std::string plain_line(const std::string& cells) {
  std::string line(plain_line_room(cells.size()), '\0');
  line.resize(static_cast<std::size_t>(put_plain_line(bytes_of(cells), line.data()) - line.data()));
  return line;
}

TEST(PlainLineTest, EachCellAsItsGlyphTrailingSpacesTrimmedThenANewline) {
  const struct {
    std::string cells;
    std::string line;
  } cases[] = {
      {"", "\n"},
      {"    ", "\n"},
      {"abc   ", "abc\n"},
      {"  a b ", "  a b\n"},
      {"M\x9aLLER", "M\u00DCLLER\n"},
      {"\xFF", "\u00A0\n"},                 // no-break space: not trimmed
      {std::string("\0 ", 2), "\u2400\n"},  // null's control picture
      {"\x7F\x01\x1B", "\u2302\u263A\u2190\n"},
      {"\xB0\xDB \x20", "\u2591\u2588\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_line(c.cells), c.line) << c.cells;
  std::string every;
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    every += static_cast<char>(b);
    expected += cp437_utf8(static_cast<std::uint8_t>(b));
  }
  EXPECT_EQ(plain_line(every), expected + "\n");
}

// The text of a direct row makes the line of its row, or none where it
// holds a byte below 32: every byte value at every place, in lines of
// printable ASCII and of other glyphs.
TEST(PlainLineTest, TheTextOfADirectRowIsRefusedOnlyForAControlByte) {
  for (const char fill : {'a', ' ', '\x9A'}) {
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text(length, fill);
          text[at] = static_cast<char>(b);
          std::string line(plain_line_room(text.size()), '\0');
          const char* end = put_plain_line_of_text(bytes_of(text), line.data());
          if (control_by_definition(text)) {
            ASSERT_EQ(end, nullptr) << length << " " << at << " " << b;
          } else {
            ASSERT_NE(end, nullptr) << length << " " << at << " " << b;
            ASSERT_EQ(std::string(static_cast<const char*>(line.data()), end), plain_line(text))
                << length << " " << at << " " << b;
          }
        }
      }
    }
  }
}

Statement line(std::vector<std::string> pieces) { return {Statement::Kind::line, std::move(pieces)}; }
Statement text(std::vector<std::string> pieces) { return {Statement::Kind::text, std::move(pieces)}; }
Statement block(std::string bytes) { return {Statement::Kind::block, {std::move(bytes)}}; }

// Scripts at the edges of the direct rows: a line one short of the width,
// of the width, and one over it; a line that holds a carriage return, a
// backspace, a bell, a line feed or another control byte; a line after text
// left on a row, and after a backspace that emptied it again; a line of
// exactly 126 characters, which is handed over whole with its line end, and
// of 127, which is not; listing lines with and without their carriage return.
TEST(DirectRowTest, MakeTheStreamTheScreenMakesAtTheEdges) {
  const struct {
    const char* label;
    int columns;
    std::vector<Statement> script;
  } cases[] = {
      {"width - 1, width, width + 1",
       10,
       {line({"abcdefghi"}), line({"abcdefghij"}), line({"abcdefghijk"}), line({"a", "b"})}},
      {"control bytes",
       20,
       {line({"ab\rcd"}), line({"ab\bcd"}), line({"\b\bx"}), line({"bell\a"}), line({"lf\n", "tab\t"}),
        line({std::string("nul\0", 4)}), line({"esc\x1b[2J"}), line({"plain"})}},
      {"after text on the row",
       20,
       {text({"abc"}), line({"def"}), text({"xy"}), text({"\b\b"}), line({"z"})}},
      {"trailing spaces and high bytes",
       30,
       {line({"a   ", "  "}), line({"   "}), line({"\xFF\x9A  "}), line({})}},
      {"126 and 127 characters",
       200,
       {line({std::string(126, 'x')}), line({std::string(127, 'y')}), line({"z"})}},
      {"listing lines",
       16,
       {block("12345678901234\r"), block("123456789012345\r"), block("1234567890123456\r"), block("no end"),
        block("\r"), block("ab\rcd\r")}},
      {"one column", 1, {line({""}), line({"a"}), line({"ab"}), block("\r")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const int rows : {1, 3, 25}) {
      int direct_rows = 0;
      EXPECT_EQ(direct_row_check::differences(c.script, c.columns, rows, &direct_rows), "");
      EXPECT_GT(direct_rows, 0) << "no row went directly";
    }
  }
}

// Random scripts of lines, text and blocks of mostly printable bytes, with
// high bytes, spaces and control bytes among them, at screen widths from 1
// to 140.
TEST(DirectRowTest, MakeTheStreamTheScreenMakesForRandomScripts) {
  std::mt19937 random(16);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char controls[] = {0, 7, 8, 9, 10, 13, 27, 31};
  int direct_rows_in_all = 0;
  for (int round = 0; round < 3000; ++round) {
    const int columns = 1 + pick(140);
    const int rows = 1 + pick(4);
    std::vector<Statement> script(static_cast<std::size_t>(1 + pick(12)));
    for (Statement& s : script) {
      const int kind = pick(10);
      s.kind = kind < 7 ? Statement::Kind::line : kind < 8 ? Statement::Kind::text : Statement::Kind::block;
      const int pieces = s.kind == Statement::Kind::block ? 1 : pick(5);
      for (int p = 0; p < pieces; ++p) {
        std::string piece;
        const int length = pick(4) == 0 ? pick(columns + 10) : pick(std::max(columns / 3, 1) + 1);
        for (int i = 0; i < length; ++i) {
          const int kind_of_byte = pick(100);
          piece += kind_of_byte < 70   ? static_cast<char>(33 + pick(94))
                   : kind_of_byte < 82 ? static_cast<char>(128 + pick(128))
                   : kind_of_byte < 94 ? ' '
                                       : controls[pick(sizeof controls)];
        }
        if (s.kind == Statement::Kind::block && pick(10) < 7) piece += '\r';
        s.pieces.push_back(piece);
      }
    }
    int direct_rows = 0;
    ASSERT_EQ(direct_row_check::differences(script, columns, rows, &direct_rows), "")
        << "round " << round << ", " << columns << " x " << rows;
    direct_rows_in_all += direct_rows;
  }
  EXPECT_GT(direct_rows_in_all, 3000) << "few rows went directly";
}

}  // namespace
}  // namespace window
