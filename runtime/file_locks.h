#pragma once
// The locks of record files, and whom they hold up.
//
// A file being written is locked for this run with an open-file-description
// lock and with flock(2), so that a second run, and a script guarding the
// file with flock(1), are refused rather than write it at the same time.
//
// A file being read with a guard takes shared locks, an open-file-description
// read lock and a shared flock(2), for each read of its buffer and gives them
// back at once after it: a program that writes the file under a write lock
// of either kind is waited for, so that a read never meets its write half
// done, and it is never held up for longer than one read takes, whatever
// the reader waits for between its reads (a pipe or a terminal nobody reads,
// a stopped job). What it writes between two reads is the change check's to
// see. Where the filesystem cannot lock at all, the file is read unlocked.

#include <fcntl.h>

#include <string>
#include <string_view>

#include "runtime/io_status.h"

namespace runtime {

// An errno of a lock call that means the filesystem cannot lock at all, as
// opposed to a lock held by someone else.
bool locking_unsupported(int err);

// An errno of a lock call that means someone else holds the lock.
bool lock_held(int err);

// An fcntl(2) lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) over the whole file.
struct flock whole_file(short type);

// Locks the file `fd` (`name`) that this run is to write. Refused with code
// 5, and the file untouched: "in use by another run" where another run holds
// it, "held with flock by another program" where only a flock is held
// (where the filesystem takes flock locks only, the two cannot be told
// apart, and the report names both).
OpenStatus lock_for_writing(const FileName& name, int fd);

// How a file being read waits for another program's lock.
struct LockWait {
  static constexpr int kUnbounded = -1;
  // The longest one wait may last, in seconds: 0, none is waited for;
  // kUnbounded, it lasts until the lock is released (a stop signal ends it).
  int limit_seconds = kUnbounded;
  // Called about every kLockWaitTickMs while a wait after the open lasts:
  // the program's event point, which may end the program (it throws
  // runtime::Ending; the locks taken are given back). None: only a stop
  // signal ends the wait early.
  void (*event_point)() = nullptr;
  // Given the line that says a wait after the open goes on, once it has
  // lasted kLockWaitWordMs, for the program to show where it can. The open's
  // wait says it on standard error at once.
  void (*waiting)(const std::string& line) = nullptr;
};

inline constexpr int kLockWaitTickMs = 100;
inline constexpr int kLockWaitWordMs = 1000;

// Where in a file's life a wait for its lock comes.
enum class LockPoint {
  open,  // the first: nothing of the run is made yet
  read,  // before a read of the buffer, mid-run
};

// The shared locks of a file being read for one read: taken by take(),
// given back by release() or at the end of the object's life.
class ReadLocks {
 public:
  ReadLocks() = default;
  ~ReadLocks() { release(); }
  ReadLocks(const ReadLocks&) = delete;
  ReadLocks& operator=(const ReadLocks&) = delete;

  // Takes an open-file-description read lock on the whole file `fd`
  // (`name`) and a shared flock; a program that holds a write lock of either
  // kind is waited for, never for one while the other is held (so that a
  // program that takes both in the other order does not wait for this one
  // meanwhile), and for at most `wait.limit_seconds` in all. The wait of the
  // open is said on standard error at once ("... is locked by another
  // program; waiting for it to be released"). A stop signal ends the wait,
  // as a failure whose stopped() is true; one that lasts past the limit is
  // code 33 (a lock violation), "still locked by another program after N s".
  OpenStatus take(const FileName& name, int fd, LockPoint point, const LockWait& wait);
  void release();

 private:
  int fd_ = -1;
  bool record_lock_ = false;  // the open-file-description read lock
  bool flock_ = false;
};

}  // namespace runtime
