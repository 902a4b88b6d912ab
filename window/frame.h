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

#include "window/caption.h"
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

// What the mouse does on the frame. The wheel scrolls three rows (sideways
// with Shift); the first button pages on a scroll bar's track beside the
// thumb when it is pressed, drags a thumb pressed on while it moves with the
// button held, and closes at its release over the close box where it was
// pressed on the box (a press that moves off the box does nothing). Other
// buttons do nothing.
inline constexpr int kWheelRows = 3;

// A button that acts at the release of the first mouse button over it, when
// the press was on it too.
class ReleaseButton {
 public:
  // Whether `report`, at a cell on the button or not, is the release that
  // presses the button.
  bool report(const MouseReport& report, bool on_button);

 private:
  bool pressed_ = false;
};

class MouseTracker {
 public:
  // Appends the events of `report` to `out`.
  void report(const FrameLayout& layout, const Screen& screen, const MouseReport& report,
              std::vector<Event>& out);

 private:
  enum class Grab : std::uint8_t { none, vertical, horizontal };
  void press(const FrameLayout& layout, const Screen& screen, int y, int x, std::vector<Event>& out);
  void drag(const FrameLayout& layout, const Screen& screen, int y, int x, std::vector<Event>& out) const;

  ReleaseButton close_box_;
  bool held_ = false;  // the first button is down: a press now is a move (as curses reports moves)
  Grab grab_ = Grab::none;
  int grab_offset_ = 0;  // the cell of the thumb that was taken, from its start
};

// The first line that puts a thumb's start at `start` on a track of `track`
// cells over `total` lines of which `visible` are shown: thumb_of's inverse,
// for a dragged thumb.
int first_of_thumb(int track, int total, int visible, int start);

// How a cell of the frame is drawn.
enum class CellStyle : std::uint8_t {
  plain,
  caption,        // the caption row, in reverse video
  match,          // a match of the search, in reverse video
  current_match,  // the search's current match: reversed, bold and underlined
};

// The cells of the window's own parts: code page 437 glyphs in a UTF-8
// locale, ASCII otherwise.
struct FrameGlyphs {
  std::uint8_t close;
  std::uint8_t track;
  std::uint8_t thumb;
  // The help box's frame: its lines and its corners, clockwise from the top left.
  std::uint8_t horizontal;
  std::uint8_t vertical;
  std::uint8_t corners[4];

  static FrameGlyphs for_locale(bool utf8);
};

// The help box over the view: the heading and the lines of the state's
// help (key_table.h), the keys that stop, close or leave first, in a frame
// centred on the view, and as its last line the one that says how to leave
// it. A line wider than the box is wrapped: what the keys do in its column,
// or below the keys where that column would be too narrow. Where the view
// is too small for every row, the box shows the rows from `top` on that
// fit, and its last line says which of how many are shown and that Down,
// Up, PgDn and PgUp scroll them (help_scroll_limit).
// Where the view has no room for a box of three lines inside, the help's
// summary takes the caption row instead (boxed false).
struct HelpBoxLayout {
  bool boxed = false;
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
  std::vector<std::string> lines;  // inside the frame, one per row between its edges
};
HelpBoxLayout layout_help_box(const FrameLayout& layout, KeyState state,
                              RunningClose close = RunningClose::stops, int top = 0);

// How far the help's rows of keys scroll in a frame of `layout`: the first
// row shown goes from 0 to this; 0 where all of them fit, or none.
// `shown` is set to the number of rows shown at a time.
int help_scroll_limit(const FrameLayout& layout, KeyState state, RunningClose close, int* shown = nullptr);

// The frame of a terminal whose view is `view_width` x `view_height`.
inline FrameLayout frame_around_view(int view_width, int view_height) {
  return {view_width + 1, view_height + 2};
}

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
  void highlight_matches(const FrameLayout& layout, const Screen& screen, const WindowStatus& status);
  void compose_bars(const FrameLayout& layout, const Screen& screen, const FrameGlyphs& glyphs);
  void compose_help(const HelpBoxLayout& help, const FrameGlyphs& glyphs);
  void style(int y, int x, CellStyle style);
  void put(int y, int x, std::uint8_t cell);
  std::uint8_t* at(int y, int x) {
    return &cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<CellStyle> styles_;
};

}  // namespace window
