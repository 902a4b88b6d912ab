// The text window driven by a scripted backend at the program's end: the
// inactive window served until it is closed, the plain stream written out,
// the run-time error and its box.

#include "tests/support/text_window_test_fixture.h"
#include "window/text_window_core.h"

namespace window {
namespace {

TEST_F(TextWindowTest, InactiveEndServesTheWindowUntilClosedWithTheExitCodeItHad) {
  const std::vector<std::vector<Event>> closings = {{typed('q')},
                                                    {key_event(Key::escape)},
                                                    {key_event(Key::f10)},
                                                    {of(EventKind::close)},
                                                    {of(EventKind::hangup)},
                                                    {of(EventKind::quit)},
                                                    {of(EventKind::interrupt)}};
  for (const auto& closing : closings) {
    log.clear();
    make();
    window->set_title("R");
    runtime.exit_code_ = 7;
    window->write_statement({bytes_of("row")}, true);
    // The key Ctrl+C does nothing here; SIGINT from outside closes.
    term->script({typed(3), typed('x'), of(EventKind::page)});
    term->script(closing);
    EXPECT_EQ(ended_with([&] { window->finish(); }), 7);
    const std::vector<std::string> tail(log.end() - 6, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"terminal poll now", "terminal caption (Inactive R)",
                                              "terminal poll wait at 1:0", "terminal poll wait at 1:0",
                                              "records written out", "terminal close"}));
  }
}

// Keys typed before the window went inactive, read or still waiting to be
// read then, are dropped: a q pressed in vain while the program ran, or an
// Enter, does not close the window the moment it ends. What else was
// waiting is dealt with as usual.
TEST_F(TextWindowTest, KeysTypedAheadOfTheInactiveWindowAreDropped) {
  make();
  term->script({typed('q'), typed(13)});  // read by the key test of the write
  window->write_statement({bytes_of("row")}, true);
  EXPECT_EQ(window->screen()->cursor_row(), 1);
  term->typed_ahead({typed('q'), key_event(Key::escape), key_event(Key::f10), of(EventKind::resize)});
  term->script({typed('x')});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal poll wait at 1:0"), 2);
  // A close that was waiting closes it.
  log.clear();
  make();
  window->write_statement({bytes_of("row")}, true);
  term->typed_ahead({typed('q'), of(EventKind::close)});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal poll wait at 1:0"), 0);
}

// A stop signal that comes while the program's last line is written (and
// drawn) is held for it: the program ends as the line says, with its exit
// code, and the inactive window acts on the signal (SIGTERM, SIGQUIT and a
// hang-up close it; Ctrl+C does nothing there, so a q closes it). Without
// the hold the line's own event point would stop the program with 255, the
// line on the screen.
TEST_F(TextWindowTest, AStopSignalWhileTheLastLineIsWrittenWaitsForIt) {
  using ::runtime::Signal;
  for (const bool with_terminal : {true, false}) {
    for (const Signal signal : {Signal::interrupt, Signal::close, Signal::hangup, Signal::quit}) {
      SCOPED_TRACE(std::string(with_terminal ? "terminal" : "plain stream") + ", signal " +
                   std::to_string(static_cast<int>(signal)));
      log.clear();
      for (const Signal left : {Signal::interrupt, Signal::close, Signal::hangup, Signal::quit})
        signals.take(left);
      make(with_terminal);
      ScriptedBackend* shown = with_terminal ? term : plain_;
      bool raised = false;  // at the first poll: the line's own event point
      shown->during_poll = [this, &raised, signal] {
        if (!raised) signals.raise(signal);
        raised = true;
      };
      if (with_terminal) {
        term->script({});
        term->script({typed('q')});
      }
      const int code = ended_with([&] {
        window->hold_stop_signals(true);
        window->write_statement({bytes_of("Finished with update")}, true);
        window->hold_stop_signals(false);
        window->finish();
      });
      EXPECT_EQ(code, 0);
      ASSERT_NE(window->screen(), nullptr);
      EXPECT_EQ(row_text(*window->screen(), 0), "Finished with update");
      EXPECT_FALSE(signals.stop_pending() && with_terminal) << "the inactive window took the signal";
    }
  }
}

// In the listing's key wait, a / ends the wait and then opens the search
// of the inactive window, with the keys typed after it (those read in the
// wait and those read as the window went inactive): the search finds its
// match. An h opens the help. A q that ends the wait only ends it.
TEST_F(TextWindowTest, TheKeyThatEndsTheWaitOpensTheSearchOrTheHelpOnceInactive) {
  make();
  for (int n = 1; n <= 9; ++n) window->write_statement({bytes_of("line " + std::to_string(n))}, true);
  term->script({});
  term->script({typed('/'), typed('l'), typed('i'), typed('n')});
  window->wait_for_key();
  term->typed_ahead({typed('e'), typed(' '), typed('7'), key_event(Key::enter)});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  EXPECT_EQ(term->statuses.back(), "terminal status q to close match 6");
  log.clear();
  make();
  window->write_statement({bytes_of("line")}, true);
  term->script({typed('h')});
  window->wait_for_key();
  term->script({typed('x')});  // leaves the help
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  EXPECT_NE(std::find(term->statuses.begin(), term->statuses.end(), "terminal status q to close help"),
            term->statuses.end());
  // A q that ends the wait answers it and does nothing more.
  log.clear();
  make();
  window->write_statement({bytes_of("line")}, true);
  term->script({typed('q')});
  window->wait_for_key();
  term->script({typed('x')});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->finish(); }), 0);
  const auto inactive = std::find(log.begin(), log.end(), "terminal caption (Inactive /opt/bbs/acctsweep)");
  EXPECT_EQ(std::count(inactive, log.end(), "terminal poll wait at 1:0"), 2);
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

// The purge delivers its report before it commits the new file: a stream
// found broken then stops the program; a terminal window has nothing to
// deliver and takes no events there (a Ctrl+C typed then keeps its place).
TEST_F(TextWindowTest, FlushStreamDeliversThePlainStreamOnly) {
  make(false);
  window->write_statement({bytes_of("x")}, true);
  plain_->script({of(EventKind::broken)});
  EXPECT_EQ(ended_with([&] { window->flush_stream(); }), 255);
  make(false);
  window->write_statement({bytes_of("x")}, true);
  log.clear();
  window->flush_stream();
  EXPECT_EQ(log, (std::vector<std::string>{"plain poll at 1:0"}));
  make();
  window->write_statement({bytes_of("x")}, true);
  term->script({typed(3)});
  log.clear();
  window->flush_stream();
  EXPECT_TRUE(log.empty());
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
  EXPECT_TRUE(window->show_error_box("Runtime error 002 at 0401:0029.", "", "nothing written"));
  // No window was shown before: the box asks for the terminal itself. What
  // the files hold goes into the box.
  EXPECT_EQ(log, (std::vector<std::string>{"terminal asked",
                                           "terminal box Runtime error 002 at 0401:0029. / nothing written",
                                           "terminal poll wait", "terminal close"}));

  make(/*with_terminal=*/false);
  window->write_statement({bytes_of("x")}, true);
  EXPECT_FALSE(window->show_error_box("Runtime error 100 at 0401:0030.", ""));
}

}  // namespace
}  // namespace window
