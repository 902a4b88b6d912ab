#pragma once
// Code page 437 glyphs: the character set of the board's data. The terminal
// draws every cell through this table and the plain stream writes its UTF-8.

#include <cstdint>
#include <string_view>

namespace window {

// The Unicode code point of the glyph for `byte`; 127 is the house glyph.
char32_t cp437_glyph(std::uint8_t byte);

// The UTF-8 form of that glyph (1 to 3 bytes).
std::string_view cp437_utf8(std::uint8_t byte);

// A printable ASCII stand-in, for terminals whose locale cannot show the glyph.
char cp437_ascii(std::uint8_t byte);

// The byte whose glyph is `glyph`, or -1 when there is none.
int cp437_byte(char32_t glyph);

// The byte with case folded: for a capital letter of the code page (A to Z,
// the accented capitals such as 0x9A for U with diaeresis, and the Greek
// capitals whose small letters it also has) the byte of its small letter;
// every other byte is itself. Two bytes are the same letter without regard
// to case when their folds are equal.
std::uint8_t cp437_fold(std::uint8_t byte);

}  // namespace window
