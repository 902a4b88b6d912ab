/*
 * Builds the name of a numbered backup and reads the number back from a directory entry; both
 * directions use the same two marks, so a number from 1 to 999999999 survives the round trip.
 */
#include "purge/backup_names.h"

namespace purge {
namespace {

constexpr std::string_view kOpen = ".~";
constexpr std::string_view kClose = "~";

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string backup_name(std::string_view file_name, std::uint32_t number) {
  return std::string(file_name) + std::string(kOpen) + std::to_string(number) + std::string(kClose);
}

std::optional<std::uint32_t> backup_number(std::string_view file_name, std::string_view entry) {
  // Leaves room for at least one digit, and keeps the substr calls below within the entry.
  if (entry.size() <= file_name.size() + kOpen.size() + kClose.size()) return std::nullopt;
  if (!same_name(entry.substr(0, file_name.size()), file_name)) return std::nullopt;
  entry.remove_prefix(file_name.size());
  if (!entry.starts_with(kOpen) || !entry.ends_with(kClose)) return std::nullopt;
  const std::string_view digits = entry.substr(kOpen.size(), entry.size() - kOpen.size() - kClose.size());
  // Nine digits stay below 2^32, so the sum cannot overflow. Refusing a leading 0 rules out 0
  // itself and a second spelling such as "01".
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return number;
}

}  // namespace purge
