#pragma once
// For the tests and the fuzz target of the plain stream's direct rows: one
// script of write statements run through a text window whose plain stream
// takes rows directly, and again through one whose plain stream gets every
// row from the screen; the two streams must be the same bytes, with the
// same event points and bells. Header only; no I/O.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/signal_state.h"
#include "window/backend.h"
#include "window/plain_line.h"
#include "window/screen.h"
#include "window/text_window_core.h"

namespace window {
namespace direct_row_check {

// One write statement of the program's standard text output.
struct Statement {
  enum class Kind { text, line, block };  // write_text, write_line, write_block
  Kind kind = Kind::line;
  std::vector<std::string> pieces;  // a block writes the first only
};

// The plain stream as text: every row left, as the plain stream formats it,
// and the cursor's row at the end when it holds anything.
class StreamBackend final : public Backend, private Screen::RowSink {
 public:
  explicit StreamBackend(bool direct) : direct_(direct) {}

  bool open(Screen& screen, std::string_view) override {
    screen_ = &screen;
    screen.set_row_sink(this);
    return true;
  }
  void close() override {
    if (screen_ == nullptr) return;
    const auto row = screen_->row(screen_->cursor_row());
    bool blank = true;
    for (const std::uint8_t cell : row) blank &= cell == ' ';
    if (!blank) row_left(row);
    screen_->set_row_sink(nullptr);
    screen_ = nullptr;
  }
  void set_caption(std::string_view) override {}
  void screen_changed() override {}
  void poll(std::vector<Event>&, bool) override { ++polls; }
  void beep() override { ++beeps; }
  void flush() override {}
  bool takes_rows() const override { return direct_; }
  bool take_row(std::span<const std::uint8_t> text) override {
    std::string line(plain_line_room(text.size()), '\0');
    const char* end = put_plain_line_of_text(text, line.data());
    if (end == nullptr) return false;
    line.resize(static_cast<std::size_t>(end - line.data()));
    stream += line;
    ++direct_rows;
    return true;
  }

  std::string stream;
  int polls = 0;
  int beeps = 0;
  int direct_rows = 0;

 private:
  void row_left(std::span<const std::uint8_t> cells) override { add(cells); }
  void add(std::span<const std::uint8_t> cells) {
    std::string line(plain_line_room(cells.size()), '\0');
    line.resize(static_cast<std::size_t>(put_plain_line(cells, line.data()) - line.data()));
    stream += line;
  }

  bool direct_;
  Screen* screen_ = nullptr;
};

class Runtime final : public ProgramRuntime {
 public:
  int exit_code() const override { return 0; }
  std::string program_path() const override { return "/opt/bbs/acctsweep"; }
};

struct Outcome {
  std::string stream;
  int polls = 0;
  int beeps = 0;
  int direct_rows = 0;
};

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The script through a plain stream of a screen of `columns` x `rows`, with
// rows taken directly or not.
inline Outcome run(const std::vector<Statement>& script, int columns, int rows, bool direct) {
  Runtime runtime;
  runtime::SignalState signals;
  auto owned = std::make_unique<StreamBackend>(direct);
  StreamBackend& backend = *owned;
  TextWindow window(runtime, signals, {}, std::move(owned));
  window.set_screen_size(columns, rows);
  for (const Statement& s : script) {
    std::vector<std::span<const std::uint8_t>> spans;
    for (const std::string& piece : s.pieces) spans.push_back(bytes_of(piece));
    // The statements take their pieces as an initializer list: up to four.
    while (spans.size() < 4) spans.emplace_back();
    switch (s.kind) {
      case Statement::Kind::text:
        window.write_statement({spans[0], spans[1], spans[2], spans[3]}, false);
        break;
      case Statement::Kind::line:
        window.write_statement({spans[0], spans[1], spans[2], spans[3]}, true);
        break;
      case Statement::Kind::block:
        window.write_block(spans[0]);
        break;
    }
  }
  window.finish();
  return {backend.stream, backend.polls, backend.beeps, backend.direct_rows};
}

// Empty when both ways make the same stream, event points and bells;
// otherwise what differs.
inline std::string differences(const std::vector<Statement>& script, int columns, int rows,
                               int* direct_rows = nullptr) {
  const Outcome direct = run(script, columns, rows, true);
  const Outcome screen = run(script, columns, rows, false);
  if (direct_rows != nullptr) *direct_rows = direct.direct_rows;
  std::string out;
  if (direct.stream != screen.stream) out += "the streams differ\n";
  if (direct.polls != screen.polls) {
    out +=
        "event points: " + std::to_string(direct.polls) + " against " + std::to_string(screen.polls) + "\n";
  }
  if (direct.beeps != screen.beeps) out += "bells differ\n";
  return out;
}

}  // namespace direct_row_check
}  // namespace window
