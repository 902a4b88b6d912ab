/*
 * Checks the listing line byte for byte, carriage return included. Each test sets up a record with
 * RecordBuilder, line_of turns it into the finished line, and the expected text is put together
 * from a number-and-level prefix and the text columns. complete() and kCompleteColumns belong
 * together: the constant spells out how that record's fields appear, so a change to one needs the
 * same change in the other. The tests share no mutable state and can run in any order.
 */
#include "listing/listing_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/record_builder.h"

namespace listing {
namespace {

using testsupport::RecordBuilder;

std::string line_of(std::int16_t number, const RecordBuilder& b) {
  return std::string(build_listing_line(number, b.record()).chars());
}

// Only the level varies, because its digits change the line's length. The last activity has 16
// characters; the column starts at the ninth, the blank before "Jul", so the time never shows.
RecordBuilder complete(std::uint8_t level) {
  RecordBuilder b;
  b.user_name("JOHN Q PUBLIC").last_activity("10:42:07 Jul '93").tag("regular").access_level(level);
  b.street_address("12 ELM ST").city_state_zip("SPRINGFIELD, IL 62701").code8("AB12");
  b.phone("(217) 555-0142");
  return b;
}

// The text columns of complete(), from the name to the tag, with their widths.
const std::string kCompleteColumns = std::string("JOHN Q PUBLIC       ")  // name, 20
                                     + "AB12     "                        // code8, 9
                                     + "(217) 555-0142 "                  // phone, 15
                                     + "12 ELM ST                   "     // street, 28
                                     + "SPRINGFIELD, IL 62701     "       // city, 26
                                     + " Jul '93      "  // characters 9 to 16 of last_activity, 14
                                     + " "               //
                                     + "regular     "    // tag, 12
                                     + "\r";

TEST(ListingLine, EmptyFieldsGiveSpacesToFullWidth) {
  // 125 spaces are the six text columns (20+9+15+28+26+14 = 112), the separating space and the 12
  // of the tag.
  EXPECT_EQ(line_of(7, RecordBuilder().access_level(5)), "7   5 " + std::string(125, ' ') + "\r");
}

TEST(ListingLine, NumberAndLevelColumns) {
  struct Case {
    std::int16_t number;
    std::uint8_t level;
    const char* prefix;
    // The prefix plus 126: 112 for the text columns, 1 space, 12 for the tag, 1 carriage return.
    // Number 1199 at level 255 has a 9-character prefix, hence 135.
    std::size_t length;  // carriage return included
  };
  const Case cases[] = {
      {7, 5, "7   5 ", 132},       {42, 10, "42  10 ", 133},      {99, 1, "99  1 ", 132},
      {400, 255, "400 255 ", 134}, {1000, 0, "1000 0 ", 133},     {1009, 0, "1009 0 ", 133},
      {1042, 5, "1042 5 ", 133},   {1199, 255, "1199 255 ", 135},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string line = line_of(c.number, complete(c.level));
    EXPECT_EQ(line, c.prefix + kCompleteColumns);
    EXPECT_EQ(line.size(), c.length);
  }
}

TEST(ListingLine, TextColumnsAreCutOrFilledToTheirWidths) {
  struct Case {
    const char* label;
    RecordBuilder record;
    std::string columns;  // everything after "7   5 "
  };
  const std::string blank20(20, ' ');
  // Takes the builder by value, so each change is made to a private copy and cases can't affect
  // each other.
  auto with = [](RecordBuilder b, auto change) {
    change(b);
    return b;
  };
  // The substr offsets are column edges in kCompleteColumns: 20 ends the name, 98 starts the
  // activity (20+9+15+28+26), 112 is the space after it and 113 starts the tag. A changed width
  // moves every later offset.
  const Case cases[] = {
      {"27-character name shows its first 20",
       with(complete(5), [](auto& b) { b.user_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ."); }),
       "ABCDEFGHIJKLMNOPQRST" + kCompleteColumns.substr(20)},
      {"name with a length byte above capacity",
       with(
           complete(5),
           [](auto& b) { b.user_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ.").length_byte(userfile::kUserName, 250); }),
       "ABCDEFGHIJKLMNOPQRST" + kCompleteColumns.substr(20)},
      {"tag *** gives three asterisks and 9 spaces", with(complete(5), [](auto& b) { b.tag("***"); }),
       kCompleteColumns.substr(0, 113) + "***         \r"},
      {"14-character tag shows its first 12", with(complete(5), [](auto& b) { b.tag("ABCDEFGHIJKLMN"); }),
       kCompleteColumns.substr(0, 113) + "ABCDEFGHIJKL\r"},
      {"last_activity of 8 characters gives 14 spaces",
       with(complete(5), [](auto& b) { b.last_activity("10:42:07"); }),
       kCompleteColumns.substr(0, 98) + std::string(14, ' ') + kCompleteColumns.substr(112)},
      {"last_activity of 9 characters shows its ninth",
       with(complete(5), [](auto& b) { b.last_activity("10:42:07X"); }),
       kCompleteColumns.substr(0, 98) + "X" + std::string(13, ' ') + kCompleteColumns.substr(112)},
      {"full fields run straight into each other",
       with(RecordBuilder().access_level(5),
            [](auto& b) {
              b.user_name(std::string(27, 'n')).code8("88888888").phone("(555)555-12345");
              b.street_address(std::string(35, 's')).city_state_zip(std::string(35, 'c'));
              // The ninth character is '8', so "89ABCDEF" shows, followed by 6 spaces to make 14.
              b.last_activity("0123456789ABCDEF").tag(std::string(14, 't'));
            }),
       std::string(20, 'n') + "88888888 " + "(555)555-12345 " + std::string(28, 's') + std::string(26, 'c') +
           "89ABCDEF      " + " " + std::string(12, 't') + "\r"},
      {"CR, BS, ESC and bytes 128 to 255 copied unfiltered",
       with(RecordBuilder().access_level(5),
            [](auto& b) {
              // Ten bytes, as the escape \x1b ends at the bracket; 10 spaces then fill the name
              // column.
              b.user_name("A\rB\bC\x1b[0m\xff");
              b.tag("\x07");
            }),
       "A\rB\bC\x1b[0m\xff" + std::string(10, ' ') + std::string(112 - 20, ' ') + " " + "\x07" +
           std::string(11, ' ') + "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string line = line_of(7, c.record);
    // The prefix is fixed, so every case must keep access level 5.
    EXPECT_EQ(line, "7   5 " + c.columns);
    EXPECT_EQ(line.size(), 132u);
  }
}

}  // namespace
}  // namespace listing
