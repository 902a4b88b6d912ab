#pragma once
// One row of the plain stream as a text line: each cell as the UTF-8 of its
// code page 437 glyph, trailing spaces trimmed, then a newline. No I/O: the
// plain stream (output/) puts the lines into its output buffer.

#include <cstddef>
#include <cstdint>
#include <span>

namespace window {

// The most bytes the line of a row of `cells` cells takes: 3 a cell (every
// glyph lies in the Basic Multilingual Plane) and the newline.
constexpr std::size_t plain_line_room(std::size_t cells) { return 3 * cells + 1; }

// Writes the line of the row whose cells are `cells` (a row's cells, or the
// bytes of a text line that fills the start of an empty row: the cells after
// it are spaces, which the trim takes off) at `out`, which has
// plain_line_room() of their size; returns the end.
char* put_plain_line(std::span<const std::uint8_t> cells, char* out);

// As put_plain_line() for the text of a row given directly: nullptr where
// the text holds a byte below 32 (which the screen acts on or drops), and
// what was written at `out` is then of no use.
char* put_plain_line_of_text(std::span<const std::uint8_t> text, char* out);

}  // namespace window
