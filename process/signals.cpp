#include "process/signals.h"

#include "output/terminal_output.h"
#include "runtime/signal_mask.h"
#include "runtime/signal_state.h"
#include "runtime/system_call.h"

namespace process {

namespace {

using runtime::Signal;

// A stop signal also ends a write to a terminal that has stopped reading
// (output/terminal_output.h).
extern "C" void on_sigint(int) {
  runtime::process_signals().raise(Signal::interrupt);
  output::output_on_stop_signal();
}
extern "C" void on_sigterm(int) {
  runtime::process_signals().raise(Signal::close);
  output::output_on_stop_signal();
}
extern "C" void on_sighup(int) {
  runtime::process_signals().raise(Signal::hangup);
  output::output_on_stop_signal();
}
extern "C" void on_sigquit(int) {
  runtime::process_signals().raise(Signal::quit);
  output::output_on_stop_signal();
}
extern "C" void on_sigalrm(int) { output::output_on_watch(); }
extern "C" void on_sigwinch(int) { runtime::process_signals().raise(Signal::resize); }
extern "C" void on_sigtstp(int) { runtime::process_signals().raise(Signal::suspend); }
extern "C" void on_sigcont(int) { runtime::process_signals().raise(Signal::resume); }

struct JobControl {
  bool caught = false;
  bool tstp_ignored = false;
  struct sigaction tstp_found = {};
  struct sigaction cont_found = {};
};
JobControl job_control;

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are caught without
// SA_RESTART: a call blocked on a pipe that nobody reads, or on a slow
// device, returns EINTR, and the program stops there as at an event point
// (runtime/system_call.h retries every other interruption). SIGWINCH only
// asks for a new layout: the calls it interrupts carry on. Waits (ppoll)
// return early on any of them, so the window reacts at once.
void catch_signal(int signal, void (*handler)(int), bool keep_if_ignored, bool restart) {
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
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  catch_signal(SIGINT, on_sigint, true, false);
  catch_signal(SIGHUP, on_sighup, true, false);
  // A background job of a shell without job control starts with SIGQUIT
  // ignored, as with SIGINT: it keeps it so.
  catch_signal(SIGQUIT, on_sigquit, true, false);
  catch_signal(SIGTERM, on_sigterm, false, false);
  catch_signal(SIGWINCH, on_sigwinch, false, true);
  // The watch of a write to the terminal after a stop signal: the write it
  // interrupts carries on (or returns at once where the terminal was given
  // up).
  catch_signal(SIGALRM, on_sigalrm, false, true);
  // A reader that goes away shows as EPIPE on the write, which the plain
  // stream turns into the window's close, not a silent kill.
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit (ulimit -f) a write fails with EFBIG, which the
  // record files report as a full disk after cutting back to the last whole
  // record, instead of a kill in the middle of a record.
  signal(SIGXFSZ, SIG_IGN);
}

void catch_job_control_signals() {
  if (job_control.caught) return;
  job_control.caught = true;
  sigaction(SIGTSTP, nullptr, &job_control.tstp_found);
  sigaction(SIGCONT, nullptr, &job_control.cont_found);
  job_control.tstp_ignored = job_control.tstp_found.sa_handler == SIG_IGN;
  if (!job_control.tstp_ignored) set_handler(SIGTSTP, on_sigtstp);
  set_handler(SIGCONT, on_sigcont);
}

void release_job_control_signals() {
  if (!job_control.caught) return;
  job_control.caught = false;
  sigaction(SIGTSTP, &job_control.tstp_found, nullptr);
  sigaction(SIGCONT, &job_control.cont_found, nullptr);
}

bool job_control_available() {
  if (job_control.caught) return !job_control.tstp_ignored;
  struct sigaction found = {};
  sigaction(SIGTSTP, nullptr, &found);
  return found.sa_handler != SIG_IGN;
}

void stop_for_job_control() {
  if (!job_control_available()) return;
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  {
    const runtime::SignalMaskChange let_through(runtime::SignalMaskChange::Change::let_through, tstp);
    // The whole process group stops, as it would for a Ctrl+Z typed into a
    // terminal in its ordinary mode; the kernel lets an orphaned group run on.
    kill(0, SIGTSTP);
  }
  if (job_control.caught) set_handler(SIGTSTP, on_sigtstp);
  runtime::process_signals().take(Signal::suspend);
}

}  // namespace process
