#include "purge/purge_rules.h"

#include <algorithm>
#include <array>

#include "userfile/text.h"

namespace purge {
namespace {

using userfile::Text;

// Months whose last activity counts as no activity, compared case-sensitively.
constexpr std::array<std::string_view, 4> kIdleMonths = {"Mar", "Apr", "May", "Jun"};
constexpr std::uint8_t kIdleLevelLimit = 10;  // the month test applies up to this level

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool is_ascii_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The missing-data placeholders of the address fields begin with "NO" and a
// non-letter ("NO Street Address..."); a word such as "NORTH" or "NORFOLK" is
// real data, not a placeholder.
bool is_address_placeholder(const Text& value) {
  if (substring(value, 1, 2) != Text("NO")) return false;
  return value.size() == 2 || !is_ascii_letter(value[2]);
}

bool is_phone_placeholder(const Text& value) { return substring(value, 1, 2) == Text("(_"); }

int placeholder_count(const userfile::UserRecord& record) {
  int count = 0;
  if (is_phone_placeholder(record.phone().value())) ++count;
  if (is_address_placeholder(record.street_address().value())) ++count;
  if (is_address_placeholder(record.city_state_zip().value())) ++count;
  return count;
}

bool has_decimal_digit(const Text& value) {
  return std::ranges::any_of(value.bytes(), [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void blank_record(userfile::UserRecord& record, std::string_view reason, ReportOutput& report) {
  const Text name = record.user_name().value();
  const Text activity = record.last_activity().value();
  const Text code8 = record.code8().value();
  constexpr std::string_view kGap = "  ";
  report.write_line({name.bytes(), bytes_of(kGap), activity.bytes(), bytes_of(kGap), bytes_of(reason),
                     bytes_of(kGap), code8.bytes()});

  record.user_name().assign("***");
  record.set_access_level(0);
  record.street_address().assign("NO Street Address...");
  record.city_state_zip().assign("NO City,State ZIP...");
  record.code8().assign("NONE");
  record.phone().assign("(___) ___-____");
  record.tag().assign("***");
}

void process_record(userfile::UserRecord& record, ReportOutput& report) {
  if (record.access_level() == 0) blank_record(record, kReasonAccess0, report);
  if (record.access_level() == 1) blank_record(record, kReasonAccess1, report);
  if (record.access_level() > 1 && placeholder_count(record) > 1) {
    blank_record(record, kReasonBadCount, report);
  }
  if (!has_decimal_digit(record.code8().value())) record.code8().assign("NONE");
  if (record.access_level() <= kIdleLevelLimit) {
    const Text month = substring(record.last_activity().value(), 10, 3);
    for (std::string_view idle : kIdleMonths) {
      if (month == Text(idle)) blank_record(record, kReasonNoActivity, report);
    }
  }
}

}  // namespace purge
