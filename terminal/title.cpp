/*
 * Wraps captions in a prefix and suffix that begin() picks and set() and end() reuse; while the
 * prefix is empty, set() writes nothing.
 */
#include "terminal/title.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "terminal/session.h"
#include "window/terminal_title.h"

namespace terminal {

using output::write_to_terminal;

void TerminalTitle::begin(bool utf8) {
  utf8_ = utf8;
  const char* env = std::getenv("TERM");
  const std::string_view term = env != nullptr ? env : "";
  const char* to_status = capability("tsl");
  const char* from_status = capability("fsl");
  prefix_.clear();
  suffix_.clear();
  // A status line that takes a column parameter is not a title.
  if (to_status != nullptr && from_status != nullptr && !std::strchr(to_status, '%')) {
    prefix_ = to_status;
    suffix_ = from_status;
  } else if (window::takes_xterm_title(term)) {
    prefix_ = "\x1b]2;";
    suffix_ = "\a";
  }
  // Rests on TERM alone, so the title may be pushed even when the tsl and fsl strings were chosen.
  restorable_ = window::takes_xterm_title(term);
  if (restorable_) write_to_terminal(window::kPushTitle);
}

void TerminalTitle::set(std::string_view caption, int width) const {
  if (prefix_.empty()) return;
  // A width of -1 becomes 1; cast unclamped, it would be a huge size_t.
  write_to_terminal(
      prefix_ + window::title_text(caption, static_cast<std::size_t>(std::max(width, 1)), utf8_) + suffix_);
}

void TerminalTitle::end() {
  const std::string bytes = window::title_end_bytes(prefix_, suffix_, restorable_);
  if (!bytes.empty()) write_to_terminal(bytes);
  // A repeated end() then no longer asks for the pushed title back.
  restorable_ = false;
}

}  // namespace terminal
