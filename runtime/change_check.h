#pragma once
// Whether a file being read is still as it was when it was opened: its
// size, its modification time and its change time, and for a file of up to
// kContentCheckedRecords records its bytes (a digest of them as they were
// read, against the file read again at the end). A file changed a moment
// before it is opened is read only once it has settled.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "runtime/content_digest.h"

namespace runtime {

// The largest file, in records, whose bytes the check reads again at the
// end: the boards sysops have (the listing numbers records in 16 bits). A
// larger file is checked by its size and times only.
inline constexpr std::uint64_t kContentCheckedRecords = 65535;

class ChangeCheck {
 public:
  // A begin() whose file did not settle: still being written when the
  // longest wait was over.
  static constexpr int kStillWritten = -1;

  // Begins the check of the open file `fd`, whose records are
  // `record_size` bytes. With `guarded`, a file changed a moment ago is
  // waited for until it has stayed as it is for a short while (see
  // change_check.cpp; a stop signal ends the wait), and a file of up to
  // kContentCheckedRecords records has its bytes checked too (note_read).
  // `st` is then the file's stat, the state it is read in. 0, the errno of
  // the call that failed, or kStillWritten.
  [[nodiscard]] int begin(int fd, std::size_t record_size, bool guarded, struct stat& st);

  // The file's next bytes as they were read, before anything changes them.
  void note_read(const std::uint8_t* data, std::size_t size) {
    if (!checks_content_) return;
    digest_.add(data, size);
    noted_ += size;
  }

  // 1 when the file `fd` changed since begin() by its size or times, 0
  // when not, -1 with errno set when a call failed.
  int changed(int fd);

  // Where the bytes are checked: 1 when the file's first `size` bytes, read
  // again into `scratch` (of `capacity` bytes), are not those noted (or
  // fewer were noted: the file was not read to its end), 0 when they are
  // the same or the bytes are not checked, -1 with errno set when a read
  // failed.
  int content_changed(int fd, std::uint64_t size, std::uint8_t* scratch, std::size_t capacity);

  bool checks_content() const { return checks_content_; }

  // How long begin() waited for the file to settle, in milliseconds; after
  // kStillWritten, the longest wait (1,500 ms where the file's times are
  // finer than seconds).
  std::int64_t waited_ms() const { return waited_ms_; }

  // A check begun again starts afresh.
  void end() { checks_content_ = false; }

 private:
  // What tells one state of a file from another: its size and its times.
  struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    bool operator==(const FileState&) const = default;
  };
  static FileState state_of(const struct stat& st);

  // 0, the errno of a failed call, or kStillWritten.
  int settle(int fd, struct stat& st);

  FileState opened_;  // the state the file is read in
  bool checks_content_ = false;
  ContentDigest digest_;     // of the bytes noted
  std::uint64_t noted_ = 0;  // how many
  std::int64_t waited_ms_ = 0;
};

}  // namespace runtime
