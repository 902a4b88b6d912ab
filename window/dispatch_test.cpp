#include "window/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/screen.h"

namespace window {
namespace {

Event typed(std::uint8_t ch) { return character_event(ch); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
Event of(EventKind kind) { return {kind}; }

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
      {"plain stream: Ctrl+C ends without an inactive window",
       true,
       running,
       {of(K::interrupt)},
       {end},
       0,
       false},
      {"plain stream: close ends", true, running, {of(K::close)}, {end}, 0, false},
      {"plain stream: reader gone ends", true, running, {of(K::broken)}, {end}, 0, false},
      {"inactive: Ctrl+C has lost its effect",
       false,
       inactive,
       {typed(3), typed(0x1C), key_event(Key::brk), of(K::interrupt)},
       {none, none, none, none},
       0,
       false},
      {"inactive: other keys do nothing", false, inactive, {typed('x'), typed(' ')}, {none, none}, 0, false},
      {"inactive: q closes", false, inactive, {typed('q')}, {closed}, 0, false},
      {"inactive: Esc closes", false, inactive, {key_event(Key::escape)}, {closed}, 0, false},
      {"inactive: Enter closes",
       false,
       inactive,
       {typed(13), typed(10), key_event(Key::enter)},
       {closed, closed, closed},
       0,
       false},
      {"inactive: the close box closes", false, inactive, {of(K::close)}, {closed}, 0, false},
      {"inactive: a hang-up closes", false, inactive, {of(K::hangup)}, {closed}, 0, false},
      {"error box: Enter, Esc and Space dismiss it",
       false,
       box,
       {key_event(Key::enter), typed(13), key_event(Key::escape), typed(' ')},
       {closed, closed, closed, closed},
       0,
       false},
      {"error box: other keys, Ctrl+C and scrolling do nothing; Ctrl+L repaints",
       false,
       box,
       {typed('q'), typed(3), typed(26), key_event(Key::page_down), of(K::scroll), of(K::resize), typed(12)},
       {none, none, none, none, none, none, repaint},
       0,
       false},
      {"error box: its button (its close), a stop signal or a hang-up dismisses it",
       false,
       box,
       {of(K::close), of(K::interrupt), of(K::hangup)},
       {closed, closed, closed},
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
  auto screen = Screen::create(132, 402);
  screen->set_auto_tracking(false);
  screen->set_view_size(80, 20);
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
  dispatcher.dispatch(of(EventKind::home), screen.get());
  EXPECT_EQ(screen->view_top(), 0);
  EXPECT_EQ(screen->view_left(), 0);
  // The inactive window still scrolls.
  dispatcher.set_phase(Phase::inactive);
  dispatcher.dispatch({EventKind::scroll, 0, 1, 0}, screen.get());
  EXPECT_EQ(screen->view_top(), 1);
}

TEST(DispatchTest, SearchOnceInactive) {
  auto screen = Screen::create(40, 100);
  screen->set_auto_tracking(false);
  screen->set_view_size(20, 5);
  for (int n = 1; n <= 60; ++n) {
    const std::string line =
        n % 10 == 7 ? "row " + std::to_string(n) + " has the Needle\r" : "row " + std::to_string(n) + "\r";
    screen->write(bytes_of(line));
  }
  Dispatcher dispatcher;
  dispatcher.set_phase(Phase::inactive);
  auto type = [&](std::string_view text) {
    for (const char c : text) dispatcher.dispatch(typed(static_cast<std::uint8_t>(c)), screen.get());
  };
  auto status = [&] {
    WindowStatus s;
    dispatcher.fill_status(s);
    return s;
  };
  EXPECT_EQ(status.operator()().hint, WindowStatus::Hint::q_to_close);
  type("/");
  EXPECT_EQ(dispatcher.key_state(), KeyState::prompt);
  type("nEEdlx");  // q, n and the like go into the prompt; Backspace erases
  dispatcher.dispatch(key_event(Key::backspace), screen.get());
  type("e");
  EXPECT_EQ(status().prompt_text, "nEEdle");
  EXPECT_EQ(dispatcher.dispatch(typed(13), screen.get()), Reaction::none);  // Enter searches, not closes
  EXPECT_EQ(dispatcher.key_state(), KeyState::inactive);
  // The first match from the view's top, case-insensitive, brought into view.
  EXPECT_EQ(status().match_row, 6);
  EXPECT_EQ(status().match_column, 14);
  EXPECT_EQ(status().match_length, 6);
  EXPECT_EQ(screen->view_top(), 6);
  EXPECT_EQ(screen->view_left(), 0);
  type("n");
  EXPECT_EQ(status().match_row, 16);
  EXPECT_EQ(screen->view_top(), 16);
  EXPECT_EQ(screen->view_left(), 1);  // its end in view: 15 + 6 - 20
  type("nnnn");                       // rows 26, 36, 46, 56 ...
  EXPECT_EQ(status().match_row, 56);
  type("n");  // ... and no more: said so, the last match stays
  EXPECT_EQ(status().message, "not found: nEEdle");
  EXPECT_EQ(status().match_row, 56);
  type("N");
  EXPECT_EQ(status().match_row, 46);
  EXPECT_EQ(status().message, "");
  // Esc gives up the prompt without closing; a search for nothing there says so.
  type("/");
  dispatcher.dispatch(key_event(Key::escape), screen.get());
  EXPECT_EQ(dispatcher.key_state(), KeyState::inactive);
  type("/zebra");
  dispatcher.dispatch(key_event(Key::enter), screen.get());
  EXPECT_EQ(status().message, "not found: zebra");
  EXPECT_EQ(status().match_row, -1);
  // q closes again once the prompt is gone.
  EXPECT_EQ(dispatcher.dispatch(typed('q'), screen.get()), Reaction::closed);
}

TEST(DispatchTest, PagerKeysOnceInactiveAndTypedWhileRunning) {
  struct Case {
    std::uint8_t ch;
    int top;
  };
  // From row 50 of 200 with a view of 20 rows.
  const Case cases[] = {{'j', 51}, {'k', 49}, {' ', 70}, {'f', 70}, {'b', 30},
                        {4, 60},   {21, 40},  {'g', 0},  {'G', 180}};
  for (const auto& c : cases) {
    auto screen = Screen::create(80, 200);
    screen->set_auto_tracking(false);
    screen->set_view_size(80, 20);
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
      auto screen = Screen::create(132, 402);
      screen->set_auto_tracking(false);
      screen->set_view_size(80, 20);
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
