#include "window/frame.h"

#include <algorithm>

#include "window/cp437.h"
#include "window/screen.h"

namespace window {

namespace {

constexpr std::uint8_t kCloseGlyph = 0xFE;  // ■
constexpr std::uint8_t kTrackGlyph = 0xB0;  // ░
constexpr std::uint8_t kThumbGlyph = 0xDB;  // █

Event page_event(int rows, int columns) { return {EventKind::page, 0, rows, columns}; }

}  // namespace

Thumb thumb_of(int track, int total, int visible, int first) {
  if (track <= 0) return {};
  if (total <= visible) return {0, track};
  const int length = std::clamp(static_cast<int>(static_cast<long long>(track) * visible / total), 1, track);
  const int room = track - length;
  const int span = total - visible;
  first = std::clamp(first, 0, span);
  int start = static_cast<int>((static_cast<long long>(room) * first + span / 2) / span);
  if (first > 0 && room > 0) start = std::max(start, 1);
  if (first < span && room > 0) start = std::min(start, room - 1);
  return {start, length};
}

Thumb vertical_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_height(), screen.rows(), screen.view_height(), screen.view_top());
}

Thumb horizontal_thumb(const FrameLayout& layout, const Screen& screen) {
  return thumb_of(layout.view_width(), screen.columns(), screen.view_width(), screen.view_left());
}

void click_events(const FrameLayout& layout, const Screen& screen, int y, int x, std::vector<Event>& out) {
  if (layout.on_close_box(y, x)) {
    out.push_back({EventKind::close});
  } else if (layout.on_vertical_bar(y, x)) {
    const Thumb thumb = vertical_thumb(layout, screen);
    if (thumb.before(y - 1)) out.push_back(page_event(-1, 0));
    if (thumb.after(y - 1)) out.push_back(page_event(1, 0));
  } else if (layout.on_horizontal_bar(y, x)) {
    const Thumb thumb = horizontal_thumb(layout, screen);
    if (thumb.before(x)) out.push_back(page_event(0, -1));
    if (thumb.after(x)) out.push_back(page_event(0, 1));
  }
}

FrameGlyphs FrameGlyphs::for_locale(bool utf8) {
  if (utf8) return {kCloseGlyph, kTrackGlyph, kThumbGlyph};
  return {'x', '.', '#'};
}

void Frame::compose(const FrameLayout& layout, const Screen& screen, std::string_view caption,
                    const FrameGlyphs& glyphs) {
  width_ = std::max(layout.width, 0);
  height_ = std::max(layout.height, 0);
  const auto cells = static_cast<std::size_t>(width_ * height_);
  cells_.assign(cells, ' ');
  styles_.assign(cells, CellStyle::plain);
  if (width_ == 0 || height_ == 0) return;
  compose_caption(caption, glyphs);
  compose_view(layout, screen);
  compose_bars(layout, screen, glyphs);
}

std::span<const std::uint8_t> Frame::row(int y) const {
  return {cells_.data() + static_cast<std::ptrdiff_t>(y * width_), static_cast<std::size_t>(width_)};
}

std::span<const CellStyle> Frame::styles(int y) const {
  return {styles_.data() + static_cast<std::ptrdiff_t>(y * width_), static_cast<std::size_t>(width_)};
}

std::string Frame::to_utf8() const {
  std::string text;
  for (int y = 0; y < height_; ++y) {
    for (const std::uint8_t cell : row(y)) text += cp437_utf8(cell);
    text += '\n';
  }
  return text;
}

// The title from the second column on, the close box at the right end.
void Frame::compose_caption(std::string_view caption, const FrameGlyphs& glyphs) {
  std::fill_n(styles_.begin(), width_, CellStyle::caption);
  const int room = std::max(0, width_ - kCloseBoxWidth - 2);
  const std::size_t shown = std::min(caption.size(), static_cast<std::size_t>(room));
  for (std::size_t i = 0; i < shown; ++i)
    *at(0, 1 + static_cast<int>(i)) = static_cast<std::uint8_t>(caption[i]);
  if (width_ >= kCloseBoxWidth) {
    std::uint8_t* box = at(0, width_ - kCloseBoxWidth);
    box[0] = '[';
    box[1] = glyphs.close;
    box[2] = ']';
  }
}

// Rows and columns past the terminal's edge are cut, as the terminal would.
void Frame::put(int y, int x, std::uint8_t cell) {
  if (y < 0 || y >= height_ || x < 0 || x >= width_) return;
  *at(y, x) = cell;
  styles_[static_cast<std::size_t>(y * width_ + x)] = CellStyle::plain;
}

void Frame::compose_view(const FrameLayout& layout, const Screen& screen) {
  const int left = screen.view_left();
  const int shown = std::clamp(screen.columns() - left, 0, layout.view_width());
  for (int y = 0; y < layout.view_height(); ++y) {
    const int logical = screen.view_top() + y;
    const bool held = logical < screen.rows();
    const std::span<const std::uint8_t> cells = held ? screen.row(logical) : std::span<const std::uint8_t>();
    for (int x = 0; x < layout.view_width(); ++x) {
      put(1 + y, x, held && x < shown ? cells[static_cast<std::size_t>(left + x)] : std::uint8_t{' '});
    }
  }
}

void Frame::compose_bars(const FrameLayout& layout, const Screen& screen, const FrameGlyphs& glyphs) {
  const Thumb down = vertical_thumb(layout, screen);
  for (int cell = 0; cell < layout.view_height(); ++cell) {
    put(1 + cell, layout.bar_column(), down.on(cell) ? glyphs.thumb : glyphs.track);
  }
  const Thumb across = horizontal_thumb(layout, screen);
  for (int cell = 0; cell < layout.view_width(); ++cell) {
    put(layout.bar_row(), cell, across.on(cell) ? glyphs.thumb : glyphs.track);
  }
}

}  // namespace window
