/*
 * Checks the text value's limits: the cut at 255 characters, 1-based substring positions, joining,
 * equality and decimal output. The tables hold ordinary cases beside those on either side of a
 * boundary, and each row is traced so that a failure names its input.
 */
#include "userfile/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace userfile {
namespace {

TEST(Text, KeepsAtMost255Characters) {
  EXPECT_EQ(Text(std::string(300, 'x')).size(), 255u);
  EXPECT_EQ(Text(std::string(255, 'x')).size(), 255u);
  // The explicit length keeps the zero byte and the B after it; a plain C string would end at the
  // zero.
  const std::string with_nul("A\0B", 3);
  EXPECT_EQ(Text(with_nul).chars(), with_nul);
}

TEST(Text, Substring) {
  struct Case {
    const char* label;
    std::string text;
    int start;
    int count;
    std::string expected;
  };
  // With start 10 and count 3, the lengths 13, 12, 11, 10 and 9 step across the end of the text
  // and give 3, 3, 2, 1 and 0 characters.
  const Case cases[] = {
      {"12 chars from 10 for 3", "0123456789AB", 10, 3, "9AB"},
      {"13 chars from 10 for 3", "0123456789ABC", 10, 3, "9AB"},
      {"11 chars: ends early", "0123456789A", 10, 3, "9A"},
      {"10 chars: last only", "0123456789", 10, 3, "9"},
      {"9 chars: start beyond length", "012345678", 10, 3, ""},
      {"start 0 counts as 1", "ABCDEF", 0, 2, "AB"},
      {"negative start counts as 1", "ABCDEF", -5, 3, "ABC"},
      {"negative count counts as 0", "ABCDEF", 2, -1, ""},
      {"count 0", "ABCDEF", 2, 0, ""},
      {"count past the end", "ABCDEF", 4, 100, "DEF"},
      {"start at the last character", "ABCDEF", 6, 2, "F"},
      {"empty text", "", 1, 3, ""},
      {"whole 255-character text", std::string(255, 'z'), 1, 300, std::string(255, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(substring(Text(c.text), c.start, c.count), Text(c.expected));
  }
}

TEST(Text, JoinCutsAt255) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    std::string expected;
  };
  // The cut falls on the right-hand text first: 200 + 100 characters keep all of the left and 55
  // of the right, and a full left leaves no room at all.
  const Case cases[] = {
      {"plain", "AB", "CD", "ABCD"},
      {"empty left", "", "CD", "CD"},
      {"empty right", "AB", "", "AB"},
      {"exactly 255", std::string(200, 'a'), std::string(55, 'b'),
       std::string(200, 'a') + std::string(55, 'b')},
      {"cut to 255", std::string(200, 'a'), std::string(100, 'b'),
       std::string(200, 'a') + std::string(55, 'b')},
      {"full left drops all of right", std::string(255, 'a'), "b", std::string(255, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(join(Text(c.a), Text(c.b)), Text(c.expected));
  }
}

TEST(Text, EqualityIsLengthAndBytesCaseSensitive) {
  EXPECT_EQ(Text("Apr"), Text("Apr"));
  EXPECT_NE(Text("Apr"), Text("apr"));
  EXPECT_NE(Text("Apr"), Text("APR"));
  EXPECT_NE(Text("Ap"), Text("Apr"));
  // A single zero byte is a value of length 1, so it differs from the empty text.
  EXPECT_NE(Text(std::string("\0", 1)), Text(""));
  // A default text has uninitialised character storage; it equals the empty one because only the
  // bytes within the length are compared.
  EXPECT_EQ(Text(""), Text());
  // A value cut out of a longer one compares by its own characters only.
  EXPECT_EQ(substring(Text("NONE1234"), 1, 4), Text("NONE"));
}

TEST(Text, DecimalTextIsShortestForm) {
  struct Case {
    long long value;
    const char* expected;
  };
  // The lowest long long has no positive counterpart, so negating it before conversion would
  // overflow.
  const Case cases[] = {
      {0, "0"},       {7, "7"},   {42, "42"},         {255, "255"},     {1042, "1042"},
      {1199, "1199"}, {-1, "-1"}, {-32768, "-32768"}, {32767, "32767"}, {LLONG_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(decimal_text(c.value), Text(c.expected));
  }
}

}  // namespace
}  // namespace userfile
