#include "runtime/content_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Bytes of a board's size (a little over 11 MB would be slow in a unit
// test; a few buffers' worth of pieces show the same).
std::vector<std::uint8_t> sample(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

std::uint64_t digest_in_pieces(const std::vector<std::uint8_t>& bytes,
                               const std::vector<std::size_t>& pieces) {
  runtime::ContentDigest digest;
  digest.reset();
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    digest.add(bytes.data() + at, piece);
    at += piece;
  }
  digest.add(bytes.data() + at, bytes.size() - at);
  return digest.value();
}

TEST(ContentDigestTest, TheSameBytesInAnyPiecesGiveTheSameDigest) {
  const auto bytes = sample(3 * 1048725 + 4000, 7);
  const std::uint64_t whole = digest_in_pieces(bytes, {});
  const std::vector<std::vector<std::size_t>> cuts = {
      {1},                                 // a byte, then the rest
      {177, 177, 177},                     // records
      {1048725, 1048725},                  // whole buffers of records
      {1048725 - 100, 1048725 + 100, 63},  // buffers read short
      {0, 0, 240, 0, 1},                   // empty pieces on the way
  };
  for (const auto& pieces : cuts) EXPECT_EQ(whole, digest_in_pieces(bytes, pieces));
}

TEST(ContentDigestTest, AnyChangedByteOrLengthGivesAnotherDigest) {
  auto bytes = sample(200000, 9);
  const std::uint64_t before = digest_in_pieces(bytes, {100000});
  // A byte anywhere: at the start, in the middle (a torn record), at the end.
  for (std::size_t at : {std::size_t{0}, std::size_t{23 * 177 + 5}, bytes.size() - 1}) {
    bytes[at] ^= 0x80;
    EXPECT_NE(before, digest_in_pieces(bytes, {100000})) << "byte " << at;
    bytes[at] ^= 0x80;
  }
  EXPECT_EQ(before, digest_in_pieces(bytes, {100000}));
  // Cut short by a record, or empty.
  bytes.resize(bytes.size() - 177);
  EXPECT_NE(before, digest_in_pieces(bytes, {}));
  bytes.clear();
  EXPECT_NE(before, digest_in_pieces(bytes, {}));
}

// XXH3's own values, whichever build of it the processor gets.
TEST(ContentDigestTest, IsXxh3) {
  runtime::ContentDigest digest;
  digest.reset();
  EXPECT_EQ(0x2d06800538d394c2u, digest.value());
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  digest.add(abc, 3);
  EXPECT_EQ(0x78af5f94892f3950u, digest.value());
}

TEST(ContentDigestTest, AResetStartsAnew) {
  const auto bytes = sample(5000, 11);
  runtime::ContentDigest digest;
  digest.reset();
  digest.add(bytes.data(), 1000);
  digest.reset();
  digest.add(bytes.data(), bytes.size());
  EXPECT_EQ(digest_in_pieces(bytes, {}), digest.value());
}

}  // namespace
