#pragma once
// One line of the user listing: a record shown as fixed-width columns.
//
//   number  level  name(20)code8(9)phone(15)street(28)city(26)activity(14) tag(12) CR
//
// The record number is written whole, at least 3 characters wide, then a
// space; the access level in its natural width (1 to 3 digits) and a space;
// then the six text columns run together with no separator, each cut or
// filled with spaces to its width (the activity column shows characters 9 to
// 16 of last_activity); a space; the tag's first 12 characters; a carriage
// return (13) with no line feed. Field bytes are copied unfiltered.
//
// Lines are 132 to 135 characters long, the carriage return included.

#include <cstdint>

#include "userfile/text.h"
#include "userfile/user_record.h"

namespace listing {

// Pure: reads the record and changes nothing.
userfile::Text build_listing_line(std::int16_t record_number, const userfile::UserRecord& record);

}  // namespace listing
