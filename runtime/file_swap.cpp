/*
 * Opens a user file together with the directory that really holds it, guards it against other
 * programs, and keeps its old contents under a second name while a new file takes its place. An
 * opened SwapFile carries the stat that identifies its file by device and inode, and the entry
 * helpers compare against that identity because a name can come to stand for another file. Entry
 * operations take a directory descriptor and a bare name, so they stay in the directory that was
 * opened. SwapGuard borrows its descriptor, which must stay open until the guard releases it.
 * Directory entries changed here are not flushed here.
 */
#include "runtime/file_swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "runtime/dos_path.h"
#include "runtime/file_locks.h"
#include "runtime/file_open.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"

namespace runtime {
namespace {

// Bytes per read, 1048576: a file of 2.5 MiB takes three reads, and a fourth that returns 0 ends
// the copy.
constexpr std::size_t kCopyBytes = 1024 * 1024;

// Opening "." relative to an O_PATH descriptor gives the same directory as one that can be listed
// and flushed, with no path walked again. On failure the result is invalid and errno tells why.
UniqueFd readable_directory(int at, const char* path) {
  return UniqueFd(retry_interrupted([&] { return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

// Errors of a link that say the filesystem makes none (or none of this
// file: protected hard links), as opposed to a failure of the disk.
bool no_hard_links(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS; }

// Writes all of `length` bytes; 0 or the errno.
int write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
  // A write may take only part: of 100 bytes, 60 taken leaves the pointer 60 further on and 40
  // still to write.
  while (length > 0) {
    const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes, length); });
    if (n < 0) return errno;
    // Nothing written and no error would repeat forever, so it counts as a full disk.
    if (n == 0) return ENOSPC;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Copies the whole of `from` into `to`, flushed to disk; 0 or the errno.
int copy_contents(int from, int to, const struct stat& st) {
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kCopyBytes]);
  // Reading at an explicit offset starts from byte 0 wherever the descriptor's own position
  // stands, and leaves that position alone.
  off_t at = 0;
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return ::pread(from, buffer.get(), kCopyBytes, at); });
    if (n < 0) return errno;
    if (n == 0) break;
    if (const int err = write_all(to, buffer.get(), static_cast<std::size_t>(n))) return err;
    at += n;
  }
  // With 1000 bytes in `st`, a file cut to 900 or grown to 1100 meanwhile ends with another total
  // and is refused.
  if (at != st.st_size) return ESTALE;  // the file changed under the copy
  // The times are set after the last write, which would change them again, and before the flush,
  // which takes them to disk.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(to, times) != 0) return errno;
  if (retry_interrupted([&] { return ::fsync(to); }) != 0) return errno;
  return 0;
}

// The copy as private as the file it copies: its owner and group where the
// process may give them, its permission bits, less the group's where its
// group could not be given.
int make_like(int fd, const struct stat& st) {
  // The mode is set after the owner and group, since a change of owner can clear the set-user-ID
  // and set-group-ID bits.
  mode_t mode = st.st_mode & 07777;
  // An owner of -1 tells fchown to leave the owner as it is.
  const uid_t owner = geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1);
  if (retry_interrupted([&] { return ::fchown(fd, owner, st.st_gid); }) != 0) {
    if (errno != EPERM && errno != EINVAL) return errno;
    struct stat now;
    if (::fstat(fd, &now) != 0) return errno;
    // A mode of 0660 becomes 0600 when the copy ended in another group, whose members had no right
    // to the original; if the group already matches, 0660 stays.
    if (now.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(070);
  }
  if (retry_interrupted([&] { return ::fchmod(fd, mode); }) != 0) return errno;
  return 0;
}

}  // namespace

OpenStatus open_swap_file(Directory& board, std::string_view dos_path, SwapFile& file) {
  file.dos_path = std::string(dos_path);
  const std::string_view dos_name = dos_name_of(dos_path);
  OpenStatus status = board.resolve();
  if (!status.ok()) {
    file.host_path = board.host_path_of(dos_name);
    status.failure.dos_path = file.dos_path;
    status.failure.host_path = file.host_path;
    return status;
  }
  std::string entry;
  status = board.entry(dos_name, dos_path, entry);
  file.host_path = board.host_path_of(status.ok() ? std::string_view(entry) : dos_name);
  if (!status.ok()) return status;
  OpenedFile opened = board.open(entry, O_RDONLY, 0, true);
  // A missing file is a success with `fd` left invalid, which the caller must look at. ENOENT from
  // a directory on the way to a link's target is not this case and goes on to the refusals below.
  if (!opened.ok() && !opened.refused() && opened.failure.err == ENOENT && !opened.in_directory) {
    // Not there: the directory that should hold it is the board's.
    file.name = entry;
    file.directory = readable_directory(board.fd(), ".");
    if (!file.directory.valid()) return file.file_name().failed(FileOp::open, errno);
    file.directory_path = board.host_path();
    return OpenStatus{};
  }
  status = check_record_file(file.file_name(), FileOp::open, opened, file.st);
  if (!status.ok()) return status;
  file.fd = std::move(opened.fd);
  // After links, this is the name of the real file in its own directory, so a later rename there
  // replaces the file and not a link to it.
  file.name = opened.entry_name;
  file.directory = readable_directory(opened.directory.fd.get(), ".");
  if (!file.directory.valid()) return file.file_name().failed(FileOp::open, errno);
  file.directory_path = opened.directory.path;
  return OpenStatus{};
}

// Stricter than the link rule: even an own link is refused. O_NONBLOCK keeps the open of a pipe
// from waiting for a writer. The directory and path members of `file` are not filled in here.
OpenStatus open_entry_in(const FileName& name, int directory, const std::string& entry, SwapFile& file) {
  file.fd = UniqueFd(retry_interrupted(
      [&] { return ::openat(directory, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!file.fd.valid()) {
    const int err = errno;
    if (err == ELOOP) return name.refused(FileOp::open, kAccessDenied, 0, "a symbolic link, not a backup");
    return name.failed(FileOp::open, err);
  }
  if (::fstat(file.fd.get(), &file.st) != 0) return name.failed(FileOp::open, errno);
  if (!S_ISREG(file.st.st_mode)) return name.refused(FileOp::open, kAccessDenied, 0, "not a regular file");
  // Clears O_NONBLOCK now that the file is known to be regular; F_SETFL does not touch the access
  // mode.
  if (::fcntl(file.fd.get(), F_SETFL, 0) != 0) return name.failed(FileOp::open, errno);
  file.name = entry;
  return OpenStatus{};
}

// Adds to `names` and then sorts the whole vector. On a read error the names found so far stay in
// it, and the errno is returned.
int entry_names(int directory, std::vector<std::string>& names) {
  // A new open has its own reading position, and closedir closes this descriptor instead of the
  // caller's.
  const int fd =
      retry_interrupted([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  // readdir returns null both at the end and on an error, so errno is cleared before each call to
  // tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return err;
}

bool same_directory(int directory, int other) {
  struct stat a, b;
  return ::fstat(directory, &a) == 0 && ::fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A symbolic link is compared as itself, not as its target. A missing entry gives false, like one
// that is another file.
bool entry_is(int directory, const std::string& entry, const struct stat& st) {
  struct stat now;
  if (::fstatat(directory, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

SwapGuard::~SwapGuard() { release(); }

OpenStatus SwapGuard::take(const FileName& name, int fd) {
  release();
  // A lease broken by another program's open is told with SIGIO, whose
  // default would end the process: the break is looked at instead
  // (undisturbed), so the signal is ignored while the lease is held.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigio_changed_ = ::sigaction(SIGIO, &ignore, &sigio_before_) == 0;
  // Set before anything is taken, so that release() can undo the steps done when a later one
  // refuses.
  fd_ = fd;

  const std::string file = std::string(name.dos_path) + " (" + std::string(name.host_path) + ")";
  // A write lease is granted only while no other descriptor has the file open, so it also finds
  // programs that take no locks.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    lease_ = true;
  } else if (errno == EAGAIN || errno == EBUSY) {
    release();
    return name.refused(FileOp::open, kSharingViolation, 0,
                        "open in another program (the board may be running: stop it first)");
  } else {
    const char* why =
        errno == EACCES || errno == EPERM ? "this account does not own it" : "its filesystem takes no leases";
    print_error_line(program_name() + ": " + file + ": whether another program has it open cannot be told (" +
                     why + "); going on with its locks alone");
  }

  // A shared lock keeps a writer's lock off until the guard ends; a lock of
  // any kind that another program holds is seen by the look at a write
  // lock's place.
  struct flock lock = whole_file(F_RDLCK);
  bool locks = true;
  if (retry_interrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
    const int err = errno;
    if (lock_held(err)) {
      release();
      return name.refused(FileOp::open, kSharingViolation, 0,
                          "locked by another program (the board may be running: stop it first)");
    }
    if (!locking_unsupported(err)) {
      release();
      return name.failed(FileOp::open, err);
    }
    locks = false;
  }
  // F_OFD_GETLK places nothing; it reports a lock that would conflict. Another program's shared
  // lock lets the shared lock above succeed, but shows here as F_RDLCK and is refused. The guard's
  // own lock, on the same open file, does not conflict.
  lock = whole_file(F_WRLCK);
  if (locks && retry_interrupted([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) == 0 &&
      lock.l_type != F_UNLCK) {
    release();
    return name.refused(FileOp::open, kSharingViolation, 0,
                        "locked by another program (the board may be running: stop it first)");
  }
  // flock locks are apart from fcntl locks on local Linux filesystems, so both kinds are tried.
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      release();
      return name.refused(FileOp::open, kSharingViolation, 0,
                          "held with flock by another program (the board may be running: stop it first)");
    }
    if (!locking_unsupported(err)) {
      release();
      return name.failed(FileOp::open, err);
    }
  }
  return OpenStatus{};
}

bool SwapGuard::undisturbed() const {
  if (!lease_) return true;
  // While another program's open waits for the lease to be given up, the
  // lease reads as the kind it is to become.
  return ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
}

// May be called repeatedly: with no descriptor held it does nothing. SIGIO gets its former action
// back last, once no lease is left to raise it.
void SwapGuard::release() {
  if (fd_ >= 0) {
    if (lease_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::flock(fd_, LOCK_UN);
    struct flock lock = whole_file(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
  }
  fd_ = -1;
  lease_ = false;
  if (sigio_changed_) ::sigaction(SIGIO, &sigio_before_, nullptr);
  sigio_changed_ = false;
}

// The fcntl lock is only looked for, while the flock is kept: it lasts until the open file is
// closed or unlocked.
OpenStatus hold_new_file(const FileName& name, int fd) {
  struct flock lock = whole_file(F_WRLCK);
  if (retry_interrupted([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) == 0 && lock.l_type != F_UNLCK) {
    return name.refused(FileOp::open, kAccessDenied, 0, "in use by another run");
  }
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK)
      return name.refused(FileOp::open, kAccessDenied, 0, "held with flock by another program");
    if (!locking_unsupported(err)) return name.failed(FileOp::open, err);
  }
  return OpenStatus{};
}

// linkat never replaces an existing name, so an earlier file under `new_name` survives and
// name_taken lets the caller choose another.
KeepResult link_as(int directory, const std::string& entry, const struct stat& st,
                   const std::string& new_name, int& err) {
  if (retry_interrupted([&] { return ::linkat(directory, entry.c_str(), directory, new_name.c_str(), 0); }) !=
      0) {
    err = errno;
    if (err == EEXIST) return KeepResult::name_taken;
    return no_hard_links(err) ? KeepResult::no_hard_links : KeepResult::failed;
  }
  if (entry_is(directory, new_name, st)) return KeepResult::made;
  // The entry was replaced between its open and the link: that other
  // file is not the one to keep.
  ::unlinkat(directory, new_name.c_str(), 0);
  err = ESTALE;
  return KeepResult::failed;
}

KeepResult copy_as(int directory, int fd, const struct stat& st, const std::string& new_name, int& err) {
  // Created with the owner's read and write bits at most: 0664 starts as 0600, and make_like adds
  // the group's bits only once the group is settled.
  UniqueFd copy(retry_interrupted([&] {
    return ::openat(directory, new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    st.st_mode & 0600);
  }));
  if (!copy.valid()) {
    err = errno;
    return err == EEXIST ? KeepResult::name_taken : KeepResult::failed;
  }
  // Records which file was made, so that the cleanup below removes that one and not another put
  // under its name.
  struct stat made = {};
  err = ::fstat(copy.get(), &made) != 0 ? errno : 0;
  if (err == 0) err = make_like(copy.get(), st);
  if (err == 0) err = copy_contents(fd, copy.get(), st);
  // Closing can report a late write error, so the copy counts as made only after it.
  if (err == 0) err = copy.close();
  if (err == 0) return KeepResult::made;
  copy.reset();
  remove_if(directory, new_name, made);
  return KeepResult::failed;
}

void remove_if(int directory, const std::string& entry, const struct stat& st) {
  if (entry_is(directory, entry, st)) ::unlinkat(directory, entry.c_str(), 0);
}

// An existing `to` is replaced in one step: the name stands for the old file or the new one, with
// no moment when it is missing.
int rename_in(int directory, const std::string& from, const std::string& to) {
  return retry_interrupted([&] { return ::renameat(directory, from.c_str(), directory, to.c_str()); }) == 0
             ? 0
             : errno;
}

}  // namespace runtime
