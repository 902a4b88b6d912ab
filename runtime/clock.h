#pragma once
// The monotonic clock that the terminal and the plain stream time their
// repaints, bells, input checks and gathering by.

#include <ctime>

namespace runtime {

inline long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The same clock as the kernel last set it, at its tick: a read costs a
// fifth of monotonic_ns(), and lags it by less than coarse_resolution_ns().
inline long long coarse_monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline long long coarse_resolution_ns() {
  static const long long resolution = [] {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 1'000'000'000LL;
    return static_cast<long long>(res.tv_sec) * 1'000'000'000 + res.tv_nsec;
  }();
  return resolution;
}

}  // namespace runtime
