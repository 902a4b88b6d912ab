#include "window/screen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "window/byte_scan.h"
#include "window/control_bytes.h"

namespace window {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kSpace = ' ';

// Keeps `value` in [0, high]; high below 0 counts as 0 (a view larger than the screen).
int clamp_to(long value, int high) { return static_cast<int>(std::clamp<long>(value, 0, std::max(high, 0))); }

}  // namespace

std::unique_ptr<Screen> Screen::create(int columns, int rows) {
  if (columns < 1 || rows < 1 || static_cast<long>(columns) * rows > kMaxCells) return nullptr;
  // The one allocation of the screen's life: every later operation works in
  // place. After the rows comes one row of spaces, which row() gives for
  // every row below the cursor's.
  std::unique_ptr<std::uint8_t[]> cells(new (
      std::nothrow) std::uint8_t[static_cast<std::size_t>(columns) * (static_cast<std::size_t>(rows) + 1)]);
  if (!cells) return nullptr;
  return std::unique_ptr<Screen>(new (std::nothrow) Screen(columns, rows, std::move(cells)));
}

// Only the cursor's row and the row of spaces are filled now; a row below
// the cursor's is filled when the cursor comes to it (next_row), so that a
// screen of 400 rows does not fill, and take the pages of, its 32 KB at
// the first line a program writes.
Screen::Screen(int columns, int rows, std::unique_ptr<std::uint8_t[]> cells)
    : columns_(columns), rows_(rows), cells_(std::move(cells)), view_width_(columns), view_height_(rows) {
  std::memset(physical_row(0), kSpace, static_cast<std::size_t>(columns_));
  std::memset(blank_row(), kSpace, static_cast<std::size_t>(columns_));
}

std::uint8_t* Screen::blank_row() const {
  return cells_.get() + static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
}

int Screen::columns() const { return columns_; }
int Screen::rows() const { return rows_; }
int Screen::cursor_row() const { return cursor_row_; }
int Screen::cursor_column() const { return cursor_column_; }
std::uint64_t Screen::bells() const { return bells_; }
std::uint64_t Screen::serial() const { return serial_; }
void Screen::set_row_sink(RowSink* sink) { sink_ = sink; }
void Screen::set_auto_tracking(bool on) { auto_tracking_ = on; }
bool Screen::auto_tracking() const { return auto_tracking_; }
int Screen::view_width() const { return view_width_; }
int Screen::view_height() const { return view_height_; }
int Screen::view_top() const { return view_top_; }
int Screen::view_left() const { return view_left_; }

// The only place that maps logical rows (0 = oldest) to rows of the cell array.
std::uint8_t* Screen::physical_row(int logical_row) const {
  const int physical = (first_ + logical_row) % rows_;
  return cells_.get() + static_cast<std::size_t>(physical) * static_cast<std::size_t>(columns_);
}

// A row below the cursor's holds nothing yet: the row of spaces.
std::span<const std::uint8_t> Screen::row(int logical_row) const {
  const std::uint8_t* cells = logical_row > cursor_row_ ? blank_row() : physical_row(logical_row);
  return {cells, static_cast<std::size_t>(columns_)};
}

void Screen::write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::uint8_t* cursor_row = physical_row(cursor_row_);
  while (!bytes.empty()) {
    // A run of bytes from 32 up is placed at once, up to the end of the row.
    const std::size_t room = static_cast<std::size_t>(columns_ - cursor_column_);
    const std::size_t run = printable_prefix(bytes.first(std::min(room, bytes.size())));
    if (run > 0) {
      std::memcpy(cursor_row + cursor_column_, bytes.data(), run);
      cursor_column_ += static_cast<int>(run);
      bytes = bytes.subspan(run);
      if (cursor_column_ == columns_) {
        next_row();
        cursor_row = physical_row(cursor_row_);
      }
      continue;
    }
    const std::uint8_t byte = bytes.front();
    bytes = bytes.subspan(1);
    switch (byte) {
      case kCarriageReturn:
        // 13 starts the next row.
        next_row();
        cursor_row = physical_row(cursor_row_);
        break;
      case kBackspace:
        // 8 blanks the cell to the left and moves onto it, never past column 0.
        if (cursor_column_ > 0) cursor_row[--cursor_column_] = kSpace;
        break;
      case kBell:
        // 7 is only counted; the backend sounds it.
        ++bells_;
        break;
      default:
        // Every other byte below 32 (line feed, tab, escape included) is
        // dropped and the cursor stays. 32..255 are placed unchanged, above;
        // the byte that fills the last column moves the cursor to the start
        // of the next row at once.
        break;
    }
  }
  ++serial_;
  if (auto_tracking_) track_cursor();
  if (follows_end_) view_top_ = end_view_top();
}

// The row the cursor leaves goes to the sink. Above the last row the cursor
// moves down onto an empty row; on the last row the ring moves: the oldest
// row becomes the new, cleared last row, and every other row moves up one
// logical row.
void Screen::next_row() {
  if (sink_ != nullptr) sink_->row_left(row(cursor_row_));
  cursor_column_ = 0;
  if (cursor_row_ < rows_ - 1) {
    ++cursor_row_;
    std::memset(physical_row(cursor_row_), kSpace, static_cast<std::size_t>(columns_));
    return;
  }
  first_ = (first_ + 1) % rows_;
  ++rows_dropped_;
  std::memset(physical_row(rows_ - 1), kSpace, static_cast<std::size_t>(columns_));
}

// Scrolls the view by the least amount that shows the cursor's cell.
void Screen::track_cursor() {
  const int height = std::max(view_height_, 1);
  const int width = std::max(view_width_, 1);
  const int cursor_row = cursor_row_;
  if (cursor_row < view_top_)
    view_top_ = cursor_row;
  else if (cursor_row >= view_top_ + height)
    view_top_ = cursor_row - height + 1;
  if (cursor_column_ < view_left_)
    view_left_ = cursor_column_;
  else if (cursor_column_ >= view_left_ + width)
    view_left_ = cursor_column_ - width + 1;
  clamp_view();
}

void Screen::clamp_view() {
  view_top_ = clamp_to(view_top_, end_view_top());
  view_left_ = clamp_to(view_left_, columns_ - view_width_);
}

int Screen::end_view_top() const { return std::max(scroll_extent() - view_height_, 0); }

void Screen::scroll_to_end() {
  view_top_ = end_view_top();
  follows_end_ = true;
  ++serial_;
}

void Screen::clear() {
  std::memset(cells_.get(), kSpace, static_cast<std::size_t>(columns_));  // the cursor's row, as created
  first_ = 0;
  rows_dropped_ = 0;
  cursor_row_ = 0;
  cursor_column_ = 0;
  view_top_ = 0;
  view_left_ = 0;
  follows_end_ = false;
  ++serial_;
}

int Screen::held_rows() const { return cursor_row_ + (cursor_column_ > 0 ? 1 : 0); }

std::uint64_t Screen::rows_dropped() const { return rows_dropped_; }

void Screen::set_view_size(int width, int height) {
  view_width_ = std::max(width, 0);
  view_height_ = std::max(height, 0);
  clamp_view();
  if (follows_end_) view_top_ = end_view_top();
  ++serial_;
}

void Screen::scroll_view(int rows, int columns) {
  set_view_origin(clamp_to(static_cast<long>(view_top_) + rows, rows_),
                  clamp_to(static_cast<long>(view_left_) + columns, columns_));
}

void Screen::set_view_origin(int top, int left) {
  follows_end_ = false;
  view_top_ = clamp_to(top, end_view_top());
  view_left_ = clamp_to(left, columns_ - view_width_);
  ++serial_;
}

}  // namespace window
