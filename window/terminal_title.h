#pragma once
// The terminal's own title without curses: which terminals take the xterm
// title sequence (and keep a stack of titles), and the text that goes into
// it: the caption shortened to the terminal's width, each byte as its code
// page 437 glyph, never a raw byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace window {

// TERM names a terminal family known to take the xterm title sequence,
// alone or with a variant after '-' or '.' ("xterm-256color",
// "screen.xterm-256color").
bool takes_xterm_title(std::string_view term);

inline constexpr std::size_t kMaxTitleBytes = 255;

// The caption as title text for a terminal `width` columns wide: in UTF-8
// (or ASCII stand-ins without a UTF-8 locale), at most kMaxTitleBytes bytes
// and a whole glyph more.
std::string title_text(std::string_view caption, std::size_t width, bool utf8);

}  // namespace window
