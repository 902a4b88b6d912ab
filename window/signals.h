#pragma once
// Signals the window layer catches. The handlers only set these flags; the
// window acts on them at its event points. Installed by window::install().

#include <csignal>

namespace window {

extern volatile std::sig_atomic_t g_sigint;    // Ctrl+C from outside: an interrupt
extern volatile std::sig_atomic_t g_sigterm;   // a close
extern volatile std::sig_atomic_t g_sighup;    // the terminal hung up
extern volatile std::sig_atomic_t g_sigwinch;  // the terminal changed size

void install_signal_handlers();

// The signals above, for blocking them around a check-then-wait, so that a
// wait (ppoll with the mask from before the block) never misses one.
const sigset_t& caught_signals();

}  // namespace window
