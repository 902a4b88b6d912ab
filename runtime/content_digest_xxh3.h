#pragma once
// The digest's implementation, built twice (content_digest.cpp for every
// processor, content_digest_avx2.cpp with AVX2): the same functions in a
// namespace of each build's own. Included by those two files only.

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/content_digest.h"

namespace runtime::CONTENT_DIGEST_BUILD {

static_assert(sizeof(XXH3_state_t) <= ContentDigest::kStateBytes, "the digest's state does not fit");
static_assert(alignof(XXH3_state_t) <= ContentDigest::kStateAlign, "the digest's state is not aligned");

inline void reset(void* state) { XXH3_64bits_reset(static_cast<XXH3_state_t*>(state)); }
inline void add(void* state, const void* data, std::size_t size) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}
inline std::uint64_t value(const void* state) {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
}

}  // namespace runtime::CONTENT_DIGEST_BUILD
