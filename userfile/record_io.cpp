/*
 * Passes a record's whole byte array to the file's checked read or write, with the caller's place
 * for error reports.
 */
#include "userfile/record_io.h"

#include "runtime/run_error.h"

namespace userfile {

void read_next_record(runtime::RecordFile& file, UserRecord& record, runtime::Place where) {
  file.read(record.bytes.data(), where);
}

void write_record(runtime::RecordFile& file, const UserRecord& record, runtime::Place where) {
  file.write(record.bytes.data(), where);
}

}  // namespace userfile
