/*
 * Decides whether a terminal takes an xterm title, turns a caption into printable title text
 * within a byte limit, and builds the bytes that undo the title at the end.
 */
#include "window/terminal_title.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "window/caption.h"
#include "window/cp437.h"

namespace window {

bool takes_xterm_title(std::string_view term) {
  constexpr std::string_view kFamilies[] = {"xterm", "tmux",    "screen",    "rxvt",  "vte",
                                            "gnome", "konsole", "alacritty", "foot",  "kitty",
                                            "putty", "st",      "wezterm",   "mintty"};
  return std::any_of(std::begin(kFamilies), std::end(kFamilies), [term](std::string_view family) {
    // The size test comes first, so the index never runs past the end: "xterm" matches by length,
    // "screen.xterm-256color" by its '.', and "xtermx" not at all.
    return term.starts_with(family) &&
           (term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.');
  });
}

std::string title_text(std::string_view caption, std::size_t width, bool utf8) {
  std::string text;
  for (const char c : shorten_caption(caption, std::max<std::size_t>(width, 1))) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (utf8) {
      text += cp437_utf8(byte);
    } else {
      text += cp437_ascii(byte);
    }
    // Tested after a whole glyph is added, so none is cut: 255 bytes go on, and a three-byte glyph
    // then ends at 258.
    if (text.size() > kMaxTitleBytes) break;
  }
  return text;
}

std::string title_end_bytes(std::string_view prefix, std::string_view suffix, bool pushed) {
  std::string bytes;
  if (!prefix.empty()) bytes = std::string(prefix) + std::string(suffix);
  if (pushed) bytes += kPopTitle;
  return bytes;
}

}  // namespace window
