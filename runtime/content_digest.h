#pragma once
// A digest of a stream of bytes (XXH3, 64 bits), for telling whether a file
// still holds what was read from it: the bytes as they were read, added in
// any pieces, against the same bytes read again. The same bytes give the
// same digest however they are cut into pieces; other bytes a different one
// but for a chance of 2^-64. It is made with the widest vector instructions
// the processor has (AVX2 where there is, else SSE2 on x86-64), looked up
// once, at the first reset.

#include <cstddef>
#include <cstdint>

namespace runtime {

class ContentDigest {
 public:
  // Starts a new stream; the first call on a digest.
  void reset();
  void add(const std::uint8_t* data, std::size_t size);
  // The digest of the bytes added since reset().
  std::uint64_t value() const;

  // The size and alignment of the hash's state (checked where it is made).
  static constexpr std::size_t kStateBytes = 640;
  static constexpr std::size_t kStateAlign = 64;

 private:
  alignas(kStateAlign) unsigned char state_[kStateBytes];
};

}  // namespace runtime
