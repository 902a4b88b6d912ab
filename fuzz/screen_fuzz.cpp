// The virtual screen at an arbitrary size, fed arbitrary bytes and view
// changes, checked after every step against a plain model of its own: a list
// of rows that drops its first row when the cursor needs a row after the
// last, and the view rules stated directly (the view's rows within those down
// to the cursor's; sent to the end, it stays there as rows are written until
// it is moved).
//
// Input: a size byte (below 0x80: a small screen, 1 + next byte % 160 columns
// by 1 + the one after % 60 rows; otherwise any two signed 16-bit values, which
// the screen must refuse unless both are positive and their product is at most
// 65,535), then steps: an operation byte and its arguments.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "window/screen.h"

namespace {

using fuzzsupport::Input;

// The model: rows[0] is the oldest row, the cursor's row is cursor_row.
struct Model {
  int columns;
  int rows_count;
  std::vector<std::string> rows;
  int cursor_row = 0;
  int cursor_column = 0;
  std::uint64_t bells = 0;
  bool tracking = true;
  bool follows_end = false;
  int view_width, view_height, view_top = 0, view_left = 0;
  std::vector<std::string> rows_left;  // what the row sink must have seen

  Model(int c, int r)
      : columns(c), rows_count(r), rows(size(r), std::string(size(c), ' ')), view_width(c), view_height(r) {}

  static std::size_t size(int n) { return static_cast<std::size_t>(n); }
  std::string& row(int r) { return rows[size(r)]; }
  const std::string& row(int r) const { return rows[size(r)]; }

  void new_row() {
    rows_left.push_back(row(cursor_row));
    cursor_column = 0;
    if (cursor_row + 1 < rows_count) {
      ++cursor_row;
    } else {
      rows.erase(rows.begin());
      rows.emplace_back(size(columns), ' ');
    }
  }

  // The highest origin that keeps a view of `size` on `extent` cells (0 when
  // the view is larger).
  static int clamp(long value, int extent, int size) {
    return static_cast<int>(std::clamp<long>(value, 0, std::max(extent - size, 0)));
  }
  // The view moves over the rows down to the cursor's.
  int extent() const { return cursor_row + 1; }
  int end_top() const { return std::max(extent() - view_height, 0); }
  void clamp_view() {
    view_top = clamp(view_top, extent(), view_height);
    view_left = clamp(view_left, columns, view_width);
    if (follows_end) view_top = end_top();
  }

  void write(const std::string& bytes) {
    if (bytes.empty()) return;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 13) {
        new_row();
      } else if (b == 8) {
        if (cursor_column > 0) row(cursor_row)[size(--cursor_column)] = ' ';
      } else if (b == 7) {
        ++bells;
      } else if (b >= 32) {
        row(cursor_row)[size(cursor_column++)] = c;
        if (cursor_column == columns) new_row();
      }
    }
    if (tracking) {
      // The least scroll that shows the cursor's cell, in a view at least one cell big.
      const int h = std::max(view_height, 1), w = std::max(view_width, 1);
      if (cursor_row < view_top) view_top = cursor_row;
      if (cursor_row >= view_top + h) view_top = cursor_row - h + 1;
      if (cursor_column < view_left) view_left = cursor_column;
      if (cursor_column >= view_left + w) view_left = cursor_column - w + 1;
      clamp_view();
    }
    if (follows_end) view_top = end_top();
  }

  void clear() {
    rows.assign(size(rows_count), std::string(size(columns), ' '));
    cursor_row = cursor_column = view_top = view_left = 0;
    follows_end = false;
  }
};

class Sink : public window::Screen::RowSink {
 public:
  void row_left(std::span<const std::uint8_t> cells) override {
    rows.emplace_back(cells.begin(), cells.end());
  }
  std::vector<std::string> rows;
};

std::string state_of(const window::Screen& s) {
  return "screen " + std::to_string(s.columns()) + "x" + std::to_string(s.rows()) + ", cursor " +
         std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_column()) + ", view " +
         std::to_string(s.view_width()) + "x" + std::to_string(s.view_height()) + " at " +
         std::to_string(s.view_top()) + "," + std::to_string(s.view_left()) + ", bells " +
         std::to_string(s.bells());
}
std::string state_of(const Model& m) {
  return "model  " + std::to_string(m.columns) + "x" + std::to_string(m.rows_count) + ", cursor " +
         std::to_string(m.cursor_row) + "," + std::to_string(m.cursor_column) + ", view " +
         std::to_string(m.view_width) + "x" + std::to_string(m.view_height) + " at " +
         std::to_string(m.view_top) + "," + std::to_string(m.view_left) + ", bells " +
         std::to_string(m.bells);
}

void compare(const window::Screen& s, const Model& m, Sink& sink, bool all_cells, const std::string& step) {
  const std::string states = step + "\n" + state_of(s) + "\n" + state_of(m);
  FUZZ_CHECK(s.cursor_row() == m.cursor_row && s.cursor_column() == m.cursor_column && s.bells() == m.bells &&
                 s.view_width() == m.view_width && s.view_height() == m.view_height &&
                 s.view_top() == m.view_top && s.view_left() == m.view_left &&
                 s.auto_tracking() == m.tracking && s.follows_end() == m.follows_end,
             states);
  FUZZ_CHECK(sink.rows == m.rows_left, states + "\nthe rows handed to the sink differ");
  for (int r = 0; r < m.rows_count; ++r) {
    if (!all_cells && r != m.cursor_row) continue;
    auto row = s.row(r);
    FUZZ_CHECK(std::string(row.begin(), row.end()) == m.row(r),
               states + "\nrow " + std::to_string(r) + ": [" + fuzzsupport::shown(row) + "]\nmodel:  [" +
                   fuzzsupport::shown(m.row(r)) + "]");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  int columns, rows;
  if (in.byte() < 0x80) {
    columns = 1 + in.byte() % 160;
    rows = 1 + in.byte() % 60;
  } else {
    columns = in.i16();
    rows = in.i16();
  }
  std::unique_ptr<window::Screen> screen = window::Screen::create(columns, rows);
  const bool valid = columns >= 1 && rows >= 1 && static_cast<long>(columns) * rows <= 65535;
  FUZZ_CHECK((screen != nullptr) == valid, "create(" + std::to_string(columns) + ", " + std::to_string(rows) +
                                               ") answered " + (screen ? "a screen" : "nullptr"));
  if (!screen) return 0;
  FUZZ_CHECK(screen->columns() == columns && screen->rows() == rows, state_of(*screen));

  Model model(columns, rows);
  Sink sink;
  screen->set_row_sink(&sink);
  compare(*screen, model, sink, true, "new screen");

  for (int step = 0; !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    std::string what;
    switch (op % 10) {
      case 6: {  // view size, either sign, larger than the screen too
        const int w = static_cast<std::int8_t>(in.byte()) * 3, h = static_cast<std::int8_t>(in.byte());
        screen->set_view_size(w, h);
        model.view_width = std::max(w, 0);
        model.view_height = std::max(h, 0);
        model.clamp_view();
        what = "set_view_size(" + std::to_string(w) + ", " + std::to_string(h) + ")";
        break;
      }
      case 7: {  // a user scroll, clamped so the view stays on the screen
        const int dr = in.i16(), dc = in.i16();
        screen->scroll_view(dr, dc);
        model.follows_end = false;
        model.view_top =
            Model::clamp(static_cast<long>(model.view_top) + dr, model.extent(), model.view_height);
        model.view_left =
            Model::clamp(static_cast<long>(model.view_left) + dc, model.columns, model.view_width);
        what = "scroll_view(" + std::to_string(dr) + ", " + std::to_string(dc) + ")";
        break;
      }
      case 8: {
        const int top = in.i16(), left = in.i16();
        screen->set_view_origin(top, left);
        model.follows_end = false;
        model.view_top = Model::clamp(top, model.extent(), model.view_height);
        model.view_left = Model::clamp(left, model.columns, model.view_width);
        what = "set_view_origin(" + std::to_string(top) + ", " + std::to_string(left) + ")";
        break;
      }
      case 9: {
        const std::uint8_t arg = in.byte();
        if (arg == 0xFF) {
          screen->clear();
          model.clear();
          what = "clear()";
        } else if (arg == 0xFE) {
          screen->scroll_to_end();
          model.follows_end = true;
          model.view_top = model.end_top();
          what = "scroll_to_end()";
        } else {
          screen->set_auto_tracking(arg & 1);
          model.tracking = arg & 1;
          what = std::string("set_auto_tracking(") + (arg & 1 ? "true" : "false") + ")";
        }
        break;
      }
      default: {  // a write of 0 to 255 bytes; long writes wrap rows and move the ring
        auto bytes = in.take(in.byte());
        screen->write(bytes);
        model.write(std::string(bytes.begin(), bytes.end()));
        what = "write [" + fuzzsupport::shown(bytes) + "]";
        break;
      }
    }
    compare(*screen, model, sink, step % 16 == 15 || in.empty(),
            "step " + std::to_string(step) + ": " + what);
    sink.rows.clear();
    model.rows_left.clear();
  }
  return 0;
}
