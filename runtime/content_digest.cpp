#include "runtime/content_digest.h"

#define CONTENT_DIGEST_BUILD baseline
#include "runtime/content_digest_xxh3.h"

#if defined(IDSTOOLS_DIGEST_AVX2)
#include <cpuid.h>
#endif

namespace runtime {

#if defined(IDSTOOLS_DIGEST_AVX2)
namespace avx2 {
void reset_state(void* state);
void add_to_state(void* state, const void* data, std::size_t size);
std::uint64_t state_value(const void* state);
}  // namespace avx2
#endif

namespace {

struct Build {
  void (*reset)(void*);
  void (*add)(void*, const void*, std::size_t);
  std::uint64_t (*value)(const void*);
};

const Build kBaseline = {baseline::reset, baseline::add, baseline::value};

#if defined(IDSTOOLS_DIGEST_AVX2)
const Build kAvx2 = {avx2::reset_state, avx2::add_to_state, avx2::state_value};

// AVX2 in the processor (CPUID leaf 7), and its registers saved by the
// system (XCR0 holds the SSE and AVX state).
bool have_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
    return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}
#endif

// Looked up at the first use only: a program that never makes a digest asks
// the processor nothing (CPUID is slow in a virtual machine).
const Build& build() {
#if defined(IDSTOOLS_DIGEST_AVX2)
  static const Build& chosen = have_avx2() ? kAvx2 : kBaseline;
  return chosen;
#else
  return kBaseline;
#endif
}

const Build* g_build = nullptr;

}  // namespace

void ContentDigest::reset() {
  if (g_build == nullptr) g_build = &build();
  g_build->reset(state_);
}

void ContentDigest::add(const std::uint8_t* data, std::size_t size) { g_build->add(state_, data, size); }

std::uint64_t ContentDigest::value() const { return g_build->value(state_); }

}  // namespace runtime
