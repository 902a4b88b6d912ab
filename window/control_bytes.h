#pragma once
// The control bytes that both the screen's byte rules (screen.cpp) and the
// key table (key_table.cpp) name.

#include <cstdint>

namespace window {

inline constexpr std::uint8_t kBackspace = 8;  // also Ctrl+H
inline constexpr std::uint8_t kCarriageReturn = 13;

}  // namespace window
