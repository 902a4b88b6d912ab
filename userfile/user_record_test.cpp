/*
 * Checks that the field views read and change exactly their own bytes of a 177-byte record.
 * Records come from a builder that fills the bytes not set with a known pattern, so a stray read
 * or write shows up as a wrong byte. Two helpers turn a field layout chosen at run time into the
 * matching accessor, which lets one table of fields drive the same checks over every text field.
 */
#include "userfile/user_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/record_builder.h"

namespace userfile {
namespace {

using testsupport::fill_byte;
using testsupport::RecordBuilder;

// Reads a field's value by its layout, through the record's view.
Text value_of(const UserRecord& r, TextField f) {
  // The accessors fix their field at compile time, so a layout held in a variable is matched by
  // its offset, which is unique to each field. A layout that matches none of the tests ends at the
  // phone field, so a new field needs its own line here and in assign_to.
  if (f.offset == kUserName.offset) return r.user_name().value();
  if (f.offset == kLastActivity.offset) return r.last_activity().value();
  if (f.offset == kTag.offset) return r.tag().value();
  if (f.offset == kStreetAddress.offset) return r.street_address().value();
  if (f.offset == kCityStateZip.offset) return r.city_state_zip().value();
  if (f.offset == kCode8.offset) return r.code8().value();
  return r.phone().value();
}

void assign_to(UserRecord& r, TextField f, const Text& v) {
  if (f.offset == kUserName.offset) return r.user_name().assign(v);
  if (f.offset == kLastActivity.offset) return r.last_activity().assign(v);
  if (f.offset == kTag.offset) return r.tag().assign(v);
  if (f.offset == kStreetAddress.offset) return r.street_address().assign(v);
  if (f.offset == kCityStateZip.offset) return r.city_state_zip().assign(v);
  if (f.offset == kCode8.offset) return r.code8().assign(v);
  return r.phone().assign(v);
}

struct NamedField {
  const char* name;
  TextField field;
};
// The text fields only; the access level is a bare byte without a length and has its own test.
const NamedField kFields[] = {
    {"user_name", kUserName},
    {"last_activity", kLastActivity},
    {"tag", kTag},
    {"street_address", kStreetAddress},
    {"city_state_zip", kCityStateZip},
    {"code8", kCode8},
    {"phone", kPhone},
};

// The pattern bytes of a fresh builder from `from` to `to` (1-based storage
// positions of a field).
std::string pattern(TextField f, std::size_t from, std::size_t to) {
  std::string s;
  // The length byte sits at the field's offset, so position 1 is the byte after it. For the street
  // address at 81, positions 10 to 12 are record bytes 91 to 93.
  for (std::size_t i = from; i <= to; ++i) s += static_cast<char>(fill_byte(f.offset + i));
  return s;
}

TEST(UserRecord, AssigningStarsToAnEightLetterNameKeepsLetters4To8InStorage) {
  UserRecord r = RecordBuilder().user_name("JONATHAN").record();
  r.user_name().assign("***");
  EXPECT_EQ(r.user_name().value(), Text("***"));
  // Nine bytes: the length byte and the eight letters. The stars replace JON, and ATHAN stays in
  // storage although the length is now 3.
  const std::string stored(r.bytes.begin(), r.bytes.begin() + 9);
  EXPECT_EQ(stored, std::string("\x03***ATHAN"));
  // The first byte past the old name still holds the builder's pattern, so the assignment did not
  // clear the rest of the field.
  EXPECT_EQ(r.bytes[9], fill_byte(9));
}

TEST(UserRecord, FieldReadTakesTheFirstLCharactersAndNeverLeavesTheField) {
  struct Case {
    const char* label;
    TextField field;
    std::uint8_t length;
    std::string expected;  // built from the field's bytes
  };
  // Field contents: "NO Street" then the builder's pattern.
  const Case cases[] = {
      {"length 0", kStreetAddress, 0, ""},
      {"length 2", kStreetAddress, 2, "NO"},
      {"length past the written text shows the storage", kStreetAddress, 12,
       "NO Street" + pattern(kStreetAddress, 10, 12)},
      {"length = capacity", kStreetAddress, 35, "NO Street" + pattern(kStreetAddress, 10, 35)},
      {"length 36 gives the whole capacity", kStreetAddress, 36,
       "NO Street" + pattern(kStreetAddress, 10, 35)},
      {"length 255 gives the whole capacity", kStreetAddress, 255,
       "NO Street" + pattern(kStreetAddress, 10, 35)},
      {"first field, length 200: byte 28 not read", kUserName, 200, "NO Street" + pattern(kUserName, 10, 27)},
      {"last field, length 255: nothing past the record", kPhone, 255, "NO Street" + pattern(kPhone, 10, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The length byte is set after the text so that it overrides the length of the nine written
    // characters. Length 12 therefore exposes three pattern bytes, while 36 and 255 both stop at
    // the address's capacity of 35.
    const UserRecord r = RecordBuilder().text(c.field, "NO Street").length_byte(c.field, c.length).record();
    EXPECT_EQ(value_of(r, c.field), Text(c.expected));
  }
}

TEST(UserRecord, ReadingEveryFieldChangesNoByte) {
  RecordBuilder b;
  b.user_name("ALICE").last_activity("10:42:07 Apr '93").tag("x").access_level(200);
  b.street_address("1 MAIN ST").city_state_zip("SPRINGFIELD").code8("A1").phone("(555) 555-0100");
  b.length_byte(kTag, 99).length_byte(kPhone, 255);  // damaged length bytes stay as they are
  UserRecord r = b.record();
  for (const auto& f : kFields) {
    (void)value_of(r, f.field);
    (void)value_of(static_cast<const UserRecord&>(r), f.field);
  }
  (void)r.access_level();
  // The builder makes the same record again, so one comparison covers all 177 bytes, including the
  // length bytes 99 and 255 that exceed their fields.
  EXPECT_EQ(r.bytes, b.record().bytes);
}

// Assigning to one field changes its length byte and the characters stored,
// and no other byte of the record: byte 28, bytes 62 to 80, every other field
// and every storage tail come out as they went in.
TEST(UserRecord, AssignmentChangesOnlyTheFieldsLengthAndLeadingCharacters) {
  struct Value {
    const char* label;
    std::string text;
    std::uint8_t old_length;
  };
  // The old length matters as much as the new text: 5 leaves a tail when a shorter value comes in,
  // and 255 checks that the new length replaces one the field could not hold.
  const Value values[] = {
      {"shorter than the old value", "AB", 5},
      {"empty", "", 5},
      {"longer than the capacity is cut", std::string(40, 'W'), 1},
      {"into a length byte above the capacity", "XYZ", 255},
      {"bytes 128 to 255 and control bytes", "\x80\xff\r\x1b", 3},
  };
  for (const auto& f : kFields) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(f.name) + ": " + v.label);
      RecordBuilder input;
      // The old characters are cut to the capacity while the length byte keeps its full value. For
      // code8 with old length 255, that is eight letters o under a length byte of 255.
      input.text(f.field, std::string(std::min<std::size_t>(v.old_length, f.field.capacity), 'o'))
          .length_byte(f.field, v.old_length)
          .access_level(77);
      UserRecord r = input.record();
      assign_to(r, f.field, Text(v.text));

      // Starting from a copy of the input keeps the old tail in the expectation: AB over five
      // letters o must leave a length of 2, then AB, then three letters o.
      RecordBuilder expected = input;
      // The cut is made here by hand, as the field must make it: 40 letters W become 27 in the
      // user name, 35 in the street address and 8 in code8.
      expected.text(f.field, v.text.substr(0, f.field.capacity));
      EXPECT_EQ(r.bytes, expected.record().bytes);
      EXPECT_EQ(value_of(r, f.field), Text(v.text.substr(0, f.field.capacity)));
    }
  }
}

TEST(UserRecord, AccessLevelIsOneUnsignedByteAt61) {
  UserRecord r = RecordBuilder().record();
  const UserRecord before = r;
  // The highest value a byte can hold, which a signed reading would return as -1.
  r.set_access_level(255);
  EXPECT_EQ(r.access_level(), 255);
  EXPECT_EQ(r.bytes[61], 255);
  // With this byte put back, equality of the whole arrays shows that the setter touched no other
  // one.
  r.bytes[61] = before.bytes[61];
  EXPECT_EQ(r.bytes, before.bytes);
}

}  // namespace
}  // namespace userfile
