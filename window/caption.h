#pragma once
// The caption row of the terminal window, without curses: what its status
// says, and how the title, the search prompt and the status share the row
// when it is too narrow for all of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "window/key_table.h"

namespace window {

class Screen;

// What the caption row says besides the title, the search's matches and the
// help: the window's state as the dispatcher and the program leave it.
struct WindowStatus {
  enum class Hint : std::uint8_t {
    none,
    ctrl_c_to_stop,           // running, where the close box empties the window (the listing)
    ctrl_c_or_close_to_stop,  // running, where the close box stops the program too (the purge)
    press_a_key,
    q_to_close,
  };
  // The outcome of the last search or move, until the next key.
  enum class Notice : std::uint8_t {
    none,
    not_found,  // the pattern is in none of the rows the window holds
    wrapped,    // the search ran off an end and went on from the other
    at_top,     // the view went to the top of a ring that has lost rows
  };

  Hint hint = Hint::none;
  std::string note;  // what a stop left behind ("interrupted: new file incomplete")
  // What the program's run came to ("35 of 1300 slots freed"), or what the
  // window does not show ("records 1200-1300 not listed"), with its shorter
  // form ("35/1300 freed"; none where empty).
  std::string summary;
  std::string short_summary;
  Notice notice = Notice::none;
  bool prompt = false;  // the search prompt is open, holding `prompt_text`
  bool prompt_forward = true;
  std::string prompt_text;
  // The last search's pattern, as typed: its matches in view are
  // highlighted, the current one (match_row < 0 for none) more strongly.
  std::string pattern;
  int match_row = -1;
  int match_column = 0;
  // The terminal shows ASCII stand-ins (no UTF-8 locale): the search matches those.
  bool stand_ins = false;
  bool help = false;  // the help of `help_state` is shown over the view
  KeyState help_state = KeyState::running;
  int help_top = 0;  // the help's first key line shown, where the view is too small for all
  // What the close box does while the program runs, as the help says.
  RunningClose running_close = RunningClose::stops;

  bool operator==(const WindowStatus&) const = default;
};

// One part of the status. Where the row is too narrow, a part with a short
// form takes it first, and then the parts of the lowest rank give way: the
// view's rows, then the program's summary, the rows not kept, the key hint,
// the search's notice, and last the note of a stop. The room a part is given is `width` (or
// `short_width`), that of its widest form while only its numbers change
// (the view's rows as wide as the screen's count of rows, a count of rows
// not kept kNotKeptDigits digits wide), so that the title's cut stays put
// while the view scrolls and while rows come in and leave the ring.
struct StatusPart {
  enum Rank : std::uint8_t { rows, summary, not_kept, hint, notice, note };
  std::string text;
  std::size_t width = 0;
  Rank rank = hint;
  // The shorter form, or empty where the part has none.
  std::string short_text = {};
  std::size_t short_width = 0;

  bool operator==(const StatusPart&) const = default;
};

// The room of a count of rows not kept: a count of more digits (a million
// rows or more) moves the title's cut by a column per digit.
inline constexpr std::size_t kNotKeptDigits = 6;

// The status parts in the order they are shown: the notice, the note, the
// key to press, the view's rows ("rows 362-399/399", 1-based, of the rows
// the screen holds) and the rows that left the ring ("+213 earlier rows not
// kept", short "+213 not kept"). A notice that tells of the rows not kept
// stands for the last.
std::vector<StatusPart> status_parts(const Screen& screen, const WindowStatus& status);

// `text` in at most `width` characters: cut in its middle, where "..."
// stands for what is left out, so that its start and its end stay visible;
// a file name at its end (after the last '/' or '\\') stays whole where the
// width allows, its start giving way.
std::string shorten_middle(std::string_view text, std::size_t width);

// The caption of the inactive window: "(Inactive %s)" with the title.
inline constexpr std::string_view kInactivePrefix = "(Inactive ";
std::string inactive_caption(std::string_view title);

// A caption in at most `width` characters: shortened in its middle, and for
// the inactive window's caption inside its parentheses, so that the word
// "Inactive" and the title's end stay visible; where both do not fit, the
// word gives way to the file name.
std::string shorten_caption(std::string_view caption, std::size_t width);

// The caption row's text in `room` characters: the title at the left, the
// status parts right-aligned, two spaces apart. Where they do not fit, the
// title is shortened in its middle first, down to caption_floor(title);
// then the parts with a short form take it; then the view's rows are left
// out, then the rows not kept, the key hint, the search's notice and last
// the note of a stop. A part is never cut: a last one that does not fit
// beside the title leaves the row to the title alone.
std::string caption_text(std::string_view title, const std::vector<StatusPart>& parts, std::size_t room);
inline constexpr std::size_t kMinTitle = 12;

// The narrowest the caption is shortened to while the status takes the rest
// of the row: kMinTitle characters, keeping the program's file name at its
// end whole as long as it can; for the inactive window's caption the word
// "Inactive" too, with the file name (or kMinTitle characters of the title)
// inside the parentheses: "(Inactive ...acctsweep)".
std::size_t caption_floor(std::string_view caption);

// The caption row with the search prompt open: "/" (or "?") and the pattern
// with the cursor "_" after it, never shortened; a pattern longer than the
// row is scrolled so that its end stays in sight after the prompt's "/".
// The status parts that fit beside it whole follow, right-aligned.
std::string prompt_caption(const WindowStatus& status, const std::vector<StatusPart>& parts,
                           std::size_t room);

}  // namespace window
