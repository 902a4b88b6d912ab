// The digest built with AVX2 (this file is compiled with -mavx2), chosen at
// run time only where the processor and the system support it.

#define CONTENT_DIGEST_BUILD avx2
#include "runtime/content_digest_xxh3.h"

namespace runtime::avx2 {

void reset_state(void* state) { reset(state); }
void add_to_state(void* state, const void* data, std::size_t size) { add(state, data, size); }
std::uint64_t state_value(const void* state) { return value(state); }

}  // namespace runtime::avx2
