#include "window/text_window_core.h"

#include <algorithm>
#include <array>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "window/caption.h"

namespace window {

namespace {

constexpr std::uint8_t kLineEnd[] = {13, 10};

}  // namespace

TextWindow::TextWindow(ProgramRuntime& runtime, runtime::SignalState& signals,
                       std::function<std::unique_ptr<Backend>()> make_terminal,
                       std::unique_ptr<Backend> plain)
    : runtime_(runtime),
      signals_(signals),
      make_terminal_(std::move(make_terminal)),
      plain_(std::move(plain)) {}

// The stop signals the window reacts to, as events, in the order the window
// would see them: Ctrl+C, the close, the hang-up, the quit.
void TextWindow::take_signal_events(std::vector<Event>& out) {
  using runtime::Signal;
  if (stops_held_) return;
  if (signals_.take(Signal::interrupt)) out.push_back({EventKind::interrupt});
  if (signals_.take(Signal::close)) out.push_back({EventKind::close});
  if (signals_.take(Signal::hangup)) out.push_back({EventKind::hangup});
  if (signals_.take(Signal::quit)) out.push_back({EventKind::quit});
}

void TextWindow::write_statement(std::initializer_list<std::span<const std::uint8_t>> pieces, bool line_end) {
  std::array<std::uint8_t, kHandOverSize> gathered;
  std::size_t size = 0;
  // A line handed over whole, with its line end (at most 128 characters):
  // it may go to the backend as a row; else it is handed over as gathered.
  // Either way one key test follows.
  if (line_end) {
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    if (total + sizeof kLineEnd <= kHandOverSize) {
      // A line of one piece is looked at where it lies, one of several once
      // gathered.
      const bool whole = pieces.size() == 1;
      if (!whole) {
        for (const auto& piece : pieces) {
          std::copy_n(piece.begin(), piece.size(), gathered.begin() + static_cast<std::ptrdiff_t>(size));
          size += piece.size();
        }
      }
      if (!row_taken_directly(whole ? *pieces.begin()
                                    : std::span<const std::uint8_t>(gathered.data(), size))) {
        if (whole) {
          size = total;
          std::copy_n(pieces.begin()->begin(), size, gathered.begin());
        }
        std::copy_n(kLineEnd, sizeof kLineEnd, gathered.begin() + static_cast<std::ptrdiff_t>(size));
        hand_over({gathered.data(), size + sizeof kLineEnd});
      }
      key_test();
      return;
    }
  }
  auto add = [&](std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kHandOverSize - size);
      std::copy_n(piece.begin(), n, gathered.begin() + static_cast<std::ptrdiff_t>(size));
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

void TextWindow::write_block(std::span<const std::uint8_t> bytes) {
  // A line that ends with a carriage return (a listing line) can go to the
  // backend as a row.
  if (!bytes.empty() && bytes.back() == 13 && row_taken_directly(bytes.first(bytes.size() - 1))) return;
  hand_over(bytes);
}

// Text of printable bytes, shorter than a row, written at the start of the
// cursor's row and followed by a carriage return, makes the row that the
// cursor leaves: the text, then spaces. The cursor's row is empty when it is
// at its start (the cells from the cursor on are always spaces), and the
// carriage return leaves the next row empty with the cursor at its start
// again: for a backend that shows only the rows left (the plain stream),
// giving it the row directly is the same as writing the screen, and costs a
// copy of the text instead of a pass over its cells. The backend looks for
// bytes below 32 as it copies, and takes no text that holds one. True when
// the row was taken.
bool TextWindow::row_taken_directly(std::span<const std::uint8_t> text) {
  if (!shown_ || !backend_->takes_rows() || screen_->cursor_column() != 0 ||
      text.size() >= static_cast<std::size_t>(screen_->columns()) || !backend_->take_row(text)) {
    return false;
  }
  idle_ = false;
  return true;
}

// Writing to the window cannot fail: when no window can open (the terminal
// hung up) the text is dropped.
void TextWindow::hand_over(std::span<const std::uint8_t> bytes) {
  idle_ = false;
  if (!ensure_window()) return;
  const auto bells = screen_->bells();
  screen_->write(bytes);
  if (screen_->bells() != bells) backend_->beep();  // the bells of one hand-over sound once
  backend_->screen_changed();
}

bool TextWindow::key_test() {
  if (dispatcher_.quit_requested()) runtime::stop_program();
  ensure_window();
  process_events(idle_);
  if (dispatcher_.quit_requested()) runtime::stop_program();
  // The plain stream has no keyboard: a key wait there ends at once.
  if (mode_ == Mode::plain) return true;
  const bool key = !dispatcher_.keys().empty();
  idle_ = !key;
  return key;
}

// As a key test, but the window is not made for it, the wait of a key wait
// is not begun, and no key is asked for.
void TextWindow::event_point() {
  if (dispatcher_.quit_requested()) runtime::stop_program();
  process_events(false);
  if (dispatcher_.quit_requested()) runtime::stop_program();
}

void TextWindow::drain() {
  process_events(false);
  dispatcher_.take_quit_request();
}

// A key test after one that found nothing blocks until the next event, so
// this loop uses no CPU while nothing happens.
void TextWindow::wait_for_key() {
  dispatcher_.set_key_wait(true);
  update_status();
  while (!key_test()) {
  }
  dispatcher_.set_key_wait(false);
  update_status();
}

void TextWindow::set_summary(std::string_view summary, std::string_view short_form) {
  summary_ = summary;
  short_summary_ = short_form;
  update_status();
}

// The caption row's status follows the dispatcher's state.
void TextWindow::update_status() {
  // The plain stream has no caption row.
  if (!shown_ || mode_ == Mode::plain) return;
  WindowStatus status;
  dispatcher_.fill_status(status);
  if (interrupted_) status.note = interrupt_note_;
  status.summary = summary_;
  status.short_summary = short_summary_;
  if (status_sent_ && status == status_) return;
  status_ = status;
  status_sent_ = true;
  backend_->set_status(status_);
}

// Creates the window, or after a close a new, empty one with the same
// settings. False when no window can open any more.
bool TextWindow::ensure_window() {
  if (shown_) return true;
  if (mode_ != Mode::plain && signals_.raised(runtime::Signal::hangup)) return false;  // the terminal is gone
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
  status_sent_ = false;
  update_status();
  return true;
}

// The one place that chooses the terminal or the plain stream: the terminal
// when standard output is one and curses can be set up on it.
void TextWindow::open_backend() {
  if (mode_ != Mode::plain && terminal_wanted()) {
    if (terminal_->open(*screen_, caption(false))) {
      backend_ = terminal_.get();
      mode_ = Mode::terminal;
      dispatcher_.set_plain(false);
      dispatcher_.set_stand_ins(terminal_->draws_stand_ins());
      return;
    }
  }
  // A plain stream shows no caption: the title (the program file's path,
  // read from /proc) is not looked up for it.
  backend_ = plain_.get();
  backend_->open(*screen_, {});
  mode_ = Mode::plain;
  dispatcher_.set_plain(true);
}

bool TextWindow::terminal_wanted() {
  if (!terminal_asked_) {
    terminal_asked_ = true;
    if (make_terminal_) terminal_ = make_terminal_();
  }
  return terminal_ != nullptr;
}

std::string TextWindow::caption(bool inactive) const {
  // The default title is the program file's path, at most kMaxDefaultTitle
  // characters: a longer one is cut in its middle, so that it still ends in
  // the program's name.
  const std::string title = title_set_ ? title_ : shorten_middle(runtime_.program_path(), kMaxDefaultTitle);
  return inactive ? inactive_caption(title) : title;
}

void TextWindow::process_events(bool wait) {
  // A plain stream with nothing to report, and no stop signal: nothing to do
  // (a plain stream never waits). This is the event point after every line
  // written to a file.
  if (mode_ == Mode::plain && shown_ && !backend_->poll_needed() && !signals_.stop_pending()) return;
  // Before the first window, signals alone decide: they end a program that
  // will stream plain text as they would end one that streams already.
  if (mode_ == Mode::undecided) dispatcher_.set_plain(!terminal_wanted());
  events_.clear();
  if (shown_) backend_->poll(events_, wait && !signals_.stop_pending());
  take_signal_events(events_);
  dispatch_all(events_);
}

void TextWindow::dispatch_all(const std::vector<Event>& events) {
  const std::uint64_t serial = screen_ ? screen_->serial() : 0;
  for (const Event& event : events) react(dispatcher_.dispatch(event, shown_ ? screen_.get() : nullptr));
  if (shown_ && screen_->serial() != serial) backend_->screen_changed();
  // Without an event nothing the status shows has changed.
  if (!events.empty()) update_status();
}

void TextWindow::react(Reaction reaction) {
  switch (reaction) {
    case Reaction::none:
    case Reaction::closed:  // only while inactive, where serve_inactive() acts on it
      break;
    case Reaction::interrupt:
      // Ctrl+C: the program stops now; its terminal window stays on screen,
      // inactive, once the records written so far are in their files (end()).
      interrupted_ = true;
      runtime::stop_program();
    case Reaction::discard:
      discard_window();
      break;
    case Reaction::end:
      runtime::stop_program();
    case Reaction::suspend:
      if (shown_) backend_->suspend();
      break;
    case Reaction::repaint:
      if (shown_) backend_->repaint();
      break;
  }
}

// The close: the window goes away with its contents.
void TextWindow::discard_window() {
  if (!shown_) return;
  backend_->close();
  screen_->clear();
  shown_ = false;
}

// Serves the inactive window until it is closed: the view still scrolls,
// the key Ctrl+C has no effect; q, Esc, F10, the close box, SIGINT, SIGTERM,
// SIGQUIT or a hang-up close it. Keys typed before it went inactive are dropped, those read and
// those still waiting to be read: a q pressed in vain while the program ran
// does not close the window the moment the program ends. Only a key that
// ended the wait for a key and opens the search or the help here (/, ?, h)
// does so, with the keys typed after it.
void TextWindow::serve_inactive() {
  std::vector<Event> carried = dispatcher_.take_keys_after_the_wait();
  dispatcher_.set_phase(Phase::inactive);
  dispatcher_.set_key_wait(false);
  std::vector<Event> typed_ahead;
  backend_->poll_now(typed_ahead);
  take_signal_events(typed_ahead);
  if (!carried.empty()) {
    for (const Event& event : typed_ahead) {
      if (event.kind == EventKind::key) carried.push_back(event);
    }
  }
  std::erase_if(typed_ahead, [](const Event& event) { return event.kind == EventKind::key; });
  typed_ahead.insert(typed_ahead.end(), carried.begin(), carried.end());
  for (const Event& event : typed_ahead) {
    const Reaction reaction = dispatcher_.dispatch(event, screen_.get());
    if (reaction == Reaction::closed) return;
    if (reaction == Reaction::suspend) backend_->suspend();
    if (reaction == Reaction::repaint) backend_->repaint();
  }
  update_status();
  backend_->set_caption(caption(true));
  backend_->screen_changed();
  serve_until_closed(*backend_, screen_.get());
}

// The loop of the inactive window and of the error box: events until one
// closes it. `view` is the screen whose view moves, or nullptr.
void TextWindow::serve_until_closed(Backend& backend, Screen* view) {
  std::vector<Event> events;
  for (;;) {
    events.clear();
    backend.poll(events, !signals_.stop_pending());
    take_signal_events(events);
    const std::uint64_t serial = view != nullptr ? view->serial() : 0;
    for (const Event& event : events) {
      const Reaction reaction = dispatcher_.dispatch(event, view);
      if (reaction == Reaction::closed) return;
      if (reaction == Reaction::suspend) backend.suspend();
      if (reaction == Reaction::repaint) backend.repaint();
    }
    if (view == nullptr) continue;
    if (view->serial() != serial) backend.screen_changed();
    update_status();
  }
}

bool TextWindow::show_error_box(std::string_view report, std::string_view detail, std::string_view note) {
  take_down();
  if (mode_ == Mode::plain || !terminal_wanted() || !terminal_->open_error_box(report, detail, note))
    return false;
  // The stop signals that came before the box are the ending's own; only
  // one that comes now leaves no one to dismiss it.
  std::vector<Event> before;
  take_signal_events(before);
  dispatcher_.set_phase(Phase::error_box);
  serve_until_closed(*terminal_, nullptr);
  terminal_->close();
  return true;
}

void TextWindow::flush_stream() {
  if (!shown_ || mode_ != Mode::plain) return;
  backend_->flush();
  events_.clear();
  backend_->poll(events_, false);
  if (!events_.empty()) runtime::stop_program();
}

void TextWindow::finish() {
  if (shown_ && mode_ == Mode::terminal) {
    serve_inactive();
  } else if (shown_ && mode_ == Mode::plain) {
    // The last row and the buffer go out now, so that a stream that breaks
    // at the very end still counts as broken.
    backend_->close();
    events_.clear();
    backend_->poll(events_, false);
    if (!events_.empty()) runtime::stop_program();
  }
}

void TextWindow::end(bool stopped) {
  if (ended_) return;
  ended_ = true;
  if (stopped && shown_ && mode_ == Mode::terminal) {
    // A stop signal that stopped a blocked call has not been acted on yet;
    // of those, only Ctrl+C's leaves the window on screen.
    if (signals_.take(runtime::Signal::interrupt) && dispatcher_.phase() == Phase::running)
      interrupted_ = true;
    // The records written so far are in their files by now, not when the
    // user gets round to closing the window.
    if (interrupted_) serve_inactive();
  }
  take_down();
}

void TextWindow::take_down() {
  if (!shown_) return;
  shown_ = false;
  backend_->close();
}

}  // namespace window
