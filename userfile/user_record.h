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
#include <span>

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

// The fields of a user record, over its 177 bytes wherever they lie: in a
// record of its own (UserRecord) or in place in a file's read buffer
// (UserRecordRef). `Record` gives data(), the first of the 177 bytes.
template <typename Record>
class RecordFields {
 public:
  template <TextField F>
  auto text() {
    return text_at<F>(static_cast<Record&>(*this).data());
  }
  template <TextField F>
  auto text() const {
    return text_at<F>(static_cast<const Record&>(*this).data());
  }

  auto user_name() { return text<kUserName>(); }
  auto user_name() const { return text<kUserName>(); }
  auto last_activity() { return text<kLastActivity>(); }
  auto last_activity() const { return text<kLastActivity>(); }
  auto tag() { return text<kTag>(); }
  auto tag() const { return text<kTag>(); }
  auto street_address() { return text<kStreetAddress>(); }
  auto street_address() const { return text<kStreetAddress>(); }
  auto city_state_zip() { return text<kCityStateZip>(); }
  auto city_state_zip() const { return text<kCityStateZip>(); }
  auto code8() { return text<kCode8>(); }
  auto code8() const { return text<kCode8>(); }
  auto phone() { return text<kPhone>(); }
  auto phone() const { return text<kPhone>(); }

  // Unsigned 8-bit, 0 to 255.
  std::uint8_t access_level() const { return static_cast<const Record&>(*this).data()[kAccessLevelOffset]; }
  void set_access_level(std::uint8_t level) {
    static_cast<Record&>(*this).data()[kAccessLevelOffset] = level;
  }

 private:
  // A const byte gives a view, a mutable one a field that can be assigned to.
  template <TextField F, typename Byte>
  static BasicShortText<Byte, F.capacity> text_at(Byte* bytes) {
    return BasicShortText<Byte, F.capacity>(
        std::span<Byte, F.capacity + 1>(bytes + F.offset, F.capacity + 1));
  }
};

// A record of its own: 177 bytes, zero until filled.
struct UserRecord : RecordFields<UserRecord> {
  std::array<std::uint8_t, kRecordSize> bytes{};

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
};

// A record where it lies, such as in place in a file's read buffer: a view
// of its 177 bytes, which it does not own or copy. Changing a field through
// it changes those bytes.
class UserRecordRef : public RecordFields<UserRecordRef> {
 public:
  explicit UserRecordRef(std::span<std::uint8_t, kRecordSize> bytes) : bytes_(bytes.data()) {}
  UserRecordRef(UserRecord& record) : bytes_(record.bytes.data()) {}

  std::uint8_t* data() const { return bytes_; }
  std::span<std::uint8_t, kRecordSize> bytes() const {
    return std::span<std::uint8_t, kRecordSize>(bytes_, kRecordSize);
  }

 private:
  std::uint8_t* bytes_;
};

}  // namespace userfile
