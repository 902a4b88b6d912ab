#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/dos_path.h"
#include "runtime/run_error.h"

IDSTOOLS_MODULE(0x0101);

namespace runtime {
namespace {

// The buffer holds a whole number of records, about 64 KiB of them.
constexpr std::size_t kBufferBytes = 64 * 1024;

// Every open record file, so that one exit handler can write them all out.
constexpr int kMaxOpenFiles = 16;
RecordFile* g_open_files[kMaxOpenFiles] = {};
bool g_exit_handler_added = false;

FileMode g_file_mode = FileMode::read_write;

int free_slot() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (g_open_files[i] == nullptr) return i;
  }
  return -1;
}

// A misuse of the API: stops the program in every build, after the exit
// handlers have written out what they can and given the terminal back.
[[noreturn]] void programming_error(const std::string& what) {
  run_exit_handlers();
  std::fprintf(stderr, "idstools: internal error: %s\n", what.c_str());
  std::abort();
}

std::string parent_directory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void set_file_mode(FileMode mode) { g_file_mode = mode; }

RecordFile::RecordFile(std::string_view dos_path, std::size_t record_size)
    : dos_path_(dos_path), record_size_(record_size) {
  if (record_size_ == 0) programming_error("record file " + dos_path_ + " with record size 0");
}

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
  IoFailure ignored;
  write_out(ignored);
  leave_table();
  ::close(fd_);
}

bool RecordFile::is_open() const { return fd_ >= 0; }

void RecordFile::open_existing() {
  open_host(g_file_mode == FileMode::read_only ? O_RDONLY : O_RDWR, FileOp::open);
}

void RecordFile::create() { open_host(O_RDWR | O_CREAT, FileOp::create); }

void RecordFile::open_host(int flags, FileOp op) {
  if (fd_ >= 0) programming_error(std::string(file_op_name(op)) + " " + dos_path_ + ", which is open");
  HostPath host = map_dos_path(dos_path_);
  host_path_ = host.path;
  auto refuse = [&](int fd, std::uint16_t code, int err, std::string detail) {
    if (fd >= 0) ::close(fd);
    IoFailure failure = failure_of(op, err);
    failure.code = code;
    failure.detail = std::move(detail);
    set_io_failure(failure);
  };
  if (free_slot() < 0) return refuse(-1, kTooManyOpenFiles, EMFILE, "");

  // No O_TRUNC: a file is emptied only once it is known not to be one that
  // this program has open under another name (a link to the user file).
  int fd = ::open(host_path_.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    return refuse(-1, dos_error_from_errno(err, op, host.missing_directory), err, "");
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    return refuse(fd, dos_error_from_errno(err, op, false), err, "");
  }
  if (S_ISDIR(st.st_mode)) return refuse(fd, kAccessDenied, EISDIR, "");
  if (op == FileOp::create) {
    for (RecordFile* other : g_open_files) {
      if (other != nullptr && other->device_ == st.st_dev && other->inode_ == st.st_ino) {
        return refuse(fd, kAccessDenied, 0, "the same file as " + other->dos_path_ + ", which is open");
      }
    }
    // Devices such as /dev/null cannot be truncated and need not be.
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      int err = errno;
      return refuse(fd, dos_error_from_errno(err, op, false), err, "");
    }
  }

  if (!buffer_) {
    std::size_t records = kBufferBytes / record_size_;
    capacity_ = (records > 0 ? records : 1) * record_size_;
    buffer_.reset(new std::uint8_t[capacity_]);
  }
  fd_ = fd;
  writable_ = (flags & O_ACCMODE) != O_RDONLY;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  transfer_ = Transfer::none;
  start_ = length_ = 0;
  position_ = 0;
  size_ = op == FileOp::create ? 0 : static_cast<std::uint64_t>(st.st_size);
  written_back_ = 0;
  enter_table();
  set_io_status(0);
}

bool RecordFile::at_end(const std::source_location& where) {
  require_open("end-of-file test on");
  // Within the size seen last the answer is known; at it, look again.
  if (position_ < size_) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) fail(failure_of(FileOp::at_end, errno), where);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return position_ >= size_;
}

void RecordFile::read(std::uint8_t* record, const std::source_location& where) {
  require_open("read from");
  if (transfer_ == Transfer::writing) {
    IoFailure failure;
    if (write_out(failure) != 0) fail(failure, where);
  }
  transfer_ = Transfer::reading;
  if (length_ - start_ < record_size_) {
    std::memmove(buffer_.get(), buffer_.get() + start_, length_ - start_);
    length_ -= start_;
    start_ = 0;
    while (length_ < record_size_) {
      ssize_t n = ::read(fd_, buffer_.get() + length_, capacity_ - length_);
      if (n > 0) {
        length_ += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        fail(failure_of(FileOp::read, errno), where);
      }
    }
    if (length_ < record_size_) {
      IoFailure failure = failure_of(FileOp::read, 0);
      failure.code = kShortRead;
      failure.detail =
          "short record, " + std::to_string(length_) + " of " + std::to_string(record_size_) + " bytes";
      position_ += length_;
      length_ = 0;
      fail(failure, where);
    }
  }
  std::memcpy(record, buffer_.get() + start_, record_size_);
  start_ += record_size_;
  position_ += record_size_;
  if (position_ > size_) size_ = position_;
}

void RecordFile::write(const std::uint8_t* record, const std::source_location& where) {
  require_open("write to");
  if (!writable_) {
    IoFailure failure = failure_of(FileOp::write, 0);
    failure.code = kAccessDenied;
    failure.detail = "the file is open for reading only";
    fail(failure, where);
  }
  if (transfer_ == Transfer::reading) {
    // Bytes read ahead lie past the position: write where the records end.
    if (length_ > start_ && lseek(fd_, static_cast<off_t>(position_), SEEK_SET) < 0) {
      fail(failure_of(FileOp::write, errno), where);
    }
    start_ = length_ = 0;
  }
  transfer_ = Transfer::writing;
  if (length_ + record_size_ > capacity_) {
    IoFailure failure;
    if (write_out(failure) != 0) fail(failure, where);
  }
  std::memcpy(buffer_.get() + length_, record, record_size_);
  length_ += record_size_;
  position_ += record_size_;
}

void RecordFile::close(const std::source_location& where) {
  require_open("close");
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  leave_table();
  int fd = fd_;
  fd_ = -1;
  transfer_ = Transfer::none;
  // After EINTR the descriptor is gone all the same on Linux.
  if (::close(fd) != 0 && errno != EINTR) fail(failure_of(FileOp::close, errno), where);
}

void RecordFile::commit(const std::source_location& where) {
  require_open("commit");
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  // EINVAL: a device or pipe, which keeps nothing to flush.
  if (fsync(fd_) != 0 && errno != EINVAL) fail(failure_of(FileOp::sync, errno), where);
  close(where);

  // The directory entry of a created file is only durable once its
  // directory has been flushed too.
  std::string directory = parent_directory(host_path_);
  auto fail_directory = [&](int dir_fd, int err) {
    if (dir_fd >= 0) ::close(dir_fd);
    IoFailure dir_failure = failure_of(FileOp::sync, err);
    dir_failure.host_path = directory;
    dir_failure.detail = "the file's directory";
    fail(dir_failure, where);
  };
  int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail_directory(-1, errno);
  if (fsync(dir_fd) != 0 && errno != EINVAL) fail_directory(dir_fd, errno);
  if (::close(dir_fd) != 0 && errno != EINTR) fail_directory(-1, errno);
}

void RecordFile::require_open(const char* operation) const {
  if (fd_ < 0) programming_error(std::string(operation) + " " + dos_path_ + ", which is not open");
}

void RecordFile::enter_table() {
  int slot = free_slot();
  if (slot < 0) programming_error("no free slot for " + dos_path_);
  g_open_files[slot] = this;
  if (!g_exit_handler_added) {
    g_exit_handler_added = true;
    add_exit_handler(&RecordFile::write_out_open_files);
    add_stop_handler(&RecordFile::write_out_open_files);
  }
}

void RecordFile::leave_table() {
  for (RecordFile*& slot : g_open_files) {
    if (slot == this) slot = nullptr;
  }
}

std::uint16_t RecordFile::write_out(IoFailure& failure) {
  if (transfer_ != Transfer::writing || length_ == 0) return 0;
  const std::uint64_t first = position_ - length_;  // where buffer_[0] goes
  const std::size_t pending = length_;
  length_ = 0;
  std::size_t done = 0;
  int err = 0;
  while (done < pending) {
    ssize_t n = ::write(fd_, buffer_.get() + done, pending - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      err = n < 0 ? errno : 0;
      break;
    }
  }
  if (done == pending) {
    start_writeback(first + done);
    return 0;
  }

  // Cut a part-written record off, so the file ends with a whole record.
  // Where the write went over bytes that were already there (an update in
  // place), nothing is cut: that would take records that follow with it.
  const std::uint64_t kept = first + done / record_size_ * record_size_;
  struct stat st;
  if (done % record_size_ != 0 && fstat(fd_, &st) == 0 &&
      static_cast<std::uint64_t>(st.st_size) <= first + done) {
    if (ftruncate(fd_, static_cast<off_t>(kept)) == 0) size_ = kept;
  }
  lseek(fd_, static_cast<off_t>(kept), SEEK_SET);
  position_ = kept;

  failure = failure_of(FileOp::write, err);
  failure.code = err == 0 ? kShortWrite : dos_error_from_errno(err, FileOp::write, false);
  failure.detail = std::to_string(done) + " of " + std::to_string(pending) +
                   " bytes stored, whole up to record " + std::to_string(kept / record_size_);
  return failure.code;
}

// Starts the disk's writeback of what has been written, a few megabytes at a
// time, so that it runs while the program works on and the flush at commit()
// has little left to wait for. Only a hint: errors show at the flush.
void RecordFile::start_writeback(std::uint64_t end) {
  constexpr std::uint64_t kStep = 8u << 20;
  if (end < written_back_ + kStep) return;
  sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(end - written_back_),
                  SYNC_FILE_RANGE_WRITE);
  written_back_ = end;
}

void RecordFile::fail(const IoFailure& failure, const std::source_location& where) {
  set_io_failure(failure);
  run_time_error(failure.code, describe(failure), where);
}

IoFailure RecordFile::failure_of(FileOp op, int err) const {
  IoFailure failure;
  failure.code = err != 0 ? dos_error_from_errno(err, op, false) : 0;
  failure.op = op;
  failure.dos_path = dos_path_;
  failure.host_path = host_path_;
  failure.sys_errno = err;
  return failure;
}

void RecordFile::write_out_open_files() {
  for (RecordFile* file : g_open_files) {
    IoFailure ignored;
    if (file != nullptr) file->write_out(ignored);
  }
}

}  // namespace runtime
