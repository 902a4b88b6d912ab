#pragma once
// The frame of the terminal window, without curses: where its parts lie for
// a terminal of a given size, the scroll bars' thumbs, what a click hits, and
// the whole frame composed as rows of code page 437 cells that the terminal
// backend only has to draw.
//
// Layout of a terminal of W columns and H rows:
//   row 0          the caption: the title and, at the right end, the close box
//   rows 1..H-2    the view onto the virtual screen, in columns 0..W-2
//   column W-1     the vertical scroll bar beside the view
//   row H-1        the horizontal scroll bar below the view

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/event.h"

namespace window {

class Screen;

inline constexpr int kCloseBoxWidth = 3;  // "[■]"

struct FrameLayout {
  int width = 0;
  int height = 0;

  int view_width() const { return width > 1 ? width - 1 : 1; }
  int view_height() const { return height > 2 ? height - 2 : 1; }
  int bar_column() const { return width - 1; }
  int bar_row() const { return height - 1; }
  bool on_close_box(int y, int x) const { return y == 0 && x >= width - kCloseBoxWidth && x < width; }
  bool on_vertical_bar(int y, int x) const { return x == bar_column() && y >= 1 && y <= view_height(); }
  bool on_horizontal_bar(int y, int x) const { return y == bar_row() && x >= 0 && x < view_width(); }
};

// The part of a scroll bar's track that stands for the visible part.
struct Thumb {
  int start = 0;
  int length = 0;
  bool before(int cell) const { return cell < start; }
  bool after(int cell) const { return cell >= start + length; }
  bool on(int cell) const { return !before(cell) && !after(cell); }
};

// A track of `track` cells over `total` lines of which `visible` from
// `first` on are shown. The thumb touches an end of the track only when the
// view is at that end.
Thumb thumb_of(int track, int total, int visible, int first);

Thumb vertical_thumb(const FrameLayout& layout, const Screen& screen);
Thumb horizontal_thumb(const FrameLayout& layout, const Screen& screen);

// What a press of the first mouse button at row `y`, column `x` does: the
// close box closes; a click on a scroll bar's track beside the thumb pages
// towards it. Appends the events to `out`.
void click_events(const FrameLayout& layout, const Screen& screen, int y, int x, std::vector<Event>& out);

// What a mouse report does: the wheel scrolls three rows (sideways with
// Shift), a press of the first button clicks; releases and motion do
// nothing. Appends the events to `out`.
inline constexpr int kWheelRows = 3;
void mouse_events(const FrameLayout& layout, const Screen& screen, const MouseReport& report,
                  std::vector<Event>& out);

// What the caption row says besides the title, and the search's match.
struct WindowStatus {
  enum class Hint : std::uint8_t { none, press_a_key, q_to_close };

  Hint hint = Hint::none;
  std::string note;     // what a stop left behind ("interrupted: new file incomplete")
  std::string message;  // a search's outcome
  bool prompt = false;  // the search prompt is open, holding `prompt_text`
  std::string prompt_text;
  // The match the view shows highlighted; match_row < 0 for none.
  int match_row = -1;
  int match_column = 0;
  int match_length = 0;

  bool operator==(const WindowStatus&) const = default;
};

// The status at the caption row's right, its parts most important first:
// the search's outcome, the note, the key to press, the view's rows
// ("rows 362-399/399", 1-based, of the rows the screen holds) and the rows
// that left the ring ("+213 earlier rows not kept").
std::vector<std::string> status_parts(const Screen& screen, const WindowStatus& status);

// `text` in at most `width` characters: cut in its middle, where "..."
// stands for what is left out, so that its start and its end (a program
// file's name) stay visible.
std::string shorten_middle(std::string_view text, std::size_t width);

// The caption of the inactive window: "(Inactive %s)" with the title.
inline constexpr std::string_view kInactivePrefix = "(Inactive ";
std::string inactive_caption(std::string_view title);

// A caption in at most `width` characters: shortened in its middle, and for
// the inactive window's caption inside its parentheses, so that the word
// "Inactive" and the title's end stay visible.
std::string shorten_caption(std::string_view caption, std::size_t width);

// The caption row's text in `room` characters: the title at the left, the
// status parts right-aligned, two spaces apart. Where they do not fit the
// title is shortened in its middle first (down to kMinTitle characters),
// then the least important status parts are left out, then what is left is
// shortened.
std::string caption_text(std::string_view title, const std::vector<std::string>& parts, std::size_t room);
inline constexpr std::size_t kMinTitle = 20;

// How a cell of the frame is drawn.
enum class CellStyle : std::uint8_t {
  plain,
  caption,  // the caption row, in reverse video
  match,    // the search's match, in reverse video
};

// The cells of the window's own parts: code page 437 glyphs in a UTF-8
// locale, ASCII otherwise.
struct FrameGlyphs {
  std::uint8_t close;
  std::uint8_t track;
  std::uint8_t thumb;

  static FrameGlyphs for_locale(bool utf8);
};

// The whole terminal as cells of the board's character set and their styles.
class Frame {
 public:
  void compose(const FrameLayout& layout, const Screen& screen, std::string_view caption,
               const WindowStatus& status, const FrameGlyphs& glyphs);

  int width() const { return width_; }
  int height() const { return height_; }
  std::span<const std::uint8_t> row(int y) const;
  std::span<const CellStyle> styles(int y) const;

  // The frame as UTF-8 lines, each cell its code page 437 glyph (for tests).
  std::string to_utf8() const;

 private:
  void compose_caption(std::string_view text, const FrameGlyphs& glyphs);
  void compose_view(const FrameLayout& layout, const Screen& screen, const WindowStatus& status);
  void compose_bars(const FrameLayout& layout, const Screen& screen, const FrameGlyphs& glyphs);
  void put(int y, int x, std::uint8_t cell);
  std::uint8_t* at(int y, int x) { return &cells_[static_cast<std::size_t>(y * width_ + x)]; }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<CellStyle> styles_;
};

}  // namespace window
