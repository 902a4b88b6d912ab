#include "purge/report_ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace purge {
namespace {

struct Noted {
  std::uint64_t line_end;
  std::uint64_t records_before;
  std::uint64_t delivered;  // when the line was noted
};

// Lines of 10 bytes; the stream delivers in blocks that need not end at a
// line's end.
TEST(ReportLedgerTest, CoversTheRecordsBeforeTheFirstLineNotDeliveredWhole) {
  struct Case {
    const char* label;
    std::vector<Noted> lines;
    std::uint64_t delivered;
    std::optional<std::uint64_t> covered;
  };
  const Case cases[] = {
      {"no line", {}, 0, std::nullopt},
      {"every line delivered", {{10, 0, 0}, {20, 5, 0}}, 20, std::nullopt},
      {"nothing delivered", {{10, 3, 0}, {20, 5, 0}}, 0, 3},
      {"the second line half delivered", {{10, 3, 0}, {20, 5, 0}, {30, 9, 0}}, 15, 5},
      {"two lines for one record, the second not delivered", {{10, 3, 0}, {20, 3, 0}}, 10, 3},
      {"delivered already when noted", {{10, 3, 10}, {20, 5, 10}}, 10, 5},
      {"a line after the delivered ones were forgotten", {{10, 1, 0}, {20, 2, 20}, {30, 4, 20}}, 25, 4},
      {"the terminal window: nothing gathered, nothing delivered", {{0, 1, 0}, {0, 2, 0}}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReportLedger ledger;
    for (const Noted& line : c.lines) ledger.note(line.line_end, line.records_before, line.delivered);
    EXPECT_EQ(ledger.records_covered(c.delivered), c.covered);
  }
}

// A long report whose delivery keeps up, then falls behind: the lines it
// forgot along the way do not count, those still pending do.
TEST(ReportLedgerTest, ALongReportDeliveredAsItGoes) {
  ReportLedger ledger;
  std::uint64_t end = 0;
  for (std::uint64_t record = 0; record < 200000; ++record) {
    end += 60;
    ledger.note(end, record, end - 60 * 500);  // 500 lines behind
  }
  const std::uint64_t delivered = end - 60 * 500;
  EXPECT_EQ(ledger.records_covered(delivered), 200000 - 500);
  EXPECT_EQ(ledger.records_covered(end), std::nullopt);
}

}  // namespace
}  // namespace purge
