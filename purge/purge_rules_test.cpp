/*
 * Builds user records in memory, runs the purge on them and compares both the report lines and the
 * resulting record bytes. Most tests are tables of cases: complete() gives a record that passes,
 * with() alters what the case is about, and run_cases() processes it and compares it with what
 * expected_record() derives from the same input. Because whole records are compared, a write to a
 * byte that should stay as it was fails a case too. The last two tests call blank_record() and
 * purge_records() directly, for reasons of various lengths and for a buffer of several records.
 */
#include "purge/purge_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/record_builder.h"

namespace purge {
namespace {

using testsupport::RecordBuilder;

// Keeps every report line as the bytes of its pieces, one after another.
class CollectedReport : public ReportOutput {
 public:
  // The bytes are copied at once, because the spans point into the record or into a local buffer
  // of blank_record(), and the record is overwritten right after this call. Joining the pieces
  // also makes a line sent whole equal to the same line sent in several pieces.
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) override {
    std::string line;
    for (auto piece : pieces) line.append(piece.begin(), piece.end());
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// last_activity with `month` at characters 10 to 12.
std::string activity(std::string_view month) { return "10:42:07 " + std::string(month) + " '93"; }

// A record with every field filled in, no placeholder, a digit in code8.
RecordBuilder complete(std::uint8_t level, std::string_view month = "Jul") {
  // The default month Jul is not an idle one, so at a level above 1 none of the five tests changes
  // this record. What a case shows then comes from its own alteration.
  RecordBuilder b;
  b.user_name("JOHN Q PUBLIC").last_activity(activity(month)).tag("regular").access_level(level);
  b.street_address("12 ELM ST").city_state_zip("SPRINGFIELD, IL 62701").code8("AB12");
  b.phone("(217) 555-0142");
  return b;
}

// The builder is taken by value, so the caller's own builder stays as it is. `change` has to take
// its argument by reference; otherwise its edits would be lost and the record returned unaltered.
RecordBuilder with(RecordBuilder b, auto change) {
  change(b);
  return b;
}

// code8_none is the change made by step 4 alone, which brings no report line. A blanked record has
// "NONE" in code8 as well, so blanked covers both.
enum class Outcome { unchanged, code8_none, blanked };

struct Case {
  const char* label;
  RecordBuilder input;
  // Expected report lines in the order they are written; an empty list means that nothing may be
  // reported.
  std::vector<std::string> lines;
  Outcome outcome;
};

// The exact record written: the input with only the assigned fields changed,
// each by its length byte and leading characters.
RecordBuilder expected_record(const Case& c) {
  // Starting from the input makes every byte that is not assigned below, last_activity and odd
  // length bytes included, expected to come through as it went in.
  RecordBuilder e = c.input;
  if (c.outcome == Outcome::blanked) {
    e.user_name("***").access_level(0).street_address("NO Street Address...");
    e.city_state_zip("NO City,State ZIP...").code8("NONE").phone("(___) ___-____").tag("***");
  } else if (c.outcome == Outcome::code8_none) {
    e.code8("NONE");
  }
  return e;
}

// Apr is an idle month and Jul is not: at level 10 or below the first brings a "No Activity" line
// and the second does not.
const std::string kApr = activity("Apr");
const std::string kJul = activity("Jul");
constexpr const char* kPhoneMask = "(___) ___-____";

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own record and report, since process_record() works in place and the
    // report only grows.
    userfile::UserRecord record = c.input.record();
    CollectedReport report;
    process_record(record, report);
    EXPECT_EQ(report.lines, c.lines);
    EXPECT_EQ(record.bytes, expected_record(c).record().bytes);
  }
}

// Blanking sets level 0, which steers the later steps. At level 0 with Apr, step 1 reports
// "Access=0" with the name and AB12, then step 5 still finds a level of at most 10 and an idle
// month, and reports the slot again as "***" with NONE. At level 1, step 2 leaves level 0, so step
// 3 is passed over however many placeholders there were.
TEST(ProcessRecord, AccessLevelTests) {
  run_cases({
      {"level 0 with month Apr: reported twice, the second time blanked",
       complete(0, "Apr"),
       {"JOHN Q PUBLIC  " + kApr + "  Access=0  AB12", "***  " + kApr + "  No Activity  NONE"},
       Outcome::blanked},
      {"level 1 with month Jul",
       complete(1),
       {"JOHN Q PUBLIC  " + kJul + "  Access=1  AB12"},
       Outcome::blanked},
      {"level 0 with two placeholders: steps 2 and 3 see level 0",
       with(complete(0), [](auto& b) { b.phone(kPhoneMask).street_address("NO Street Address..."); }),
       {"JOHN Q PUBLIC  " + kJul + "  Access=0  AB12"},
       Outcome::blanked},
      {"level 1 with two placeholders: step 3 sees level 0",
       with(complete(1), [](auto& b) { b.phone(kPhoneMask).street_address("NO Street Address..."); }),
       {"JOHN Q PUBLIC  " + kJul + "  Access=1  AB12"},
       Outcome::blanked},
      {"slot blanked by an earlier run is reported again",
       with(complete(0), [](auto& b) { b.user_name("***").code8("NONE"); }),
       {"***  " + kJul + "  Access=0  NONE"},
       Outcome::blanked},
      {"report of step 1 shows code8 as read",
       with(complete(0), [](auto& b) { b.code8("ABCDEFGH"); }),
       {"JOHN Q PUBLIC  " + kJul + "  Access=0  ABCDEFGH"},
       Outcome::blanked},
      {"level 255 complete: unchanged", complete(255), {}, Outcome::unchanged},
  });
}

TEST(ProcessRecord, PlaceholderCount) {
  const std::string bad = "JOHN Q PUBLIC  " + kJul + "  Bad_count  AB12";
  // A null pointer keeps the real value from complete(), so each case names just the fields it
  // turns into placeholders or near misses.
  auto fields = [](std::uint8_t level, const char* phone, const char* street, const char* city) {
    return with(complete(level), [=](auto& b) {
      if (phone) b.phone(phone);
      if (street) b.street_address(street);
      if (city) b.city_state_zip(city);
    });
  };
  // Two placeholders are needed, so the near misses pair one certain placeholder with the doubtful
  // value: the count is then 1 or 2 depending on that value alone. With the street's length byte
  // at 1 the value is "N", too short for "NO", and the count stays 1. The level 50 case is above
  // the month test's limit when it starts, but "Bad_count" brings it to 0 and the month test then
  // applies.
  run_cases({
      {"phone mask and street placeholder",
       fields(5, kPhoneMask, "NO Street Address...", nullptr),
       {bad},
       Outcome::blanked},
      {"street and city placeholders",
       fields(5, nullptr, "NO Street Address...", "NO City,State ZIP..."),
       {bad},
       Outcome::blanked},
      {"all three",
       fields(2, kPhoneMask, "NO Street Address...", "NO City,State ZIP..."),
       {bad},
       Outcome::blanked},
      {"phone mask only: count 1", fields(5, kPhoneMask, nullptr, nullptr), {}, Outcome::unchanged},
      {"NORTH MAIN ST and NORFOLK are real data",
       fields(5, kPhoneMask, "NORTH MAIN ST", "NORFOLK, VA 23501"),
       {},
       Outcome::unchanged},
      {"No with a small o is not a placeholder",
       fields(5, kPhoneMask, "No Street Address...", nullptr),
       {},
       Outcome::unchanged},
      {"NO alone counts", fields(5, kPhoneMask, "NO", nullptr), {bad}, Outcome::blanked},
      {"NO and a digit counts", fields(5, kPhoneMask, nullptr, "NO1"), {bad}, Outcome::blanked},
      {"NO and a letter after a placeholder street does not",
       fields(5, nullptr, "NO Street", "NOWHERE"),
       {},
       Outcome::unchanged},
      {"placeholders past the length do not count",
       with(fields(5, kPhoneMask, "NO Street Address...", nullptr),
            [](auto& b) { b.length_byte(userfile::kStreetAddress, 1); }),
       {},
       Outcome::unchanged},
      {"length byte above capacity: the whole capacity is the value",
       with(fields(5, nullptr, "NO Street Address...", "NO City,State ZIP..."),
            [](auto& b) {
              // Only the first three characters decide, so what the storage holds after the text
              // does not matter once the length is capped at the capacity.
              b.length_byte(userfile::kStreetAddress, 200).length_byte(userfile::kCityStateZip, 36);
            }),
       {"JOHN Q PUBLIC  " + kJul + "  Bad_count  AB12"},
       Outcome::blanked},
      {"phone test is two characters only",
       fields(5, "(_", "NO Street Address...", nullptr),
       {bad},
       Outcome::blanked},
      {"level 50, Bad_count then No Activity",
       with(fields(50, kPhoneMask, "NO Street Address...", nullptr),
            [](auto& b) { b.last_activity(activity("Apr")); }),
       {"JOHN Q PUBLIC  " + kApr + "  Bad_count  AB12", "***  " + kApr + "  No Activity  NONE"},
       Outcome::blanked},
  });
}

TEST(ProcessRecord, MonthTest) {
  // The line shows AB12 because its digits carry it through step 4, which runs before the month
  // test.
  const auto idle = [](std::string_view month) {
    return "JOHN Q PUBLIC  " + activity(month) + "  No Activity  AB12";
  };
  // The month needs 9 + 3 = 12 characters of value. Eleven fail even when the storage holds the
  // whole "Apr", as in the case that sets the length byte to 11.
  run_cases({
      {"level 10, Jun", complete(10, "Jun"), {idle("Jun")}, Outcome::blanked},
      {"level 0 is blanked first, then by month",
       complete(0, "Mar"),
       {"JOHN Q PUBLIC  " + activity("Mar") + "  Access=0  AB12",
        "***  " + activity("Mar") + "  No Activity  NONE"},
       Outcome::blanked},
      {"level 3, Mar", complete(3, "Mar"), {idle("Mar")}, Outcome::blanked},
      {"level 3, May", complete(3, "May"), {idle("May")}, Outcome::blanked},
      {"level 11, Mar", complete(11, "Mar"), {}, Outcome::unchanged},
      {"level 3, Jul", complete(3, "Jul"), {}, Outcome::unchanged},
      {"level 3, Feb", complete(3, "Feb"), {}, Outcome::unchanged},
      {"small letters", complete(3, "apr"), {}, Outcome::unchanged},
      {"capitals", complete(3, "APR"), {}, Outcome::unchanged},
      {"12 characters end with the month",
       with(complete(3), [](auto& b) { b.last_activity("10:42:07 Apr"); }),
       {"JOHN Q PUBLIC  10:42:07 Apr  No Activity  AB12"},
       Outcome::blanked},
      {"11 characters never match",
       with(complete(3), [](auto& b) { b.last_activity("10:42:07 Ap"); }),
       {},
       Outcome::unchanged},
      {"month past the length does not count",
       with(complete(3, "Apr"), [](auto& b) { b.length_byte(userfile::kLastActivity, 11); }),
       {},
       Outcome::unchanged},
      {"empty last_activity",
       with(complete(3), [](auto& b) { b.last_activity(""); }),
       {},
       Outcome::unchanged},
      {"report of step 5 shows code8 after its normalisation",
       with(complete(3, "Apr"), [](auto& b) { b.code8("ABCDEFGH"); }),
       {"JOHN Q PUBLIC  " + kApr + "  No Activity  NONE"},
       Outcome::blanked},
      {"longest report line, 68 characters",
       with(complete(3, "Apr"),
            [](auto& b) {
              // The lengths add up to 27 + 2 + 16 + 2 + 11 + 2 + 8 = 68. The digit at the end of
              // code8 keeps step 4 from replacing it with the shorter "NONE".
              b.user_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ.").last_activity("10:42:07 Apr '93").code8("ABCDEFG1");
            }),
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.  10:42:07 Apr '93  No Activity  ABCDEFG1"},
       Outcome::blanked},
  });
}

TEST(ProcessRecord, Code8Normalisation) {
  // Level 255 keeps the access and month tests out, and the record has no placeholders, so code8
  // is the only field that can change. With "AB12" and a length byte of 2 the value is "AB", which
  // has no digit, and becomes "NONE".
  auto code = [](std::string_view c) { return with(complete(255), [=](auto& b) { b.code8(c); }); };
  run_cases({
      {"seven letters and a digit keep", code("ABCDEFG1"), {}, Outcome::unchanged},
      {"digit first keeps", code("1ABCDEFG"), {}, Outcome::unchanged},
      {"single digit keeps", code("7"), {}, Outcome::unchanged},
      {"eight letters", code("ABCDEFGH"), {}, Outcome::code8_none},
      {"empty", code(""), {}, Outcome::code8_none},
      {"NONE stays NONE", code("NONE"), {}, Outcome::code8_none},
      {"length byte above capacity: all 8 storage bytes count, a digit among them keeps",
       with(code("AB12"), [](auto& b) { b.length_byte(userfile::kCode8, 200); }),
       {},
       Outcome::unchanged},
      {"length byte above capacity: no byte after the field counts",
       with(code("ABCDEFGH"),
            [](auto& b) { b.length_byte(userfile::kCode8, 200).length_byte(userfile::kPhone, '9'); }),
       {},
       Outcome::code8_none},
      {"digit past the length does not count",
       with(code("AB12"), [](auto& b) { b.length_byte(userfile::kCode8, 2); }),
       {},
       Outcome::code8_none},
  });
}

TEST(ProcessRecord, UnassignedBytesComeThroughUnchanged) {
  run_cases({
      {"damaged length bytes of unassigned fields are kept",
       with(complete(255),
            [](auto& b) { b.length_byte(userfile::kTag, 99).length_byte(userfile::kLastActivity, 17); }),
       {},
       Outcome::unchanged},
      {"byte 28 and bytes 62 to 80 survive a blanking",
       with(complete(0),
            [](auto& b) {
              // Bytes 62 to 80 each get their own index as value, so a byte moved or overwritten
              // within the range shows up in the comparison.
              b.byte(28, 0x00);
              for (std::size_t i = 62; i <= 80; ++i) b.byte(i, static_cast<std::uint8_t>(i));
            }),
       {"JOHN Q PUBLIC  " + kJul + "  Access=0  AB12"},
       Outcome::blanked},
  });
}

TEST(ProcessRecord, ReportValuesAreWrittenUnfiltered) {
  const std::string name = "BAD\rNAME\b\x1b[2J\x07\xff";
  // Two control bytes stand in for the hour digits, so Jul keeps its place at characters 10 to 12
  // and only the "Access=0" line is expected.
  const std::string when = "\x01\x02:42:07 Jul \x80\x1a";
  run_cases({
      {"control bytes and bytes 128 to 255",
       with(complete(0), [&](auto& b) { b.user_name(name).last_activity(when).code8("\t9\n"); }),
       {name + "  " + when + "  Access=0  \t9\n"},
       Outcome::blanked},
  });
}

// The report line is the values whole, the longest ones (length bytes above
// their capacity included) and any reason, shorter or longer than the four.
TEST(BlankRecord, ReportsTheValuesAndAnyReasonWhole) {
  const std::string name(27, 'N');
  const std::string when = "12:00:00 Jul 04X";
  const std::string code = "ABCDEFG9";
  // Lengths 16 and 17 lie on either side of the room blank_record() keeps for a reason: up to 16
  // the line is built in its local buffer, from 17 on it goes out as separate pieces. An empty
  // reason leaves its two gaps side by side, four spaces in a row.
  const std::vector<std::string> reasons = {"", "No Activity", std::string(16, 'r'), std::string(17, 's'),
                                            std::string(40, 't')};
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason.size());
    userfile::UserRecord record = with(complete(5), [&](auto& b) {
                                    b.user_name(name).last_activity(when).code8(code);
                                    // Both length bytes exceed their capacity and are capped, so
                                    // the name still counts 27 characters and code8 still counts
                                    // 8.
                                    b.length_byte(userfile::kUserName, 200).length_byte(userfile::kCode8, 9);
                                  }).record();
    CollectedReport report;
    blank_record(record, reason, report);
    EXPECT_EQ(report.lines, std::vector<std::string>{name + "  " + when + "  " + reason + "  " + code});
    EXPECT_EQ(record.user_name().value(), userfile::Text("***"));
  }
}

// A block of records is purged record by record, as process_record() does
// each one alone; the count is of records freed (a record reported twice is
// one), and a part of a record at the end is left as it is.
TEST(PurgeRecords, PurgesEachWholeRecordAndCountsTheFreedOnes) {
  // Three of the five are freed: the first two by level, the last by its phone mask and the bare
  // "NO" in the street. The fourth is changed by step 4 but gets no line, so it does not count.
  const std::vector<userfile::UserRecord> records = {
      complete(0).record(),                                        // Access=0
      complete(0, "Apr").record(),                                 // Access=0 and No Activity: one record
      complete(50).record(),                                       // kept
      with(complete(50), [](auto& b) { b.code8("X"); }).record(),  // code8 made NONE: not freed
      with(complete(20), [](auto& b) { b.phone(kPhoneMask).street_address("NO"); }).record(),
  };
  std::vector<unsigned char> bytes = testsupport::user_file_bytes(records);
  bytes.insert(bytes.end(), {1, 2, 3});  // a part of a record
  const std::vector<unsigned char> tail(bytes.end() - 3, bytes.end());

  std::vector<std::string> one_by_one;
  // The expected bytes and lines come from process_record() run on copies, so this test checks the
  // walk over the buffer and the count, not the rules again.
  std::vector<userfile::UserRecord> expected = records;
  for (userfile::UserRecord& record : expected) {
    CollectedReport report;
    process_record(record, report);
    one_by_one.insert(one_by_one.end(), report.lines.begin(), report.lines.end());
  }

  CollectedReport report;
  // The second record writes two lines, so the report holds four lines for a count of 3.
  EXPECT_EQ(purge_records(std::span<std::uint8_t>(bytes.data(), bytes.size()), report), 3u);
  EXPECT_EQ(report.lines, one_by_one);
  std::vector<unsigned char> want = testsupport::user_file_bytes(expected);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(bytes, want);
}

}  // namespace
}  // namespace purge
