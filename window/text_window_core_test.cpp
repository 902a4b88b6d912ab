// The text window driven by a scripted backend while the program runs: when
// the window is made, how output is handed over, when a key test may block,
// the close and its quit request, Ctrl+C, a stop met outside the window, the
// hang-up, and the keys that go to the backend.

#include "window/text_window_core.h"

#include "tests/support/text_window_test_fixture.h"

namespace window {
namespace {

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

// A program file whose path is longer than a title may be: the default title
// is cut in its middle to 79 characters and still ends in the program's
// name (cutting its end would leave a title that names no program).
TEST_F(TextWindowTest, ALongProgramPathIsCutInItsMiddleKeepingTheName) {
  runtime.path_ = "/home/sysop/" + std::string(120, 'd') + "/build/bin/acctsweep";
  make();
  EXPECT_FALSE(window->key_test());
  ASSERT_GE(log.size(), 2u);
  const std::string open = log[1];
  ASSERT_TRUE(open.starts_with("terminal open ")) << open;
  const std::string title = open.substr(std::string("terminal open ").size());
  EXPECT_EQ(title.size(), 79u) << title;
  EXPECT_TRUE(title.starts_with("/home/sysop/")) << title;
  EXPECT_TRUE(title.ends_with(".../build/bin/acctsweep") || title.ends_with("/bin/acctsweep")) << title;
  EXPECT_NE(title.find("..."), std::string::npos) << title;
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

// A plain stream that has nothing to report (to a file) is not polled at
// its event points: they look at the signal flags, so a stop signal still
// ends the program at the next line; one that has something again is polled.
TEST_F(TextWindowTest, AnEventPointOfAQuietPlainStreamTestsTheSignalFlags) {
  make(false);
  plain_->quiet = true;
  window->write_statement({bytes_of("a")}, true);
  window->write_statement({bytes_of("b")}, true);
  window->drain();
  EXPECT_TRUE(window->key_test());
  // A plain stream has no caption: the program's path (read from /proc)
  // is not asked for it.
  EXPECT_EQ(log, (std::vector<std::string>{"terminal asked", "plain open "}));
  EXPECT_EQ(runtime.paths_asked_, 0);
  EXPECT_EQ(row_text(*window->screen(), 1), "b");
  signals.raise(::runtime::Signal::close);
  EXPECT_EQ(ended_with([&] { window->write_statement({bytes_of("c")}, true); }), 255);
  EXPECT_EQ(log.back(), "plain close");
  signals.take(::runtime::Signal::close);

  log.clear();
  make(false);
  plain_->quiet = true;
  window->write_statement({bytes_of("a")}, true);
  plain_->quiet = false;
  plain_->script({of(EventKind::broken)});
  EXPECT_EQ(ended_with([&] { window->write_statement({bytes_of("b")}, true); }), 255);
  EXPECT_EQ(std::count(log.begin(), log.end(), "plain poll at 2:0"), 1);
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

// The program's own event point (the purge's at every buffer it reads)
// makes no window, never waits, also after a key test that found nothing,
// and ends the program on a stop: a stop signal before the window, and the
// close box or a hang-up with it.
TEST_F(TextWindowTest, TheProgramsEventPointNeverWaitsAndActsOnAStop) {
  make();
  window->event_point();
  EXPECT_FALSE(window->shown()) << "no window for an event point";
  signals.raise(::runtime::Signal::close);
  EXPECT_EQ(ended_with([&] { window->event_point(); }), 255);

  for (const EventKind stop : {EventKind::close, EventKind::hangup}) {
    log.clear();
    make();
    window->write_statement({bytes_of("report")}, true);
    term->script({});
    EXPECT_FALSE(window->key_test());
    term->script({});
    window->event_point();  // after a key test that found nothing: no wait
    EXPECT_EQ(log.back(), "terminal poll at 1:0");
    term->script({of(stop)});
    EXPECT_EQ(ended_with([&] { window->event_point(); }), 255);
  }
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
  term->script({typed(3), typed('x'), of(EventKind::scroll)});
  term->script({typed('q')});
  EXPECT_EQ(ended_with([&] { window->write_statement({bytes_of("line")}, true); }), 255);
  const std::vector<std::string> tail(log.end() - 7, log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"terminal poll at 1:0", "records written out", "terminal poll now",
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
  for (const auto signal :
       {::runtime::Signal::interrupt, ::runtime::Signal::close, ::runtime::Signal::quit}) {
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
    signals.take(::runtime::Signal::quit);
  }
}

// The run-time error box is served by the window's one loop: its keys

// dismiss it, a stop signal that came before it does not, one that comes

// while it is shown does; the plain stream shows none.

// SIGQUIT ends the program at its next event point, as a hang-up does, with
// the records written out and the window taken down: no inactive window
// waits for a key, and a q typed meanwhile is not needed.
TEST_F(TextWindowTest, SigquitEndsTheRunningProgramWithoutAnInactiveWindow) {
  make();
  window->write_statement({bytes_of("x")}, true);
  term->script({typed('q')});
  signals.raise(::runtime::Signal::quit);
  EXPECT_EQ(ended_with([&] { window->drain(); }), 255);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal caption (Inactive /opt/bbs/acctsweep)"), 0);
  const std::vector<std::string> tail(log.end() - 2, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"records written out", "terminal close"}));
  EXPECT_FALSE(signals.raised(::runtime::Signal::quit)) << "the signal is taken";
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
  EXPECT_EQ(term->statuses, (std::vector<std::string>{
                                "terminal status Ctrl+C or close box: stop", "terminal status press a key",
                                "terminal status Ctrl+C or close box: stop",
                                "terminal status q to close interrupted: new file incomplete"}));
  // A program whose event drain takes the close (the listing): the close
  // box does not stop it, and the hint says Ctrl+C alone.
  log.clear();
  make();
  window->set_running_close(RunningClose::new_window);
  window->write_statement({bytes_of("x")}, true);
  EXPECT_EQ(term->statuses, std::vector<std::string>{"terminal status Ctrl+C to stop"});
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
