#pragma once
// The signals the programs act on, as their handlers leave them. A handler
// only raises its flag here; the window takes the flags at its event points
// and the runtime's system calls look at them when interrupted. An object,
// so that the window is handed the state it reacts to (the process's own, or
// one a unit test raises signals in).

#include <csignal>

namespace runtime {

enum class Signal : int {
  interrupt,  // SIGINT: Ctrl+C from outside
  close,      // SIGTERM: the window's close
  hangup,     // SIGHUP: the terminal went away
  quit,       // SIGQUIT: the program is to end now
  resize,     // SIGWINCH: the terminal changed size
  suspend,    // SIGTSTP: a stop asked for from outside (job control)
  resume,     // SIGCONT: continued after a stop
};

class SignalState {
 public:
  constexpr SignalState() = default;
  SignalState(const SignalState&) = delete;
  SignalState& operator=(const SignalState&) = delete;

  // Safe in a signal handler: sets flags and nothing else.
  void raise(Signal signal) {
    raised_[index(signal)] = 1;
    if (is_stop(signal)) stop_arrived_ = 1;
  }

  // Raised since it was last taken.
  bool raised(Signal signal) const { return raised_[index(signal)] != 0; }

  // True once for the signals raised since it was last taken (signals of one
  // kind raised meanwhile count as one, as the kernel counts them).
  bool take(Signal signal) {
    if (raised_[index(signal)] == 0) return false;
    raised_[index(signal)] = 0;
    return true;
  }

  // A stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) waits to be acted on.
  bool stop_pending() const {
    return raised(Signal::interrupt) || raised(Signal::close) || raised(Signal::hangup) ||
           raised(Signal::quit);
  }

  // A stop signal has come since the start, acted on or not; never reset.
  // Where every stop signal ends the program (the plain stream), nothing
  // may wait any more once it is set.
  bool stop_arrived() const { return stop_arrived_ != 0; }

  // Any signal waits to be taken: a wait for input ends for it.
  bool any_raised() const {
    for (const auto& flag : raised_) {
      if (flag != 0) return true;
    }
    return false;
  }

 private:
  static constexpr int kSignals = 7;
  static constexpr int index(Signal signal) { return static_cast<int>(signal); }
  static constexpr bool is_stop(Signal signal) {
    return signal == Signal::interrupt || signal == Signal::close || signal == Signal::hangup ||
           signal == Signal::quit;
  }

  volatile std::sig_atomic_t raised_[kSignals] = {};
  volatile std::sig_atomic_t stop_arrived_ = 0;
};

// The process's own state: the one its signal handlers raise.
SignalState& process_signals();

}  // namespace runtime
