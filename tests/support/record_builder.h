#pragma once
// Builds user records for tests and fixtures, field by field.
//
// A fresh builder holds a record whose every byte is distinctive: the storage
// past each field's length, byte 28 and bytes 62 to 80 hold a pattern of bytes
// 128 to 255 that differs from position to position, so a test sees at once
// when a tool changes a byte it must carry through. All text fields start
// empty (length 0) and the access level at 0.
//
// The setters write the bytes directly (length byte, then the characters,
// leaving the storage after them as it was), independent of the model's own
// assignment, so tests can check the model against them.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "userfile/user_record.h"

namespace testsupport {

// The pattern byte a fresh builder puts at `offset`.
std::uint8_t fill_byte(std::size_t offset);

class RecordBuilder {
 public:
  RecordBuilder();

  // A text longer than the field's capacity is a mistake in the test: it throws.
  RecordBuilder& text(userfile::TextField field, std::string_view value);
  RecordBuilder& user_name(std::string_view v) { return text(userfile::kUserName, v); }
  RecordBuilder& last_activity(std::string_view v) { return text(userfile::kLastActivity, v); }
  RecordBuilder& tag(std::string_view v) { return text(userfile::kTag, v); }
  RecordBuilder& street_address(std::string_view v) { return text(userfile::kStreetAddress, v); }
  RecordBuilder& city_state_zip(std::string_view v) { return text(userfile::kCityStateZip, v); }
  RecordBuilder& code8(std::string_view v) { return text(userfile::kCode8, v); }
  RecordBuilder& phone(std::string_view v) { return text(userfile::kPhone, v); }
  RecordBuilder& access_level(std::uint8_t level);

  // Raw access, for damaged records: any length byte, any byte anywhere.
  RecordBuilder& length_byte(userfile::TextField field, std::uint8_t length);
  RecordBuilder& byte(std::size_t offset, std::uint8_t value);

  const userfile::UserRecord& record() const { return record_; }
  std::vector<unsigned char> bytes() const;

 private:
  userfile::UserRecord record_;
};

// The records one after another, as a user file holds them.
std::vector<unsigned char> user_file_bytes(std::initializer_list<userfile::UserRecord> records);
std::vector<unsigned char> user_file_bytes(const std::vector<userfile::UserRecord>& records);

}  // namespace testsupport
