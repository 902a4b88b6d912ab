#include "runtime/signal_mask.h"

#include <pthread.h>

namespace runtime {
namespace {

sigset_t make_stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

sigset_t make_caught_set() {
  sigset_t set = make_stop_set();
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

}  // namespace

const sigset_t& stop_signals() {
  static const sigset_t set = make_stop_set();
  return set;
}

const sigset_t& caught_signals() {
  static const sigset_t set = make_caught_set();
  return set;
}

SignalMaskChange::SignalMaskChange(Change change, const sigset_t& signals)
    : change_(change), signals_(signals) {
  pthread_sigmask(change_ == Change::hold ? SIG_BLOCK : SIG_UNBLOCK, &signals_, &before_);
}

sigset_t SignalMaskChange::before_letting_through(const sigset_t& signals) const {
  sigset_t mask = before_;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&signals, signal) == 1) sigdelset(&mask, signal);
  }
  return mask;
}

void SignalMaskChange::end() {
  if (!active_) return;
  active_ = false;
  restore();
}

void SignalMaskChange::apply() {
  pthread_sigmask(change_ == Change::hold ? SIG_BLOCK : SIG_UNBLOCK, &signals_, nullptr);
}

void SignalMaskChange::restore() const { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace runtime
