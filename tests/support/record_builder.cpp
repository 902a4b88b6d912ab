/*
 * Fills a record with a position-dependent pattern, then lets chained setters overwrite single
 * bytes or whole texts in place. The setters return the builder itself, so a later call wins over
 * an earlier one on the same bytes. The finished records are flattened into one byte vector for
 * writing to a fixture file.
 */
#include "tests/support/record_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace testsupport {

// Offset 0 gives 128, offset 1 gives 135, and offset 19 wraps: 133 % 128 = 5, so 133. As 7 is odd,
// a value comes back only after 128 positions.
std::uint8_t fill_byte(std::size_t offset) { return static_cast<std::uint8_t>(0x80 + (offset * 7) % 0x80); }

RecordBuilder::RecordBuilder() {
  for (std::size_t i = 0; i < userfile::kRecordSize; ++i) record_.bytes[i] = fill_byte(i);
  for (auto field : {userfile::kUserName, userfile::kLastActivity, userfile::kTag, userfile::kStreetAddress,
                     userfile::kCityStateZip, userfile::kCode8, userfile::kPhone}) {
    record_.bytes[field.offset] = 0;
  }
  record_.bytes[userfile::kAccessLevelOffset] = 0;
}

RecordBuilder& RecordBuilder::text(userfile::TextField field, std::string_view value) {
  if (value.size() > field.capacity) {
    throw std::invalid_argument("record builder: \"" + std::string(value) + "\" exceeds capacity " +
                                std::to_string(field.capacity));
  }
  record_.bytes[field.offset] = static_cast<std::uint8_t>(value.size());
  std::ranges::copy(value, record_.bytes.begin() + static_cast<std::ptrdiff_t>(field.offset + 1));
  return *this;
}

RecordBuilder& RecordBuilder::access_level(std::uint8_t level) {
  record_.bytes[userfile::kAccessLevelOffset] = level;
  return *this;
}

// Not checked against the capacity, so a length can claim more text than the field holds.
RecordBuilder& RecordBuilder::length_byte(userfile::TextField field, std::uint8_t length) {
  record_.bytes[field.offset] = length;
  return *this;
}

// at() throws std::out_of_range for an offset past the record.
RecordBuilder& RecordBuilder::byte(std::size_t offset, std::uint8_t value) {
  record_.bytes.at(offset) = value;
  return *this;
}

std::vector<unsigned char> RecordBuilder::bytes() const {
  return {record_.bytes.begin(), record_.bytes.end()};
}

std::vector<unsigned char> user_file_bytes(const std::vector<userfile::UserRecord>& records) {
  std::vector<unsigned char> out;
  out.reserve(records.size() * userfile::kRecordSize);
  for (const auto& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

std::vector<unsigned char> user_file_bytes(std::initializer_list<userfile::UserRecord> records) {
  return user_file_bytes(std::vector<userfile::UserRecord>(records));
}

}  // namespace testsupport
