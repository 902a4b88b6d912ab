// The listing line of an arbitrary record under an arbitrary record number,
// checked against a statement of the line's format of its own (plain strings
// over the record's bytes), and the record left as it was.
//
// Input: the record number (2 bytes, little-endian, any signed 16-bit value),
// then the record's bytes (a shorter input leaves the rest 0).

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "listing/listing_line.h"

namespace {

using fuzzsupport::kActivity;
using fuzzsupport::kCity;
using fuzzsupport::kCode8;
using fuzzsupport::kLevel;
using fuzzsupport::kName;
using fuzzsupport::kPhone;
using fuzzsupport::kStreet;
using fuzzsupport::kTag;
using fuzzsupport::Record;
using fuzzsupport::value;

// `width` characters of the value from position `start` (1-based): cut to
// the width or filled up with spaces.
std::string column(const std::string& text, std::size_t start, std::size_t width) {
  std::string part = start - 1 < text.size() ? text.substr(start - 1, width) : "";
  part.resize(width, ' ');
  return part;
}

std::string expected_line(std::int16_t number, const Record& r) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.resize(3, ' ');  // at least 3 wide, never cut
  return digits + " " + std::to_string(r[kLevel]) + " " + column(value(r, kName), 1, 20) +
         column(value(r, kCode8), 1, 9) + column(value(r, kPhone), 1, 15) + column(value(r, kStreet), 1, 28) +
         column(value(r, kCity), 1, 26) + column(value(r, kActivity), 9, 14) + " " +
         column(value(r, kTag), 1, 12) + "\r";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::Input in(data, size);
  const std::int16_t number = in.i16();
  Record input{};
  auto bytes = in.take(input.size());
  std::copy(bytes.begin(), bytes.end(), input.begin());

  userfile::UserRecord record;
  record.bytes = input;
  const userfile::Text line = listing::build_listing_line(number, record);
  const std::string expected = expected_line(number, input);

  const std::string context = "number " + std::to_string(number) +
                              ", record: " + fuzzsupport::shown(std::span<const std::uint8_t>(input));
  FUZZ_CHECK(line.chars() == expected, context + "\nline:     [" + fuzzsupport::shown(line.chars()) +
                                           "]\nexpected: [" + fuzzsupport::shown(expected) + "]");
  FUZZ_CHECK(record.bytes == input, context + "\nthe record was changed");
  return 0;
}
