#pragma once
// The purge's decision for one user record: which slots are freed, and the
// report line written for every freeing. No I/O: the report goes to a
// ReportOutput, which the program binds to its text window.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "userfile/user_record.h"

namespace purge {

// Where purge report lines go. One call is one write statement whose pieces
// are written one after another, followed by the line end.
class ReportOutput {
 public:
  virtual ~ReportOutput() = default;
  virtual void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) = 0;
};

// Reasons for freeing a slot, as they appear in the report line.
inline constexpr std::string_view kReasonAccess0 = "Access=0";
inline constexpr std::string_view kReasonAccess1 = "Access=1";
inline constexpr std::string_view kReasonBadCount = "Bad_count";
inline constexpr std::string_view kReasonNoActivity = "No Activity";

// Runs the five tests on the record in place (where it lies: a record of its
// own, or the file's read buffer), in this order, each seeing the
// record as the earlier ones left it:
//   1. access level 0: blank with "Access=0";
//   2. access level 1: blank with "Access=1";
//   3. access level above 1: blank with "Bad_count" when two or more of the
//      phone, the street address and the city are placeholders;
//   4. code8 without a decimal digit becomes "NONE" (no report line);
//   5. access level 10 or below: blank with "No Activity" when characters 10
//      to 12 of last_activity are "Mar", "Apr", "May" or "Jun".
// A record blanked in steps 1 to 3 has level 0 and so meets step 5 again.
void process_record(userfile::UserRecordRef record, ReportOutput& report);

// Runs process_record() on each of the whole records that `records` holds,
// one after another, in place; a part of a record at the end is left as it
// is. Answers how many of them were freed: the records that got a report
// line, each counted once.
std::uint64_t purge_records(std::span<std::uint8_t> records, ReportOutput& report);

// Writes the report line for the record as it stands (user_name, last_activity,
// reason and code8, each whole and separated by two spaces), then frees the
// slot: name and tag "***", level 0, the placeholders in the address, city,
// code8 and phone. last_activity, byte 28, bytes 62 to 80 and the storage past
// every new length are left as they were.
void blank_record(userfile::UserRecordRef record, std::string_view reason, ReportOutput& report);

}  // namespace purge
