/*
 * Builds text values from raw bytes and derives substrings, joins, decimal forms and printable
 * output from them. The constructors here end in the one taking a byte span, which alone cuts to
 * 255, so join can hand it a longer run.
 */
#include "userfile/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace userfile {

Text::Text(std::span<const std::uint8_t> chars) {
  const std::size_t n = std::min(chars.size(), kCapacity);
  std::copy_n(chars.begin(), n, chars_.begin());
  length_ = static_cast<std::uint8_t>(n);
}

Text::Text(std::string_view chars)
    : Text(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size())) {
}

std::string_view Text::chars() const { return {reinterpret_cast<const char*>(chars_.data()), length_}; }

bool operator==(const Text& a, const Text& b) { return std::ranges::equal(a.bytes(), b.bytes()); }

Text substring(const Text& text, int start, int count) {
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  const auto length = static_cast<int>(text.size());
  if (start > length) return {};
  // The check above leaves at least one character here. With 11 characters, start 10 and count 3,
  // this is min(3, 2) = 2.
  const int n = std::min(count, length - start + 1);
  return Text(text.bytes().subspan(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

Text join(const Text& a, const Text& b) {
  // Room for two full texts, 510 bytes, so the cut comes only afterwards; just the filled part is
  // read.
  std::array<std::uint8_t, 2 * Text::kCapacity> both;
  std::ranges::copy(a.bytes(), both.begin());
  std::ranges::copy(b.bytes(), both.begin() + static_cast<std::ptrdiff_t>(a.size()));
  return Text(std::span<const std::uint8_t>(both.data(), a.size() + b.size()));
}

Text decimal_text(long long value) {
  // The longest value, the lowest 64-bit number, takes 20 characters with its sign, so the
  // conversion always fits.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return Text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
  out << '"';
  for (std::uint8_t c : text.bytes()) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out << static_cast<char>(c);
    } else {
      // Backslash, x, two hex digits and the terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out << escaped;
    }
  }
  return out << '"';
}

}  // namespace userfile
