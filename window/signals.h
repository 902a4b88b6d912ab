#pragma once
// Signals the window layer catches. The handlers only set these flags; the
// window acts on them at its event points. Installed by window::install().

#include <csignal>

namespace window {

extern volatile std::sig_atomic_t g_sigint;    // Ctrl+C from outside: an interrupt
extern volatile std::sig_atomic_t g_sigterm;   // a close
extern volatile std::sig_atomic_t g_sighup;    // the terminal hung up
extern volatile std::sig_atomic_t g_sigwinch;  // the terminal changed size
extern volatile std::sig_atomic_t g_sigtstp;   // a stop asked for from outside (job control)
extern volatile std::sig_atomic_t g_sigcont;   // continued after a stop
// One of SIGINT, SIGTERM and SIGHUP has come since the start, whether or not
// it has been acted on yet; never reset. Where every stop signal ends the
// program (the plain stream), nothing may wait any more once it is set.
extern volatile std::sig_atomic_t g_stop_signalled;

void install_signal_handlers();

// SIGTSTP and SIGCONT are caught while a terminal session is set up, so that
// a stop gives the terminal back first; otherwise they keep the dispositions
// the program found (a stop from outside then stops it at once). SIGTSTP is
// left alone where it was ignored at start: job control is off there.
void catch_job_control_signals();
void release_job_control_signals();
// Whether a stop for job control can happen (SIGTSTP was not ignored).
bool job_control_available();
// Stops the process group as a typed Ctrl+Z would and returns once it has
// been continued. The caller has given the terminal back.
void stop_for_job_control();

// The signals above (with SIGTSTP and SIGCONT), for blocking them around a check-then-wait, so that a
// wait (ppoll with the mask from before the block) never misses one.
const sigset_t& caught_signals();

}  // namespace window
