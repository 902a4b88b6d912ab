#pragma once
// The monotonic clock that the terminal and the plain stream time their
// repaints, bells, input checks and gathering by.

#include <ctime>

namespace terminal {

inline long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace terminal
