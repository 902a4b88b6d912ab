// The core of the text window: the settings, the creation of the screen and
// its backend, the standard text output, the key test, the event drain and
// the end. Reactions to events are decided by the Dispatcher (dispatch.h);
// this file carries them out.

#include "window/text_window.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "runtime/io_status.h"
#include "runtime/program.h"
#include "runtime/run_error.h"
#include "window/backend.h"
#include "window/dispatch.h"
#include "window/screen.h"
#include "window/signals.h"

IDSTOOLS_MODULE(0x0301);

namespace window {

namespace {

constexpr std::size_t kHandOverSize = 128;
constexpr int kStopExitCode = 255;
constexpr std::uint8_t kLineEnd[] = {13, 10};

enum class Mode { undecided, terminal, plain };

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool signal_pending() { return g_sigint != 0 || g_sigterm != 0 || g_sighup != 0; }

// The signals the window reacts to, as events, in the order the window
// would see them: Ctrl+C, the close, the hang-up.
void take_signal_events(std::vector<Event>& out) {
  if (g_sigint != 0) {
    g_sigint = 0;
    out.push_back({EventKind::interrupt});
  }
  if (g_sigterm != 0) {
    g_sigterm = 0;
    out.push_back({EventKind::close});
  }
  if (g_sighup != 0) {
    g_sighup = 0;
    out.push_back({EventKind::hangup});
  }
}

class Core {
 public:
  void set_screen_size(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
  }
  void set_auto_tracking(bool on) { tracking_ = on; }
  void set_title(std::string_view title) {
    title_ = title;
    title_set_ = true;
  }

  void write_statement(std::initializer_list<std::span<const std::uint8_t>> pieces, bool line_end);
  void write_block(std::span<const std::uint8_t> bytes) { hand_over(bytes); }
  bool key_test();
  void drain();
  [[noreturn]] void finish();
  void take_down();

 private:
  bool ensure_window();
  void open_backend();
  bool terminal_wanted();
  std::string caption(bool inactive) const;
  void hand_over(std::span<const std::uint8_t> bytes);
  void process_events(bool wait);
  void dispatch_all(const std::vector<Event>& events);
  void react(Reaction reaction);
  [[noreturn]] void stop_interrupted();
  void discard_window();
  void serve_inactive();

  int columns_ = 80;
  int rows_ = 25;
  bool tracking_ = true;
  std::string title_;
  bool title_set_ = false;

  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Backend> backend_;
  Mode mode_ = Mode::undecided;
  int terminal_wanted_ = -1;  // terminal_available(), asked once
  bool shown_ = false;        // a backend shows the screen
  // The last key test found no key and nothing was written since: the
  // program is waiting for a key, so the next key test may block.
  bool idle_ = false;
  Dispatcher dispatcher_;
  std::vector<Event> events_;
};

// Never destroyed: the exit handlers use it up to the last moment.
Core& core() {
  static Core& instance = *new Core;
  return instance;
}

void Core::write_statement(std::initializer_list<std::span<const std::uint8_t>> pieces, bool line_end) {
  std::array<std::uint8_t, kHandOverSize> gathered;
  std::size_t size = 0;
  auto add = [&](std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kHandOverSize - size);
      std::copy_n(piece.begin(), n, gathered.begin() + size);
      size += n;
      piece = piece.subspan(n);
      if (size == kHandOverSize) {
        hand_over({gathered.data(), size});
        size = 0;
        key_test();
      }
    }
  };
  for (const auto& piece : pieces) add(piece);
  if (line_end) add(kLineEnd);
  if (size > 0) {
    hand_over({gathered.data(), size});
    key_test();
  }
}

// Writing to the window cannot fail: when no window can open (the terminal
// hung up) the text is dropped.
void Core::hand_over(std::span<const std::uint8_t> bytes) {
  idle_ = false;
  if (!ensure_window()) return;
  const auto bells = screen_->bells();
  screen_->write(bytes);
  if (screen_->bells() != bells) backend_->beep();  // the bells of one hand-over sound once
  backend_->screen_changed();
}

bool Core::key_test() {
  if (dispatcher_.quit_requested()) runtime::terminate(kStopExitCode);
  ensure_window();
  process_events(idle_);
  if (dispatcher_.quit_requested()) runtime::terminate(kStopExitCode);
  // The plain stream has no keyboard: a key wait there ends at once.
  if (mode_ == Mode::plain) return true;
  const bool key = !dispatcher_.keys().empty();
  idle_ = !key;
  return key;
}

void Core::drain() {
  process_events(false);
  dispatcher_.take_quit_request();
}

// Creates the window, or after a close a new, empty one with the same
// settings. False when no window can open any more.
bool Core::ensure_window() {
  if (shown_) return true;
  if (mode_ != Mode::plain && g_sighup != 0) return false;  // the terminal is gone
  if (!screen_) {
    screen_ = Screen::create(columns_, rows_);
    if (!screen_) {
      runtime::run_time_error(runtime::kOutOfMemory,
                              "window: no memory for a virtual screen of " + std::to_string(columns_) +
                                  " x " + std::to_string(rows_) + " cells (65535 cells at most)");
    }
    screen_->set_auto_tracking(tracking_);
  } else {
    screen_->clear();
  }
  open_backend();
  shown_ = true;
  return true;
}

// The one place that chooses the terminal or the plain stream: the terminal
// when standard output is one and curses can be set up on it.
void Core::open_backend() {
  if (mode_ != Mode::plain && terminal_wanted()) {
    std::unique_ptr<Backend> terminal = mode_ == Mode::terminal ? std::move(backend_) : make_curses_backend();
    if (terminal && terminal->open(*screen_, caption(false))) {
      backend_ = std::move(terminal);
      mode_ = Mode::terminal;
      dispatcher_.set_plain(false);
      return;
    }
  }
  backend_ = make_plain_backend();
  backend_->open(*screen_, caption(false));
  mode_ = Mode::plain;
  dispatcher_.set_plain(true);
}

bool Core::terminal_wanted() {
  if (terminal_wanted_ < 0) terminal_wanted_ = terminal_available() ? 1 : 0;
  return terminal_wanted_ == 1;
}

std::string Core::caption(bool inactive) const {
  const std::string title = title_set_ ? title_ : std::string(runtime::program_path());
  return inactive ? "(Inactive " + title + ")" : title;
}

void Core::process_events(bool wait) {
  // Before the first window, signals alone decide: they end a program that
  // will stream plain text as they would end one that streams already.
  if (mode_ == Mode::undecided) dispatcher_.set_plain(!terminal_wanted());
  events_.clear();
  if (shown_) backend_->poll(events_, wait && !signal_pending());
  take_signal_events(events_);
  dispatch_all(events_);
}

void Core::dispatch_all(const std::vector<Event>& events) {
  const std::uint64_t serial = screen_ ? screen_->serial() : 0;
  for (const Event& event : events) react(dispatcher_.dispatch(event, shown_ ? screen_.get() : nullptr));
  if (shown_ && screen_->serial() != serial) backend_->screen_changed();
}

void Core::react(Reaction reaction) {
  switch (reaction) {
    case Reaction::none:
    case Reaction::closed:  // only while inactive, where serve_inactive() acts on it
      break;
    case Reaction::interrupt:
      stop_interrupted();
    case Reaction::discard:
      discard_window();
      break;
    case Reaction::end:
      runtime::terminate(kStopExitCode);
  }
}

// Ctrl+C: the program ends with 255 now; its terminal window stays on screen,
// inactive, until the user closes it.
void Core::stop_interrupted() {
  runtime::set_exit_code(kStopExitCode);
  // The records written so far go to their files now, not when the user
  // gets round to closing the window.
  runtime::run_stop_handlers();
  if (shown_ && mode_ == Mode::terminal) serve_inactive();
  runtime::terminate(kStopExitCode);
}

// The close: the window goes away with its contents.
void Core::discard_window() {
  if (!shown_) return;
  backend_->close();
  screen_->clear();
  shown_ = false;
}

// Serves the inactive window until it is closed: the view still scrolls,
// Ctrl+C has no effect; q, Esc, Enter, the close box, SIGTERM or a hang-up
// close it.
void Core::serve_inactive() {
  dispatcher_.set_phase(Phase::inactive);
  backend_->set_caption(caption(true));
  backend_->screen_changed();
  std::vector<Event> events;
  for (;;) {
    events.clear();
    backend_->poll(events, !signal_pending());
    take_signal_events(events);
    const std::uint64_t serial = screen_->serial();
    for (const Event& event : events) {
      if (dispatcher_.dispatch(event, screen_.get()) == Reaction::closed) return;
    }
    if (screen_->serial() != serial) backend_->screen_changed();
  }
}

void Core::finish() {
  if (shown_ && mode_ == Mode::terminal) {
    serve_inactive();
  } else if (shown_ && mode_ == Mode::plain) {
    // The last row and the buffer go out now, so that a stream that breaks
    // at the very end still counts as broken.
    backend_->close();
    events_.clear();
    backend_->poll(events_, false);
    if (!events_.empty()) runtime::terminate(kStopExitCode);
  }
  runtime::terminate(runtime::exit_code());
}

// The exit handler: the terminal is given back, the plain stream written out.
void Core::take_down() {
  if (!shown_) return;
  shown_ = false;
  backend_->close();
}

void present_error(std::string_view report, std::string_view detail) {
  if (isatty(STDOUT_FILENO)) show_error_box(report, detail);
  std::string text(report);
  text += '\n';
  if (!detail.empty()) {
    text += detail;
    text += '\n';
  }
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void take_down_window() { core().take_down(); }

}  // namespace

void set_screen_size(int columns, int rows) { core().set_screen_size(columns, rows); }
void set_auto_tracking(bool on) { core().set_auto_tracking(on); }
void set_title(std::string_view title) { core().set_title(title); }

void write_text(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  core().write_statement(pieces, false);
}

void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  core().write_statement(pieces, true);
}

void write_line(std::string_view text) { core().write_statement({bytes_of(text)}, true); }

void write_block(std::span<const std::uint8_t> bytes) { core().write_block(bytes); }

bool key_pressed() { return core().key_test(); }

void drain_events() { core().drain(); }

// A key test after one that found nothing blocks until the next event, so
// this loop uses no CPU while nothing happens.
void wait_for_key() {
  while (!key_pressed()) {
  }
}

void finish() { core().finish(); }

void install() {
  core();
  install_signal_handlers();
  runtime::set_error_presenter(present_error);
  runtime::add_exit_handler(take_down_window);
}

}  // namespace window
