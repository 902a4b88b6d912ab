#pragma once
// Files of fixed-size records, named by DOS paths.
//
// Opening and creating leave the program-wide I/O status (io_status.h) for the
// program to read with io_result(). Every other operation checks its own
// status: a failure stops the program with the run-time error report, placed
// at the caller.
//
// Writes are buffered in whole records and go out in writes of whole records;
// an open file's buffer is written out by the exit handlers at every stop, so
// every record written before any end of the program is in the file, whole.
//
// Reading, writing, testing or closing a file that is not open, and opening
// one that is, are programming errors: the program stops, in every build.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/io_status.h"

namespace runtime {

enum class FileMode { read_only, read_write };

// The access mode used by open_existing(); read_write until set otherwise.
void set_file_mode(FileMode mode);

class RecordFile {
 public:
  RecordFile(std::string_view dos_path, std::size_t record_size);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file with the program-wide access mode. Sets the I/O status.
  void open_existing();

  // Creates the file, or truncates an existing one. Refuses, with code 5 and
  // nothing touched, a file that is the same file as one this program has open.
  // Sets the I/O status.
  void create();

  bool is_open() const;

  // True when the read position has reached the file's size.
  bool at_end(const std::source_location& where = std::source_location::current());

  // Reads the next record; fewer than record_size bytes is code 100.
  void read(std::uint8_t* record, const std::source_location& where = std::source_location::current());

  // Appends a record; a write that stored fewer bytes is cut back to the last
  // whole record and reported as code 101. A file opened read-only is code 5.
  void write(const std::uint8_t* record, const std::source_location& where = std::source_location::current());

  // Writes out the buffer and closes.
  void close(const std::source_location& where = std::source_location::current());

  // Writes out the buffer, flushes the file to disk (fsync), closes it and
  // flushes its directory, each checked: afterwards the file is complete on disk.
  void commit(const std::source_location& where = std::source_location::current());

  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }

  // Writes out every open file's buffer, errors unreported: the exit
  // handler and the stop handler (run_error.h).
  static void write_out_open_files();

 private:
  enum class Transfer { none, reading, writing };

  void require_open(const char* operation) const;
  void open_host(int flags, FileOp op);
  void enter_table();
  void leave_table();
  // Writes out the buffered records. Returns 0 or the DOS code, with the
  // failure described in `failure`; a part-written record is cut back.
  std::uint16_t write_out(IoFailure& failure);
  void start_writeback(std::uint64_t end);
  [[noreturn]] void fail(const IoFailure& failure, const std::source_location& where);
  IoFailure failure_of(FileOp op, int err) const;
  std::string dos_path_;
  std::string host_path_;
  std::size_t record_size_;
  int fd_ = -1;
  bool writable_ = false;
  std::uint64_t device_ = 0;  // st_dev and st_ino, to tell the same file
  std::uint64_t inode_ = 0;
  // Whole records; allocated at the first open and kept.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  Transfer transfer_ = Transfer::none;
  // reading: buffer_[start_, length_) are the file's bytes from position_ on.
  // writing: buffer_[0, length_) are to go to the file before position_.
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::uint64_t position_ = 0;      // the next record's offset
  std::uint64_t size_ = 0;          // the size seen at the last look
  std::uint64_t written_back_ = 0;  // writeback to disk started up to here
};

}  // namespace runtime
