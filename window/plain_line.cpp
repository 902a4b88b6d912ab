#include "window/plain_line.h"

#include <cstring>
#include <string_view>

#include "window/byte_scan.h"
#include "window/cp437.h"

namespace window {

namespace {

// The line of `cells`; with `text`, nullptr at the first byte below 32.
template <bool text>
char* put_line(std::span<const std::uint8_t> cells, char* out) {
  char* const start = out;
  // Printable ASCII stands for itself: a line of nothing else is copied whole.
  if (all_printable_ascii(cells)) {
    if (!cells.empty()) std::memcpy(out, cells.data(), cells.size());
    out += cells.size();
  } else {
    for (const std::uint8_t cell : cells) {
      if (cell >= 0x20 && cell < 0x7F) {
        *out++ = static_cast<char>(cell);
      } else {
        if (text && cell < 0x20) return nullptr;
        const std::string_view glyph = cp437_utf8(cell);
        std::memcpy(out, glyph.data(), glyph.size());
        out += glyph.size();
      }
    }
  }
  // Only a space cell makes a byte 0x20: no other glyph's UTF-8 holds one.
  while (out > start && out[-1] == ' ') --out;
  *out++ = '\n';
  return out;
}

}  // namespace

char* put_plain_line(std::span<const std::uint8_t> cells, char* out) { return put_line<false>(cells, out); }

char* put_plain_line_of_text(std::span<const std::uint8_t> text, char* out) {
  return put_line<true>(text, out);
}

}  // namespace window
