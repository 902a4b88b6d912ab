#pragma once
// Every change of the process's signal mask: held back or let through for
// as long as a SignalMaskChange lives, and the mask put back as it was
// found when it ends, an unwind included. The programs run one thread, so
// the thread's mask is the process's.

#include <csignal>

namespace runtime {

// The stop signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT. Each ends the
// program with 255 at its next event point, and ends a call blocked on a
// pipe or a terminal that nobody reads.
const sigset_t& stop_signals();

// The signals the programs catch and act on at their event points: the stop
// signals, SIGWINCH, SIGTSTP and SIGCONT. Held back around a check that is
// followed by a wait, so that the wait (ppoll with the mask from before)
// never misses one that comes in between.
const sigset_t& caught_signals();

class SignalMaskChange {
 public:
  enum class Change { hold, let_through };

  // Holds `signals` back (blocks them), or lets them through (unblocks
  // them), from now until the change ends.
  SignalMaskChange(Change change, const sigset_t& signals);
  ~SignalMaskChange() { end(); }
  SignalMaskChange(const SignalMaskChange&) = delete;
  SignalMaskChange& operator=(const SignalMaskChange&) = delete;

  // The mask as it was found.
  const sigset_t& before() const { return before_; }

  // The mask as it was found, with `signals` let through: for a wait
  // (ppoll) that they are to end, and only it.
  sigset_t before_letting_through(const sigset_t& signals) const;

  // Runs `act` with the mask as it was found, then makes the change again
  // (an unwind out of `act` leaves the mask as it was found).
  template <typename Act>
  void undone_while(Act&& act) {
    restore();
    act();
    apply();
  }

  // Puts the mask back as it was found; the change is over. Once: later
  // calls, and the destructor's, do nothing.
  void end();

 private:
  void apply();
  void restore() const;

  Change change_;
  sigset_t signals_;
  sigset_t before_;
  bool active_ = true;
};

}  // namespace runtime
