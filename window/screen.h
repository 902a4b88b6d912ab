#pragma once
// The virtual screen behind the text window: columns x rows cells of one byte
// each, filled with spaces. No I/O: backends read it and draw it.
//
// Coordinates: logical row 0 is the oldest row, logical row rows()-1 the last.
// The cursor starts at the top left and moves down a row at each new row;
// once it is on the last row, the rows form a ring: when output needs a row
// after the last one, the oldest row is dropped, a cleared row becomes the
// last one and every other row moves up by one logical row, so from then on
// the last row is always the cursor's. (A screen that started with the cursor
// on its last row would show a short listing only at its very bottom, under
// a view of empty rows.)
//
// Byte rules of write():
//   32..255  placed at the cursor unchanged; the byte that fills the last
//            column moves the cursor to the start of the next row at once
//   13       starts the next row
//   8        blanks the cell to the left and moves onto it, never past column 0
//   7        counted as a bell (the backend sounds it)
//   others   dropped, the cursor does not move
//
// The view is the part a window shows: its size is set by the backend, its
// origin (view_top, view_left) in logical coordinates. Its rows lie within the
// rows down to the cursor's: the rows below the cursor's are only the ring's
// unused rows, so the view's bottom goes no further than the cursor's row.
// With auto-tracking on, every write scrolls the view by the least amount
// that shows the cursor; with it off the view stays where it is and only the
// ring's move shifts the contents under it, unless the view was sent to the
// end (scroll_to_end), where it stays as rows are added until it is moved.

#include <cstdint>
#include <memory>
#include <span>

namespace window {

class Screen {
 public:
  static constexpr long kMaxCells = 65535;

  // Receives each row as the cursor leaves it (the plain stream).
  class RowSink {
   public:
    virtual ~RowSink() = default;
    virtual void row_left(std::span<const std::uint8_t> cells) = 0;
  };

  // nullptr when columns x rows exceeds kMaxCells, either is below 1, or the
  // memory cannot be had.
  static std::unique_ptr<Screen> create(int columns, int rows);

  int columns() const;
  int rows() const;

  void write(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> row(int logical_row) const;
  int cursor_row() const;
  int cursor_column() const;

  // Back to a screen of spaces with the cursor at the top left and
  // the view at the top left (a new, empty window with the same settings).
  void clear();

  // The rows that hold output: those above the cursor's, and the cursor's
  // own once something is written on it.
  int held_rows() const;
  // The rows the view moves over: those above the cursor's and the cursor's own.
  int scroll_extent() const { return cursor_row_ + 1; }
  // Rows that have left the ring since the screen was made or cleared.
  std::uint64_t rows_dropped() const;

  // Bells written so far.
  std::uint64_t bells() const;

  // Bumped by every change of cells, cursor or view: the backend repaints
  // when it differs from the value it last drew.
  std::uint64_t serial() const;

  void set_row_sink(RowSink* sink);

  void set_auto_tracking(bool on);
  bool auto_tracking() const;

  // The visible area in cells; clamps the origin to it.
  void set_view_size(int width, int height);
  int view_width() const;
  int view_height() const;
  int view_top() const;
  int view_left() const;
  // Moves the origin by the given rows and columns, clamped so the view stays
  // on the screen (a user scroll).
  void scroll_view(int rows, int columns);
  void set_view_origin(int top, int left);  // clamped
  // The view's top with the cursor's row at the view's bottom (0 when every
  // row down to the cursor's fits in the view).
  int end_view_top() const;
  // Puts the cursor's row at the view's bottom, and keeps it there while rows
  // are written, until the view is moved otherwise.
  void scroll_to_end();
  bool follows_end() const { return follows_end_; }

 private:
  Screen(int columns, int rows, std::unique_ptr<std::uint8_t[]> cells);
  // Implementation owned by screen.cpp; members may be added there.
  std::uint8_t* physical_row(int logical_row) const;
  std::uint8_t* blank_row() const;
  void next_row();
  void track_cursor();
  void clamp_view();

  int columns_;
  int rows_;
  std::unique_ptr<std::uint8_t[]> cells_;
  int first_ = 0;  // physical index of logical row 0; the ring moves by bumping it
  std::uint64_t rows_dropped_ = 0;
  int cursor_row_ = 0;  // logical; rows below it are all spaces
  int cursor_column_ = 0;
  std::uint64_t bells_ = 0;
  std::uint64_t serial_ = 0;
  RowSink* sink_ = nullptr;
  bool auto_tracking_ = true;
  int view_width_;
  int view_height_;
  int view_top_ = 0;
  int view_left_ = 0;
  bool follows_end_ = false;
};

}  // namespace window
