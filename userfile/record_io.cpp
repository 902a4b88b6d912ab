#include "userfile/record_io.h"

namespace userfile {

void read_next_record(runtime::RecordFile& file, UserRecord& record,
                      const std::source_location& where) {
  file.read(record.bytes.data(), where);
}

void write_record(runtime::RecordFile& file, const UserRecord& record,
                  const std::source_location& where) {
  file.write(record.bytes.data(), where);
}

bool at_end(runtime::RecordFile& file, const std::source_location& where) {
  return file.at_end(where);
}

}  // namespace userfile
