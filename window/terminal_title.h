#pragma once
// The terminal's own title without curses: which terminals take the xterm
// title sequence (and keep a stack of titles), the text that goes into it
// (the caption shortened to the terminal's width, each byte as its code page
// 437 glyph, never a raw byte), and what gives the title back at the end.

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

// The bytes that give the terminal's title back at the end (or at a
// suspend), where the title was set with `prefix` and `suffix` (a status
// line of the terminal description, or the xterm sequence): first an empty
// title, so that a terminal that keeps no stack of titles is not left
// saying the tool runs or waits inactive; then, where the title found was
// pushed (`pushed`), the pop that gives it back. No terminal description
// tells whether the terminal keeps the stack, and TERM does not tell
// either: GNU screen, which ignores it, and tmux, which keeps it, both run
// as "screen", and xterm.js, which ignores it, as "xterm-256color". Nothing
// where no title was set.
std::string title_end_bytes(std::string_view prefix, std::string_view suffix, bool pushed);

// The push and the pop of the xterm title stack (window title and icon).
inline constexpr std::string_view kPushTitle = "\x1b[22;0t";
inline constexpr std::string_view kPopTitle = "\x1b[23;0t";

}  // namespace window
