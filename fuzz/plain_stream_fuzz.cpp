// The plain stream's direct rows against the screen: arbitrary write
// statements (lines, text without a line end, blocks) through a text window
// whose plain stream takes rows directly, and through one whose plain
// stream gets every row from the screen, must make the same stream, with
// the same event points and bells (window/direct_row_check.h).
//
// Input: the screen's width (1 + byte 0 % 160) and height (1 + byte 1 % 4),
// then statements: a byte whose value % 4 picks a line (0, 1), text (2) or a
// block (3) and whose value / 4 % 5 the number of pieces (a block has one),
// then each piece as a length byte and that many bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/support/direct_row_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using window::direct_row_check::Statement;
  fuzzsupport::Input in(data, size);
  const int columns = 1 + in.byte() % 160;
  const int rows = 1 + in.byte() % 4;
  std::vector<Statement> script;
  std::string shown;
  while (!in.empty() && script.size() < 64) {
    const std::uint8_t op = in.byte();
    Statement s;
    s.kind = op % 4 < 2    ? Statement::Kind::line
             : op % 4 == 2 ? Statement::Kind::text
                           : Statement::Kind::block;
    const int pieces = s.kind == Statement::Kind::block ? 1 : op / 4 % 5;
    shown += s.kind == Statement::Kind::line ? "line" : s.kind == Statement::Kind::text ? "text" : "block";
    for (int p = 0; p < pieces; ++p) {
      const auto bytes = in.take(in.byte());
      s.pieces.emplace_back(bytes.begin(), bytes.end());
      shown += " [" + fuzzsupport::shown(bytes) + "]";
    }
    shown += "\n";
    script.push_back(std::move(s));
  }
  const std::string differ = window::direct_row_check::differences(script, columns, rows);
  FUZZ_CHECK(differ.empty(),
             differ + "screen " + std::to_string(columns) + " x " + std::to_string(rows) + ":\n" + shown);
  return 0;
}
