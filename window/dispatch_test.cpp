#include "window/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/frame.h"
#include "window/screen.h"

namespace window {
namespace {

Event typed(std::uint8_t ch) { return character_event(ch); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
Event of(EventKind kind) { return {kind}; }

// A screen of `columns` x `rows` with every row but the cursor's written,
// shown through a view of `width` x `height`.
std::unique_ptr<Screen> filled_screen(int columns, int rows, int width, int height) {
  auto screen = Screen::create(columns, rows);
  screen->set_auto_tracking(false);
  screen->set_view_size(width, height);
  for (int n = 1; n < rows; ++n) screen->write(bytes_of("row " + std::to_string(n) + "\r"));
  return screen;
}

struct DispatchCase {
  const char* label;
  bool plain;
  Phase phase;
  std::vector<Event> events;
  std::vector<Reaction> reactions;  // one per event
  int keys;
  bool quit;
};

TEST(DispatchTest, ReactionsToEvents) {
  using enum Reaction;
  using K = EventKind;
  const auto running = Phase::running;
  const auto inactive = Phase::inactive;
  const auto box = Phase::error_box;
  const DispatchCase cases[] = {
      {"typed characters wait in the key buffer",
       false,
       running,
       {typed('a'), typed(0xE1), typed(13)},
       {none, none, none},
       3,
       false},
      {"scroll keys, the wheel and the bars never count as typed",
       false,
       running,
       {key_event(Key::up), key_event(Key::page_down), key_event(Key::home), key_event(Key::end),
        of(K::scroll), of(K::page), of(K::home), of(K::end), of(K::resize)},
       {none, none, none, none, none, none, none, none, none},
       0,
       false},
      {"Enter, Backspace and a lone Esc type their bytes",
       false,
       running,
       {key_event(Key::enter), key_event(Key::backspace), key_event(Key::escape)},
       {none, none, none},
       3,
       false},
      {"Ctrl+C typed interrupts and is not buffered (the terminal reports it as a character)",
       false,
       running,
       {typed('a'), typed(3)},
       {none, interrupt},
       1,
       false},
      {"Ctrl+backslash stands for Ctrl+Break", false, running, {typed(0x1C)}, {interrupt}, 0, false},
      {"the Break key interrupts", false, running, {key_event(Key::brk)}, {interrupt}, 0, false},
      {"SIGINT interrupts", false, running, {of(K::interrupt)}, {interrupt}, 0, false},
      {"close discards the window and leaves a quit request",
       false,
       running,
       {of(K::close)},
       {discard},
       0,
       true},
      {"hang-up ends at once", false, running, {of(K::hangup)}, {end}, 0, false},
      {"SIGQUIT ends at once, without an inactive window or a quit request",
       false,
       running,
       {of(K::quit)},
       {end},
       0,
       false},
      {"plain stream: Ctrl+C ends without an inactive window",
       true,
       running,
       {of(K::interrupt)},
       {end},
       0,
       false},
      {"plain stream: close ends", true, running, {of(K::close)}, {end}, 0, false},
      {"plain stream: SIGQUIT ends", true, running, {of(K::quit)}, {end}, 0, false},
      {"plain stream: reader gone ends", true, running, {of(K::broken)}, {end}, 0, false},
      {"inactive: Ctrl+C has lost its effect",
       false,
       inactive,
       {typed(3), typed(0x1C), key_event(Key::brk)},
       {none, none, none},
       0,
       false},
      {"inactive: SIGINT from outside closes, as SIGTERM does",
       false,
       inactive,
       {of(K::interrupt)},
       {closed},
       0,
       false},
      {"inactive: other keys do nothing", false, inactive, {typed('x'), typed(' ')}, {none, none}, 0, false},
      {"inactive: q closes", false, inactive, {typed('q')}, {closed}, 0, false},
      {"inactive: Esc closes", false, inactive, {key_event(Key::escape)}, {closed}, 0, false},
      {"inactive: Enter is a row down, as in less; F10 closes",
       false,
       inactive,
       {typed(13), typed(10), key_event(Key::enter), key_event(Key::f10)},
       {none, none, none, closed},
       0,
       false},
      {"inactive: the close box closes", false, inactive, {of(K::close)}, {closed}, 0, false},
      {"inactive: a hang-up closes", false, inactive, {of(K::hangup)}, {closed}, 0, false},
      {"inactive: SIGQUIT closes, as SIGTERM does", false, inactive, {of(K::quit)}, {closed}, 0, false},
      {"error box: Enter, Esc and Space dismiss it",
       false,
       box,
       {key_event(Key::enter), typed(13), key_event(Key::escape), typed(' ')},
       {closed, closed, closed, closed},
       0,
       false},
      {"error box: other keys, Ctrl+C and scrolling do nothing; Ctrl+Z suspends, Ctrl+L repaints",
       false,
       box,
       {typed('q'), typed(3), key_event(Key::page_down), of(K::scroll), of(K::resize), typed(26), typed(12)},
       {none, none, none, none, none, suspend, repaint},
       0,
       false},
      {"error box: its button (its close), a stop signal or a hang-up dismisses it",
       false,
       box,
       {of(K::close), of(K::interrupt), of(K::hangup), of(K::quit)},
       {closed, closed, closed, closed},
       0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.events.size(), c.reactions.size());
    Dispatcher dispatcher;
    dispatcher.set_plain(c.plain);
    dispatcher.set_phase(c.phase);
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(dispatcher.dispatch(c.events[i], nullptr), c.reactions[i]) << "event " << i;
    }
    EXPECT_EQ(dispatcher.keys().size(), c.keys);
    EXPECT_EQ(dispatcher.quit_requested(), c.quit);
  }
}

TEST(DispatchTest, KeyBufferHoldsSixtyFourCharacters) {
  Dispatcher dispatcher;
  for (int n = 0; n < 70; ++n) dispatcher.dispatch(typed('k'), nullptr);
  EXPECT_EQ(dispatcher.keys().size(), KeyBuffer::kCapacity);
  // A full buffer still lets Ctrl+C through.
  EXPECT_EQ(dispatcher.dispatch(typed(3), nullptr), Reaction::interrupt);
}

TEST(DispatchTest, TakingTheQuitRequestLeavesItWithoutEffect) {
  Dispatcher dispatcher;
  dispatcher.dispatch(of(EventKind::close), nullptr);
  dispatcher.take_quit_request();
  EXPECT_FALSE(dispatcher.quit_requested());
  EXPECT_EQ(dispatcher.dispatch(typed('a'), nullptr), Reaction::none);
  EXPECT_EQ(dispatcher.keys().size(), 1);
}

TEST(DispatchTest, ViewEventsMoveTheScreensView) {
  auto screen = filled_screen(132, 402, 80, 20);
  Dispatcher dispatcher;
  dispatcher.dispatch({EventKind::scroll, 0, 3, 10}, screen.get());
  EXPECT_EQ(screen->view_top(), 3);
  EXPECT_EQ(screen->view_left(), 10);
  dispatcher.dispatch({EventKind::page, 0, 2, 0}, screen.get());
  EXPECT_EQ(screen->view_top(), 43);
  dispatcher.dispatch({EventKind::page, 0, 0, 1}, screen.get());
  EXPECT_EQ(screen->view_left(), 52);  // clamped: 132 - 80
  dispatcher.dispatch(of(EventKind::end), screen.get());
  EXPECT_EQ(screen->view_top(), 382);
  EXPECT_EQ(screen->view_left(), 52);
  dispatcher.dispatch({EventKind::position, 0, 100, 7}, screen.get());  // a dragged thumb
  EXPECT_EQ(screen->view_top(), 100);
  EXPECT_EQ(screen->view_left(), 7);
  dispatcher.dispatch(of(EventKind::home), screen.get());
  EXPECT_EQ(screen->view_top(), 0);
  EXPECT_EQ(screen->view_left(), 0);
  // The inactive window still scrolls.
  dispatcher.set_phase(Phase::inactive);
  dispatcher.dispatch({EventKind::scroll, 0, 1, 0}, screen.get());
  EXPECT_EQ(screen->view_top(), 1);
}

// A scripted session of the inactive window's search on a 40 x 100 screen
// of 60 rows, "Needle" in rows 6, 16, ... 56, in a view of 20 x 5.
class DispatchSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = Screen::create(40, 100);
    screen->set_auto_tracking(false);
    screen->set_view_size(20, 5);
    for (int n = 1; n <= 60; ++n) {
      const std::string line =
          n % 10 == 7 ? "row " + std::to_string(n) + " has the Needle\r" : "row " + std::to_string(n) + "\r";
      screen->write(bytes_of(line));
    }
    dispatcher.set_phase(Phase::inactive);
  }
  void type(std::string_view text) {
    for (const char c : text) dispatcher.dispatch(typed(static_cast<std::uint8_t>(c)), screen.get());
  }
  void key(Key k) { dispatcher.dispatch(key_event(k), screen.get()); }
  WindowStatus status() const {
    WindowStatus s;
    dispatcher.fill_status(s);
    return s;
  }
  // The current match's row, and the notice, after `keys`.
  void expect_after(std::string_view keys, int row, WindowStatus::Notice notice) {
    SCOPED_TRACE(std::string(keys));
    type(keys);
    EXPECT_EQ(status().match_row, row);
    EXPECT_EQ(status().notice, notice);
  }

  std::unique_ptr<Screen> screen;
  Dispatcher dispatcher;
};

using N = WindowStatus::Notice;

TEST_F(DispatchSearchTest, ForwardFromTheViewsTopAndOnWithN) {
  EXPECT_EQ(status().hint, WindowStatus::Hint::q_to_close);
  type("/");
  EXPECT_EQ(dispatcher.key_state(), KeyState::prompt);
  type("nEEdlx");  // q, n and the like go into the prompt; Backspace erases
  key(Key::backspace);
  type("e");
  EXPECT_EQ(status().prompt_text, "nEEdle");
  EXPECT_TRUE(status().prompt_forward);
  EXPECT_EQ(dispatcher.dispatch(typed(13), screen.get()), Reaction::none);  // Enter searches, not closes
  EXPECT_EQ(dispatcher.key_state(), KeyState::inactive);
  // The first match from the view's top, brought into view, its end too.
  EXPECT_EQ(status().match_row, 6);
  EXPECT_EQ(status().match_column, 14);
  EXPECT_EQ(status().pattern, "nEEdle");
  EXPECT_EQ(screen->view_top(), 6);
  EXPECT_EQ(screen->view_left(), 0);
  expect_after("n", 16, N::none);
  EXPECT_EQ(screen->view_top(), 16);
  EXPECT_EQ(screen->view_left(), 1);  // its end in view: 15 + 6 - 20
  expect_after("nnnn", 56, N::none);
  // Off the end: round from the top, and said so until the next key.
  expect_after("n", 6, N::wrapped);
  EXPECT_EQ(screen->view_top(), 6);
  expect_after("\x0c", 6, N::none);   // Ctrl+L: any key ends the notice
  expect_after("N", 56, N::wrapped);  // back, off the top
  expect_after("N", 46, N::none);
  // An empty pattern repeats the last search, on from its match.
  type("/");
  key(Key::enter);
  EXPECT_EQ(status().match_row, 56);
}

TEST_F(DispatchSearchTest, BackwardWithAQuestionMarkAndNFollowsItsDirection) {
  screen->set_view_origin(30, 0);  // rows 30 to 34 in view
  type("?needle");
  EXPECT_FALSE(status().prompt_forward);
  key(Key::enter);
  // The last match at or above the view's bottom row.
  EXPECT_EQ(status().match_row, 26);
  expect_after("n", 16, N::none);  // n goes on backward
  expect_after("N", 26, N::none);  // N the other way
  expect_after("nnn", 56, N::wrapped);
  // A match scrolled out of view: n starts from the view again.
  screen->set_view_origin(40, 0);
  expect_after("n", 36, N::none);
  // ? with an empty pattern: the last pattern, backward.
  screen->set_view_origin(40, 0);
  type("/");
  key(Key::enter);
  EXPECT_EQ(status().match_row, 46);
  type("?");
  key(Key::enter);
  EXPECT_EQ(status().match_row, 36);
}

TEST_F(DispatchSearchTest, NothingFoundIsSaidAndTheKeysOfThePromptDoNotCloseTheWindow) {
  type("/zebra");
  key(Key::enter);
  EXPECT_EQ(status().notice, N::not_found);
  EXPECT_EQ(status().pattern, "zebra");
  EXPECT_EQ(status().match_row, -1);
  // Esc gives up the prompt without closing; so does a Backspace at its start.
  type("/");
  key(Key::escape);
  EXPECT_EQ(dispatcher.key_state(), KeyState::inactive);
  type("/");
  key(Key::backspace);
  EXPECT_EQ(dispatcher.key_state(), KeyState::inactive);
  // q closes again once the prompt is gone.
  EXPECT_EQ(dispatcher.dispatch(typed('q'), screen.get()), Reaction::closed);
}

// A terminal without a UTF-8 locale shows JOSÉ as JOSE: there the search
// finds what it shows, and the highlight marks it.
TEST_F(DispatchSearchTest, WhereTheTerminalShowsStandInsTheyAreFound) {
  screen->write(bytes_of("JOS\x90 SMITH\r"));
  expect_after("/jose smith\r", -1, N::not_found);
  dispatcher.set_stand_ins(true);
  expect_after("/jose smith\r", 60, N::none);
  EXPECT_TRUE(status().stand_ins);
}

TEST(DispatchTest, TheTopOfARingThatLostRowsSaysSo) {
  auto screen = Screen::create(80, 10);
  screen->set_view_size(79, 4);
  for (int n = 1; n <= 25; ++n) screen->write(bytes_of("line " + std::to_string(n) + "\r\n"));
  Dispatcher dispatcher;
  dispatcher.set_phase(Phase::inactive);
  auto notice = [&] {
    WindowStatus s;
    dispatcher.fill_status(s);
    return s.notice;
  };
  for (const Event& top : {typed('g'), key_event(Key::home), of(EventKind::home)}) {
    dispatcher.dispatch(top, screen.get());
    EXPECT_EQ(screen->view_top(), 0);
    EXPECT_EQ(notice(), WindowStatus::Notice::at_top);
    dispatcher.dispatch(typed('j'), screen.get());
    EXPECT_EQ(notice(), WindowStatus::Notice::none);
  }
  auto whole = Screen::create(80, 10);
  whole->write(bytes_of("one\r\n"));
  dispatcher.dispatch(typed('g'), whole.get());
  EXPECT_EQ(notice(), WindowStatus::Notice::none);
}

// The end of the view: the cursor's row at the bottom (G, End, the end
// event of a thumb dragged there), never the ring's unused rows below it;
// and the view stays there as rows are written, until it is moved.
TEST(DispatchTest, TheEndPutsTheCursorsRowAtTheBottomOfTheView) {
  for (const Event& end : {typed('G'), key_event(Key::end), of(EventKind::end)}) {
    auto screen = Screen::create(132, 402);
    screen->set_auto_tracking(false);
    screen->set_view_size(119, 38);
    for (int n = 1; n <= 51; ++n) screen->write(bytes_of("record " + std::to_string(n) + "\r"));
    Dispatcher dispatcher;
    dispatcher.set_phase(Phase::inactive);
    dispatcher.dispatch(end, screen.get());
    EXPECT_EQ(screen->view_top(), 51 + 1 - 38);
    dispatcher.dispatch(typed('j'), screen.get());
    EXPECT_EQ(screen->view_top(), 51 + 1 - 38);  // no further
    // Sent to the end while rows are written, the view follows them.
    dispatcher.set_phase(Phase::running);
    dispatcher.dispatch(end.kind == EventKind::key ? key_event(Key::end) : end, screen.get());
    screen->write(bytes_of("record 52\rrecord 53\r"));
    EXPECT_EQ(screen->view_top(), 53 + 1 - 38);
    dispatcher.dispatch(key_event(Key::up), screen.get());
    screen->write(bytes_of("record 54\r"));
    EXPECT_EQ(screen->view_top(), 53 - 38);
  }
  // Ten rows: the whole of them in view from the top.
  auto small = Screen::create(132, 402);
  small->set_auto_tracking(false);
  small->set_view_size(119, 22);
  for (int n = 1; n <= 10; ++n) small->write(bytes_of("record\r"));
  Dispatcher dispatcher;
  dispatcher.set_phase(Phase::inactive);
  dispatcher.dispatch(typed('G'), small.get());
  EXPECT_EQ(small->view_top(), 0);
}

TEST(DispatchTest, HelpShowsTheKeysOfTheStateAndAnyKeyLeavesIt) {
  auto screen = filled_screen(80, 50, 79, 20);
  struct Case {
    const char* label;
    Phase phase;
    bool key_wait;
    Event opens;
    KeyState state;
  };
  const Case cases[] = {
      {"h once inactive", Phase::inactive, false, typed('h'), KeyState::inactive},
      {"F1 once inactive", Phase::inactive, false, key_event(Key::f1), KeyState::inactive},
      {"F1 while the program runs", Phase::running, false, key_event(Key::f1), KeyState::running},
      {"F1 in the key wait", Phase::running, true, key_event(Key::f1), KeyState::key_wait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Dispatcher dispatcher;
    dispatcher.set_phase(c.phase);
    dispatcher.set_key_wait(c.key_wait);
    EXPECT_EQ(dispatcher.dispatch(c.opens, screen.get()), Reaction::none);
    WindowStatus status;
    dispatcher.fill_status(status);
    EXPECT_TRUE(status.help);
    EXPECT_EQ(status.help_state, c.state);
    // Any key leaves it and does nothing else: not typed, not a close, no move.
    screen->set_view_origin(5, 0);
    for (const Event& leave : {typed('q'), key_event(Key::down), key_event(Key::escape)}) {
      EXPECT_EQ(dispatcher.dispatch(leave, screen.get()), Reaction::none);
      dispatcher.fill_status(status);
      EXPECT_FALSE(status.help);
      dispatcher.dispatch(c.opens, screen.get());
    }
    EXPECT_EQ(screen->view_top(), 5);
    EXPECT_TRUE(dispatcher.keys().empty());
    // Ctrl+Z and Ctrl+L still act; Ctrl+C still stops a running program.
    EXPECT_EQ(dispatcher.dispatch(typed(12), screen.get()), Reaction::repaint);
    EXPECT_EQ(dispatcher.dispatch(typed(26), screen.get()), Reaction::suspend);
    dispatcher.dispatch(c.opens, screen.get());
    EXPECT_EQ(dispatcher.dispatch(typed(3), screen.get()),
              c.phase == Phase::running ? Reaction::interrupt : Reaction::none);
    // The wheel leaves it and scrolls.
    dispatcher.dispatch(c.opens, screen.get());
    dispatcher.dispatch({EventKind::scroll, 0, 1, 0}, screen.get());
    dispatcher.fill_status(status);
    EXPECT_FALSE(status.help);
    EXPECT_EQ(screen->view_top(), 6);
  }
  // While the program runs, h is a typed character like any other.
  Dispatcher running;
  running.dispatch(typed('h'), screen.get());
  EXPECT_EQ(running.keys().size(), 1);
}

// Where the view is too small for the whole help (30 x 8: two rows of keys
// at a time), Down, Up, PgDn and PgUp scroll it, within its rows; any other
// key leaves it. Where all of it shows, Down leaves it as any key does.
TEST(DispatchTest, HelpScrollsWhereTheViewIsTooSmallForIt) {
  auto screen = filled_screen(80, 50, 29, 6);
  Dispatcher dispatcher;
  dispatcher.set_phase(Phase::inactive);
  int shown = 0;
  const int limit =
      help_scroll_limit(frame_around_view(29, 6), KeyState::inactive, RunningClose::stops, &shown);
  ASSERT_EQ(shown, 2);
  WindowStatus status;
  auto help_top = [&] {
    dispatcher.fill_status(status);
    return status.help ? status.help_top : -1;
  };
  dispatcher.dispatch(typed('h'), screen.get());
  EXPECT_EQ(help_top(), 0);
  const struct {
    Event key;
    int top;
  } steps[] = {
      {key_event(Key::down), 1}, {typed('j'), 2},         {key_event(Key::page_down), 4},
      {typed(' '), 6},           {key_event(Key::up), 5}, {key_event(Key::page_up), 3},
      {typed('b'), 1},           {typed('k'), 0},         {key_event(Key::up), 0},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(dispatcher.dispatch(step.key, screen.get()), Reaction::none);
    EXPECT_EQ(help_top(), step.top);
  }
  for (int i = 0; i < limit + 3; ++i) dispatcher.dispatch(key_event(Key::down), screen.get());
  EXPECT_EQ(help_top(), limit);
  EXPECT_EQ(screen->view_top(), 0);  // the view did not move
  dispatcher.dispatch(typed('q'), screen.get());
  EXPECT_EQ(help_top(), -1);
  // Opened again, from its first rows.
  dispatcher.dispatch(key_event(Key::f1), screen.get());
  EXPECT_EQ(help_top(), 0);
  // A view that holds all of it: Down leaves it.
  screen->set_view_size(79, 22);
  dispatcher.dispatch(key_event(Key::down), screen.get());
  EXPECT_EQ(help_top(), -1);
  // While the program runs, the help says what the close box does there.
  Dispatcher running;
  running.set_running_close(RunningClose::new_window);
  running.dispatch(key_event(Key::f1), screen.get());
  running.fill_status(status);
  EXPECT_EQ(status.running_close, RunningClose::new_window);
  EXPECT_EQ(status.hint, WindowStatus::Hint::ctrl_c_to_stop);
}

// The key that ends the wait for a key, with those after it, carries on
// into the inactive window only where it opens the search or the help
// there; a key typed before the wait, or any other key, does not.
TEST(DispatchTest, KeysAfterTheWaitCarryOnWhereTheFirstOpensTheSearchOrTheHelp) {
  struct Case {
    const char* label;
    std::vector<Event> before;  // typed while the program ran, before the wait
    std::vector<Event> typed;   // typed in the wait
    std::size_t carried;
  };
  const Case cases[] = {
      {"/ and a pattern", {}, {typed('/'), typed('j'), typed('o'), key_event(Key::enter)}, 4},
      {"? searches backward", {}, {typed('?'), typed('x')}, 2},
      {"h opens the help", {}, {typed('h')}, 1},
      {"q only answers the wait", {}, {typed('q'), typed('/')}, 0},
      {"Enter only answers the wait", {}, {key_event(Key::enter), typed('h')}, 0},
      {"a key typed before the wait ends it; nothing carries on", {typed('/')}, {typed('/')}, 0},
  };
  auto screen = filled_screen(80, 50, 79, 22);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Dispatcher dispatcher;
    for (const Event& key : c.before) dispatcher.dispatch(key, screen.get());
    dispatcher.set_key_wait(true);
    for (const Event& key : c.typed) dispatcher.dispatch(key, screen.get());
    dispatcher.set_key_wait(false);
    const std::vector<Event> carried = dispatcher.take_keys_after_the_wait();
    EXPECT_EQ(carried.size(), c.carried);
    if (!carried.empty()) {
      EXPECT_EQ(carried.front().ch, c.typed.front().ch);
    }
    EXPECT_TRUE(dispatcher.take_keys_after_the_wait().empty());  // once
  }
}

TEST(DispatchTest, PagerKeysOnceInactiveAndTypedWhileRunning) {
  struct Case {
    std::uint8_t ch;
    int top;
  };
  // From row 50 of 200 with a view of 20 rows.
  const Case cases[] = {{'j', 51}, {'e', 51}, {13, 51}, {10, 51}, {'k', 49}, {'y', 49}, {' ', 70},
                        {'f', 70}, {'b', 30}, {4, 60},  {21, 40}, {'g', 0},  {'G', 180}};
  for (const auto& c : cases) {
    auto screen = filled_screen(80, 200, 80, 20);
    screen->set_view_origin(50, 0);
    Dispatcher dispatcher;
    dispatcher.set_phase(Phase::inactive);
    EXPECT_EQ(dispatcher.dispatch(typed(c.ch), screen.get()), Reaction::none);
    EXPECT_EQ(screen->view_top(), c.top) << int{c.ch};
    // While the program runs they are typed characters.
    Dispatcher running;
    running.set_key_wait(true);
    running.dispatch(typed(c.ch), screen.get());
    EXPECT_EQ(running.keys().size(), 1) << int{c.ch};
  }
}

TEST(DispatchTest, SuspendAndRepaintAreTheBackendsInEveryState) {
  for (const Phase phase : {Phase::running, Phase::inactive}) {
    Dispatcher dispatcher;
    dispatcher.set_phase(phase);
    dispatcher.set_key_wait(true);
    EXPECT_EQ(dispatcher.dispatch(typed(26), nullptr), Reaction::suspend);
    EXPECT_EQ(dispatcher.dispatch(typed(12), nullptr), Reaction::repaint);
    EXPECT_TRUE(dispatcher.keys().empty());
  }
}

TEST(DispatchTest, ViewKeysMoveTheView) {
  struct Case {
    Key key;
    int top;
    int left;
  };
  // From a view of 80 x 20 at row 100, column 20 of a 132 x 402 screen.
  const Case cases[] = {
      {Key::up, 99, 20},         {Key::down, 101, 20},        {Key::left, 100, 19},
      {Key::right, 100, 21},     {Key::page_up, 80, 20},      {Key::page_down, 120, 20},
      {Key::shift_left, 100, 0}, {Key::shift_right, 100, 52}, {Key::home, 0, 0},
      {Key::end, 382, 20},
  };
  for (const Phase phase : {Phase::running, Phase::inactive}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.key));
      auto screen = filled_screen(132, 402, 80, 20);
      screen->set_view_origin(100, 20);
      Dispatcher dispatcher;
      dispatcher.set_phase(phase);
      EXPECT_EQ(dispatcher.dispatch(key_event(c.key), screen.get()), Reaction::none);
      EXPECT_EQ(screen->view_top(), c.top);
      EXPECT_EQ(screen->view_left(), c.left);
      EXPECT_TRUE(dispatcher.keys().empty());
    }
  }
}

}  // namespace
}  // namespace window
