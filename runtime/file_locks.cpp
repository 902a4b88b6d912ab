#include "runtime/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <string>

#include "runtime/clock.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"

namespace runtime {
namespace {

constexpr long long kEventTickNs = kLockWaitTickMs * 1'000'000LL;
constexpr long long kQuietTickNs = 250'000'000;
constexpr long long kMinTickNs = 1'000'000;
constexpr long long kWordNs = kLockWaitWordMs * 1'000'000LL;

// The two shared locks of a file being read.
enum class Kind { record_lock, flock };

// One attempt at a shared lock of `kind` on `fd`, waiting for it with
// `block`: 0, or the errno of the call (EINTR for a signal that ended the
// wait).
int take_shared(int fd, Kind kind, bool block) {
  if (kind == Kind::record_lock) {
    struct flock lock = whole_file(F_RDLCK);
    return ::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0 ? 0 : errno;
  }
  return ::flock(fd, LOCK_SH | (block ? 0 : LOCK_NB)) == 0 ? 0 : errno;
}

void give_back(int fd, Kind kind) {
  if (kind == Kind::record_lock) {
    struct flock lock = whole_file(F_UNLCK);
    retry_interrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
  } else {
    retry_interrupted([&] { return ::flock(fd, LOCK_UN); });
  }
}

extern "C" void on_wait_tick(int) {}

// The ticks of a wait for a lock: a timer signal that ends the blocking
// call (EINTR), so that the wait's limit and the program's event point are
// looked at, and a stop signal that came just before the call began is
// acted on within a tick. The handler does nothing and stays once
// installed, so that a tick still under way when the timer is deleted does
// nothing either. Where no timer can be had, the wait tries the lock once a
// tick instead.
class WaitTicks {
 public:
  WaitTicks() {
    static const bool handled = [] {
      struct sigaction action = {};
      action.sa_handler = on_wait_tick;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: the blocked call returns
      return sigaction(SIGRTMIN, &action, nullptr) == 0;
    }();
    if (!handled) return;
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    running_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~WaitTicks() {
    if (running_) timer_delete(timer_);
  }
  WaitTicks(const WaitTicks&) = delete;
  WaitTicks& operator=(const WaitTicks&) = delete;

  bool running() const { return running_; }

  // The first tick after `first_ns`, then one every `every_ns`; none after
  // disarm(), so that no tick interrupts what the program does between two
  // blocking calls.
  void arm(long long first_ns, long long every_ns) { set(first_ns, every_ns); }
  void disarm() { set(0, 0); }

 private:
  static timespec of(long long ns) {
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  }
  void set(long long first_ns, long long every_ns) {
    if (!running_) return;
    const itimerspec ticks = {of(every_ns), of(first_ns)};
    timer_settime(timer_, 0, &ticks, nullptr);
  }

  timer_t timer_{};
  bool running_ = false;
};

}  // namespace

bool locking_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

bool lock_held(int err) { return err == EAGAIN || err == EACCES || err == EWOULDBLOCK; }

struct flock whole_file(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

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

void ReadLocks::release() {
  if (record_lock_) give_back(fd_, Kind::record_lock);
  if (flock_) give_back(fd_, Kind::flock);
  record_lock_ = flock_ = false;
}

// A program that writes the file and locks it while it does (a board
// updating a caller's record) is waited for, so that the read does not meet
// its write half done. Both locks are first asked for without waiting; the
// one found held is then waited for with the other given back, and once it
// is taken both are asked for again.
OpenStatus ReadLocks::take(const FileName& name, int fd, LockPoint point, const LockWait& wait) {
  release();
  fd_ = fd;
  const FileOp op = point == LockPoint::open ? FileOp::open : FileOp::read;
  const std::string waiting_line = program_name() + ": " + std::string(name.dos_path) + " (" +
                                   std::string(name.host_path) +
                                   ") is locked by another program; waiting for it to be released";
  long long started = 0;  // when the wait began
  bool said = false;
  std::optional<WaitTicks> ticks;
  for (;;) {
    std::optional<Kind> held;
    for (const Kind kind : {Kind::record_lock, Kind::flock}) {
      int err = EINTR;
      while (err == EINTR) err = take_shared(fd, kind, false);
      if (err == 0) {
        (kind == Kind::record_lock ? record_lock_ : flock_) = true;
      } else if (lock_held(err)) {
        held = kind;
        break;
      } else if (!locking_unsupported(err)) {
        release();
        return name.failed(op, err);
      }
    }
    if (!held) return OpenStatus{};
    release();

    const long long now = monotonic_ns();
    if (started == 0) {
      started = now;
      if (point == LockPoint::open && wait.limit_seconds != 0) print_error_line(waiting_line);
    }
    const char* how = *held == Kind::record_lock ? "with a write lock" : "with flock";
    const long long limit_ns = static_cast<long long>(wait.limit_seconds) * 1'000'000'000LL;
    auto too_long = [&] {
      return name.refused(op, kLockViolation, 0,
                          wait.limit_seconds == 0
                              ? std::string("locked by another program (") + how + "), and no wait is allowed"
                              : std::string("still locked by another program (") + how + ") after " +
                                    std::to_string(wait.limit_seconds) + " s of waiting");
    };
    if (wait.limit_seconds == 0) return too_long();

    // Mid-run the program's event point comes every tick; the open's wait
    // looks at the limit and the stop signals only, a few times a second at
    // most.
    const long long every = point == LockPoint::read ? kEventTickNs : kQuietTickNs;
    if (!ticks) ticks.emplace();
    for (;;) {
      if (stop_pending()) return name.failed(op, EINTR);
      long long next = every;
      if (wait.limit_seconds > 0)
        next = std::max(kMinTickNs, std::min(next, started + limit_ns - monotonic_ns()));
      const bool block = ticks->running();
      if (block) ticks->arm(next, every);
      const int err = take_shared(fd, *held, block);
      if (block) ticks->disarm();
      if (err == 0) {
        (*held == Kind::record_lock ? record_lock_ : flock_) = true;
        break;
      }
      if (!block && lock_held(err)) {
        const timespec tick = {static_cast<time_t>(next / 1'000'000'000),
                               static_cast<long>(next % 1'000'000'000)};
        nanosleep(&tick, nullptr);
      } else if (err != EINTR) {
        if (locking_unsupported(err)) return OpenStatus{};
        return name.failed(op, err);
      }
      // A tick, a signal, or a try that found the lock still held.
      if (stop_pending()) return name.failed(op, EINTR);
      const long long at = monotonic_ns();
      if (wait.limit_seconds > 0 && at - started >= limit_ns) return too_long();
      if (point != LockPoint::read) continue;
      if (!said && at - started >= kWordNs && wait.waiting != nullptr) {
        said = true;
        wait.waiting(waiting_line);
      }
      if (wait.event_point != nullptr) wait.event_point();
    }
  }
}

}  // namespace runtime
