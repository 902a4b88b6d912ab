#include "runtime/system_call.h"

#include "runtime/signal_state.h"

namespace runtime {
namespace {

void (*g_stop_action)() = nullptr;

}  // namespace

void set_stop_action(void (*act)()) { g_stop_action = act; }

bool stop_pending() { return process_signals().stop_pending(); }

bool stop_arrived() { return process_signals().stop_arrived(); }

void act_on_stop() {
  if (g_stop_action != nullptr) g_stop_action();
}

}  // namespace runtime
