#include "runtime/change_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "runtime/system_call.h"

// How a change made while the file is read is told, and why no watch.
//
// Every write(2) and truncate sets the file's modification and change times
// from the kernel's clock, and the check compares them (and the size) with
// the state the file was read in. Where those times are coarse (most
// filesystems before Linux 6.13, such as Debian 12's 6.1: the clock tick,
// 4 ms at 250 Hz) a write in the same tick as the change before it leaves
// them as they were; so a file is read only once its change time is the
// settle old (settle_ns(): the filesystem's own granularity, where its
// times are whole seconds as on FAT or ext4 with small inodes, and two
// ticks, 10 ms at least). The coarse clock lags the exact one by less than
// a tick, so any write after that takes a time later than the one the state
// holds: the times alone see it. They do not see what no time is set for: a
// write through a shared mapping (the times change at its first write to a
// page, and then only after the kernel has written the dirty pages back),
// or a single write(2) in place that began before the settle and runs on
// through the read (its times were set at its start). For the boards sysops
// have (up to kContentCheckedRecords records) the bytes themselves are
// checked as well: a digest of each buffer as it is read, before the purge
// changes it in place, against the file read again at the end, which costs
// about 2 ms of CPU at 65,535 records (11.6 MB) while the new file's
// write-back to disk runs. At 1,000,000 records it cost a third more time
// (SSE2's digest: 158 ms against 119): a larger file is checked by its size
// and times only.
//
// An inotify watch saw the writes too, but its teardown waits in the
// kernel for the marks' grace period: 13 to 25 ms, in 6 to 32 runs of 40
// of an empty or small board, a fixed wait on a purge of 1 or 2 ms.
// Removing the watch right after the last read (inotify_rm_watch) only
// moves the wait (up to 18 ms in 30 tries). It saw nothing at a board's size
// that the times and the bytes miss (the board test's writer, rewriting a
// record in place, the whole file in place, truncating and rewriting,
// appending: not one run torn in some 3,800 without the watch and without
// the bytes' check, the times alone, on ext4 and on ramfs, whose times are
// the clock tick's), and nothing of a mapping; so it is gone.
//
// A board that saves its file without a lock empties it, or writes it only
// part-way, and writes the rest a moment later. A file changed less than
// the settle ago is read only once that long has passed with nothing more
// written; one that is empty, or shorter than it was seen a moment before
// (a rewrite under way), only once kLongSettleNs has passed so: a board
// that pauses between its truncation and its write for less than that is
// waited for. A file that has not settled half a second after that is
// still being written: it is not read (kStillWritten). A save paused for
// longer than the settle, with the purge over before it goes on, cannot be
// told from a file as the board left it.
//
// How long ago the file was changed is told by its times only where they
// say a long settle or more. The coarse clock that stamps them lags the
// exact one by less than a tick only while the processor that keeps the
// time runs: in a virtual machine whose host holds that processor up, a
// stamp lags for longer (6.5 ms on a 4 ms tick here), and a file written a
// moment ago looks settled. So a file changed more recently than that is
// also watched: it is read only once the purge itself has seen it stay as
// it is for the settle by its own clock, besides its times' age.

namespace runtime {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinimumSettleNs = 10'000'000;
constexpr std::int64_t kLongSettleNs = kSecond;
// The longest wait: the long settle and half a second more.
constexpr std::int64_t kSettleBoundExtraNs = kSecond / 2;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}

std::int64_t now_ns(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return nanoseconds(t);
}

// How long a file must have stayed unchanged for its times to see any later
// write: the settle, kMinimumSettleNs or more.
std::int64_t settle_ns(const struct stat& st) {
  timespec tick = {0, 0};
  clock_getres(CLOCK_REALTIME_COARSE, &tick);
  // Times in whole seconds are a filesystem that keeps no more (FAT keeps
  // two): a nanosecond part of 0 in both is otherwise a chance of 10^-18.
  const bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  const std::int64_t granularity = whole_seconds ? 2 * kSecond : 0;
  return std::max(kMinimumSettleNs, granularity + 2 * nanoseconds(tick));
}

}  // namespace

int ChangeCheck::begin(int fd, std::size_t record_size, bool guarded, struct stat& st) {
  end();
  waited_ms_ = 0;
  int err = retry_interrupted([&] { return fstat(fd, &st); }) != 0 ? errno : 0;
  if (err == 0 && guarded) err = settle(fd, st);
  if (err != 0) return err;
  opened_ = state_of(st);
  checks_content_ = guarded && static_cast<std::uint64_t>(st.st_size) <= kContentCheckedRecords * record_size;
  if (checks_content_) digest_.reset();
  noted_ = 0;
  return 0;
}

int ChangeCheck::changed(int fd) {
  struct stat now;
  if (retry_interrupted([&] { return fstat(fd, &now); }) != 0) return -1;
  return state_of(now) == opened_ ? 0 : 1;
}

int ChangeCheck::content_changed(int fd, std::uint64_t size, std::uint8_t* scratch, std::size_t capacity) {
  if (!checks_content_) return 0;
  if (noted_ != size) return 1;
  ContentDigest again;
  again.reset();
  std::uint64_t at = 0;
  while (at < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - at));
    const ssize_t n = retry_interrupted([&] { return ::pread(fd, scratch, want, static_cast<off_t>(at)); });
    if (n < 0) return -1;
    if (n == 0) return 1;  // cut short since
    again.add(scratch, static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return again.value() == digest_.value() ? 0 : 1;
}

ChangeCheck::FileState ChangeCheck::state_of(const struct stat& st) {
  FileState state;
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.mtime_sec = st.st_mtim.tv_sec;
  state.mtime_nsec = st.st_mtim.tv_nsec;
  state.ctime_sec = st.st_ctim.tv_sec;
  state.ctime_nsec = st.st_ctim.tv_nsec;
  return state;
}

// Waits until the file's change time is old enough and the file has been
// seen to stay as it is for as long (see the top of this file), looking at
// the file again after each wait. A change time in the future (a clock set
// back, a server's clock) is waited for once. A stop signal ends the wait.
int ChangeCheck::settle(int fd, struct stat& st) {
  const std::int64_t settle = settle_ns(st);
  const std::int64_t long_settle = std::max(kLongSettleNs, settle);
  const std::int64_t bound = long_settle + kSettleBoundExtraNs;
  const std::int64_t began = now_ns(CLOCK_MONOTONIC);
  std::uint64_t largest = static_cast<std::uint64_t>(st.st_size);
  FileState seen = state_of(st);
  std::int64_t seen_since = began;  // when `seen` was first seen
  bool waited_for_future = false;
  for (;;) {
    const std::int64_t age = now_ns(CLOCK_REALTIME) - nanoseconds(st.st_ctim);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::int64_t quiet = size == 0 || size < largest ? long_settle : settle;
    const std::int64_t now = now_ns(CLOCK_MONOTONIC);
    const std::int64_t spent = now - began;
    const std::int64_t watched = now - seen_since;
    waited_ms_ = spent / 1'000'000;
    if (age >= long_settle) return 0;
    if (age >= quiet && watched >= settle) return 0;
    if (age < 0 && waited_for_future && watched >= settle) return 0;
    if (spent >= bound) {
      waited_ms_ = bound / 1'000'000;  // the longest wait, as the run says it
      return kStillWritten;
    }
    waited_for_future = waited_for_future || age < 0;
    // To a point on the clock: a signal that only interrupts the wait (one
    // that is not a stop) does not make it begin again. A settle at most,
    // then the file is looked at again: a save that ends in the long
    // settle is seen ending, and then waited for the settle only.
    const std::int64_t wanted = age < 0 ? settle - watched : std::max(quiet - age, settle - watched);
    const std::int64_t until = now + std::min({std::max<std::int64_t>(wanted, 0), settle, bound - spent});
    const int slept = retry_interrupted([&] {
      const std::int64_t left = std::max<std::int64_t>(0, until - now_ns(CLOCK_MONOTONIC));
      const timespec pause = {static_cast<time_t>(left / kSecond), static_cast<long>(left % kSecond)};
      return nanosleep(&pause, nullptr);
    });
    if (slept != 0 && stopped_by_signal(errno)) return errno;
    if (retry_interrupted([&] { return fstat(fd, &st); }) != 0) return errno;
    largest = std::max(largest, static_cast<std::uint64_t>(st.st_size));
    if (!(state_of(st) == seen)) {
      seen = state_of(st);
      seen_since = now_ns(CLOCK_MONOTONIC);
    }
  }
}

}  // namespace runtime
