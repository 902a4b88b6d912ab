/*
 * Turns an error report into a grid of styled character cells, in three stages. Raw bytes become
 * wide strings with one element per screen column, so from then on a string's size is its width.
 * Those strings are wrapped and placed, either in a framed box with a stop sign or, where that
 * does not fit, as bare text. The composer then paints the finished layout into two parallel
 * arrays, glyphs and styles, and reads its positions only from that layout, so it should be given
 * the same terminal size.
 */
#include "window/error_box_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>

#include "window/cp437.h"

namespace window {

std::wstring display_text(std::string_view text, bool utf8) {
  std::wstring cells;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    wchar_t wide = 0;
    // Without UTF-8 the decoder is not called: the failure value sends every byte down the
    // single-byte path below.
    const std::size_t used =
        utf8 ? std::mbrtowc(&wide, text.data() + at, text.size() - at, &state) : static_cast<std::size_t>(-1);
    const bool valid =
        used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2) && used != 0;
    // Control characters, double-width characters and zero-width combining marks are refused here,
    // since each would break the rule of one element per column.
    if (valid && wide >= 32 && wcwidth(wide) == 1) {
      cells += wide;
      at += used;
      continue;
    }
    // A failed or incomplete sequence can leave the conversion state half used, which would spoil
    // the decoding of the next byte.
    state = {};
    if (utf8) {
      cells += static_cast<wchar_t>(cp437_glyph(byte));
    } else {
      cells += byte >= 32 && byte < 127 ? static_cast<wchar_t>(byte) : L'?';
    }
    // A valid but refused character is skipped whole and leaves one cell, taken from its first
    // byte; a bad byte or a NUL advances by one, so the loop always ends.
    at += valid ? used : 1;
  }
  return cells;
}

std::vector<std::wstring> wrap(const std::wstring& text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);  // every line takes at least one cell, or the text never ends
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == L' ') ++at;
    if (at == text.size()) break;
    // With "open x:\bbs\ids.bbs: file not found" and width 16, end is 16, inside the path; the
    // last space before it is at 4, so the first line is "open" and the next search starts there.
    std::size_t end = std::min(text.size(), at + width);
    if (end < text.size() && text[end] != L' ') {
      const std::size_t space = text.rfind(L' ', end);
      // Without a space after the line's start the word is longer than the line and is cut at the
      // full width.
      if (space != std::wstring::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    // The space at the break stays unread here; the skip at the top of the loop drops it, so no
    // line starts with a space.
    at = end;
  }
  return lines;
}

namespace {

// The text alone, for a terminal too small for the whole box.
ErrorBoxLayout layout_unframed(int width, int height, const std::wstring& report, const std::wstring& detail,
                               const std::wstring& note) {
  constexpr int kMarginFrom = 24;
  ErrorBoxLayout box;
  box.framed = false;
  const int margin = width >= kMarginFrom ? 1 : 0;
  const int text_width = std::max(1, width - 2 * margin);
  box.lines = wrap(report, static_cast<std::size_t>(text_width));
  for (auto& line : wrap(detail, static_cast<std::size_t>(text_width))) box.lines.push_back(std::move(line));
  for (auto& line : wrap(note, static_cast<std::size_t>(text_width))) box.lines.push_back(std::move(line));
  const int rows = std::max(height, 1);
  if (rows == 1) {
    box.lines.resize(std::min<std::size_t>(box.lines.size(), 1));
    // Row -1 matches no cell of the terminal, so on_ok fails there and put drops the button.
    box.ok_y = -1;  // no row left for it
  } else {
    // The minimum matters: resize alone would add empty lines to a text shorter than the space.
    box.lines.resize(std::min(box.lines.size(), static_cast<std::size_t>(rows - 1)));
  }
  const int text_rows = static_cast<int>(box.lines.size());
  // A blank row between the text and the button where there is room.
  const int gap = text_rows + 2 <= rows ? 1 : 0;
  // At 20 x 6 with four lines, the gap is 1 and used is 4 + 1 + 1 = 6, so top is 0, the button's
  // row 5 and its column (20 - 8) / 2 = 6.
  const int used = rows == 1 ? 1 : text_rows + gap + 1;
  box.top = std::max(0, (rows - used) / 2);
  box.left = margin;
  box.width = width;
  box.height = used;
  box.text_top = box.top;
  box.text_left = margin;
  if (rows > 1) {
    box.ok_y = box.top + text_rows + gap;
    box.ok_x = std::max(0, (width - static_cast<int>(ErrorBoxLayout::kOk.size())) / 2);
  }
  return box;
}

}  // namespace

ErrorBoxLayout layout_error_box(int width, int height, const std::wstring& report, const std::wstring& detail,
                                const std::wstring& note) {
  using L = ErrorBoxLayout;
  L box;
  // Columns that are not text: two frame sides, padding on both sides, the sign and its gap, 2 + 4
  // + 8 + 3 = 17.
  const int chrome = 2 + 2 * L::kPadding + L::kSignWidth + L::kGap;
  const int longest = static_cast<int>(std::max({report.size(), detail.size(), note.size()}));
  // A further 2 keeps a free column on each side. At width 40 that leaves 40 - 17 - 2 = 21 for a
  // text of 35, and a box of 38.
  const int text_width = std::max(1, std::min(longest, width - chrome - 2));
  box.lines = wrap(report, static_cast<std::size_t>(text_width));
  for (auto& line : wrap(detail, static_cast<std::size_t>(text_width))) box.lines.push_back(std::move(line));
  if (!note.empty()) {
    // A blank line between the error and what the files hold.
    box.lines.emplace_back();
    for (auto& line : wrap(note, static_cast<std::size_t>(text_width))) box.lines.push_back(std::move(line));
  }
  // The sign sits beside the text, so the box is never lower than the sign's three rows.
  const int text_rows = std::max(L::kSignRows, static_cast<int>(box.lines.size()));
  box.width = chrome + text_width;
  // The six are the two frame rows, a blank row above the text, one below it, the button and a
  // blank row under that.
  box.height = text_rows + 6;
  // The whole box, with a column free on either side.
  if (text_width < std::min(longest, L::kMinBoxText) || box.width + 2 > width || box.height > height) {
    // Wrapping starts again from the original strings, because the lines made so far were broken
    // for the box's column.
    return layout_unframed(width, height, report, detail, note);
  }
  box.top = (height - box.height) / 2;
  box.left = (width - box.width) / 2;
  box.sign_top = box.top + 2;
  box.sign_left = box.left + 1 + L::kPadding;
  box.text_top = box.top + 2;
  box.text_left = box.sign_left + L::kSignWidth + L::kGap;
  box.ok_y = box.top + box.height - 3;
  box.ok_x = box.left + (box.width - static_cast<int>(L::kOk.size())) / 2;
  return box;
}

bool colours_wanted(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

void BoxCells::put(int y, int x, wchar_t cell, BoxStyle style) {
  // Clipping here lets callers draw without checks of their own, including a button placed at row
  // -1.
  if (y < 0 || y >= height_ || x < 0 || x >= width_) return;
  const std::size_t at =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  cells_[at] = cell;
  styles_[at] = style;
}

void BoxCells::put_cells(int y, int x, std::span<const std::uint8_t> cp437, bool utf8, BoxStyle style) {
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const std::uint8_t byte = cp437[i];
    put(y, x + static_cast<int>(i),
        utf8 ? static_cast<wchar_t>(cp437_glyph(byte)) : static_cast<wchar_t>(cp437_ascii(byte)), style);
  }
}

void BoxCells::compose(const ErrorBoxLayout& box, int width, int height, bool utf8) {
  // The size must be set before anything is drawn, as put clips and indexes by it; a negative size
  // gives an empty grid.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), L' ');
  styles_.assign(cells_.size(), BoxStyle::plain);
  if (box.framed) compose_frame(box, utf8);
  compose_text(box);
}

// The frame and the stop sign of the whole box.
void BoxCells::compose_frame(const ErrorBoxLayout& box, bool utf8) {
  using L = ErrorBoxLayout;

  // The frame.
  const std::uint8_t horizontal = utf8 ? 0xC4 : '-';
  const std::uint8_t vertical = utf8 ? 0xB3 : '|';
  std::vector<std::uint8_t> edge(static_cast<std::size_t>(std::max(box.width, 0)), horizontal);
  // An empty vector has no front or back to write corners to.
  if (!edge.empty()) {
    edge.front() = utf8 ? 0xDA : '+';
    edge.back() = utf8 ? 0xBF : '+';
    put_cells(box.top, box.left, edge, utf8, BoxStyle::plain);
    edge.front() = utf8 ? 0xC0 : '+';
    edge.back() = utf8 ? 0xD9 : '+';
    put_cells(box.top + box.height - 1, box.left, edge, utf8, BoxStyle::plain);
  }
  // The first and last rows are left out so that the sides do not overwrite the corners.
  for (int y = box.top + 1; y < box.top + box.height - 1; ++y) {
    put_cells(y, box.left, {&vertical, 1}, utf8, BoxStyle::plain);
    put_cells(y, box.left + box.width - 1, {&vertical, 1}, utf8, BoxStyle::plain);
  }

  // An octagon around "STOP", in block glyphs (or ASCII strokes).
  using Cells = std::array<std::uint8_t, L::kSignWidth>;
  const Cells upper = utf8 ? Cells{' ', 0xDC, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, ' '}
                           : Cells{' ', '/', '-', '-', '-', '-', '\\', ' '};
  const Cells lower = utf8 ? Cells{' ', 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDF, ' '}
                           : Cells{' ', '\\', '-', '-', '-', '-', '/', ' '};
  const std::uint8_t side = utf8 ? 0xDB : '|';
  // Six cells, the sign's width less its two sides.
  constexpr std::uint8_t kStop[] = {' ', 'S', 'T', 'O', 'P', ' '};
  put_cells(box.sign_top, box.sign_left, upper, utf8, BoxStyle::sign);
  put_cells(box.sign_top + 1, box.sign_left, {&side, 1}, utf8, BoxStyle::sign);
  put_cells(box.sign_top + 1, box.sign_left + 1, kStop, utf8, BoxStyle::stop);
  put_cells(box.sign_top + 1, box.sign_left + L::kSignWidth - 1, {&side, 1}, utf8, BoxStyle::sign);
  put_cells(box.sign_top + 2, box.sign_left, lower, utf8, BoxStyle::sign);
}

// The text and the button.
void BoxCells::compose_text(const ErrorBoxLayout& box) {
  using L = ErrorBoxLayout;
  for (std::size_t i = 0; i < box.lines.size(); ++i) {
    const std::wstring& line = box.lines[i];
    for (std::size_t x = 0; x < line.size(); ++x) {
      put(box.text_top + static_cast<int>(i), box.text_left + static_cast<int>(x), line[x]);
    }
  }
  for (std::size_t x = 0; x < L::kOk.size(); ++x) {
    put(box.ok_y, box.ok_x + static_cast<int>(x), L::kOk[x], BoxStyle::button);
  }
}

// The span points into the grid, so it lasts only until the next compose; y must be from 0 to
// height() - 1, as nothing is checked here.
std::span<const wchar_t> BoxCells::row(int y) const {
  return {cells_.data() + static_cast<std::ptrdiff_t>(y) * width_, static_cast<std::size_t>(width_)};
}

std::span<const BoxStyle> BoxCells::styles(int y) const {
  return {styles_.data() + static_cast<std::ptrdiff_t>(y) * width_, static_cast<std::size_t>(width_)};
}

std::string BoxCells::to_utf8() const {
  std::string text;
  for (int y = 0; y < height_; ++y) {
    for (const wchar_t cell : row(y)) {
      const auto c = static_cast<char32_t>(cell);
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        // Two bytes: é, U+00E9, gives C3 A9.
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        // Three bytes: the arrow U+2190 gives E2 86 90.
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace window
