#include "runtime/record_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/dos_path.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"

namespace runtime {
namespace {

// Every open record file, so that the program's end can write them all out.
constexpr int kMaxOpenFiles = static_cast<int>(kMaxOpenRecordFiles);
RecordFile* g_open_files[kMaxOpenFiles] = {};
bool g_exit_write_out_added = false;

int free_slot() {
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    if (g_open_files[i] == nullptr) return i;
  }
  return -1;
}

// A misuse of the API: stops the program in every build, after the open
// files' buffers have been written out.
[[noreturn]] void programming_error(const std::string& what) {
  RecordFile::write_out_open_files();
  print_error_line("idstools: internal error: " + what);
  std::abort();
}

std::string parent_directory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The directory that holds the entry of the file at `path`, once the
// symbolic links on the way are followed.
std::string entry_directory(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return parent_directory(resolved);
  return parent_directory(path);
}

// Files whose size says nothing of their contents: a pipe, a device, a
// socket, and the files the kernel makes up in /proc and /sys.
bool is_record_file(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  struct statfs fs;
  if (retry_interrupted([&] { return fstatfs(fd, &fs); }) != 0) return true;
  return fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC;
}

// Errors of an open-file-description lock that mean the filesystem cannot
// lock at all, as opposed to a lock held by someone else.
bool locking_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

}  // namespace

RecordFile::RecordFile(std::string_view dos_path, std::size_t record_size)
    : dos_path_(dos_path), record_size_(record_size) {
  if (record_size_ == 0) programming_error("record file " + std::string(dos_path_) + " with record size 0");
}

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
  write_out_or_report();
  leave_table();
  ::close(fd_);
}

bool RecordFile::is_open() const { return fd_ >= 0; }

OpenStatus RecordFile::open_existing(FileMode mode) {
  return open_host(mode == FileMode::read_only ? O_RDONLY : O_RDWR, FileOp::open);
}

OpenStatus RecordFile::create() { return open_host(O_RDWR | O_CREAT, FileOp::create); }

OpenStatus RecordFile::open_host(int flags, FileOp op) {
  if (fd_ >= 0)
    programming_error(std::string(file_op_name(op)) + " " + std::string(dos_path_) + ", which is open");
  // The buffer comes first: a program that runs out of memory stops before
  // an existing file has been emptied.
  if (!buffer_) {
    std::size_t records = kRecordBufferBytes / record_size_;
    capacity_ = (records > 0 ? records : 1) * record_size_;
    buffer_.reset(new std::uint8_t[capacity_]);
  }
  HostPath host = map_dos_path(dos_path_);
  host_path_ = host.path;
  auto refuse = [&](int fd, std::uint16_t code, int err, std::string detail) {
    if (fd >= 0) ::close(fd);
    OpenStatus status{failure_of(op, err)};
    status.failure.code = code;
    status.failure.detail = std::move(detail);
    return status;
  };
  // A system call on the open file failed with `err`.
  auto refuse_error = [&](int fd, int err) {
    return refuse(fd, dos_error_from_errno(err, op, false), err, "");
  };
  if (host.failed) return refuse(-1, host.code, host.sys_errno, "looking up the name");
  if (free_slot() < 0) return refuse(-1, kTooManyOpenFiles, EMFILE, "");

  // O_NONBLOCK: a pipe with no writer, or a device, must not hold the open;
  // it is refused below. No O_TRUNC: a file is emptied only once it is known
  // to be a record file, not one that this program has open under another
  // name (a link to the user file), and not in use by another run.
  int fd =
      retry_interrupted([&] { return ::open(host_path_.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666); });
  // A lease that another program holds on the file (a file server caching
  // it for its clients) fails a non-blocking open at once; the holder has
  // been asked to give it up, and a blocking open waits until it has (or
  // the kernel takes it back). A stop signal ends that wait.
  if (fd < 0 && errno == EWOULDBLOCK) {
    fd = retry_interrupted([&] { return ::open(host_path_.c_str(), flags | O_CLOEXEC, 0666); });
  }
  if (fd < 0) {
    int err = errno;
    return refuse(-1, dos_error_from_errno(err, op, host.missing_directory), err, "");
  }
  struct stat st;
  if (retry_interrupted([&] { return fstat(fd, &st); }) != 0) return refuse_error(fd, errno);
  if (S_ISDIR(st.st_mode)) return refuse(fd, kAccessDenied, EISDIR, "");
  if (!is_record_file(fd, st)) return refuse(fd, kAccessDenied, 0, "not a regular file");
  if (retry_interrupted([&] { return fcntl(fd, F_SETFL, 0); }) != 0) return refuse_error(fd, errno);
  if (op == FileOp::create) {
    for (RecordFile* other : g_open_files) {
      if (other != nullptr && other->device_ == st.st_dev && other->inode_ == st.st_ino) {
        return refuse(fd, kAccessDenied, 0,
                      "the same file as " + std::string(other->dos_path_) + ", which is open");
      }
    }
    // The lock belongs to this open file description, so that a second run
    // (or a second open in this one) is refused; it goes with the close.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
      int err = errno;
      if (err == EAGAIN || err == EACCES) return refuse(fd, kAccessDenied, 0, "in use by another run");
      if (!locking_unsupported(err)) return refuse_error(fd, err);
    }
    if (retry_interrupted([&] { return ftruncate(fd, 0); }) != 0) return refuse_error(fd, errno);
    directory_ = entry_directory(host_path_);
  }

  fd_ = fd;
  writing_ = op == FileOp::create;
  writable_ = (flags & O_ACCMODE) != O_RDONLY;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  start_ = length_ = 0;
  position_ = 0;
  size_ = writing_ ? 0 : static_cast<std::uint64_t>(st.st_size);
  written_back_ = 0;
  enter_table();
  return OpenStatus{};
}

bool RecordFile::at_end(Place where) {
  require_open("end-of-file test on");
  // Within the size seen last the answer is known; at it, look again.
  if (position_ < size_) return false;
  struct stat st;
  if (retry_interrupted([&] { return fstat(fd_, &st); }) != 0) fail(failure_of(FileOp::at_end, errno), where);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return position_ >= size_;
}

void RecordFile::read(std::uint8_t* record, Place where) {
  require_open("read from");
  if (writing_) programming_error("read from " + std::string(dos_path_) + ", which is being written");
  if (length_ - start_ < record_size_) {
    std::memmove(buffer_.get(), buffer_.get() + start_, length_ - start_);
    length_ -= start_;
    start_ = 0;
    while (length_ < record_size_) {
      ssize_t n =
          retry_interrupted([&] { return ::read(fd_, buffer_.get() + length_, capacity_ - length_); });
      if (n < 0) fail(failure_of(FileOp::read, errno), where);
      if (n == 0) break;
      length_ += static_cast<std::size_t>(n);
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

void RecordFile::write(const std::uint8_t* record, Place where) {
  require_open("write to");
  if (!writable_) {
    IoFailure failure = failure_of(FileOp::write, 0);
    failure.code = kAccessDenied;
    failure.detail = "the file is open for reading only";
    fail(failure, where);
  }
  if (!writing_) programming_error("write to " + std::string(dos_path_) + ", which is being read");
  if (length_ + record_size_ > capacity_) {
    IoFailure failure;
    if (write_out(failure) != 0) fail(failure, where);
  }
  std::memcpy(buffer_.get() + length_, record, record_size_);
  length_ += record_size_;
  position_ += record_size_;
}

void RecordFile::close(Place where) {
  require_open("close");
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  leave_table();
  int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone all the same on Linux: never again.
  if (::close(fd) != 0 && errno != EINTR) fail(failure_of(FileOp::close, errno), where);
}

void RecordFile::commit(Place where) {
  require_open("commit");
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  if (retry_interrupted([&] { return fsync(fd_); }) != 0) fail(failure_of(FileOp::sync, errno), where);
  close(where);

  // The entry of a created file is only durable once the directory that
  // holds it has been flushed too.
  const std::string directory = directory_.empty() ? parent_directory(host_path_) : directory_;
  auto fail_directory = [&](int dir_fd, int err) {
    if (dir_fd >= 0) ::close(dir_fd);
    IoFailure dir_failure = failure_of(FileOp::sync, err);
    dir_failure.host_path = directory;
    dir_failure.detail = "the file's directory";
    fail(dir_failure, where);
  };
  int dir_fd =
      retry_interrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir_fd < 0) fail_directory(-1, errno);
  // EINVAL: a filesystem that keeps nothing to flush for a directory.
  if (retry_interrupted([&] { return fsync(dir_fd); }) != 0 && errno != EINVAL) fail_directory(dir_fd, errno);
  if (::close(dir_fd) != 0 && errno != EINTR) fail_directory(-1, errno);
}

void RecordFile::require_open(const char* operation) const {
  if (fd_ < 0)
    programming_error(std::string(operation) + " " + std::string(dos_path_) + ", which is not open");
}

void RecordFile::enter_table() {
  int slot = free_slot();
  if (slot < 0) programming_error("no free slot for " + std::string(dos_path_));
  g_open_files[slot] = this;
  // The program's stop point writes every open file out; this is for an
  // exit() from elsewhere (the terminal library's own).
  if (!g_exit_write_out_added) {
    g_exit_write_out_added = true;
    std::atexit(&RecordFile::write_out_open_files);
  }
}

void RecordFile::leave_table() {
  for (RecordFile*& slot : g_open_files) {
    if (slot == this) slot = nullptr;
  }
}

std::uint16_t RecordFile::write_out(IoFailure& failure) {
  if (!writing_ || start_ == length_) {
    start_ = length_ = 0;
    return 0;
  }
  const std::uint64_t first = position_ - length_;  // where buffer_[0] goes
  int err = 0;
  while (start_ < length_) {
    ssize_t n = retry_interrupted([&] { return ::write(fd_, buffer_.get() + start_, length_ - start_); });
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
      retry_interrupted([&] { return ftruncate(fd_, static_cast<off_t>(kept)); }) != 0) {
    cut = std::string(", and the part-written record could not be cut off: ") + std::strerror(errno);
  } else if (lseek(fd_, static_cast<off_t>(kept), SEEK_SET) < 0) {
    cut = std::string(", and the file position could not be set back: ") + std::strerror(errno);
  }

  failure = failure_of(FileOp::write, err);
  failure.code = err == 0 ? kShortWrite : dos_error_from_errno(err, FileOp::write, false);
  failure.detail = std::to_string(done) + " of " + std::to_string(pending) +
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
void RecordFile::start_writeback(std::uint64_t end) {
  constexpr std::uint64_t kStep = 8u << 20;
  if (end < written_back_ + kStep) return;
  sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(end - written_back_),
                  SYNC_FILE_RANGE_WRITE);
  written_back_ = end;
}

void RecordFile::fail(const IoFailure& failure, Place where) {
  if (failure.stopped()) stop_program();
  run_time_error(failure.code, describe(failure), where);
}

IoFailure RecordFile::failure_of(FileOp op, int err) const {
  IoFailure failure;
  failure.code = err != 0 ? dos_error_from_errno(err, op, false) : 0;
  failure.op = op;
  failure.dos_path = std::string(dos_path_);
  failure.host_path = host_path_;
  failure.sys_errno = err;
  return failure;
}

void RecordFile::write_out_open_files() {
  for (RecordFile* file : g_open_files) {
    if (file != nullptr) file->write_out_or_report();
  }
}

}  // namespace runtime
