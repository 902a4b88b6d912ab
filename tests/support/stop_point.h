#pragma once
// A program's stop point for death tests without a window: what the
// programs' own (process/stop_point.h) does with an end thrown to it, short of
// the window: the open record files are written out, a run-time error's
// report goes to standard error, and the process ends with the code.

#include <functional>

namespace testsupport {

[[noreturn]] void run_to_stop_point(const std::function<void()>& steps);

}  // namespace testsupport
