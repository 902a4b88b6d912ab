#include "window/signals.h"

#include "runtime/run_error.h"

IDSTOOLS_MODULE(0x0305);

namespace window {

volatile std::sig_atomic_t g_sigint = 0;
volatile std::sig_atomic_t g_sigterm = 0;
volatile std::sig_atomic_t g_sighup = 0;
volatile std::sig_atomic_t g_sigwinch = 0;

namespace {

extern "C" void on_sigint(int) { g_sigint = 1; }
extern "C" void on_sigterm(int) { g_sigterm = 1; }
extern "C" void on_sighup(int) { g_sighup = 1; }
extern "C" void on_sigwinch(int) { g_sigwinch = 1; }

sigset_t make_caught_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGWINCH);
  return set;
}

// SA_RESTART: file reads and writes carry on after a signal; waits
// (ppoll) still return early, so the window reacts at once.
void catch_signal(int signal, void (*handler)(int), bool keep_if_ignored) {
  struct sigaction action = {};
  if (keep_if_ignored) {
    // A process started with the signal ignored (nohup, a background job of
    // a shell without job control) was asked not to stop on it.
    sigaction(signal, nullptr, &action);
    if (action.sa_handler == SIG_IGN) return;
  }
  action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  catch_signal(SIGINT, on_sigint, true);
  catch_signal(SIGHUP, on_sighup, true);
  catch_signal(SIGTERM, on_sigterm, false);
  catch_signal(SIGWINCH, on_sigwinch, false);
  // A reader that goes away shows as EPIPE on the write, which the plain
  // stream turns into the window's close, not a silent kill.
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit (ulimit -f) a write fails with EFBIG, which the
  // record files report as a full disk after cutting back to the last whole
  // record, instead of a kill in the middle of a record.
  signal(SIGXFSZ, SIG_IGN);
}

const sigset_t& caught_signals() {
  static const sigset_t set = make_caught_set();
  return set;
}

}  // namespace window
