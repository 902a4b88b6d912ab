// The code page 437 table: every byte's UTF-8 form is the well-formed,
// shortest encoding of its glyph (decoded here by a decoder of its own), the
// glyph leads back to its byte, printable ASCII is itself, the ASCII stand-in
// is printable; and any code point leads to no byte or to the byte whose
// glyph it is.
//
// Input: bytes to look up, and the same input read as 32-bit code points.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "window/cp437.h"

namespace {

// The code point of a well-formed, shortest UTF-8 sequence that fills `s`
// exactly, or -1.
long decode_utf8(std::string_view s) {
  if (s.empty() || s.size() > 4) return -1;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n;
  long cp;
  if (b0 < 0x80) {
    n = 1, cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07;
  } else {
    return -1;
  }
  if (s.size() != n) return -1;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b & 0x3F);
  }
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

std::string hex(unsigned long v) {
  char text[16];
  std::snprintf(text, sizeof text, "%lX", v);
  return text;
}

void check_byte(std::uint8_t byte) {
  const char32_t glyph = window::cp437_glyph(byte);
  const std::string_view utf8 = window::cp437_utf8(byte);
  const std::string what =
      "byte 0x" + hex(byte) + ", glyph U+" + hex(glyph) + ", UTF-8 [" + fuzzsupport::shown(utf8) + "]";
  FUZZ_CHECK(utf8.size() >= 1 && utf8.size() <= 3, what);
  FUZZ_CHECK(decode_utf8(utf8) == static_cast<long>(glyph), what);
  FUZZ_CHECK(glyph >= 0x20 && !(glyph >= 0x7F && glyph < 0xA0), what + ": a control character as glyph");
  FUZZ_CHECK(window::cp437_byte(glyph) == byte,
             what + ": the glyph leads to byte " + std::to_string(window::cp437_byte(glyph)));
  if (byte >= 0x20 && byte <= 0x7E) {
    FUZZ_CHECK(glyph == byte, what + ": printable ASCII is not itself");
    FUZZ_CHECK(window::cp437_ascii(byte) == static_cast<char>(byte), what);
  }
  const char ascii = window::cp437_ascii(byte);
  FUZZ_CHECK(ascii >= 0x20 && ascii <= 0x7E, what + ": stand-in 0x" + hex(static_cast<unsigned char>(ascii)));
}

void check_code_point(char32_t cp) {
  const int byte = window::cp437_byte(cp);
  const std::string what = "code point 0x" + hex(cp) + " gives " + std::to_string(byte);
  FUZZ_CHECK(byte >= -1 && byte <= 255, what);
  if (byte >= 0) FUZZ_CHECK(window::cp437_glyph(static_cast<std::uint8_t>(byte)) == cp, what);
  if (cp >= 0x20 && cp <= 0x7E) FUZZ_CHECK(byte == static_cast<int>(cp), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) check_byte(data[i]);
  fuzzsupport::Input in(data, size);
  while (in.size() >= 4) check_code_point(static_cast<char32_t>(in.u32()));
  // Code points near the glyphs' own: a glyph with its low bits changed.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    check_code_point(window::cp437_glyph(data[i]) ^ (data[i + 1] & 0x0F));
  }
  return 0;
}
