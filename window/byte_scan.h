#pragma once
// Tests over runs of bytes, eight at a time: the plain stream's text lines
// and the screen's runs of printable bytes ask them of every report line.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace window {
namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Some byte of `word` is below `n` (n at most 128), or above `n` (n at most 127).
constexpr bool any_below(std::uint64_t word, std::uint8_t n) {
  return ((word - kOnes * n) & ~word & kHighs) != 0;
}
constexpr bool any_above(std::uint64_t word, std::uint8_t n) {
  return (((word + kOnes * (127u - n)) | word) & kHighs) != 0;
}

inline std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace byte_scan

// How many bytes from the start are 32 or above, before the first control byte.
inline std::size_t printable_prefix(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* const start = bytes.data();
  const std::uint8_t* p = start;
  std::size_t n = bytes.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 8; n -= 8, p += 8) {
      const std::uint64_t word = byte_scan::word_at(p);
      // The lowest byte flagged is the first one below 32: a borrow only
      // runs on from a byte that is below it.
      const std::uint64_t below = (word - byte_scan::kOnes * 32) & ~word & byte_scan::kHighs;
      if (below != 0)
        return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(below)) / 8;
    }
  }
  for (; n > 0 && *p >= 32; --n) ++p;
  return static_cast<std::size_t>(p - start);
}

// Every byte is printable ASCII, 32 to 126: it stands for itself in UTF-8.
inline bool all_printable_ascii(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint64_t word = byte_scan::word_at(p);
    if (byte_scan::any_below(word, 32) || byte_scan::any_above(word, 126)) return false;
  }
  for (; n > 0; --n, ++p) {
    if (*p < 32 || *p > 126) return false;
  }
  return true;
}

}  // namespace window
