#include "purge/purge_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "userfile/text.h"

namespace purge {
namespace {

using userfile::Text;
using Chars = std::span<const std::uint8_t>;

// Months whose last activity counts as no activity, compared case-sensitively.
constexpr std::array<std::string_view, 4> kIdleMonths = {"Mar", "Apr", "May", "Jun"};
constexpr std::uint8_t kIdleLevelLimit = 10;  // the month test applies up to this level
constexpr std::size_t kMonthStart = 10;       // characters 10 to 12 of last_activity

Chars bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The value of a text field, read in place in the record: its first L
// characters, the whole capacity for a length byte above it. The tests only
// compare these bytes, so no text value is built for them.
template <userfile::TextField F>
Chars chars_of(const userfile::UserRecord& record) {
  const std::size_t n = std::min<std::size_t>(record.bytes[F.offset], F.capacity);
  return Chars(record.bytes).subspan(F.offset + 1, n);
}

// True when the substring of `value` from position 1 for prefix.size()
// characters equals `prefix`: a shorter value never does.
bool starts_with(Chars value, std::string_view prefix) {
  return value.size() >= prefix.size() && std::ranges::equal(value.first(prefix.size()), bytes_of(prefix));
}

bool is_ascii_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The missing-data placeholders of the address fields begin with "NO" and a
// non-letter ("NO Street Address..."); a word such as "NORTH" or "NORFOLK" is
// real data, not a placeholder.
bool is_address_placeholder(Chars value) {
  if (!starts_with(value, "NO")) return false;
  return value.size() == 2 || !is_ascii_letter(value[2]);
}

bool is_phone_placeholder(Chars value) { return starts_with(value, "(_"); }

int placeholder_count(const userfile::UserRecord& record) {
  int count = 0;
  if (is_phone_placeholder(chars_of<userfile::kPhone>(record))) ++count;
  if (is_address_placeholder(chars_of<userfile::kStreetAddress>(record))) ++count;
  if (is_address_placeholder(chars_of<userfile::kCityStateZip>(record))) ++count;
  return count;
}

bool has_decimal_digit(Chars value) {
  return std::ranges::any_of(value, [](std::uint8_t c) { return c >= '0' && c <= '9'; });
}

// The substring of last_activity from position 10 for 3 characters equals
// `month` (three characters): a shorter date text never does.
bool month_is(Chars activity, std::string_view month) {
  return activity.size() >= kMonthStart - 1 + month.size() &&
         std::ranges::equal(activity.subspan(kMonthStart - 1, month.size()), bytes_of(month));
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
  if (!has_decimal_digit(chars_of<userfile::kCode8>(record))) record.code8().assign("NONE");
  if (record.access_level() <= kIdleLevelLimit) {
    // Blanking never changes last_activity, so its bytes stay the same
    // through the four comparisons.
    const Chars activity = chars_of<userfile::kLastActivity>(record);
    for (std::string_view idle : kIdleMonths) {
      if (month_is(activity, idle)) blank_record(record, kReasonNoActivity, report);
    }
  }
}

}  // namespace purge
