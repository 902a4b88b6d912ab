#pragma once
// System calls that a signal may interrupt.
//
// The stop signals (SIGINT, SIGTERM, SIGHUP) are caught without SA_RESTART,
// so that a call blocked on a pipe or a slow device returns EINTR instead of
// holding the program past the sysop's Ctrl+C. Every other interruption is
// only a pause: the call is made again.

#include <cerrno>

namespace runtime {

// How the runtime acts on a stop signal: the window layer, which decides
// what each one means, installs it (as at an event point; may end the
// program).
void set_stop_action(void (*act)());

// A stop signal waits to be acted on (runtime/signal_state.h).
bool stop_pending();

// A stop signal has come since the start (acted on or not): the program is
// ending, or is to end, with 255, and output that would wait for a reader
// does not wait any more.
bool stop_arrived();

// Acts on a pending stop signal as the window would at an event point; in
// most cases the program ends there with 255. Returns when the signal meant
// nothing that ends the program (a close while the listing runs).
void act_on_stop();

// Runs `call` (a system call returning -1 and setting errno on failure)
// until it does not fail with EINTR. An interruption by a stop signal is
// acted on first (act_on_stop); the call is made again if that returns.
// Callers keep their state consistent across the call, so that the write-out
// at a stop can go on from it. Returns the call's result with errno as the
// call left it.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == static_cast<decltype(result)>(-1) && errno == EINTR)) return result;
    if (stop_pending()) act_on_stop();
  }
}

}  // namespace runtime
