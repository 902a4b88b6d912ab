#include "runtime/record_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/dos_path.h"
#include "runtime/file_open.h"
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

// A lock held by someone else.
bool lock_held(int err) { return err == EAGAIN || err == EACCES; }

std::string parent_directory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr const char* kChangedWhileRead = "the user file changed while it was read";

// The path of the directory an O_PATH descriptor stands for, as the kernel
// names it now; empty where /proc cannot tell.
std::string path_of_descriptor(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

RecordFile::RecordFile(std::string_view dos_path, std::size_t record_size)
    : dos_path_(dos_path), record_size_(record_size) {
  if (record_size_ == 0) programming_error("record file " + std::string(dos_path_) + " with record size 0");
}

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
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
  leave_table();
  ::close(fd_);
  close_descriptors();
}

void RecordFile::close_descriptors() {
  if (directory_fd_ >= 0) ::close(directory_fd_);
  if (watch_fd_ >= 0) ::close(watch_fd_);
  directory_fd_ = watch_fd_ = -1;
}

bool RecordFile::is_open() const { return fd_ >= 0; }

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

OpenStatus RecordFile::open_host(int flags, FileOp op, WriterGuard guard, const RecordFile* model) {
  if (fd_ >= 0)
    programming_error(std::string(file_op_name(op)) + " " + std::string(dos_path_) + ", which is open");
  // The buffer comes first: a program that runs out of memory stops before
  // an existing file has been emptied.
  if (!storage_) {
    storage_capacity_ = records_per_buffer(record_size_) * record_size_;
    storage_.reset(new std::uint8_t[storage_capacity_]);
  }
  buffer_ = storage_.get();
  capacity_ = storage_capacity_;
  HostPath host = map_dos_path(dos_path_);
  host_path_ = host.path;
  int directory_fd = -1;
  auto give_up = [&](int fd, OpenStatus status) {
    if (fd >= 0) ::close(fd);
    if (directory_fd >= 0) ::close(directory_fd);
    return status;
  };
  auto refuse = [&](int fd, std::uint16_t code, int err, std::string detail) {
    OpenStatus status{failure_of(op, err)};
    status.failure.code = code;
    status.failure.detail = std::move(detail);
    return give_up(fd, std::move(status));
  };
  // A system call on the open file failed with `err`.
  auto refuse_error = [&](int fd, int err) {
    return refuse(fd, dos_error_from_errno(err, op, false), err, "");
  };
  if (host.failed) return refuse(-1, host.code, host.sys_errno, host.detail);
  if (free_slot() < 0) return refuse(-1, kTooManyOpenFiles, EMFILE, "");

  // Opened non-blocking: a pipe with no writer, or a device, must not hold
  // the open; it is refused below. No O_TRUNC: a file is emptied only once
  // it is known to be a record file, not one that this program has open
  // under another name (a link to the user file), and not in use by another
  // run. A file created gets the model's permission bits less the umask.
  const mode_t create_mode = model != nullptr ? (model->mode_ & 0777) : 0666;
  OpenedFile opened = open_following_own_links(host_path_, flags, create_mode, op == FileOp::create);
  directory_fd = opened.directory_fd;
  if (opened.refused()) {
    return refuse(-1, kAccessDenied, 0,
                  opened.foreign_link + " is a symbolic link owned by another user (uid " +
                      std::to_string(opened.foreign_owner) + ")");
  }
  const int fd = opened.fd;
  if (fd < 0) {
    const int err = opened.err;
    // Opening a socket, or a device without its driver, fails so.
    if (err == ENXIO || err == ENODEV) return refuse(-1, kAccessDenied, 0, "not a regular file");
    return refuse(-1, dos_error_from_errno(err, op, host.missing_directory || opened.in_directory), err, "");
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
    OpenStatus locked = lock_for_writing(fd);
    if (!locked.ok()) return give_up(fd, std::move(locked));
    if (model != nullptr) {
      OpenStatus made = make_private(fd, st, opened.created, *model);
      if (!made.ok()) return give_up(fd, std::move(made));
    }
    if (retry_interrupted([&] { return ftruncate(fd, 0); }) != 0) return refuse_error(fd, errno);
  } else if (guard == WriterGuard::lock_and_watch) {
    OpenStatus locked = lock_for_reading(fd);
    if (!locked.ok()) return give_up(fd, std::move(locked));
    watch_for_writes(fd);
  }
  // The state the file is read in: after any wait for a lock, and after the
  // watch was set up, so that a write still under way now is seen.
  if (op != FileOp::create) {
    int err = retry_interrupted([&] { return fstat(fd, &st); }) != 0 ? errno : 0;
    if (err == 0 && guard == WriterGuard::lock_and_watch) err = settle(fd, st);
    if (err != 0) {
      if (watch_fd_ >= 0) ::close(watch_fd_);
      watch_fd_ = -1;
      return refuse_error(fd, err);
    }
  }

  fd_ = fd;
  directory_fd_ = directory_fd;
  writing_ = op == FileOp::create;
  writable_ = (flags & O_ACCMODE) != O_RDONLY;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  mode_ = st.st_mode & 07777;
  owner_ = st.st_uid;
  group_ = st.st_gid;
  opened_ = state_of(st);
  start_ = length_ = 0;
  position_ = 0;
  size_ = writing_ ? 0 : opened_.size;
  written_back_ = 0;
  enter_table();
  return OpenStatus{};
}

// The lock belongs to this open file description, so that a second run (or
// a second open in this one) is refused; it goes with the close. flock(2)
// locks are apart from these on Linux: the file takes one of each. A run
// takes its open-file-description lock first, so a flock held where that
// lock was free is another program's (a script under flock(1)); where the
// filesystem takes no such lock, a flock held may be either's.
OpenStatus RecordFile::lock_for_writing(int fd) {
  auto refused = [&](int err, std::string_view holder) {
    OpenStatus status{failure_of(FileOp::create, err)};
    if (err == 0) {
      status.failure.code = kAccessDenied;
      status.failure.detail = holder;
    }
    return status;
  };
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool run_lock_taken = true;
  if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
    const int err = errno;
    if (lock_held(err)) return refused(0, "in use by another run");
    if (!locking_unsupported(err)) return refused(err, {});
    run_lock_taken = false;
  }
  if (retry_interrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      return refused(0, run_lock_taken ? "held with flock by another program"
                                       : "in use by another run, or held with flock by another program");
    }
    if (!locking_unsupported(err)) return refused(err, {});
  }
  return OpenStatus{};
}

// A program that writes the user file and locks it while it does (a board
// updating a caller's record) is waited for, so that the read does not meet
// its write half done.
OpenStatus RecordFile::lock_for_reading(int fd) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return OpenStatus{};
  int err = errno;
  if (lock_held(err)) {
    print_error_line(program_name() + ": " + std::string(dos_path_) + " (" + host_path_ +
                     ") is locked by another program; waiting for it to be released");
    // A stop signal ends the wait (retry_interrupted acts on it).
    lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLKW, &lock); }) == 0) return OpenStatus{};
    err = errno;
  }
  if (locking_unsupported(err)) return OpenStatus{};
  return OpenStatus{failure_of(FileOp::open, err)};
}

OpenStatus RecordFile::make_private(int fd, const struct stat& st, bool created, const RecordFile& model) {
  const mode_t mode = st.st_mode & 07777;
  mode_t wanted = mode & ~(0777 & ~model.mode_);
  if (created) {
    // The owner goes only with root's rights; a group, to any owner who
    // belongs to it. A file whose group is not the model's has no group
    // bits: they would let others read it than those who may read the model.
    const bool root = geteuid() == 0;
    if (st.st_uid != model.owner_ || st.st_gid != model.group_) {
      const uid_t owner = root ? model.owner_ : static_cast<uid_t>(-1);
      if (retry_interrupted([&] { return fchown(fd, owner, model.group_); }) != 0) {
        if (errno != EPERM && errno != EINVAL) return OpenStatus{failure_of(FileOp::create, errno)};
        if (st.st_gid != model.group_) wanted &= ~static_cast<mode_t>(070);
      }
    }
  }
  if (wanted == mode) return OpenStatus{};
  if (retry_interrupted([&] { return fchmod(fd, wanted); }) != 0) {
    OpenStatus status{failure_of(FileOp::create, errno)};
    status.failure.detail =
        "its permissions could not be narrowed to those of " + std::string(model.dos_path_);
    return status;
  }
  return OpenStatus{};
}

// Writes show as events of an inotify watch on the open file itself (named
// through /proc, so that no other file of the same name is watched). Without
// one (no /proc, the user's inotify limits reached) the change of the
// file's size and times is all that check_unchanged() sees.
void RecordFile::watch_for_writes(int fd) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (inotify_add_watch(watch, self.c_str(), IN_MODIFY) < 0) {
    ::close(watch);
    return;
  }
  watch_fd_ = watch;
}

RecordFile::FileState RecordFile::state_of(const struct stat& st) {
  FileState state;
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.mtime_sec = st.st_mtim.tv_sec;
  state.mtime_nsec = st.st_mtim.tv_nsec;
  state.ctime_sec = st.st_ctim.tv_sec;
  state.ctime_nsec = st.st_ctim.tv_nsec;
  return state;
}

int RecordFile::changes_seen(int fd, const FileState& since, struct stat& now) {
  bool seen = false;
  if (watch_fd_ >= 0) {
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
      const ssize_t n = retry_interrupted([&] { return ::read(watch_fd_, events, sizeof events); });
      if (n > 0) {
        seen = true;
        continue;
      }
      if (n < 0 && errno != EAGAIN) return -1;
      break;
    }
  }
  if (retry_interrupted([&] { return fstat(fd, &now); }) != 0) return -1;
  return seen || !(state_of(now) == since) ? 1 : 0;
}

// A board that rewrites its user file without a lock leaves it, for a
// moment, emptied and not yet written again, or written only part-way; a
// purge that read it then would be consistent with that moment and give an
// empty or cut new file. A file changed less than kSettle ago is read only
// once that long has passed with nothing more written; a file still being
// written after kMaxSettleRounds of that is read all the same (the change is
// then seen at the end). A stop signal ends the wait.
int RecordFile::settle(int fd, struct stat& st) {
  constexpr std::int64_t kSettleNs = 10'000'000;
  constexpr int kMaxSettleRounds = 100;
  for (int round = 0; round < kMaxSettleRounds; ++round) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - st.st_ctim.tv_sec) * 1'000'000'000 +
                             (now.tv_nsec - st.st_ctim.tv_nsec);
    if (age >= kSettleNs) return 0;
    // A change time in the future (a clock set back, a server's clock) is
    // waited for once.
    const std::int64_t wait = age < 0 ? kSettleNs : kSettleNs - age;
    const timespec pause = {static_cast<time_t>(wait / 1'000'000'000),
                            static_cast<long>(wait % 1'000'000'000)};
    if (retry_interrupted([&] { return nanosleep(&pause, nullptr); }) != 0 && stopped_by_signal(errno)) {
      return errno;
    }
    struct stat later;
    const int seen = changes_seen(fd, state_of(st), later);
    if (seen < 0) return errno;
    if (seen == 0) return 0;
    st = later;
  }
  return 0;
}

bool RecordFile::changed(Place where) {
  struct stat now;
  const int seen = changes_seen(fd_, opened_, now);
  if (seen < 0) fail(failure_of(FileOp::read, errno), where);
  return seen > 0;
}

void RecordFile::check_unchanged(Place where) {
  require_open("change test on");
  if (writing_) programming_error("change test on " + std::string(dos_path_) + ", which is being written");
  if (!changed(where)) return;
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
    // The records taken from the buffer go out before it is read into again.
    if (feeds_ != nullptr) {
      IoFailure failure;
      if (feeds_->write_out(failure) != 0) feeds_->fail(failure, where);
    }
    std::memmove(buffer_, buffer_ + start_, length_ - start_);
    length_ -= start_;
    start_ = 0;
    // Never past the size at open: what was appended since is not read.
    while (length_ < record_size_ && position_ + length_ < size_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - length_, size_ - position_ - length_));
      ssize_t n = retry_interrupted([&] { return ::read(fd_, buffer_ + length_, want); });
      if (n < 0) fail(failure_of(FileOp::read, errno), where);
      if (n == 0) break;
      length_ += static_cast<std::size_t>(n);
    }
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
  if (retry_interrupted([&] { return ftruncate(fd_, static_cast<off_t>(kept)); }) != 0) return errno;
  position_ = kept;
  size_ = kept;
  if (lseek(fd_, static_cast<off_t>(kept), SEEK_SET) < 0) return errno;
  return 0;
}

void RecordFile::close(Place where) {
  require_open("close");
  stop_writing_from(where);
  stop_feeding(where);
  IoFailure failure;
  if (write_out(failure) != 0) fail(failure, where);
  leave_table();
  close_descriptors();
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
  const int held = directory_fd_;  // kept past the close
  directory_fd_ = -1;
  close(where);

  // The entry of a created file is only durable once the directory that
  // holds it has been flushed too: the directory it was created in, which
  // is named by its path as the kernel knows it now where that is still it.
  std::string directory = held >= 0 ? path_of_descriptor(held) : "";
  if (directory.empty()) directory = parent_directory(host_path_);
  auto fail_directory = [&](int dir_fd, int err) {
    if (dir_fd >= 0) ::close(dir_fd);
    IoFailure dir_failure = failure_of(FileOp::sync, err);
    dir_failure.host_path = directory;
    dir_failure.detail = "the file's directory";
    fail(dir_failure, where);
  };
  int dir_fd =
      retry_interrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (held >= 0) {
    struct stat named, kept;
    if (dir_fd >= 0 && (fstat(dir_fd, &named) != 0 || fstat(held, &kept) != 0 ||
                        named.st_dev != kept.st_dev || named.st_ino != kept.st_ino)) {
      ::close(dir_fd);
      dir_fd = -1;
    }
    if (dir_fd < 0) {
      dir_fd = retry_interrupted([&] { return ::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    }
    ::close(held);
  }
  if (dir_fd < 0) fail_directory(-1, errno);
  // EINVAL: a filesystem that keeps nothing to flush for a directory.
  if (retry_interrupted([&] { return fsync(dir_fd); }) != 0 && errno != EINVAL) fail_directory(dir_fd, errno);
  if (::close(dir_fd) != 0 && errno != EINTR) fail_directory(-1, errno);
}

void RecordFile::require_open(const char* operation) const {
  if (fd_ < 0)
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
  // Where buffer_[0] goes; for a file that writes from another's buffer,
  // whose records before the ones it took are not its own, counted modulo
  // 2^64 as every offset below.
  const std::uint64_t first = position_ - length_;
  const std::size_t began = start_;
  int err = 0;
  while (start_ < length_) {
    ssize_t n = retry_interrupted([&] { return ::write(fd_, buffer_ + start_, length_ - start_); });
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
