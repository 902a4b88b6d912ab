#include "output/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "runtime/signal_mask.h"
#include "runtime/signal_state.h"

namespace output {

namespace {

constexpr int kOut = STDOUT_FILENO;
// Ends an escape sequence in progress (ECMA-48 CAN): the give-up may have
// cut one off in the middle.
constexpr char kCancel = '\x18';
// How often a section that a stop signal found still taking output looks
// at the terminal again.
constexpr unsigned kWatchSeconds = 1;

// What the signal handlers read and change: set up by the program before a
// section can begin, or sig_atomic_t.
volatile std::sig_atomic_t g_library_fd = -1;  // the library's descriptor in the session, or -1
volatile std::sig_atomic_t g_own_fd = -1;      // the program's own writes
int g_null_fd = -1;                            // /dev/null, where a give-up points them
int g_nonblocking_fd = -1;                     // the terminal, opened anew without blocking; or -1
volatile std::sig_atomic_t g_writing = 0;      // inside a section
volatile std::sig_atomic_t g_given_up = 0;
volatile std::sig_atomic_t g_watching = 0;  // an alarm is set for the section

// The program's own.
bool g_opened = false;
bool g_usable = false;
int g_depth = 0;
// The stop signals let through while the sections last.
std::optional<runtime::SignalMaskChange> g_sections_mask;
bool g_cancel_due = true;  // the next write without waiting begins with CAN

// Whether the terminal takes output now: room for at least a byte, or a
// state (hung up, in error) in which a write returns at once. A check that
// itself fails does not give the terminal up.
bool takes_output() {
  pollfd out{kOut, POLLOUT, 0};
  return ::poll(&out, 1, 0) != 0;
}

void give_up() {
  if (g_library_fd >= 0) dup2(g_null_fd, g_library_fd);
  if (g_own_fd >= 0) dup2(g_null_fd, g_own_fd);
  g_given_up = 1;
}

// A stop signal has come during a section: the terminal is given up unless
// it takes output now; if it does, it is looked at again in a while.
void look_at_terminal() {
  if (!takes_output()) {
    give_up();
    return;
  }
  g_watching = 1;
  alarm(kWatchSeconds);
}

// The descriptors of the process's life: a duplicate of standard output for
// the program's own writes, /dev/null, and the terminal opened anew with
// O_NONBLOCK (its own open file, so that the shell's is not changed), for
// the writes without waiting. The last may be missing (a terminal of
// another account, as after su): those writes are then left out.
bool open_descriptors() {
  if (g_opened) return g_usable;
  g_opened = true;
  const int own = fcntl(kOut, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0 || null < 0) {
    if (own >= 0) ::close(own);
    if (null >= 0) ::close(null);
    return false;
  }
  g_own_fd = own;
  g_null_fd = null;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", kOut);
  const int again = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat out {};
  struct stat opened {};
  if (again >= 0 && fstat(kOut, &out) == 0 && fstat(again, &opened) == 0 && S_ISCHR(opened.st_mode) &&
      opened.st_rdev == out.st_rdev) {
    g_nonblocking_fd = again;
  } else if (again >= 0) {
    ::close(again);
  }
  g_usable = true;
  return true;
}

// What the terminal takes without waiting, after a CAN where a sequence may
// have been cut off; the rest is dropped.
void write_without_waiting(std::string_view bytes) {
  if (g_nonblocking_fd < 0) return;
  char cancel = kCancel;
  iovec pieces[2] = {{&cancel, g_cancel_due ? 1u : 0u}, {const_cast<char*>(bytes.data()), bytes.size()}};
  std::size_t left = pieces[0].iov_len + bytes.size();
  iovec* next = pieces;
  int count = 2;
  while (left > 0) {
    const ssize_t n = ::writev(g_nonblocking_fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  g_cancel_due = left > 0;
}

}  // namespace

int open_library_output() {
  if (g_given_up || !open_descriptors()) return -1;
  const int fd = fcntl(kOut, F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) g_library_fd = fd;
  return fd;
}

// Before the descriptor is closed: the handlers must not point a number
// that is free again, and may be taken by a record file, at /dev/null.
void forget_library_output() { g_library_fd = -1; }

void write_to_terminal(std::string_view bytes) {
  if (g_given_up) {
    write_without_waiting(bytes);
    return;
  }
  if (g_own_fd < 0) return;
  OutputSection section;
  while (!bytes.empty()) {
    const ssize_t n = ::write(g_own_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;  // given up meanwhile, the next write returns at once
    if (n <= 0) return;                     // the terminal is gone; nothing to give back
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool terminal_output_given_up() { return g_given_up != 0; }

// The stop signals are let through while the section lasts: where the
// program holds them back (its completion line), a write that blocks would
// otherwise hold it for good. A stop signal that came before the section
// began has left the terminal to be looked at first.
OutputSection::OutputSection() {
  if (g_depth++ > 0) return;
  g_writing = 1;
  g_sections_mask.emplace(runtime::SignalMaskChange::Change::let_through, runtime::stop_signals());
  if (runtime::process_signals().stop_arrived() && !g_given_up) look_at_terminal();
}

OutputSection::~OutputSection() {
  if (--g_depth > 0) return;
  abandon_output_sections();
}

void abandon_output_sections() {
  if (g_depth == 0 && g_writing == 0) return;
  g_depth = 0;
  g_writing = 0;
  if (g_watching != 0) {
    alarm(0);
    g_watching = 0;
  }
  g_sections_mask.reset();
}

void output_on_stop_signal() {
  const int saved_errno = errno;
  if (g_writing != 0 && g_given_up == 0) look_at_terminal();
  errno = saved_errno;
}

void output_on_watch() {
  const int saved_errno = errno;
  g_watching = 0;
  if (g_writing != 0 && g_given_up == 0) look_at_terminal();
  errno = saved_errno;
}

}  // namespace output
