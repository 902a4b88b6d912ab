#include "window/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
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

// The fold against the C library's own case mapping of the glyphs: two bytes
// fold alike exactly when their glyphs are one letter in either case. A
// capital left out of the table (the search would miss MÜLLER for müller),
// or a symbol taken for a letter, fails here.
TEST(Cp437Test, CaseFoldIsTheGlyphsCaseMappingWithinTheCodePage) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  auto lower = [](int b) {
    return std::towlower(static_cast<wint_t>(cp437_glyph(static_cast<std::uint8_t>(b))));
  };
  auto upper = [](int b) {
    return std::towupper(static_cast<wint_t>(cp437_glyph(static_cast<std::uint8_t>(b))));
  };
  int pairs = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const bool same_letter = a == b || lower(a) == lower(b) || upper(a) == upper(b);
      const bool folded_alike =
          cp437_fold(static_cast<std::uint8_t>(a)) == cp437_fold(static_cast<std::uint8_t>(b));
      EXPECT_EQ(folded_alike, same_letter) << "bytes " << a << " and " << b;
      if (a < b && folded_alike) ++pairs;
    }
    // The fold of a byte is its small letter, or the byte itself.
    const std::uint8_t fold = cp437_fold(static_cast<std::uint8_t>(a));
    EXPECT_TRUE(fold == a || lower(a) == static_cast<wint_t>(cp437_glyph(fold))) << "byte " << a;
  }
  EXPECT_EQ(pairs, 26 + 10);          // A to Z, eight accented capitals, Sigma and Phi
  EXPECT_EQ(cp437_fold(0x9A), 0x81);  // U with diaeresis
  EXPECT_EQ(cp437_fold(0x90), 0x82);  // E with acute
  EXPECT_EQ(cp437_fold(0x81), 0x81);
  EXPECT_EQ(cp437_fold('@'), '@');
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace window
