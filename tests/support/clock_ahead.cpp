// A library for LD_PRELOAD that sets the process's wall clock ahead of the
// kernel's, for the tests of a machine whose file times lag the clock: on a
// virtual machine whose host holds up the processor that keeps the time,
// a file's times are stamped from a clock that lags the exact one by more
// than its tick, so that a file written a moment ago looks older than it is.
//
//   IDSTOOLS_CLOCK_AHEAD_MS=N   CLOCK_REALTIME (and time(), gettimeofday())
//                               read N ms ahead; every other clock as it is

#include <dlfcn.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime real_clock_gettime() {
  static ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

long long ahead_ns() {
  static const long long ahead = [] {
    const char* text = std::getenv("IDSTOOLS_CLOCK_AHEAD_MS");
    return text == nullptr ? 0LL : std::atoll(text) * 1'000'000LL;
  }();
  return ahead;
}

void move_ahead(timespec* t) {
  long long ns = static_cast<long long>(t->tv_sec) * 1'000'000'000LL + t->tv_nsec + ahead_ns();
  t->tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
  t->tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* t) {
  const int result = real_clock_gettime()(clock, t);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) move_ahead(t);
  return result;
}

extern "C" int gettimeofday(struct timeval* tv, void*) {
  timespec t;
  const int result = clock_gettime(CLOCK_REALTIME, &t);
  if (result == 0) {
    tv->tv_sec = t.tv_sec;
    tv->tv_usec = t.tv_nsec / 1000;
  }
  return result;
}

extern "C" time_t time(time_t* out) {
  timespec t;
  if (clock_gettime(CLOCK_REALTIME, &t) != 0) return static_cast<time_t>(-1);
  if (out != nullptr) *out = t.tv_sec;
  return t.tv_sec;
}
