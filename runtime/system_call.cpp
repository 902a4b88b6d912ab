/*
 * Answers both stop queries from the process's signal flags, clearing none.
 */
#include "runtime/system_call.h"

#include "runtime/signal_state.h"

namespace runtime {

bool stop_pending() { return process_signals().stop_pending(); }

bool stop_arrived() { return process_signals().stop_arrived(); }

}  // namespace runtime
