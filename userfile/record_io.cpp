#include "userfile/record_io.h"

#include "runtime/run_error.h"

IDSTOOLS_MODULE(0x0201);

namespace userfile {

void read_next_record(runtime::RecordFile& file, UserRecord& record, const std::source_location& where) {
  file.read(record.bytes.data(), where);
}

void write_record(runtime::RecordFile& file, const UserRecord& record, const std::source_location& where) {
  file.write(record.bytes.data(), where);
}

bool at_end(runtime::RecordFile& file, const std::source_location& where) { return file.at_end(where); }

}  // namespace userfile
