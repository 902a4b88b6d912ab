#include "listing/listing_line.h"

#include <algorithm>

namespace listing {
namespace {

using userfile::decimal_text;
using userfile::join;
using userfile::substring;
using userfile::Text;

// Long enough to fill any column of the line.
constexpr std::string_view kPadSpaces = "                                            ";
static_assert(kPadSpaces.size() == 44);

const Text& pad() {
  static const Text kPad(kPadSpaces);
  return kPad;
}

// `width` characters of `text` from position `start`: the value cut to the
// width, or followed by spaces up to it.
Text column(const Text& text, int start, int width) { return substring(join(text, pad()), start, width); }

}  // namespace

Text build_listing_line(std::int16_t record_number, const userfile::UserRecord& record) {
  const Text space(" ");
  // Four-digit numbers keep all their digits, so records 1000 to 1199 stay apart.
  const Text number = decimal_text(record_number);
  Text line = column(number, 1, std::max(3, static_cast<int>(number.size())));
  line = join(line, space);
  line = join(line, decimal_text(record.access_level()));
  line = join(line, space);
  line = join(line, column(record.user_name().value(), 1, 20));
  line = join(line, column(record.code8().value(), 1, 9));
  line = join(line, column(record.phone().value(), 1, 15));
  line = join(line, column(record.street_address().value(), 1, 28));
  line = join(line, column(record.city_state_zip().value(), 1, 26));
  line = join(line, column(record.last_activity().value(), 9, 14));
  line = join(line, space);
  line = join(line, column(record.tag().value(), 1, 12));
  return join(line, Text("\r"));
}

}  // namespace listing
