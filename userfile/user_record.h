#pragma once
// The user record: one user-ID slot of the board's user file, 177 bytes.
//
// The record is a plain array of bytes, exactly as read from the file; the
// fields are views over it at fixed offsets. Bytes that no field covers
// (byte 28, bytes 62 to 80) and the storage past every field's length are
// carried through untouched, so a record that is not assigned to comes out of
// any tool byte for byte as it went in.

#include <array>
#include <cstddef>
#include <cstdint>

#include "userfile/short_text.h"

namespace userfile {

inline constexpr std::size_t kRecordSize = 177;

// Where a short-text field lies: its length byte at `offset`, then `capacity`
// character bytes.
struct TextField {
  std::size_t offset;
  std::size_t capacity;
  constexpr std::size_t end() const { return offset + 1 + capacity; }
};

inline constexpr TextField kUserName{0, 27};
inline constexpr std::size_t kUnusedByteOffset = 28;
inline constexpr TextField kLastActivity{29, 16};
inline constexpr TextField kTag{46, 14};
inline constexpr std::size_t kAccessLevelOffset = 61;
inline constexpr std::size_t kUnusedBlockOffset = 62;  // bytes 62 to 80
inline constexpr std::size_t kUnusedBlockSize = 19;
inline constexpr TextField kStreetAddress{81, 35};
inline constexpr TextField kCityStateZip{117, 35};
inline constexpr TextField kCode8{153, 8};
inline constexpr TextField kPhone{162, 14};

// The fields tile the record in this order, with no gap and no overlap.
static_assert(kUserName.offset == 0 && kUserName.end() == kUnusedByteOffset);
static_assert(kUnusedByteOffset + 1 == kLastActivity.offset);
static_assert(kLastActivity.end() == kTag.offset);
static_assert(kTag.end() == kAccessLevelOffset);
static_assert(kAccessLevelOffset + 1 == kUnusedBlockOffset);
static_assert(kUnusedBlockOffset + kUnusedBlockSize == kStreetAddress.offset);
static_assert(kStreetAddress.end() == kCityStateZip.offset);
static_assert(kCityStateZip.end() == kCode8.offset);
static_assert(kCode8.end() == kPhone.offset);
static_assert(kPhone.end() == kRecordSize);
static_assert(kUserName.offset == 0 && kLastActivity.offset == 29 && kTag.offset == 46 &&
              kAccessLevelOffset == 61 && kStreetAddress.offset == 81 && kCityStateZip.offset == 117 &&
              kCode8.offset == 153 && kPhone.offset == 162);

struct UserRecord {
  std::array<std::uint8_t, kRecordSize> bytes{};

  template <TextField F>
  ShortTextRef<F.capacity> text() {
    return ShortTextRef<F.capacity>(std::span(bytes).template subspan<F.offset, F.capacity + 1>());
  }
  template <TextField F>
  ShortTextView<F.capacity> text() const {
    return ShortTextView<F.capacity>(std::span(bytes).template subspan<F.offset, F.capacity + 1>());
  }

  ShortTextRef<kUserName.capacity> user_name() { return text<kUserName>(); }
  ShortTextView<kUserName.capacity> user_name() const { return text<kUserName>(); }
  ShortTextRef<kLastActivity.capacity> last_activity() { return text<kLastActivity>(); }
  ShortTextView<kLastActivity.capacity> last_activity() const { return text<kLastActivity>(); }
  ShortTextRef<kTag.capacity> tag() { return text<kTag>(); }
  ShortTextView<kTag.capacity> tag() const { return text<kTag>(); }
  ShortTextRef<kStreetAddress.capacity> street_address() { return text<kStreetAddress>(); }
  ShortTextView<kStreetAddress.capacity> street_address() const { return text<kStreetAddress>(); }
  ShortTextRef<kCityStateZip.capacity> city_state_zip() { return text<kCityStateZip>(); }
  ShortTextView<kCityStateZip.capacity> city_state_zip() const { return text<kCityStateZip>(); }
  ShortTextRef<kCode8.capacity> code8() { return text<kCode8>(); }
  ShortTextView<kCode8.capacity> code8() const { return text<kCode8>(); }
  ShortTextRef<kPhone.capacity> phone() { return text<kPhone>(); }
  ShortTextView<kPhone.capacity> phone() const { return text<kPhone>(); }

  // Unsigned 8-bit, 0 to 255.
  std::uint8_t access_level() const { return bytes[kAccessLevelOffset]; }
  void set_access_level(std::uint8_t level) { bytes[kAccessLevelOffset] = level; }
};

}  // namespace userfile
