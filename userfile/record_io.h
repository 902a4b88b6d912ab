#pragma once
// Reading and writing whole user records through a record file of 177-byte
// records, as copies or in place in the file's buffer. Thin: each call is one
// checked file operation; a failure stops the program with the run-time error
// report placed at the caller's line.

#include <cstdint>
#include <span>

#include "runtime/place.h"
#include "runtime/record_file.h"
#include "userfile/user_record.h"

namespace userfile {

// Reads the next 177 bytes of `file` into `record`, byte for byte. A partial
// record (fewer than 177 bytes left) stops the program with code 100.
void read_next_record(runtime::RecordFile& file, UserRecord& record,
                      runtime::Place where = runtime::Place::here());

// Appends all 177 bytes of `record` exactly as they stand.
void write_record(runtime::RecordFile& file, const UserRecord& record,
                  runtime::Place where = runtime::Place::here());

// True when the read position has reached the file's size.
inline bool at_end(runtime::RecordFile& file, runtime::Place where = runtime::Place::here()) {
  return file.at_end(where);
}

// Reads the next record of `file` in place: the record where it lies in the
// file's read buffer, there to be changed until the next read of the file.
// A partial record stops the program with code 100.
inline UserRecordRef read_record_in_place(runtime::RecordFile& file,
                                          runtime::Place where = runtime::Place::here()) {
  return UserRecordRef(std::span<std::uint8_t, kRecordSize>(file.read_in_place(where), kRecordSize));
}

// Appends all 177 bytes of `record`, a record read in place from the file
// that `file` writes from (RecordFile::write_from), exactly as they stand
// there: written out from that buffer, not copied.
inline void write_record_in_place(runtime::RecordFile& file, UserRecordRef record,
                                  runtime::Place where = runtime::Place::here()) {
  file.write_in_place(record.data(), where);
}

}  // namespace userfile
