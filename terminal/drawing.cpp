#include "terminal/drawing.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "process/crash_guard.h"
#include "terminal/curses_library.h"
#include "window/cp437.h"
#include "window/error_box_layout.h"
#include "window/frame.h"

namespace terminal {

using process::guard_library_call;

namespace {

// The runs of cells of one style in each row of `cells` (a Frame or a
// BoxCells): `draw_run(y, x, first, end, style)` for each.
template <typename Cells, typename DrawRun>
void for_each_run(const Cells& cells, DrawRun draw_run) {
  for (int y = 0; y < cells.height(); ++y) {
    const auto row = cells.row(y);
    const auto styles = cells.styles(y);
    // Styles A A B give the runs [0, 2) and [2, 3); an empty row gives none.
    std::size_t start = 0;
    while (start < row.size()) {
      std::size_t end = start + 1;
      while (end < row.size() && styles[end] == styles[start]) ++end;
      draw_run(y, start, end, row, styles[start]);
      start = end;
    }
  }
}

}  // namespace

Drawer::Drawer(bool utf8) : utf8_(utf8) {}

void Drawer::redraw_all() {
  curses::redraw_all();
  curses::erase_screen();
}

void Drawer::put(int y, int x, std::span<const wchar_t> glyphs, unsigned attr, Pair pair) {
  curses::put_cells(y, x, glyphs, attr, static_cast<short>(pair), utf8_);
}

// The update allocates inside curses, which does not survive a failure.
// A write to the terminal that fails (an I/O error, ENOSPC, EPIPE: curses
// gives the rest of that write up, and reports nothing) leaves the terminal
// without part of the drawing while curses takes it for drawn, so that only
// what changes later would be drawn: a blank window, an old caption. Curses
// leaves the write's errno, which is how the failure is seen; the whole
// terminal is then drawn again, up to kDrawAttempts times.
void Drawer::update() {
  constexpr int kDrawAttempts = 3;
  for (int attempt = 0; attempt < kDrawAttempts; ++attempt) {
    errno = 0;
    guard_library_call([] {
      curses::stage();
      curses::update();
    });
    // Curses writes again after an interruption or a full non-blocking
    // descriptor: those leave their errno without a failure.
    const int err = errno;
    if (err == 0 || err == EINTR || err == EAGAIN) {
      failure_ = 0;
      return;
    }
    failure_ = err;
    curses::redraw_all();
  }
}

void Drawer::draw(const window::Frame& frame) {
  for_each_run(frame, [this](int y, std::size_t start, std::size_t end, std::span<const std::uint8_t> row,
                             window::CellStyle style) {
    glyphs_.resize(end - start);
    for (std::size_t i = start; i < end; ++i) {
      glyphs_[i - start] = static_cast<wchar_t>(
          utf8_ ? window::cp437_glyph(row[i]) : static_cast<unsigned char>(window::cp437_ascii(row[i])));
    }
    unsigned attr = curses::kNormal;
    switch (style) {
      case window::CellStyle::plain:
        break;
      case window::CellStyle::caption:
      case window::CellStyle::match:
        attr = curses::kReverse;
        break;
      case window::CellStyle::current_match:
        attr = curses::kReverse | curses::kBold | curses::kUnderline;
        break;
    }
    put(y, static_cast<int>(start), glyphs_, attr, Pair::none);
  });
  update();
}

void Drawer::draw(const window::BoxCells& box) {
  if (!colours_ && window::colours_wanted(std::getenv("NO_COLOR")) && curses::start_colours()) {
    colours_ = true;
    using curses::Colour;
    const Colour background = curses::use_terminal_colours() ? Colour::terminal_default : Colour::black;
    curses::define_pair(static_cast<short>(Pair::sign), Colour::red, background);
    curses::define_pair(static_cast<short>(Pair::stop), Colour::white, Colour::red);
  }
  curses::erase_screen();
  for_each_run(box, [this](int y, std::size_t start, std::size_t end, std::span<const wchar_t> row,
                           window::BoxStyle style) {
    unsigned attr = curses::kNormal;
    Pair pair = Pair::none;
    switch (style) {
      case window::BoxStyle::plain:
        break;
      case window::BoxStyle::sign:
        attr = colours_ ? curses::kNormal : curses::kBold;
        pair = colours_ ? Pair::sign : Pair::none;
        break;
      case window::BoxStyle::stop:
        attr = colours_ ? curses::kBold : curses::kReverse;
        pair = colours_ ? Pair::stop : Pair::none;
        break;
      case window::BoxStyle::button:
        attr = curses::kReverse;
        break;
    }
    put(y, static_cast<int>(start), row.subspan(start, end - start), attr, pair);
  });
  update();
}

}  // namespace terminal
