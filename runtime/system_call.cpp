#include "runtime/system_call.h"

namespace runtime {
namespace {

StopSignals g_stop_signals;

}  // namespace

void set_stop_signals(StopSignals signals) { g_stop_signals = signals; }

bool stop_pending() { return g_stop_signals.pending != nullptr && g_stop_signals.pending(); }

bool stop_arrived() { return g_stop_signals.arrived != nullptr && g_stop_signals.arrived(); }

void act_on_stop() {
  if (g_stop_signals.act != nullptr) g_stop_signals.act();
}

}  // namespace runtime
