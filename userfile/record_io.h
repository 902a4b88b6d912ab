#pragma once
// Reading and writing whole user records through a record file of 177-byte
// records. Thin: each call is one checked file operation; a failure stops the
// program with the run-time error report placed at the caller's line.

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
bool at_end(runtime::RecordFile& file, runtime::Place where = runtime::Place::here());

}  // namespace userfile
