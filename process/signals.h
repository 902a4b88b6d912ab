#pragma once
// The handlers of the signals the programs catch. Each raises its flag in
// the process's signal state (runtime/signal_state.h), and the window acts
// on it at its event points; a stop signal also ends a write that blocks on
// a terminal that has stopped reading, and SIGALRM watches such a write once
// a stop signal has come (output/terminal_output.h). They do nothing else.
// The changes of the signal mask are runtime/signal_mask.h's.

#include <csignal>

namespace process {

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

}  // namespace process
