#include "runtime/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "runtime/run_error.h"
#include "runtime/system_call.h"

namespace runtime {
namespace {

// Errors of an open-file-description lock that mean the filesystem cannot
// lock at all, as opposed to a lock held by someone else.
bool locking_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

// A lock held by someone else.
bool lock_held(int err) { return err == EAGAIN || err == EACCES; }

struct flock whole_file(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

// The lock belongs to this open file description, so that a second run (or
// a second open in this one) is refused; it goes with the close. flock(2)
// locks are apart from these on Linux: the file takes one of each. A run
// takes its open-file-description lock first, so a flock held where that
// lock was free is another program's (a script under flock(1)); where the
// filesystem takes no such lock, a flock held may be either's.
OpenStatus lock_for_writing(const FileName& name, int fd) {
  struct flock lock = whole_file(F_WRLCK);
  bool run_lock_taken = true;
  if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
    const int err = errno;
    if (lock_held(err)) return name.refused(FileOp::create, kAccessDenied, 0, "in use by another run");
    if (!locking_unsupported(err)) return name.failed(FileOp::create, err);
    run_lock_taken = false;
  }
  if (retry_interrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      return name.refused(FileOp::create, kAccessDenied, 0,
                          run_lock_taken ? "held with flock by another program"
                                         : "in use by another run, or held with flock by another program");
    }
    if (!locking_unsupported(err)) return name.failed(FileOp::create, err);
  }
  return OpenStatus{};
}

// A program that writes the user file and locks it while it does (a board
// updating a caller's record) is waited for, so that the read does not meet
// its write half done.
OpenStatus lock_for_reading(const FileName& name, int fd) {
  struct flock lock = whole_file(F_RDLCK);
  if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return OpenStatus{};
  int err = errno;
  if (lock_held(err)) {
    print_error_line(program_name() + ": " + std::string(name.dos_path) + " (" + std::string(name.host_path) +
                     ") is locked by another program; waiting for it to be released");
    // A stop signal ends the wait (retry_interrupted acts on it).
    lock = whole_file(F_RDLCK);
    if (retry_interrupted([&] { return fcntl(fd, F_OFD_SETLKW, &lock); }) == 0) return OpenStatus{};
    err = errno;
  }
  if (locking_unsupported(err)) return OpenStatus{};
  return name.failed(FileOp::open, err);
}

}  // namespace runtime
