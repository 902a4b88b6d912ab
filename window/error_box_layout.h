#pragma once
// The run-time error box without curses: its report as cells of one column
// each, the text wrapped to the terminal, and where the box, its stop sign,
// its lines and its OK button lie. The terminal backend only draws it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace window {

// Text of the error report as cells of one column each: UTF-8 where it is
// valid and printable in the locale of LC_CTYPE, other bytes as their code
// page 437 glyphs (in a UTF-8 locale) or '?'.
std::wstring display_text(std::string_view text, bool utf8);

// Breaks `text` into lines of at most `width` cells (at least 1), at spaces
// where it can.
std::vector<std::wstring> wrap(const std::wstring& text, std::size_t width);

struct ErrorBoxLayout {
  static constexpr int kSignWidth = 8;
  static constexpr int kSignRows = 3;
  static constexpr int kGap = 3;
  static constexpr int kPadding = 2;
  // The box is drawn where its text is at least this wide (or as wide as its
  // longest line) and every line fits.
  static constexpr int kMinBoxText = 16;
  static constexpr std::wstring_view kOk = L"[  OK  ]";

  // The box with its frame and stop sign; false: the text alone, wrapped to
  // the terminal, with the OK line last.
  bool framed = true;
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
  int sign_top = 0;
  int sign_left = 0;
  int text_top = 0;
  int text_left = 0;
  std::vector<std::wstring> lines;  // the report's lines, then the detail's, then the note's
  int ok_y = 0;
  int ok_x = 0;

  bool on_ok(int y, int x) const { return y == ok_y && x >= ok_x && x < ok_x + static_cast<int>(kOk.size()); }
};

// The box centred on a terminal of `width` x `height` cells, as wide as its
// longest line where the terminal has the room (one column left free on
// either side) and wrapped where it has not. A terminal that cannot hold the
// whole box gets the text alone, wrapped to its width (a column left free on
// either side from 24 columns on) and centred, then the OK line, as far as
// they fit: the lines it has no rows for are cut, the OK line kept last; a
// single row holds the first line of the text. `note`, where given, comes
// after the detail, a blank line between them in the framed box: what the
// program's files hold after the error.
ErrorBoxLayout layout_error_box(int width, int height, const std::wstring& report, const std::wstring& detail,
                                const std::wstring& note = {});

// How a cell of the error box is drawn.
enum class BoxStyle : std::uint8_t {
  plain,
  sign,    // the stop sign's octagon: red (bold without colours)
  stop,    // "STOP" in it: white on red (reversed without colours)
  button,  // the OK button, reversed
};

// Whether the box may use colours: not where NO_COLOR is set to anything but
// the empty text (no-color.org). `no_color` is its value, nullptr where it
// is unset.
bool colours_wanted(const char* no_color);

// The whole terminal with the error box on it, as cells of one column each
// and their styles: the frame in box-drawing glyphs and the sign in block
// glyphs in a UTF-8 locale, ASCII strokes otherwise.
class BoxCells {
 public:
  void compose(const ErrorBoxLayout& box, int width, int height, bool utf8);

  int width() const { return width_; }
  int height() const { return height_; }
  std::span<const wchar_t> row(int y) const;
  std::span<const BoxStyle> styles(int y) const;
  // The cells as UTF-8 lines (for tests).
  std::string to_utf8() const;

 private:
  void compose_frame(const ErrorBoxLayout& box, bool utf8);
  void compose_text(const ErrorBoxLayout& box);
  void put(int y, int x, wchar_t cell, BoxStyle style = BoxStyle::plain);
  void put_cells(int y, int x, std::span<const std::uint8_t> cp437, bool utf8, BoxStyle style);

  int width_ = 0;
  int height_ = 0;
  std::vector<wchar_t> cells_;
  std::vector<BoxStyle> styles_;
};

}  // namespace window
