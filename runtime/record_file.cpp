#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/dos_path.h"
#include "runtime/file_locks.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"

namespace runtime {
namespace {

// A misuse of the API: stops the program in every build, after the open
// files' buffers have been written out.
[[noreturn]] void programming_error(const std::string& what) {
  RecordFile::write_out_open_files();
  print_error_line("idstools: internal error: " + what);
  std::abort();
}

constexpr const char* kChangedWhileRead = "the user file changed while it was read";

// The buffer of one record file at a time (the purge's user file, the
// listing's) is this static block, not the heap's: a megabyte mapped with
// the program and never unmapped before the process ends, where freeing a
// buffer from the heap at the end of a run unmaps it, which cost an empty
// board's purge 2% of its time. Its pages, as the heap's, take memory only
// once they are read into. Room for records of up to 1 KB.
constexpr std::size_t kStaticBufferBytes = kRecordBufferBytes + 1024;
alignas(64) std::uint8_t g_static_buffer[kStaticBufferBytes];
bool g_static_buffer_taken = false;

}  // namespace

void RecordFile::ReleaseBuffer::operator()(std::uint8_t* buffer) const {
  if (buffer == g_static_buffer) {
    g_static_buffer_taken = false;
  } else {
    delete[] buffer;
  }
}

RecordFile::RecordFile(std::string_view dos_path, std::size_t record_size)
    : dos_path_(dos_path), record_size_(record_size) {
  if (record_size_ == 0) programming_error("record file " + std::string(dos_path_) + " with record size 0");
}

RecordFile::RecordFile(Directory& directory, std::string_view dos_path, std::size_t record_size)
    : RecordFile(dos_path, record_size) {
  directory_ = &directory;
}

RecordFile::~RecordFile() {
  if (!fd_.valid()) return;
  // A file that writes from this one's buffer writes its records out while
  // the buffer is still there.
  if (feeds_ != nullptr) {
    feeds_->write_out_or_report();
    feeds_->source_ = nullptr;
    feeds_->buffer_ = feeds_->storage_.get();
    feeds_->capacity_ = feeds_->storage_capacity_;
    feeds_->start_ = feeds_->length_ = 0;
    feeds_ = nullptr;
  }
  write_out_or_report();
  if (source_ != nullptr) source_->feeds_ = nullptr;
  open_files::leave(*this);
}

bool RecordFile::is_open() const { return fd_.valid(); }

OpenStatus RecordFile::open_existing(FileMode mode, WriterGuard guard) {
  return open_host(mode == FileMode::read_only ? O_RDONLY : O_RDWR, FileOp::open, guard, nullptr);
}

OpenStatus RecordFile::create() {
  return open_host(O_RDWR | O_CREAT, FileOp::create, WriterGuard::none, nullptr);
}

OpenStatus RecordFile::create(const RecordFile& model) {
  if (!model.is_open())
    programming_error("create " + std::string(dos_path_) + " like " + std::string(model.dos_path_) +
                      ", which is not open");
  return open_host(O_RDWR | O_CREAT, FileOp::create, WriterGuard::none, &model);
}

OpenStatus RecordFile::create_writing_from(RecordFile& source) {
  if (!source.is_open() || source.writing_)
    programming_error("create " + std::string(dos_path_) + " to write from " + std::string(source.dos_path_) +
                      ", which is not open to be read");
  OpenStatus status = open_host(O_RDWR | O_CREAT, FileOp::create, WriterGuard::none, &source, false);
  if (status.ok()) write_from(source);
  return status;
}

OpenStatus RecordFile::open_host(int flags, FileOp op, WriterGuard guard, const RecordFile* model,
                                 bool own_buffer) {
  if (fd_.valid())
    programming_error(std::string(file_op_name(op)) + " " + std::string(dos_path_) + ", which is open");
  if (directory_ != nullptr && directory_->dos_path() != dos_directory_of(dos_path_))
    programming_error(std::string(dos_path_) + " is not in the directory " +
                      std::string(directory_->dos_path()));
  if (own_buffer) allocate_buffer();
  if (directory_ != nullptr) return open_in(*directory_, flags, op, guard, model);
  Directory own(dos_directory_of(dos_path_));
  return open_in(own, flags, op, guard, model);
}

OpenStatus RecordFile::open_in(Directory& directory, int flags, FileOp op, WriterGuard guard,
                               const RecordFile* model) {
  const std::string_view dos_name = dos_name_of(dos_path_);
  OpenStatus status = directory.resolve();
  if (!status.ok()) {
    // Named as the file it was resolved for.
    host_path_ = directory.host_path_of(dos_name);
    status.failure.op = op;
    status.failure.dos_path = std::string(dos_path_);
    status.failure.host_path = host_path_;
    return status;
  }
  std::string entry;
  status = directory.entry(dos_name, dos_path_, entry);
  host_path_ = directory.host_path_of(status.ok() ? std::string_view(entry) : dos_name);
  if (!status.ok()) {
    status.failure.op = op;
    return status;
  }
  if (open_files::full()) return name().refused(op, kTooManyOpenFiles, EMFILE);

  // Opened non-blocking: a pipe with no writer, or a device, must not hold
  // the open; it is refused there. No O_TRUNC: a file is emptied only once
  // it is known to be a record file, not one that this program has open
  // under another name (a link to the user file), and not in use by another
  // run. A file created gets the model's permission bits less the umask,
  // and only where the model's copy fits: a run refused for want of room
  // leaves nothing behind.
  const mode_t create_mode = model != nullptr ? (model->privacy_.mode & 0777) : 0666;
  const std::uint64_t room_needed = model != nullptr ? model->size_ : 0;
  OpenedFile opened = directory.open(entry, flags, create_mode, op == FileOp::create, room_needed);
  struct stat st;
  status = check_record_file(name(), op, opened, st);
  if (!status.ok()) return status;
  status = op == FileOp::create ? take_for_writing(opened, st, model) : take_for_reading(opened, guard, st);
  if (!status.ok()) return status;
  take_open(opened, flags, op, st);
  return OpenStatus{};
}

// The buffer comes first: a program that runs out of memory stops before
// an existing file has been emptied.
void RecordFile::allocate_buffer() {
  if (!storage_) {
    storage_capacity_ = records_per_buffer(record_size_) * record_size_;
    if (!g_static_buffer_taken && storage_capacity_ <= kStaticBufferBytes) {
      g_static_buffer_taken = true;
      storage_.reset(g_static_buffer);
    } else {
      storage_.reset(new std::uint8_t[storage_capacity_]);
    }
  }
  buffer_ = storage_.get();
  capacity_ = storage_capacity_;
}

OpenStatus RecordFile::take_for_writing(OpenedFile& opened, const struct stat& st, const RecordFile* model) {
  if (const RecordFile* other = open_files::find(st.st_dev, st.st_ino)) {
    return name().refused(FileOp::create, kAccessDenied, 0,
                          "the same file as " + std::string(other->dos_path_) + ", which is open");
  }
  const int fd = opened.fd.get();
  OpenStatus status = lock_for_writing(name(), fd);
  if (!status.ok()) return status;
  // What the file is now that it is locked: its names, and the blocks that
  // emptying it frees. Its mode is narrowed only after these, so that no
  // refused file is changed.
  struct stat locked;
  if (retry_interrupted([&] { return fstat(fd, &locked); }) != 0) return name().failed(FileOp::create, errno);
  status = refuse_other_names(name(), locked);
  if (!status.ok()) return status;
  if (model != nullptr) {
    // A file this open created had its room checked before it was made.
    if (!opened.created) {
      status = check_room(name(), fd, locked, model->size_);
      if (!status.ok()) return status;
    }
    status = make_private(name(), fd, st, opened.created, model->privacy_, model->dos_path_);
    if (!status.ok()) return status;
  }
  // A file with no bytes and no blocks (one just created) is empty already.
  if ((locked.st_size != 0 || locked.st_blocks != 0) &&
      retry_interrupted([&] { return ftruncate(fd, 0); }) != 0)
    return name().failed(FileOp::create, errno);
  return OpenStatus{};
}

// The open waits for a program that holds a write lock, so that nothing is
// made while the board writes; the locks are given back before the settle,
// which may wait longer than a read. The state the file is read in comes
// after any wait for a lock, and from the change check, which waits for a
// file changed a moment ago.
OpenStatus RecordFile::take_for_reading(OpenedFile& opened, WriterGuard guard, struct stat& st) {
  guarded_ = guard == WriterGuard::lock_and_check;
  if (guarded_) {
    ReadLocks locks;
    OpenStatus locked = locks.take(name(), opened.fd.get(), LockPoint::open, lock_wait_);
    if (!locked.ok()) return locked;
  }
  const int err = change_check_.begin(opened.fd.get(), record_size_, guarded_, st);
  if (err == ChangeCheck::kStillWritten) {
    return name().refused(FileOp::open, kSharingViolation, 0,
                          std::string(kChangedWhileRead) + ": still being written after a wait of " +
                              std::to_string(change_check_.waited_ms()) + " ms");
  }
  if (err != 0) return name().failed(FileOp::open, err);
  return OpenStatus{};
}

void RecordFile::take_open(OpenedFile& opened, int flags, FileOp op, const struct stat& st) {
  fd_ = std::move(opened.fd);
  entry_directory_ = std::move(opened.directory);
  writing_ = op == FileOp::create;
  writable_ = (flags & O_ACCMODE) != O_RDONLY;
  privacy_ = {st.st_mode & 07777, st.st_uid, st.st_gid};
  start_ = length_ = 0;
  position_ = 0;
  size_ = writing_ ? 0 : static_cast<std::uint64_t>(st.st_size);
  written_back_ = 0;
  if (!open_files::enter(*this, st.st_dev, st.st_ino))
    programming_error("no free slot for " + std::string(dos_path_));
}

bool RecordFile::changed(Place where) {
  const int seen = change_check_.changed(fd_.get());
  if (seen < 0) fail(failure_of(FileOp::read, errno), where);
  return seen > 0;
}

bool RecordFile::content_changed(Place where) {
  if (!change_check_.checks_content() || position_ < size_) return false;
  // The buffer is read into again: the records taken from it go out first,
  // and the disk starts on them while the file is read.
  if (feeds_ != nullptr) {
    IoFailure failure;
    if (feeds_->write_out(failure) != 0) feeds_->fail(failure, where);
    feeds_->start_writeback_of_all();
  }
  start_ = length_ = 0;
  const int seen = change_check_.content_changed(fd_.get(), size_, buffer_, capacity_);
  if (seen < 0) fail(failure_of(FileOp::read, errno), where);
  return seen > 0;
}

void RecordFile::check_unchanged(Place where) {
  require_open("change test on");
  if (writing_) programming_error("change test on " + std::string(dos_path_) + ", which is being written");
  if (!changed(where) && !content_changed(where)) return;
  IoFailure failure = failure_of(FileOp::read, 0);
  failure.code = kSharingViolation;
  failure.detail = kChangedWhileRead;
  fail(failure, where);
}

void RecordFile::read(std::uint8_t* record, Place where) {
  std::memcpy(record, read_in_place(where), record_size_);
}

std::uint8_t* RecordFile::refill_and_read(Place where) {
  require_open("read from");
  if (writing_) programming_error("read from " + std::string(dos_path_) + ", which is being written");
  if (length_ - start_ < record_size_) {
    if (event_point_ != nullptr) event_point_();
    // The records taken from the buffer go out before it is read into again.
    if (feeds_ != nullptr) {
      IoFailure failure;
      if (feeds_->write_out(failure) != 0) feeds_->fail(failure, where);
    }
    std::memmove(buffer_, buffer_ + start_, length_ - start_);
    length_ -= start_;
    start_ = 0;
    // The locks are held for the read alone: a writer waits for no more.
    ReadLocks locks;
    if (guarded_ && position_ + length_ < size_) {
      const OpenStatus locked = locks.take(name(), fd_.get(), LockPoint::read, lock_wait_);
      if (!locked.ok()) fail(locked.failure, where);
    }
    // Never past the size at open: what was appended since is not read.
    while (length_ < record_size_ && position_ + length_ < size_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - length_, size_ - position_ - length_));
      ssize_t n = retry_interrupted([&] { return ::read(fd_.get(), buffer_ + length_, want); });
      if (n < 0) fail(failure_of(FileOp::read, errno), where);
      if (n == 0) break;
      change_check_.note_read(buffer_ + length_, static_cast<std::size_t>(n));
      length_ += static_cast<std::size_t>(n);
    }
    locks.release();
    if (length_ < record_size_) {
      // A partial record at the end of the file as it was opened, or a file
      // cut short since: then the partial record is the other program's.
      IoFailure failure = failure_of(FileOp::read, 0);
      if (changed(where)) {
        failure.code = kSharingViolation;
        failure.detail = kChangedWhileRead;
      } else {
        failure.code = kShortRead;
        failure.detail =
            "short record, " + std::to_string(length_) + " of " + std::to_string(record_size_) + " bytes";
      }
      position_ += length_;
      length_ = 0;
      fail(failure, where);
    }
  }
  std::uint8_t* record = buffer_ + start_;
  start_ += record_size_;
  position_ += record_size_;
  return record;
}

void RecordFile::write(const std::uint8_t* record, Place where) {
  require_writable(where);
  if (!writing_) programming_error("write to " + std::string(dos_path_) + ", which is being read");
  if (source_ != nullptr)
    programming_error("write to " + std::string(dos_path_) + ", which writes from " +
                      std::string(source_->dos_path_));
  if (length_ + record_size_ > capacity_) {
    IoFailure failure;
    if (write_out(failure) != 0) fail(failure, where);
    if (buffer_ == nullptr) allocate_buffer();  // created to write from a file closed since
  }
  std::memcpy(buffer_ + length_, record, record_size_);
  length_ += record_size_;
  position_ += record_size_;
}

void RecordFile::write_from(RecordFile& source) {
  require_open("write from another file to");
  source.require_open("write from");
  if (!writing_ || source.writing_ || source_ != nullptr || feeds_ != nullptr || source.feeds_ != nullptr ||
      source.source_ != nullptr || &source == this || source.record_size_ != record_size_) {
    programming_error("write " + std::string(dos_path_) + " from " + std::string(source.dos_path_));
  }
  if (!writable_) return;  // its writes are refused as every write to it is
  // Its own buffered records go out first: from now on its buffer is source's.
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, Place::here());
  source_ = &source;
  source.feeds_ = this;
  buffer_ = source.buffer_;
  capacity_ = source.capacity_;
  start_ = length_ = source.start_;
}

void RecordFile::take_in_place(const std::uint8_t* record, Place where) {
  require_writable(where);
  if (source_ == nullptr)
    programming_error("write in place to " + std::string(dos_path_) + ", which writes from no file");
  // A record handed out since the buffer was last read into, at or after the
  // ones taken so far.
  const std::uint8_t* base = source_->buffer_;
  if (record < base + length_ || record + record_size_ > base + source_->start_ ||
      static_cast<std::size_t>(record - base) % record_size_ != 0) {
    programming_error("write in place to " + std::string(dos_path_) + " of a record that " +
                      std::string(source_->dos_path_) + " did not hand out after the last one taken");
  }
  // The records left out between are not written: those taken go out now.
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  start_ = length_ = static_cast<std::size_t>(record - base);
  length_ += record_size_;
  position_ += record_size_;
}

// A failed write-out keeps the pairing: the program ends, and a write
// stopped by a signal goes on from the source's buffer at the stop point.
void RecordFile::stop_writing_from(Place where) {
  if (source_ == nullptr) return;
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  source_->feeds_ = nullptr;
  source_ = nullptr;
  buffer_ = storage_.get();
  capacity_ = storage_capacity_;
  start_ = length_ = 0;
}

void RecordFile::stop_feeding(Place where) {
  if (feeds_ != nullptr) feeds_->stop_writing_from(where);
}

int RecordFile::cut_back(std::uint64_t records) {
  require_open("cut back");
  if (!writing_) programming_error("cut back " + std::string(dos_path_) + ", which is being read");
  IoFailure failure;
  if (write_out(failure) != 0) return failure.sys_errno != 0 ? failure.sys_errno : EIO;
  const std::uint64_t kept = records * record_size_;
  if (kept >= position_) return 0;
  if (retry_interrupted([&] { return ftruncate(fd_.get(), static_cast<off_t>(kept)); }) != 0) return errno;
  position_ = kept;
  size_ = kept;
  if (lseek(fd_.get(), static_cast<off_t>(kept), SEEK_SET) < 0) return errno;
  return 0;
}

void RecordFile::close(Place where) {
  require_open("close");
  stop_writing_from(where);
  stop_feeding(where);
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  open_files::leave(*this);
  change_check_.end();
  entry_directory_.fd.reset();
  if (const int err = fd_.close()) fail(failure_of(FileOp::close, err), where);
}

void RecordFile::commit(Place where) {
  require_open("commit");
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  if (retry_interrupted([&] { return fsync(fd_.get()); }) != 0) fail(failure_of(FileOp::sync, errno), where);
  const HeldDirectory held = std::move(entry_directory_);  // kept past the close
  close(where);

  // The entry of a created file is only durable once the directory that
  // holds it has been flushed too: the one it was opened in, or the one its
  // own link led to.
  if (const int err = held.fd.valid() ? flush_directory(held.fd.get()) : 0) {
    IoFailure dir_failure = failure_of(FileOp::sync, err);
    dir_failure.host_path = held.path;
    dir_failure.detail = "the file's directory";
    fail(dir_failure, where);
  }
}

void RecordFile::require_open(const char* operation) const {
  if (!fd_.valid())
    programming_error(std::string(operation) + " " + std::string(dos_path_) + ", which is not open");
}

// A write to a file opened for reading only is refused: access denied.
void RecordFile::require_writable(Place where) {
  require_open("write to");
  if (writable_) return;
  IoFailure failure = failure_of(FileOp::write, 0);
  failure.code = kAccessDenied;
  failure.detail = "the file is open for reading only";
  fail(failure, where);
}

std::uint16_t RecordFile::write_out(IoFailure& failure) {
  if (!writing_ || start_ == length_) {
    start_ = length_ = 0;
    return 0;
  }
  // Where buffer_[0] goes; for a file that writes from another's buffer,
  // whose records before the ones it took are not its own, counted modulo
  // 2^64 as every offset below.
  const std::uint64_t first = position_ - length_;
  const std::size_t began = start_;
  int err = 0;
  while (start_ < length_) {
    ssize_t n = retry_interrupted([&] { return ::write(fd_.get(), buffer_ + start_, length_ - start_); });
    if (n < 0 && stopped_by_signal(errno)) {
      // A stop signal while the write is blocked: the state above is kept
      // whole, so that the write-out at the stop point goes on from here.
      failure = failure_of(FileOp::write, errno);
      return failure.code;
    }
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    start_ += static_cast<std::size_t>(n);
  }
  const std::size_t done = start_;
  const std::size_t pending = length_;
  start_ = length_ = 0;
  if (done == pending) {
    start_writeback(first + done);
    return 0;
  }

  // Cut a part-written record off, so that the file ends with a whole record.
  const std::uint64_t kept = first + done / record_size_ * record_size_;
  position_ = kept;
  size_ = kept;
  std::string cut;
  if (done % record_size_ != 0 &&
      retry_interrupted([&] { return ftruncate(fd_.get(), static_cast<off_t>(kept)); }) != 0) {
    cut = std::string(", and the part-written record could not be cut off: ") + std::strerror(errno);
  } else if (lseek(fd_.get(), static_cast<off_t>(kept), SEEK_SET) < 0) {
    cut = std::string(", and the file position could not be set back: ") + std::strerror(errno);
  }

  failure = failure_of(FileOp::write, err);
  failure.code = err == 0 ? kShortWrite : dos_error_from_errno(err, FileOp::write, false);
  failure.detail = std::to_string(done - began) + " of " + std::to_string(pending - began) +
                   " bytes stored, whole up to record " + std::to_string(kept / record_size_) + cut;
  return failure.code;
}

void RecordFile::write_out_or_report() {
  IoFailure failure;
  if (write_out(failure) != 0) print_error_line(program_name() + ": " + describe(failure));
}

// Starts the disk's writeback of what has been written, a few megabytes at a
// time, so that it runs while the program works on and the flush at commit()
// has little left to wait for. Only a hint: errors show at the flush.
void RecordFile::start_writeback_of_all() {
  if (position_ <= written_back_) return;
  sync_file_range(fd_.get(), static_cast<off_t>(written_back_), 0, SYNC_FILE_RANGE_WRITE);
  written_back_ = position_;
}

void RecordFile::start_writeback(std::uint64_t end) {
  constexpr std::uint64_t kStep = 8u << 20;
  if (end < written_back_ + kStep) return;
  sync_file_range(fd_.get(), static_cast<off_t>(written_back_), static_cast<off_t>(end - written_back_),
                  SYNC_FILE_RANGE_WRITE);
  written_back_ = end;
}

void RecordFile::fail(const IoFailure& failure, Place where) {
  if (failure.stopped()) stop_program();
  run_time_error(failure.code, describe(failure), where);
}

void RecordFile::write_out_open_files() {
  open_files::for_each([](RecordFile& file) { file.write_out_or_report(); });
}

}  // namespace runtime
