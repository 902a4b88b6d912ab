#pragma once
// A short-text field of a fixed capacity c, seen in place in its c + 1 bytes
// of storage: the length byte L, then the characters. The bytes past the
// length belong to the storage but not to the value and keep whatever was last
// stored there; nothing here ever touches them.
//
// A view never owns or copies the storage. Reading never writes, so a field
// that is not assigned keeps every one of its bytes, its length byte included
// (even one above the capacity).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "userfile/text.h"

namespace userfile {

template <typename Byte, std::size_t Capacity>
class BasicShortText {
  static_assert(Capacity >= 1 && Capacity <= Text::kCapacity);
  static_assert(std::is_same_v<std::remove_const_t<Byte>, std::uint8_t>);

 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t kStorageSize = Capacity + 1;

  explicit BasicShortText(std::span<Byte, kStorageSize> storage) : storage_(storage) {}

  // The stored length byte, which may exceed the capacity in a damaged record.
  std::uint8_t length_byte() const { return storage_[0]; }

  // The first L characters; a length byte above the capacity gives the whole
  // capacity, so no byte outside the field is read.
  Text value() const {
    const std::size_t n = std::min<std::size_t>(storage_[0], Capacity);
    return Text(std::span<const std::uint8_t>(storage_.data() + 1, n));
  }

  // The length byte becomes min(length of v, capacity) and the first that
  // many characters of v are stored after it; the storage past the new length
  // is left exactly as it was.
  void assign(const Text& v) const requires(!std::is_const_v<Byte>) { assign(v.bytes()); }
  // The same, from the characters themselves (a constant), with no text
  // value made of them.
  void assign(std::span<const std::uint8_t> chars) const requires(!std::is_const_v<Byte>) {
    const std::size_t n = std::min(chars.size(), Capacity);
    storage_[0] = static_cast<std::uint8_t>(n);
    std::copy_n(chars.data(), n, storage_.data() + 1);
  }

 private:
  std::span<Byte, kStorageSize> storage_;
};

template <std::size_t Capacity>
using ShortTextRef = BasicShortText<std::uint8_t, Capacity>;
template <std::size_t Capacity>
using ShortTextView = BasicShortText<const std::uint8_t, Capacity>;

}  // namespace userfile
