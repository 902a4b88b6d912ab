#include "runtime/change_check.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <utility>

#include "runtime/system_call.h"

namespace runtime {

int ChangeCheck::begin(int fd, bool watch, struct stat& st) {
  end();
  if (watch) watch_for_writes(fd);
  // The state the file is read in: after the watch was set up, so that a
  // write still under way now is seen.
  int err = retry_interrupted([&] { return fstat(fd, &st); }) != 0 ? errno : 0;
  if (err == 0 && watch) err = settle(fd, st);
  if (err != 0) {
    end();
    return err;
  }
  opened_ = state_of(st);
  return 0;
}

int ChangeCheck::changed(int fd) {
  struct stat now;
  return changes_seen(fd, opened_, now);
}

// Writes show as events of an inotify watch on the open file itself (named
// through /proc, so that no other file of the same name is watched). Without
// one (no /proc, the user's inotify limits reached) the change of the
// file's size and times is all that changed() sees.
void ChangeCheck::watch_for_writes(int fd) {
  UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid()) return;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (inotify_add_watch(watch.get(), self.c_str(), IN_MODIFY) < 0) return;
  watch_ = std::move(watch);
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

int ChangeCheck::changes_seen(int fd, const FileState& since, struct stat& now) {
  bool seen = false;
  if (watch_.valid()) {
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
      const ssize_t n = retry_interrupted([&] { return ::read(watch_.get(), events, sizeof events); });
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
int ChangeCheck::settle(int fd, struct stat& st) {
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

}  // namespace runtime
