#pragma once
// Files of fixed-size records, named by DOS paths.
//
// A file is either read (opened with open_existing) or written (made with
// create), never both. Opening and creating return their status for the
// program to act on at once (check_open in io_status.h). Every other
// operation checks its own status: a failure stops the program with the
// run-time error report, placed at the caller.
//
// A file is named by its DOS path and opened in the directory that path
// names (directory.h), resolved on descriptors with the link rule: a
// symbolic link in the place of the file's name, or of any directory on the
// way below the drive's directory, is followed only when the running user
// or root owns it (file_open.h). Files made with the same Directory are
// opened in the one directory it resolved once (the purge's user file and
// new user file); a file made with its DOS path alone resolves its
// directory at each open. Only regular files are record files: a pipe, a
// device, a socket or a file of /proc or /sys is refused before anything is
// created or truncated. The file being written is locked against a second
// run writing it at the same time.
//
// A file being read is read as it was when it was opened: its size then
// bounds every read, so records appended later are not read, and
// check_unchanged() tells whether another program changed it since. Before
// each read into its buffer it calls the program's event point, if it was
// given one (set_event_point).
//
// Writes are buffered in whole records and go out in writes of whole records;
// the program's stop point writes every open file's buffer out at every end,
// so every record written before any end of the program is in the file,
// whole. A stop signal that stops a write keeps the buffer for that write-out.
//
// A file can be copied into another without a copy of its records in
// memory: the records read in place (read_in_place) are worked on where they
// lie in the read buffer, and a created file set to write from that file
// (write_from) takes each one from there (write_in_place) and writes it out
// from that buffer, before the buffer is read into again and at every end.
//
// Reading, writing, testing or closing a file that is not open, and opening
// one that is, are programming errors: the program stops, in every build.
//
// This file is the stream of records and its pairing in place; the rooms
// around it: the opening and its refusals (file_open.h), the locks
// (file_locks.h), the change check (change_check.h) and the table of open
// files (open_files.h).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/change_check.h"
#include "runtime/directory.h"
#include "runtime/file_locks.h"
#include "runtime/file_open.h"
#include "runtime/io_status.h"
#include "runtime/open_files.h"
#include "runtime/place.h"
#include "runtime/unique_fd.h"

namespace runtime {

enum class FileMode { read_only, read_write };

// What opening a file to be read does about other programs that write it.
enum class WriterGuard {
  none,
  // Shared locks on the whole file (an open-file-description read lock and
  // a shared flock) at the open and for each read into the buffer, given
  // back at once after it (file_locks.h): a program that holds a write lock
  // of either kind on it is waited for as set_lock_wait() says, the open's
  // wait with one line on standard error that says so (a stop signal ends
  // any wait), and none is held up for longer than a read takes; what it
  // writes between two reads is the change check's to see. Where the
  // filesystem cannot lock, the file is read unlocked. A file changed a
  // moment ago is read only once it has stayed as it is for a short while
  // (10 ms; a second for a file that is empty or was just seen shorter), so
  // that a rewrite under way is not read half-done; one still being written
  // after the longest wait is refused with code 32. A file of up to
  // kContentCheckedRecords records has its bytes checked by
  // check_unchanged() too (change_check.h).
  lock_and_check,
};

// The buffer of a record file holds the fewest whole records that fill this
// many bytes: reads and writes of a megabyte or more at a time.
inline constexpr std::size_t kRecordBufferBytes = 1024 * 1024;
constexpr std::size_t records_per_buffer(std::size_t record_size) {
  return (kRecordBufferBytes + record_size - 1) / record_size;
}

class RecordFile {
 public:
  // `dos_path` is not copied (a program's files are made before main, where
  // nothing may allocate): its characters must outlive the file. The file's
  // directory is resolved anew at each open.
  RecordFile(std::string_view dos_path, std::size_t record_size);
  // A file of `directory`, which must be the directory of `dos_path` (its
  // DOS path up to the last separator, spelled alike): opened there, with
  // the directory resolved at the first open of any of its files and kept.
  // Neither is copied.
  RecordFile(Directory& directory, std::string_view dos_path, std::size_t record_size);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file to be read, with `mode` as its access mode.
  OpenStatus open_existing(FileMode mode, WriterGuard guard = WriterGuard::none);

  // Creates the file to be written, or empties an existing one, and locks it
  // for this run, with an open-file-description lock and with flock(2), so
  // that a script guarding the file with flock(1) and this run exclude each
  // other. Refuses, with code 5 and nothing touched, a file that is the same
  // file as one this program has open, one that another run holds ("in use
  // by another run"), one that another program holds with flock ("held
  // with flock by another program"), and, once it holds the locks, an
  // existing file with more than one name (a hard link: emptied, the file
  // its other names stand for would lose its contents too). Where the
  // filesystem cannot lock at all, the file is written unlocked. A file it
  // creates gets the permission bits 0666 less the umask.
  OpenStatus create();

  // As create(), with the new file as private as `model`, an open file
  // being read, whose copy it is to hold: a file it creates gets model's
  // permission bits less the umask and, where the process may give them
  // (root; any user for a group it belongs to), model's owner and group
  // (without model's group, no group bits). An existing file keeps its
  // inode, owner and mode, less the permission bits it has beyond model's;
  // one whose mode cannot be narrowed so is refused with code 5 before it is
  // emptied. Before that, a copy of model that cannot fit the free space of
  // the new file's filesystem (counting the blocks the existing file frees)
  // is refused with code 101 (check_room in file_open.h); where no file is
  // there yet, before one is created, so that nothing is left.
  OpenStatus create(const RecordFile& model);

  // As create(source), with the file set at once to write from `source`, a
  // file being read (write_from): it takes no buffer of its own, since its
  // records go out from source's. A write() after the pairing ended
  // allocates one then.
  OpenStatus create_writing_from(RecordFile& source);

  bool is_open() const;

  // For a file read with WriterGuard::lock_and_check: how long one wait for
  // another program's lock may last, and what the program does meanwhile
  // (file_locks.h). By default a wait has no bound. A wait that lasts past
  // its limit is code 33, at the open or at the read it came before.
  void set_lock_wait(const LockWait& wait) { lock_wait_ = wait; }

  // For a file being read: called before each read into its buffer, so that
  // the program acts on a stop at least once a buffer, also where nothing
  // else it does has an event point for a long while. It may end the
  // program (it throws runtime::Ending): the records taken from the buffer
  // so far are written out at the program's end, as at any stop.
  void set_event_point(void (*event_point)()) { event_point_ = event_point; }

  // True when the read position has reached the file's size: for a file
  // being read, its size when it was opened.
  bool at_end(Place = Place::here()) {
    if (!fd_.valid()) require_open("end-of-file test on");
    return position_ >= size_;
  }

  // Reads the next record; fewer than record_size bytes (a partial record at
  // the end of the file as it was opened) is code 100, unless the file
  // changed since it was opened, which is code 32 as in check_unchanged().
  void read(std::uint8_t* record, Place where = Place::here());

  // Reads the next record as read() does, in place: its record_size bytes in
  // the file's buffer, there to be read and changed until the next read of
  // this file. Before the buffer is read into again, the file written from
  // it (write_from) writes out the records it took from there.
  std::uint8_t* read_in_place(Place where = Place::here()) {
    if (!fd_.valid() || writing_ || length_ - start_ < record_size_) return refill_and_read(where);
    std::uint8_t* record = buffer_ + start_;
    start_ += record_size_;
    position_ += record_size_;
    return record;
  }

  // For a file being read: stops the program with code 32 (a sharing
  // violation: "the user file changed while it was read") when another
  // program changed the file since it was opened: another size,
  // modification time or change time, or, with WriterGuard::lock_and_check
  // and a file read to its end whose bytes are checked, other bytes than
  // were read (a write through a shared mapping too). What was read may
  // then mix the file's old and new bytes, or lack what was written. That
  // check reads the file again into the buffer: the records read in place
  // are gone from it (a file written from it writes them out first).
  void check_unchanged(Place where = Place::here());

  // Appends a record to a created file; a write that stored fewer bytes is cut
  // back to the last whole record and reported as code 101. A file opened
  // read-only is code 5.
  void write(const std::uint8_t* record, Place where = Place::here());

  // Sets a created file to take its records from the buffer of `source`, a
  // file being read in place with the same record size, until either is
  // closed: write_in_place() then appends records as they stand there.
  void write_from(RecordFile& source);

  // Appends `record`, a record that read_in_place() of the file set by
  // write_from() handed out since it last read into its buffer, as it stands
  // there now: no copy is made, the write goes out from that buffer. The
  // records are taken in the order they were read; one left out is not
  // written.
  void write_in_place(const std::uint8_t* record, Place where = Place::here()) {
    if (source_ == nullptr || record != buffer_ + length_ || length_ + record_size_ > source_->start_) {
      take_in_place(record, where);
      return;
    }
    length_ += record_size_;
    position_ += record_size_;
  }

  // For a created file: cuts it back to its first `records` records, the
  // buffered ones written out first (nothing where it holds no more). 0, or
  // the errno of the call that failed; the file then holds what records()
  // says. For the program's end, where nothing may stop the program.
  [[nodiscard]] int cut_back(std::uint64_t records);

  // Writes out the buffer and closes.
  void close(Place where = Place::here());

  // Writes out the buffer, flushes the file to disk (fsync), closes it and
  // flushes the directory that holds its entry, each checked: afterwards the
  // file is complete on disk.
  void commit(Place where = Place::here());

  // Whole records in the file so far: read up to, or written (buffered ones included).
  std::uint64_t records() const { return position_ / record_size_; }
  // For a file being read: the whole records it held when it was opened.
  std::uint64_t records_at_open() const { return size_ / record_size_; }

  std::string_view dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }

  // Writes out every open file's buffer; a failure is reported on standard
  // error. The first step of the program's end (process/stop_point.h), and at
  // exit().
  static void write_out_open_files();

 private:
  OpenStatus open_host(int flags, FileOp op, WriterGuard guard, const RecordFile* model,
                       bool own_buffer = true);
  // The file opened in the resolved `directory`.
  OpenStatus open_in(Directory& directory, int flags, FileOp op, WriterGuard guard, const RecordFile* model);
  // The steps of open_host on the file it opened, each returning its
  // status: the buffer allocated; a created file locked, made private and
  // emptied; a file to be read locked and its change check begun; the
  // file taken as this one's.
  void allocate_buffer();
  OpenStatus take_for_writing(OpenedFile& opened, const struct stat& st, const RecordFile* model);
  OpenStatus take_for_reading(OpenedFile& opened, WriterGuard guard, struct stat& st);
  void take_open(OpenedFile& opened, int flags, FileOp op, const struct stat& st);
  FileName name() const { return {dos_path_, host_path_}; }
  // True when the file being read is no longer as it was at open.
  bool changed(Place where);
  // True when the file's bytes are checked and are no longer those read.
  bool content_changed(Place where);
  void require_open(const char* operation) const;
  void require_writable(Place where);
  // Writes out the buffered records. Returns 0 or the DOS code, with the
  // failure described in `failure`; a part-written record is cut back.
  std::uint16_t write_out(IoFailure& failure);
  // Reports on standard error a write-out that failed where nobody else can.
  void write_out_or_report();
  void start_writeback(std::uint64_t end);
  // Starts the writeback of everything written so far.
  void start_writeback_of_all();
  // read_in_place() where the buffer holds no whole record, or a misuse.
  std::uint8_t* refill_and_read(Place where);
  // write_in_place() of a record that does not follow the ones taken, or a misuse.
  void take_in_place(const std::uint8_t* record, Place where);
  // Ends a pairing of write_from(), with the records taken written out first;
  // a failure is reported at `where`.
  void stop_feeding(Place where);
  void stop_writing_from(Place where);
  [[noreturn]] void fail(const IoFailure& failure, Place where);
  IoFailure failure_of(FileOp op, int err) const { return name().failure(op, err); }

  std::string_view dos_path_;
  // The shared directory the file is opened in, or none: its own, resolved
  // at each open.
  Directory* directory_ = nullptr;
  std::string host_path_;
  std::size_t record_size_;
  UniqueFd fd_;
  // A created file: the directory that holds its entry, for the flush at
  // commit().
  HeldDirectory entry_directory_;
  // A file being read: whether another program changed it since the open.
  ChangeCheck change_check_;
  // A file being read: its locks are taken for each read (WriterGuard), how
  // their waits go, and the program's event point before each read.
  bool guarded_ = false;
  LockWait lock_wait_;
  void (*event_point_)() = nullptr;
  // The file's permission bits, owner and group at open, for create(model).
  FilePrivacy privacy_;
  bool writing_ = false;   // made by create()
  bool writable_ = false;  // its access mode allows writing
  // Whole records; allocated before the first open and kept (by a file
  // created to write from another, at its first write() of its own): the
  // program's static block where it is free, else from the heap.
  struct ReleaseBuffer {
    void operator()(std::uint8_t* buffer) const;
  };
  std::unique_ptr<std::uint8_t[], ReleaseBuffer> storage_;
  std::size_t storage_capacity_ = 0;
  // The buffer in use: storage_, or for a file that writes from another
  // (write_from), that file's buffer.
  std::uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  // write_from(): the file this one writes from, and the one it feeds.
  RecordFile* source_ = nullptr;
  RecordFile* feeds_ = nullptr;
  // Reading: buffer_[start_, length_) are the file's bytes from position_ on;
  // read_in_place() handed out the records before start_.
  // Writing: buffer_[start_, length_) are still to go to the file (the bytes
  // before start_ went out already), ending at position_.
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  std::uint64_t position_ = 0;      // the next record's offset
  std::uint64_t size_ = 0;          // reading: the size at open
  std::uint64_t written_back_ = 0;  // writeback to disk started up to here
};

}  // namespace runtime
