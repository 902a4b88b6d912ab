#pragma once
// The one drawer of the terminal: what the model composed (the window's
// frame, or the run-time error box) drawn on the session's screen, runs of
// cells of one style at a time. Every cell goes out as its glyph through the
// wide-character calls in a UTF-8 locale and as its ASCII stand-in
// otherwise: no byte of the virtual screen, a caption or a report ever
// reaches the terminal as it is, so data cannot send it a control sequence.

#include <cstdint>
#include <span>
#include <vector>

namespace window {
class BoxCells;
class Frame;
}  // namespace window

namespace terminal {

class Drawer {
 public:
  // With the session begun.
  explicit Drawer(bool utf8);

  bool utf8() const { return utf8_; }

  // The next update draws the whole terminal, not only what changed.
  void redraw_all();

  // The whole terminal: the window's frame, or the error box (with colours
  // where the terminal has them and NO_COLOR does not forbid them).
  void draw(const window::Frame& frame);
  void draw(const window::BoxCells& box);

  // The errno of the write that kept the last drawing off the terminal,
  // where drawing it again did not mend it either; 0 when it is on the
  // terminal.
  int failure() const { return failure_; }

 private:
  enum class Pair : short { none, sign, stop };

  void put(int y, int x, std::span<const wchar_t> glyphs, unsigned attr, Pair pair);
  void update();

  bool utf8_;
  int failure_ = 0;
  bool colours_ = false;  // the box's colour pairs are set up
  std::vector<wchar_t> glyphs_;
};

}  // namespace terminal
