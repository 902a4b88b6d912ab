#include "window/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace window {
namespace {

// Decodes one UTF-8 sequence strictly; 0xFFFFFFFF for anything malformed,
// overlong or with bytes left over.
char32_t decode_utf8(std::string_view s) {
  constexpr char32_t kBad = 0xFFFFFFFF;
  if (s.empty()) return kBad;
  const auto b0 = static_cast<unsigned char>(s[0]);
  int size = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    size = 1;
    c = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    size = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    size = 3;
    c = b0 & 0x0F;
  } else
    return kBad;
  if (static_cast<int>(s.size()) != size) return kBad;
  for (int i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return kBad;
    c = (c << 6) | (b & 0x3F);
  }
  if ((size == 2 && c < 0x80) || (size == 3 && c < 0x800)) return kBad;
  return c;
}

TEST(Cp437Test, SpotChecks) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
    const char* utf8;
  } cases[] = {
      {0x01, U'\u263A', "\u263A"},  // smiling face
      {0x1B, U'\u2190', "\u2190"},  // escape's glyph, the left arrow
      {0x20, U' ', " "},
      {0x41, U'A', "A"},
      {0x7E, U'~', "~"},
      {0x7F, U'\u2302', "\u2302"},  // house
      {0x80, U'\u00C7', "\u00C7"},
      {0x9B, U'\u00A2', "\u00A2"},  // cent sign, not a control sequence
                                    // introducer
      {0xB3, U'\u2502', "\u2502"},
      {0xC9, U'\u2554', "\u2554"},
      {0xDB, U'\u2588', "\u2588"},
      {0xE1, U'\u00DF', "\u00DF"},
      {0xE3, U'\u03C0', "\u03C0"},
      {0xFE, U'\u25A0', "\u25A0"},
      {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
    EXPECT_EQ(cp437_glyph(c.byte), c.glyph);
    EXPECT_EQ(cp437_utf8(c.byte), c.utf8);
  }
}

TEST(Cp437Test, EveryGlyphIsDrawableAndLeadsBackToItsByte) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte " << b);
    const char32_t glyph = cp437_glyph(static_cast<std::uint8_t>(b));
    // No glyph is a control character a terminal or a log viewer would obey.
    EXPECT_GE(glyph, U' ');
    EXPECT_NE(glyph, U'\x7F');
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0);
    EXPECT_EQ(decode_utf8(cp437_utf8(static_cast<std::uint8_t>(b))), glyph);
    EXPECT_EQ(cp437_byte(glyph), b);
    seen.insert(glyph);
  }
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp437Test, AsciiStandInsArePrintable) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte " << b);
    const char c = cp437_ascii(static_cast<std::uint8_t>(b));
    EXPECT_GE(c, ' ');
    EXPECT_LE(c, '~');
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(c, static_cast<char>(b));
    }
  }
  EXPECT_EQ(cp437_ascii(0x82), 'e');  // e acute
  EXPECT_EQ(cp437_ascii(0xC4), '-');  // horizontal line
  EXPECT_EQ(cp437_ascii(0xBA), '|');  // double vertical line
}

TEST(Cp437Test, ReverseLookupOfGlyphsOutsideTheTable) {
  EXPECT_EQ(cp437_byte(U'\0'), -1);
  EXPECT_EQ(cp437_byte(U'\u20AC'), -1);  // euro sign
  EXPECT_EQ(cp437_byte(U'\U0001F600'), -1);
}

}  // namespace
}  // namespace window
