#pragma once
// Whether a file being read is still as it was when it was opened: its
// size, its modification time and its change time, and with a watch the
// writes an inotify watch on the open file sees (also those that leave the
// size and times as they were). A file changed a moment before it is
// opened is read only once it has settled.

#include <sys/stat.h>

#include <cstdint>

#include "runtime/unique_fd.h"

namespace runtime {

class ChangeCheck {
 public:
  // Begins the check of the open file `fd`: with `watch`, it is watched for
  // writes, and once the watch is set up a file changed less than a short
  // while (10 ms) ago is waited for until it has stayed as it is that long
  // (a stop signal ends the wait). `st` is then the file's stat, the state
  // it is read in. 0, or the errno of the call that failed; the check is
  // then over.
  [[nodiscard]] int begin(int fd, bool watch, struct stat& st);

  // 1 when the file `fd` changed since begin(), 0 when not, -1 with errno
  // set when a call failed.
  int changed(int fd);

  // The watch is closed; a check begun again starts afresh.
  void end() { watch_.reset(); }

 private:
  // What tells one state of a file from another: its size and its times.
  struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const FileState&) const = default;
  };
  static FileState state_of(const struct stat& st);

  void watch_for_writes(int fd);
  // As changed(), against `since`, with `now` the file's stat; a write seen
  // by the watch is taken from it.
  int changes_seen(int fd, const FileState& since, struct stat& now);
  // 0, or the errno of a failed call.
  int settle(int fd, struct stat& st);

  // The inotify instance that sees writes to the file; none without a
  // watch, or where it could not be set up.
  UniqueFd watch_;
  FileState opened_;  // the state the file is read in
};

}  // namespace runtime
