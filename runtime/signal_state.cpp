#include "runtime/signal_state.h"

namespace runtime {
namespace {

// Constant-initialised, so that a signal that comes before main finds it.
constinit SignalState g_process_signals;

}  // namespace

SignalState& process_signals() { return g_process_signals; }

}  // namespace runtime
