// An allocator for LD_PRELOAD that makes allocations fail on purpose, for
// the tests of what a program does when memory runs out.
//
//   IDSTOOLS_FAIL_ALLOC=N     the Nth allocation of the process fails (1-based)
//   IDSTOOLS_FAIL_ALLOC=N+    the Nth and every later one fail
//   IDSTOOLS_FAIL_ALLOC_TRACE=1
//                             the call stack of the failed allocation on
//                             standard error, to find where it was made
//   IDSTOOLS_FAIL_ALLOC_MARK=FILE
//                             created when an allocation was failed, so that a
//                             test sweeping N knows when N lies past the run
//
// Counted are malloc, calloc, realloc (to a size above 0), aligned_alloc,
// posix_memalign, memalign, valloc and pvalloc, from the first call on. The
// real functions are found with dlsym; the few allocations dlsym itself makes
// before that are served from a static arena and never fail.

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using MemalignFn = void* (*)(std::size_t, std::size_t);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);

MallocFn real_malloc = nullptr;
CallocFn real_calloc = nullptr;
ReallocFn real_realloc = nullptr;
FreeFn real_free = nullptr;
MemalignFn real_memalign = nullptr;
MemalignFn real_aligned_alloc = nullptr;
PosixMemalignFn real_posix_memalign = nullptr;

// Served while dlsym looks the real functions up.
alignas(std::max_align_t) char g_arena[64 * 1024];
std::size_t g_arena_used = 0;
bool g_resolving = false;

long g_fail_at = 0;  // 0: never
bool g_fail_after = false;
long g_count = 0;
const char* g_mark = nullptr;
bool g_trace = false;

bool in_arena(const void* p) { return p >= g_arena && p < g_arena + sizeof g_arena; }

void* arena_alloc(std::size_t size) {
  const std::size_t rounded =
      (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (g_arena_used + rounded > sizeof g_arena) return nullptr;
  void* p = g_arena + g_arena_used;
  g_arena_used += rounded;
  return p;
}

void read_settings() {
  const char* setting = getenv("IDSTOOLS_FAIL_ALLOC");
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    g_fail_at = strtol(setting, &end, 10);
    g_fail_after = end != nullptr && *end == '+';
  }
  g_mark = getenv("IDSTOOLS_FAIL_ALLOC_MARK");
  g_trace = getenv("IDSTOOLS_FAIL_ALLOC_TRACE") != nullptr;
}

void resolve() {
  if (real_malloc != nullptr || g_resolving) return;
  g_resolving = true;
  real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  real_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  real_memalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign"));
  real_aligned_alloc = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
  real_posix_memalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
  read_settings();
  g_resolving = false;
}

// True when this allocation is to fail.
bool fail_now() {
  ++g_count;
  const bool fail = g_fail_at > 0 && (g_count == g_fail_at || (g_fail_after && g_count > g_fail_at));
  if (fail && g_mark != nullptr && g_count == g_fail_at) {
    const int fd = open(g_mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  if (fail && g_trace && g_count == g_fail_at) {
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
  }
  if (fail) errno = ENOMEM;
  return fail;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  resolve();
  if (real_malloc == nullptr) return arena_alloc(size);
  return fail_now() ? nullptr : real_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  resolve();
  if (real_calloc == nullptr) {
    // Arena memory is static and starts zeroed.
    return size != 0 && count > SIZE_MAX / size ? nullptr : arena_alloc(count * size);
  }
  return fail_now() ? nullptr : real_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  resolve();
  if (in_arena(p)) {
    void* moved = malloc(size);
    const std::size_t left = static_cast<std::size_t>(g_arena + sizeof g_arena - static_cast<char*>(p));
    if (moved != nullptr) std::memcpy(moved, p, size < left ? size : left);
    return moved;
  }
  if (real_realloc == nullptr) return arena_alloc(size);
  if (size > 0 && fail_now()) return nullptr;
  return real_realloc(p, size);
}

void free(void* p) {
  if (p == nullptr || in_arena(p)) return;
  resolve();
  if (real_free != nullptr) real_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  resolve();
  return fail_now() ? nullptr : real_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  resolve();
  return fail_now() ? nullptr : real_aligned_alloc(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  resolve();
  if (fail_now()) return ENOMEM;
  return real_posix_memalign(out, alignment, size);
}

void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
