#pragma once
// Text values: up to 255 single-byte characters of the board's 8-bit character
// set, held in place as a length byte and 255 character bytes (no heap). All
// text operations of the tools work on these values; record fields are copied
// into and out of them (short_text.h).
//
// Positions count from 1. No character conversion is made anywhere.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace userfile {

class Text {
 public:
  static constexpr std::size_t kCapacity = 255;

  Text() = default;
  // Copies only the value: the bytes past the length are never read.
  Text(const Text& other) : length_(other.length_) {
    std::copy_n(other.chars_.data(), length_, chars_.data());
  }
  Text& operator=(const Text& other) {
    length_ = other.length_;
    std::copy_n(other.chars_.data(), length_, chars_.data());
    return *this;
  }
  // The first 255 bytes of `chars`; anything after them is dropped.
  Text(std::span<const std::uint8_t> chars);
  Text(std::string_view chars);
  Text(const char* chars) : Text(std::string_view(chars)) {}

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const std::uint8_t* data() const { return chars_.data(); }
  // The value's characters only; the storage past the length is not part of it.
  std::span<const std::uint8_t> bytes() const { return {chars_.data(), length_}; }
  std::string_view chars() const;
  // Character at 0-based index i < size().
  std::uint8_t operator[](std::size_t i) const { return chars_[i]; }

 private:
  std::uint8_t length_ = 0;
  // Left uninitialised past the length: texts are made for every record, and
  // clearing 255 bytes each time would cost more than the work on them.
  std::array<std::uint8_t, kCapacity> chars_;
};

// Same length and the same bytes, case-sensitive.
bool operator==(const Text& a, const Text& b);

// The characters from position `start` on, at most `count` of them, ending
// early at the end of the text. A start below 1 counts as 1, a start beyond
// the length gives the empty text, a negative count counts as 0.
Text substring(const Text& text, int start, int count);

// The characters of a followed by those of b, cut to the first 255.
Text join(const Text& a, const Text& b);

// The shortest decimal form, with a leading '-' for a negative value.
Text decimal_text(long long value);

// For test failure messages: the bytes, those outside 32..126 as \xNN.
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace userfile
