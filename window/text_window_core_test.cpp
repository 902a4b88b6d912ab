// The text window driven by a scripted backend: when the window is made,
// how output is handed over, when a key test may block, the close and its
// quit request, Ctrl+C, the inactive end, a stop met outside the window and
// the run-time error.

#include "window/text_window_core.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "runtime/signal_state.h"

namespace window {
namespace {

// The backend was asked to wait with nothing left in its script.
struct ScriptRanOut {};

class ScriptedRuntime final : public ProgramRuntime {
 public:
  int exit_code() const override { return exit_code_; }
  std::string program_path() const override { return "/opt/bbs/acctsweep"; }

  int exit_code_ = 0;
};

// Logs every call as a short line and answers polls from its script: one
// batch of events per poll, nothing once the script is used up.
class ScriptedBackend final : public Backend {
 public:
  ScriptedBackend(std::string name, std::vector<std::string>& log, bool opens = true)
      : name_(std::move(name)), log_(log), opens_(opens) {}

  void script(std::vector<Event> batch) { script_.push_back(std::move(batch)); }

  bool open(Screen& screen, std::string_view caption) override {
    screen_ = &screen;
    log_.push_back(name_ + " open " + std::string(caption) + (opens_ ? "" : " (fails)"));
    return opens_;
  }
  bool open_error_box(std::string_view report, std::string_view) override {
    log_.push_back(name_ + " box " + std::string(report));
    return opens_;
  }
  void close() override { log_.push_back(name_ + " close"); }
  void set_caption(std::string_view caption) override {
    log_.push_back(name_ + " caption " + std::string(caption));
  }
  void screen_changed() override {}
  void poll(std::vector<Event>& out, bool wait) override {
    if (during_poll) during_poll();
    const std::string at = screen_ == nullptr ? ""
                                              : " at " + std::to_string(screen_->cursor_row()) + ":" +
                                                    std::to_string(screen_->cursor_column());
    log_.push_back(name_ + " poll" + (wait ? " wait" : "") + at);
    if (script_.empty()) {
      if (wait) throw ScriptRanOut{};
      return;
    }
    out.insert(out.end(), script_.front().begin(), script_.front().end());
    script_.pop_front();
  }
  void beep() override { log_.push_back(name_ + " beep"); }
  void flush() override {}
  void set_status(const WindowStatus& status) override {
    static constexpr const char* kHints[] = {"", " press a key", " q to close"};
    statuses.push_back(name_ + " status" + kHints[static_cast<int>(status.hint)] +
                       (status.note.empty() ? "" : " " + status.note));
  }
  void suspend() override { log_.push_back(name_ + " suspend"); }
  // What the caption row's status was set to, in order.
  std::vector<std::string> statuses;
  // Run at every poll, before it answers (a signal that comes meanwhile).
  std::function<void()> during_poll;
  void repaint() override { log_.push_back(name_ + " repaint"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool opens_;
  Screen* screen_ = nullptr;
  std::deque<std::vector<Event>> script_;
};

Event typed(std::uint8_t ch) { return character_event(ch); }
Event of(EventKind kind) { return {kind}; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string row_text(const Screen& screen, int row) {
  const auto cells = screen.row(row);
  std::string text(cells.begin(), cells.end());
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One window with a terminal (or none) and a plain stream, both scripted.
class TextWindowTest : public ::testing::Test {
 protected:
  void make(bool with_terminal = true, bool terminal_opens = true) {
    auto terminal = std::make_unique<ScriptedBackend>("terminal", log, terminal_opens);
    auto plain = std::make_unique<ScriptedBackend>("plain", log);
    term = terminal.get();
    plain_ = plain.get();
    std::optional<std::unique_ptr<Backend>> given;
    if (with_terminal) given = std::move(terminal);
    auto shared = std::make_shared<std::optional<std::unique_ptr<Backend>>>(std::move(given));
    window = std::make_unique<TextWindow>(
        runtime, signals,
        [this, shared]() -> std::unique_ptr<Backend> {
          log.push_back("terminal asked");
          return *shared ? std::move(**shared) : nullptr;
        },
        std::move(plain));
  }

  // Runs `step` as the program's steps, then the window's step of the
  // program's end as the stop point runs it, once the records are written
  // out; answers the exit code.
  template <typename Step>
  int ended_with(Step step) {
    ::runtime::Ending ending{::runtime::Ending::Kind::exit, 0, {}, {}};
    try {
      step();
      ending.code = runtime.exit_code();
    } catch (const ::runtime::Ending& thrown) {
      ending = thrown;
    }
    log.push_back("records written out");
    window->end(ending.kind == ::runtime::Ending::Kind::stop);
    return ending.code;
  }

  std::vector<std::string> log;
  ScriptedRuntime runtime;
  ::runtime::SignalState signals;
  std::unique_ptr<TextWindow> window;
  ScriptedBackend* term = nullptr;
  ScriptedBackend* plain_ = nullptr;
};

TEST_F(TextWindowTest, CreatedByTheFirstOutputWithTheProgramPathOrTheTitle) {
  make();
  window->set_screen_size(40, 5);
  window->set_title("Rolls 1");
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(window->shown());
  window->write_statement({bytes_of("hello")}, true);
  EXPECT_EQ(log,
            (std::vector<std::string>{"terminal asked", "terminal open Rolls 1", "terminal poll at 1:0"}));
  EXPECT_EQ(window->screen()->columns(), 40);
  EXPECT_EQ(row_text(*window->screen(), 0), "hello");

  log.clear();
  make();
  EXPECT_FALSE(window->key_test());
  EXPECT_EQ(log, (std::vector<std::string>{"terminal asked", "terminal open /opt/bbs/acctsweep",
                                           "terminal poll at 0:0"}));
}

TEST_F(TextWindowTest, HandsOverEvery128CharactersWithAKeyTestAfterEach) {
  make();
  window->set_screen_size(400, 3);
  const std::string text(300, 'x');
  window->write_statement({bytes_of(text.substr(0, 100)), bytes_of(text.substr(100))}, true);
  // 302 bytes with the line end: 128 + 128 + 46, each followed by a key test.
  EXPECT_EQ(log, (std::vector<std::string>{"terminal asked", "terminal open /opt/bbs/acctsweep",
                                           "terminal poll at 0:128", "terminal poll at 0:256",
                                           "terminal poll at 1:0"}));
  log.clear();
  window->write_block(bytes_of("abc"));  // a block: no key test
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(window->screen()->cursor_column(), 3);
}

TEST_F(TextWindowTest, BellsOfOneHandOverSoundOnce) {
  make();
  window->write_statement({bytes_of("\a\a\a")}, false);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal beep"), 1);
}

TEST_F(TextWindowTest, KeyTestBlocksOnlyAfterAnEmptyOneWithNothingWrittenSince) {
  make();
  term->script({});
  term->script({});
  term->script({});
  term->script({typed('k')});
  EXPECT_FALSE(window->key_test());  // first: no wait
  window->write_block(bytes_of("a"));
  EXPECT_FALSE(window->key_test());  // output in between: no wait
  EXPECT_FALSE(window->key_test());  // waits now
  EXPECT_TRUE(window->key_test());
  EXPECT_TRUE(window->key_test());  // the key stays in the buffer
  const std::vector<std::string> polls(log.begin() + 2, log.end());
  EXPECT_EQ(polls, (std::vector<std::string>{"terminal poll at 0:0", "terminal poll at 0:1",
                                             "terminal poll wait at 0:1", "terminal poll wait at 0:1",
                                             "terminal poll at 0:1"}));
}

TEST_F(TextWindowTest, WaitForKeyEndsAtATypedCharacterNotAtAScrollKey) {
  make();
  term->script({});
  term->script({of(EventKind::end), of(EventKind::resize)});
  term->script({typed(' ')});
  window->wait_for_key();
  EXPECT_EQ(log.back(), "terminal poll wait at 0:0");
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal poll wait at 0:0"), 2);
}

TEST_F(TextWindowTest, CloseLeavesAQuitRequestAndOutputOpensANewEmptyWindow) {
  make();
  window->set_title("T");
  window->write_block(bytes_of("first\r"));
  term->script({of(EventKind::close)});
  // The event drain closes the window and takes the quit request without
  // effect ...
  window->drain();
  EXPECT_FALSE(window->shown());
  EXPECT_EQ(log.back(), "terminal close");
  window->write_block(bytes_of("second"));
  EXPECT_TRUE(window->shown());
  EXPECT_EQ(row_text(*window->screen(), 0), "second");
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal open T"), 2);

  // ... the key test ends the program on it, also the one after a write.
  // The close took the window down: the program's end has none to take.
  const std::vector<std::string> closed = {"terminal close", "records written out"};
  term->script({of(EventKind::close)});
  EXPECT_EQ(ended_with([&] { window->key_test(); }), 255);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), closed);
  log.clear();
  make();
  term->script({of(EventKind::close)});
  EXPECT_EQ(ended_with([&] { window->write_statement({bytes_of("report")}, true); }), 255);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), closed);
}

// Ctrl+C stops the program at once; its window stays on screen, inactive,
// only once the stop point has written the records out.
TEST_F(TextWindowTest, CtrlCStopsAndTheWindowStaysInactiveAfterTheRecords) {
  make();
  window->set_title("Sweep");
  term->script({typed('a'), typed(3), typed('b')});
  term->script({typed(3), of(EventKind::interrupt), typed('x'), of(EventKind::scroll)});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->write_statement({bytes_of("line")}, true); }), 255);
  const std::vector<std::string> tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"terminal poll at 1:0", "records written out",
                                            "terminal caption (Inactive Sweep)", "terminal poll wait at 1:0",
                                            "terminal poll wait at 1:0", "terminal close"}));
  EXPECT_EQ(row_text(*window->screen(), 0), "line");
}

TEST_F(TextWindowTest, SigintActsLikeCtrlC) {
  make();
  window->write_statement({bytes_of("a")}, true);
  term->script({});
  term->script({typed('q')});
  signals.raise(::runtime::Signal::interrupt);
  EXPECT_EQ(ended_with([&] { window->drain(); }), 255);
  EXPECT_NE(std::find(log.begin(), log.end(), "terminal caption (Inactive /opt/bbs/acctsweep)"), log.end());
  EXPECT_FALSE(signals.raised(::runtime::Signal::interrupt)) << "the signal is taken";
}

// A stop signal that a blocked call met (a record file's write, a leased
// file's open) stops the program outside the window, with the signal not
// yet taken: the window's end takes it, and only SIGINT's window stays.
TEST_F(TextWindowTest, AStopMetOutsideTheWindowIsTakenAtItsEnd) {
  for (const auto signal : {::runtime::Signal::interrupt, ::runtime::Signal::close}) {
    log.clear();
    make();
    window->write_statement({bytes_of("a")}, true);
    term->script({typed('q')});
    signals.raise(signal);
    EXPECT_EQ(ended_with([] { ::runtime::stop_program(); }), 255);
    const bool stays = signal == ::runtime::Signal::interrupt;
    EXPECT_EQ(std::count(log.begin(), log.end(), "terminal caption (Inactive /opt/bbs/acctsweep)"),
              stays ? 1 : 0);
    EXPECT_EQ(log.back(), "terminal close");
    EXPECT_FALSE(signals.raised(::runtime::Signal::interrupt));
    signals.take(::runtime::Signal::close);
  }
}

TEST_F(TextWindowTest, InactiveEndServesTheWindowUntilClosedWithTheExitCodeItHad) {
  const std::vector<std::vector<Event>> closings = {
      {typed('q')}, {key_event(Key::escape)}, {typed(13)}, {of(EventKind::close)}, {of(EventKind::hangup)}};
  for (const auto& closing : closings) {
    log.clear();
    make();
    window->set_title("R");
    runtime.exit_code_ = 7;
    window->write_statement({bytes_of("row")}, true);
    term->script({typed(3), of(EventKind::interrupt), typed('x'), of(EventKind::page)});
    term->script(closing);
    EXPECT_EQ(ended_with([&] { window->finish(); }), 7);
    const std::vector<std::string> tail(log.end() - 5, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"terminal caption (Inactive R)", "terminal poll wait at 1:0",
                                              "terminal poll wait at 1:0", "records written out",
                                              "terminal close"}));
  }
}

TEST_F(TextWindowTest, FinishWithoutAWindowEndsAtOnce) {
  make();
  runtime.exit_code_ = 3;
  EXPECT_EQ(ended_with([&] { window->finish(); }), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"records written out"}));
}

TEST_F(TextWindowTest, PlainStreamWithoutATerminalOrWhereItCannotBeSetUp) {
  for (const bool terminal_opens : {false, true}) {
    log.clear();
    make(/*with_terminal=*/!terminal_opens, /*terminal_opens=*/false);
    window->set_title("P");
    window->write_statement({bytes_of("x")}, true);
    EXPECT_EQ(log.back(), "plain poll at 1:0");
    // No keyboard: the key wait ends at once, and Ctrl+C ends at once.
    EXPECT_TRUE(window->key_test());
    plain_->script({of(EventKind::interrupt)});
    EXPECT_EQ(ended_with([&] { window->drain(); }), 255);
    EXPECT_EQ(std::find(log.begin(), log.end(), "plain caption (Inactive P)"), log.end());
    EXPECT_EQ(log.back(), "plain close");
  }
}

TEST_F(TextWindowTest, PlainFinishWritesOutAndCountsABrokenStream) {
  make(false);
  window->write_statement({bytes_of("x")}, true);
  plain_->script({of(EventKind::broken)});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 255);
  make(false);
  window->write_statement({bytes_of("x")}, true);
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
}

TEST_F(TextWindowTest, NoMemoryForTheScreenIsRunTimeError203) {
  make();
  window->set_screen_size(300, 300);
  try {
    window->write_statement({bytes_of("x")}, true);
    ADD_FAILURE() << "no run-time error";
  } catch (const ::runtime::Ending& ending) {
    EXPECT_EQ(ending.kind, ::runtime::Ending::Kind::run_time_error);
    EXPECT_EQ(ending.code, 203);
  }
  EXPECT_FALSE(window->shown());
}

TEST_F(TextWindowTest, RunTimeErrorTakesTheWindowDownOnce) {
  make();
  window->write_statement({bytes_of("x")}, true);
  log.clear();
  window->end(false);  // the program's end, as a run-time error runs it
  window->end(false);
  window->take_down();
  EXPECT_EQ(log, (std::vector<std::string>{"terminal close"}));
  EXPECT_FALSE(window->shown());
}

// The run-time error box is served by the window's one loop: its keys
// dismiss it, a stop signal that came before it does not, one that comes
// while it is shown does; the plain stream shows none.
TEST_F(TextWindowTest, TheErrorBoxIsServedByTheWindowsLoopUntilDismissed) {
  make();
  window->write_statement({bytes_of("x")}, true);
  signals.raise(::runtime::Signal::close);
  term->script({typed('q'), of(EventKind::scroll), key_event(Key::page_down)});
  term->script({typed(12)});
  term->script({key_event(Key::enter), typed('x')});
  log.clear();
  EXPECT_TRUE(window->show_error_box("Runtime error 100 at 0401:0030.", "read x:\\bbs\\ids.bbs"));
  EXPECT_EQ(log,
            (std::vector<std::string>{"terminal close", "terminal box Runtime error 100 at 0401:0030.",
                                      "terminal poll wait at 1:0", "terminal poll wait at 1:0",
                                      "terminal repaint", "terminal poll wait at 1:0", "terminal close"}));
  EXPECT_FALSE(signals.stop_pending());

  make();
  term->during_poll = [this] { signals.raise(::runtime::Signal::interrupt); };
  term->script({});
  log.clear();
  EXPECT_TRUE(window->show_error_box("Runtime error 002 at 0401:0029.", ""));
  // No window was shown before: the box asks for the terminal itself.
  EXPECT_EQ(log, (std::vector<std::string>{"terminal asked", "terminal box Runtime error 002 at 0401:0029.",
                                           "terminal poll wait", "terminal close"}));

  make(/*with_terminal=*/false);
  window->write_statement({bytes_of("x")}, true);
  EXPECT_FALSE(window->show_error_box("Runtime error 100 at 0401:0030.", ""));
}

TEST_F(TextWindowTest, HangUpEndsTheRunningProgramAndNoWindowOpensAgain) {
  make();
  window->write_statement({bytes_of("x")}, true);
  signals.raise(::runtime::Signal::hangup);
  EXPECT_EQ(ended_with([&] { window->drain(); }), 255);
  EXPECT_EQ(log.back(), "terminal close");
}

TEST_F(TextWindowTest, StatusFollowsTheKeyWaitTheEndAndTheInterruptNote) {
  make();
  window->set_interrupt_note("interrupted: new file incomplete");
  window->write_statement({bytes_of("x")}, true);
  term->script({});
  term->script({typed('k')});
  window->wait_for_key();
  term->script({typed(3)});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->drain(); }), 255);
  EXPECT_EQ(term->statuses,
            (std::vector<std::string>{"terminal status", "terminal status press a key", "terminal status",
                                      "terminal status q to close interrupted: new file incomplete"}));
}

TEST_F(TextWindowTest, CtrlZAndCtrlLGoToTheBackendRunningAndInactive) {
  make();
  window->write_statement({bytes_of("x")}, true);
  term->script({typed(26), typed(12)});
  window->drain();
  term->script({typed(26)});
  term->script({typed(12), typed('q')});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal suspend"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal repaint"), 2);
  EXPECT_TRUE(window->screen() != nullptr);
}

}  // namespace
}  // namespace window
