#include "window/cp437.h"

#include <array>

namespace window {

namespace {

// The glyph of every byte as the board's display shows it. 0x00 is drawn
// blank on the original hardware; it gets the control picture for null here
// so that no two bytes share a glyph and every glyph leads back to its byte.
// 0x20..0x7E are ASCII.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00..0x0F
    U'\u2400',
    U'\u263A',
    U'\u263B',
    U'\u2665',
    U'\u2666',
    U'\u2663',
    U'\u2660',
    U'\u2022',
    U'\u25D8',
    U'\u25CB',
    U'\u25D9',
    U'\u2642',
    U'\u2640',
    U'\u266A',
    U'\u266B',
    U'\u263C',
    // 0x10..0x1F
    U'\u25BA',
    U'\u25C4',
    U'\u2195',
    U'\u203C',
    U'\u00B6',
    U'\u00A7',
    U'\u25AC',
    U'\u21A8',
    U'\u2191',
    U'\u2193',
    U'\u2192',
    U'\u2190',
    U'\u221F',
    U'\u2194',
    U'\u25B2',
    U'\u25BC',
    // 0x20..0x7F: ASCII, then the house
    U' ',
    U'!',
    U'"',
    U'#',
    U'$',
    U'%',
    U'&',
    U'\'',
    U'(',
    U')',
    U'*',
    U'+',
    U',',
    U'-',
    U'.',
    U'/',
    U'0',
    U'1',
    U'2',
    U'3',
    U'4',
    U'5',
    U'6',
    U'7',
    U'8',
    U'9',
    U':',
    U';',
    U'<',
    U'=',
    U'>',
    U'?',
    U'@',
    U'A',
    U'B',
    U'C',
    U'D',
    U'E',
    U'F',
    U'G',
    U'H',
    U'I',
    U'J',
    U'K',
    U'L',
    U'M',
    U'N',
    U'O',
    U'P',
    U'Q',
    U'R',
    U'S',
    U'T',
    U'U',
    U'V',
    U'W',
    U'X',
    U'Y',
    U'Z',
    U'[',
    U'\\',
    U']',
    U'^',
    U'_',
    U'`',
    U'a',
    U'b',
    U'c',
    U'd',
    U'e',
    U'f',
    U'g',
    U'h',
    U'i',
    U'j',
    U'k',
    U'l',
    U'm',
    U'n',
    U'o',
    U'p',
    U'q',
    U'r',
    U's',
    U't',
    U'u',
    U'v',
    U'w',
    U'x',
    U'y',
    U'z',
    U'{',
    U'|',
    U'}',
    U'~',
    U'\u2302',
    // 0x80..0x8F
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 0x90..0x9F
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // 0xA0..0xAF
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // 0xB0..0xBF
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // 0xC0..0xCF
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // 0xD0..0xDF
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 0xE0..0xEF
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // 0xF0..0xFF
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U'\u00A0',
};

// Stand-ins for terminals that cannot show the glyphs: the nearest ASCII
// shape (a letter without its accent, box lines as + - | =, shades as #).
// 0x20..0x7E stand for themselves and are filled in below.
constexpr char kAsciiLow[] =  // 0x00..0x1F, then 0x7F
    " oo*****#o#mfdd*><|!PS_|^v><L-^v"
    "^";
constexpr char kAsciiHigh[] =  // 0x80..0xFF
    "CueaaaaceeeiiiAA"         // 0x80
    "EaAooouuyOUcLYPf"         // 0x90
    "aiounNao?--24!<>"         // 0xA0
    "###|++++++|+++++"         // 0xB0
    "++++-++++++++=++"         // 0xC0
    "+++++++++++#####"         // 0xD0
    "aBGpSsutFTOd8pen"         // 0xE0
    "=+><||/~o..vn2# ";        // 0xF0
static_assert(sizeof kAsciiLow == 33 + 1 && sizeof kAsciiHigh == 128 + 1);

struct Utf8Form {
  char bytes[4];
  unsigned char size;
};

constexpr Utf8Form encode(char32_t c) {
  Utf8Form form{};
  if (c < 0x80) {
    form.bytes[0] = static_cast<char>(c);
    form.size = 1;
  } else if (c < 0x800) {
    form.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    form.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 2;
  } else {  // every glyph of the table lies in the Basic Multilingual Plane
    form.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    form.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    form.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    form.size = 3;
  }
  return form;
}

constexpr std::array<Utf8Form, 256> make_utf8_forms() {
  std::array<Utf8Form, 256> forms{};
  for (std::size_t b = 0; b < forms.size(); ++b) forms[b] = encode(kGlyphs[b]);
  return forms;
}

constexpr std::array<Utf8Form, 256> kUtf8 = make_utf8_forms();

// The capitals of the code page that have their small letter in it too, with
// that small letter; A to Z are added below. The other accented small letters
// (0x83 a with circumflex, ...) have no capital here, and the Greek capitals
// Gamma, Theta and Omega no small letter.
constexpr std::uint8_t kCasePairs[][2] = {
    {0x80, 0x87},  // C with cedilla
    {0x8E, 0x84},  // A with diaeresis
    {0x8F, 0x86},  // A with ring
    {0x90, 0x82},  // E with acute
    {0x92, 0x91},  // AE
    {0x99, 0x94},  // O with diaeresis
    {0x9A, 0x81},  // U with diaeresis
    {0xA5, 0xA4},  // N with tilde
    {0xE4, 0xE5},  // Sigma
    {0xE8, 0xED},  // Phi
};

constexpr std::array<std::uint8_t, 256> make_folds() {
  std::array<std::uint8_t, 256> folds{};
  for (std::size_t b = 0; b < folds.size(); ++b) folds[b] = static_cast<std::uint8_t>(b);
  for (std::size_t b = 'A'; b <= 'Z'; ++b) folds[b] = static_cast<std::uint8_t>(b + ('a' - 'A'));
  for (const auto& pair : kCasePairs) folds[pair[0]] = pair[1];
  return folds;
}

constexpr std::array<std::uint8_t, 256> kFolds = make_folds();

}  // namespace

char32_t cp437_glyph(std::uint8_t byte) { return kGlyphs[byte]; }

std::string_view cp437_utf8(std::uint8_t byte) { return {kUtf8[byte].bytes, kUtf8[byte].size}; }

char cp437_ascii(std::uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x7E) return static_cast<char>(byte);
  if (byte == 0x7F) return kAsciiLow[32];
  if (byte < 0x20) return kAsciiLow[byte];
  return kAsciiHigh[byte - 0x80];
}

std::uint8_t cp437_fold(std::uint8_t byte) { return kFolds[byte]; }

int cp437_byte(char32_t glyph) {
  if (glyph >= U' ' && glyph <= U'~') return static_cast<int>(glyph);
  for (std::size_t b = 0; b < kGlyphs.size(); ++b) {
    if (kGlyphs[b] == glyph) return static_cast<int>(b);
  }
  return -1;
}

}  // namespace window
