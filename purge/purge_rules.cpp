#include "purge/purge_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace purge {
namespace {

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
Chars chars_of(userfile::UserRecordRef record) {
  const std::uint8_t* field = record.data() + F.offset;
  return Chars(field + 1, std::min<std::size_t>(field[0], F.capacity));
}

// True when the substring of `value` from position 1 for prefix.size()
// characters equals `prefix`: a shorter value never does. The prefixes are
// two or three characters, compared one by one.
bool starts_with(Chars value, std::string_view prefix) {
  if (value.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (value[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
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

int placeholder_count(userfile::UserRecordRef record) {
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
         starts_with(activity.subspan(kMonthStart - 1), month);
}

// What a freed slot's fields are set to.
constexpr std::string_view kFreedName = "***";
constexpr std::string_view kFreedStreet = "NO Street Address...";
constexpr std::string_view kFreedCity = "NO City,State ZIP...";
constexpr std::string_view kNoCode = "NONE";
constexpr std::string_view kFreedPhone = "(___) ___-____";
constexpr std::string_view kFreedTag = "***";

}  // namespace

namespace {

constexpr std::size_t kGapSize = 2;
constexpr std::size_t kReasonRoom = 16;  // the longest reason is 11 characters

// Appends the value of field F, read in place: the field's whole capacity
// is copied (bytes of the record, a size known here, so no call is made),
// of which the value's length counts.
template <userfile::TextField F>
std::uint8_t* put_value(std::uint8_t* out, userfile::UserRecordRef record) {
  const std::uint8_t* field = record.data() + F.offset;
  std::memcpy(out, field + 1, F.capacity);
  return out + std::min<std::size_t>(field[0], F.capacity);
}

std::uint8_t* put_gap(std::uint8_t* out) {
  std::memcpy(out, "  ", kGapSize);
  return out + kGapSize;
}

}  // namespace

void blank_record(userfile::UserRecordRef record, std::string_view reason, ReportOutput& report) {
  // The report line, made whole from the fields as they stand: they change
  // only after it is written. A reason longer than the room kept for one
  // (none of the four) goes as a piece of its own.
  if (reason.size() > kReasonRoom) {
    report.write_line({chars_of<userfile::kUserName>(record), bytes_of("  "),
                       chars_of<userfile::kLastActivity>(record), bytes_of("  "), bytes_of(reason),
                       bytes_of("  "), chars_of<userfile::kCode8>(record)});
  } else {
    std::array<std::uint8_t, userfile::kUserName.capacity + kGapSize + userfile::kLastActivity.capacity +
                                 kGapSize + kReasonRoom + kGapSize + userfile::kCode8.capacity>
        line;
    std::uint8_t* out = put_value<userfile::kUserName>(line.data(), record);
    out = put_value<userfile::kLastActivity>(put_gap(out), record);
    out = put_gap(out);
    std::memcpy(out, reason.data(), reason.size());
    out = put_value<userfile::kCode8>(put_gap(out + reason.size()), record);
    report.write_line(
        {std::span<const std::uint8_t>(line.data(), static_cast<std::size_t>(out - line.data()))});
  }

  record.user_name().assign(bytes_of(kFreedName));
  record.set_access_level(0);
  record.street_address().assign(bytes_of(kFreedStreet));
  record.city_state_zip().assign(bytes_of(kFreedCity));
  record.code8().assign(bytes_of(kNoCode));
  record.phone().assign(bytes_of(kFreedPhone));
  record.tag().assign(bytes_of(kFreedTag));
}

void process_record(userfile::UserRecordRef record, ReportOutput& report) {
  if (record.access_level() == 0) blank_record(record, kReasonAccess0, report);
  if (record.access_level() == 1) blank_record(record, kReasonAccess1, report);
  if (record.access_level() > 1 && placeholder_count(record) > 1) {
    blank_record(record, kReasonBadCount, report);
  }
  if (!has_decimal_digit(chars_of<userfile::kCode8>(record))) record.code8().assign(bytes_of(kNoCode));
  if (record.access_level() <= kIdleLevelLimit) {
    // Blanking never changes last_activity, so its bytes stay the same
    // through the four comparisons.
    const Chars activity = chars_of<userfile::kLastActivity>(record);
    for (std::string_view idle : kIdleMonths) {
      if (month_is(activity, idle)) blank_record(record, kReasonNoActivity, report);
    }
  }
}

namespace {

// Tells whether the record just processed got a report line, and passes
// the lines on.
class LineSeen final : public ReportOutput {
 public:
  explicit LineSeen(ReportOutput& report) : report_(report) {}
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) override {
    seen_ = true;
    report_.write_line(pieces);
  }
  bool take() { return std::exchange(seen_, false); }

 private:
  ReportOutput& report_;
  bool seen_ = false;
};

}  // namespace

std::uint64_t purge_records(std::span<std::uint8_t> records, ReportOutput& report) {
  LineSeen seen(report);
  std::uint64_t freed = 0;
  for (std::size_t at = 0; at + userfile::kRecordSize <= records.size(); at += userfile::kRecordSize) {
    process_record(userfile::UserRecordRef(records.subspan(at).first<userfile::kRecordSize>()), seen);
    if (seen.take()) ++freed;
  }
  return freed;
}

}  // namespace purge
