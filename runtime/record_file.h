#pragma once
// Files of fixed-size records, named by DOS paths.
//
// A file is either read (opened with open_existing) or written (made with
// create), never both. Opening and creating return their status for the
// program to act on at once (check_open in io_status.h). Every other
// operation checks its own status: a failure stops the program with the
// run-time error report, placed at the caller.
//
// Only regular files are record files: a pipe, a device, a socket or a file
// of /proc or /sys is refused before anything is created or truncated. The
// file being written is locked against a second run writing it at the same
// time.
//
// Writes are buffered in whole records and go out in writes of whole records;
// the program's stop point writes every open file's buffer out at every end,
// so every record written before any end of the program is in the file,
// whole. A stop signal that stops a write keeps the buffer for that write-out.
//
// Reading, writing, testing or closing a file that is not open, and opening
// one that is, are programming errors: the program stops, in every build.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/io_status.h"
#include "runtime/place.h"

namespace runtime {

enum class FileMode { read_only, read_write };

// The buffer of a record file holds the whole records that fit in this many bytes.
inline constexpr std::size_t kRecordBufferBytes = 64 * 1024;

// At most this many record files are open at once; one more is code 4.
inline constexpr std::size_t kMaxOpenRecordFiles = 16;

class RecordFile {
 public:
  // `dos_path` is not copied (a program's files are made before main, where
  // nothing may allocate): its characters must outlive the file.
  RecordFile(std::string_view dos_path, std::size_t record_size);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file to be read, with `mode` as its access mode.
  OpenStatus open_existing(FileMode mode);

  // Creates the file to be written, or empties an existing one, and locks it
  // for this run. Refuses, with code 5 and nothing touched, a file that is the
  // same file as one this program has open, and one that another run holds
  // ("in use by another run"). Where the filesystem cannot lock at all, the
  // file is written unlocked.
  OpenStatus create();

  bool is_open() const;

  // True when the read position has reached the file's size.
  bool at_end(Place where = Place::here());

  // Reads the next record; fewer than record_size bytes is code 100.
  void read(std::uint8_t* record, Place where = Place::here());

  // Appends a record to a created file; a write that stored fewer bytes is cut
  // back to the last whole record and reported as code 101. A file opened
  // read-only is code 5.
  void write(const std::uint8_t* record, Place where = Place::here());

  // Writes out the buffer and closes.
  void close(Place where = Place::here());

  // Writes out the buffer, flushes the file to disk (fsync), closes it and
  // flushes the directory that holds its entry, each checked: afterwards the
  // file is complete on disk.
  void commit(Place where = Place::here());

  // Whole records in the file so far: read up to, or written (buffered ones included).
  std::uint64_t records() const { return position_ / record_size_; }

  std::string_view dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }

  // Writes out every open file's buffer; a failure is reported on standard
  // error. The first step of the program's end (terminal/program.h), and at
  // exit().
  static void write_out_open_files();

 private:
  OpenStatus open_host(int flags, FileOp op);
  void require_open(const char* operation) const;
  void enter_table();
  void leave_table();
  // Writes out the buffered records. Returns 0 or the DOS code, with the
  // failure described in `failure`; a part-written record is cut back.
  std::uint16_t write_out(IoFailure& failure);
  // Reports on standard error a write-out that failed where nobody else can.
  void write_out_or_report();
  void start_writeback(std::uint64_t end);
  [[noreturn]] void fail(const IoFailure& failure, Place where);
  IoFailure failure_of(FileOp op, int err) const;

  std::string_view dos_path_;
  std::string host_path_;
  std::string directory_;  // the directory that holds the created file's entry
  std::size_t record_size_;
  int fd_ = -1;
  bool writing_ = false;      // made by create()
  bool writable_ = false;     // its access mode allows writing
  std::uint64_t device_ = 0;  // st_dev and st_ino, to tell the same file
  std::uint64_t inode_ = 0;
  // Whole records; allocated before the first open and kept.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  // Reading: buffer_[start_, length_) are the file's bytes from position_ on.
  // Writing: buffer_[start_, length_) are still to go to the file (the bytes
  // before start_ went out already), ending at position_.
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::uint64_t position_ = 0;      // the next record's offset
  std::uint64_t size_ = 0;          // the size seen at the last look
  std::uint64_t written_back_ = 0;  // writeback to disk started up to here
};

}  // namespace runtime
