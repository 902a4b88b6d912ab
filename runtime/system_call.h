#pragma once
// System calls that a signal may interrupt.
//
// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are caught without
// SA_RESTART, so that a call blocked on a pipe or a slow device returns EINTR
// instead of holding the program past the sysop's Ctrl+C. Every other
// interruption is only a pause: the call is made again.

#include <cerrno>

namespace runtime {

// A stop signal waits to be acted on (runtime/signal_state.h).
bool stop_pending();

// A stop signal has come since the start (acted on or not): the program is
// ending, or is to end, with 255, and output that would wait for a reader
// does not wait any more.
bool stop_arrived();

// Runs `call` (a system call returning -1 and setting errno on failure)
// until it does not fail with EINTR. An interruption while a stop signal
// waits to be acted on ends the retries: the call comes back "stopped", as
// its failure with errno EINTR, which the retries leave for nothing else
// (stopped_by_signal). The caller then unwinds to the program's stop point
// (runtime::stop_program) with its state kept whole, so that the write-out
// there can go on from it. Otherwise returns the call's result with errno as
// the call left it.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == static_cast<decltype(result)>(-1) && errno == EINTR) || stop_pending()) return result;
  }
}

// Whether `err`, the errno of a call made through retry_interrupted, says
// that it was stopped by a stop signal.
inline bool stopped_by_signal(int err) { return err == EINTR; }

}  // namespace runtime
