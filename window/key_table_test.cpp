#include "window/key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace window {
namespace {

TEST(KeyTableTest, WhatEachKeyDoesInEachState) {
  using enum KeyAction;
  using S = KeyState;
  struct Case {
    S state;
    Event key;
    KeyAction action;
  };
  const Case cases[] = {
      // Running and in the key wait: characters type, Ctrl+C, Ctrl+\ and
      // Break interrupt, the keypad keys move the view.
      {S::running, character_event('q'), type},
      {S::key_wait, character_event('j'), type},
      {S::key_wait, character_event(0xE1), type},
      {S::running, key_event(Key::enter), type},
      {S::key_wait, key_event(Key::escape), type},
      {S::running, key_event(Key::backspace), type},
      {S::running, character_event(3), interrupt},
      {S::key_wait, character_event(0x1C), interrupt},
      {S::running, key_event(Key::brk), interrupt},
      {S::running, key_event(Key::up), line_up},
      {S::key_wait, key_event(Key::page_down), page_down},
      {S::running, key_event(Key::shift_right), page_right},
      {S::key_wait, key_event(Key::home), top},
      // Inactive: the program has ended; Ctrl+C does nothing, other
      // characters do nothing, q, Q, Esc and F10 close.
      {S::inactive, character_event(3), none},
      {S::inactive, key_event(Key::brk), none},
      {S::inactive, character_event('x'), none},
      {S::inactive, character_event('q'), close},
      {S::inactive, character_event('Q'), close},
      {S::inactive, key_event(Key::escape), close},
      {S::inactive, key_event(Key::f10), close},
      {S::running, key_event(Key::f10), none},
      {S::key_wait, key_event(Key::f10), none},
      // Enter is a row down, as in less: a /name Enter typed quickly at the
      // key wait does not close the listing.
      {S::inactive, key_event(Key::enter), line_down},
      {S::inactive, character_event(13), line_down},
      {S::inactive, character_event(10), line_down},
      {S::inactive, key_event(Key::end), bottom},
      {S::inactive, key_event(Key::left), column_left},
      // Once inactive, the keys of a pager.
      {S::inactive, character_event('j'), line_down},
      {S::inactive, character_event('e'), line_down},
      {S::inactive, character_event('k'), line_up},
      {S::inactive, character_event('y'), line_up},
      {S::inactive, character_event(' '), page_down},
      {S::inactive, character_event('f'), page_down},
      {S::inactive, character_event('b'), page_up},
      {S::inactive, character_event('g'), top},
      {S::inactive, character_event('G'), bottom},
      {S::inactive, character_event(4), half_page_down},
      {S::inactive, character_event(21), half_page_up},
      {S::inactive, character_event('/'), search},
      {S::inactive, character_event('?'), search_backward},
      {S::inactive, character_event('n'), next_match},
      {S::inactive, character_event('N'), previous_match},
      // ... which type while the program runs.
      {S::key_wait, character_event('/'), type},
      {S::running, character_event(' '), type},
      {S::key_wait, character_event('h'), type},
      // The help: h once inactive, F1 wherever the window is shown.
      {S::inactive, character_event('h'), help},
      {S::inactive, key_event(Key::f1), help},
      {S::running, key_event(Key::f1), help},
      {S::key_wait, key_event(Key::f1), help},
      {S::prompt, key_event(Key::f1), help},
      {S::prompt, character_event('h'), prompt_insert},
      {S::error_box, key_event(Key::f1), none},
      // Ctrl+Z suspends and Ctrl+L repaints, in the key wait too.
      {S::key_wait, character_event(26), suspend},
      {S::running, character_event(26), suspend},
      {S::inactive, character_event(26), suspend},
      {S::key_wait, character_event(12), repaint},
      {S::inactive, character_event(12), repaint},
      {S::error_box, character_event(12), repaint},
      {S::error_box, character_event(26), suspend},
      // The search prompt takes printable characters; q and Esc do not close.
      {S::prompt, character_event('q'), prompt_insert},
      {S::prompt, character_event(0x82), prompt_insert},
      {S::prompt, character_event(1), none},
      {S::prompt, key_event(Key::enter), prompt_submit},
      {S::prompt, character_event(13), prompt_submit},
      {S::prompt, key_event(Key::escape), prompt_cancel},
      {S::prompt, character_event(3), prompt_cancel},
      {S::prompt, key_event(Key::backspace), prompt_erase},
      {S::prompt, key_event(Key::down), none},
      // The error box: Enter, Esc and Space dismiss it, nothing else does.
      {S::error_box, key_event(Key::enter), dismiss},
      {S::error_box, character_event(13), dismiss},
      {S::error_box, key_event(Key::escape), dismiss},
      {S::error_box, character_event(' '), dismiss},
      {S::error_box, character_event('q'), none},
      {S::error_box, character_event(3), none},
      {S::error_box, key_event(Key::down), none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << " key "
                                    << static_cast<int>(c.key.key) << " ch " << int{c.key.ch});
    EXPECT_EQ(key_action(c.state, c.key), c.action);
  }
}

// The name a help line gives a key: "Ctrl+F", "PgDn", "q". Enter stands for
// the carriage return and the line feed it sends, Backspace for Ctrl+H.
std::string key_name(const Event& key) {
  switch (key.key) {
    case Key::character:
      if (key.ch == 13 || key.ch == 10) return "Enter";
      if (key.ch == 8) return "Backspace";
      if (key.ch == ' ') return "Space";
      if (key.ch < 32) return std::string("Ctrl+") + static_cast<char>('@' + key.ch);
      return std::string(1, static_cast<char>(key.ch));
    case Key::enter:
      return "Enter";
    case Key::escape:
      return "Esc";
    case Key::backspace:
      return "Backspace";
    case Key::up:
      return "Up";
    case Key::down:
      return "Down";
    case Key::left:
      return "Left";
    case Key::right:
      return "Right";
    case Key::shift_left:
      return "Shift+Left";
    case Key::shift_right:
      return "Shift+Right";
    case Key::page_up:
      return "PgUp";
    case Key::page_down:
      return "PgDn";
    case Key::home:
      return "Home";
    case Key::end:
      return "End";
    case Key::brk:
      return "Break";
    case Key::f1:
      return "F1";
    case Key::f10:
      return "F10";
  }
  return "?";
}

// The keys a help line names: its text split at ", ".
std::set<std::string> names_of(std::string_view keys) {
  std::set<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t comma = keys.find(", ", start);
    names.emplace(keys.substr(start, comma - start));
    if (comma == std::string_view::npos) return names;
    start = comma + 2;
  }
}

std::vector<Event> every_key() {
  std::vector<Event> keys;
  for (int ch = 0; ch < 256; ++ch) keys.push_back(character_event(static_cast<std::uint8_t>(ch)));
  for (int k = static_cast<int>(Key::enter); k <= static_cast<int>(Key::f10); ++k) {
    keys.push_back(key_event(static_cast<Key>(k)));
  }
  return keys;
}

constexpr KeyState kStates[] = {KeyState::running, KeyState::key_wait, KeyState::inactive, KeyState::prompt,
                                KeyState::error_box};

// Every action a key has in a state is told of in that state's help, and
// the help tells of no action the state's keys do not have.
TEST(KeyTableTest, TheHelpOfEachStateTellsOfEveryActionOfItsKeys) {
  for (const KeyState state : kStates) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state));
    std::set<KeyAction> bound;
    for (const Event& key : every_key()) bound.insert(key_action(state, key));
    bound.erase(KeyAction::none);
    std::set<KeyAction> told;
    for (const HelpLine& line : help_of(state).lines) {
      EXPECT_FALSE(line.keys.empty());
      EXPECT_FALSE(line.what.empty());
      for (const KeyAction action : line.actions) told.insert(action);
    }
    told.erase(KeyAction::none);
    EXPECT_EQ(told, bound);
    EXPECT_FALSE(help_of(state).heading.empty());
    EXPECT_FALSE(help_of(state).summary.empty());
  }
  // The key wait's help says that any key ends the wait.
  EXPECT_NE(help_of(KeyState::key_wait).heading.find("any character key ends the wait"),
            std::string_view::npos);
}

// The help names every key by the line of what it does, so that the help
// box, --help and the manual page (all three made from these lines) list
// every key there is: Ctrl+F as well as Space, Break beside Ctrl+C. Only the
// characters that type themselves (for the program, into the search
// pattern) are told of as "other keys".
TEST(KeyTableTest, TheHelpNamesEveryKeyByWhatItDoes) {
  const std::vector<Event> keys = every_key();
  for (const RunningClose close : {RunningClose::stops, RunningClose::new_window}) {
    for (const KeyState state : kStates) {
      const Help& help = help_of(state, close);
      for (const Event& key : keys) {
        const KeyAction action = key_action(state, key);
        if (action == KeyAction::none || action == KeyAction::type || action == KeyAction::prompt_insert)
          continue;
        const std::string name = key_name(key);
        const bool named = std::any_of(help.lines.begin(), help.lines.end(), [&](const HelpLine& line) {
          return std::find(line.actions.begin(), line.actions.end(), action) != line.actions.end() &&
                 names_of(line.keys).contains(name);
        });
        EXPECT_TRUE(named) << "state " << static_cast<int>(state) << ": " << name << " (action "
                           << static_cast<int>(action) << ") is named by no line of \"" << help.heading
                           << "\"";
      }
      // ... and names no key that does not do what its line says.
      for (const HelpLine& line : help.lines) {
        if (line.actions[0] == KeyAction::none || line.actions[0] == KeyAction::type ||
            line.actions[0] == KeyAction::prompt_insert)
          continue;
        for (const std::string& name : names_of(line.keys)) {
          const bool does = std::any_of(keys.begin(), keys.end(), [&](const Event& key) {
            const KeyAction action = key_action(state, key);
            return key_name(key) == name &&
                   std::find(line.actions.begin(), line.actions.end(), action) != line.actions.end();
          });
          EXPECT_TRUE(does) << "\"" << help.heading << "\" names " << name << " for \"" << line.what << "\"";
        }
      }
    }
  }
}

// --help's lists: the heading, then each line's keys in a column of their own.
TEST(KeyTableTest, HelpTextListsTheLinesUnderTheHeading) {
  const std::string text = help_text(KeyState::prompt);
  EXPECT_EQ(text,
            "Keys of the search prompt:\n"
            "  Esc, Ctrl+C     leave the prompt\n"
            "  Enter           search (empty: the last search)\n"
            "  Backspace       erase (at the start: leave)\n"
            "  Ctrl+Z, Ctrl+L  suspend (fg resumes), repaint\n"
            "  F1              show the keys of the moment\n"
            "  other keys      go into the pattern\n");
  EXPECT_NE(help_text(KeyState::running, RunningClose::new_window).find("a new, empty window"),
            std::string::npos);
}

TEST(KeyTableTest, BytesTyped) {
  EXPECT_EQ(typed_byte(key_event(Key::enter)), 13);
  EXPECT_EQ(typed_byte(key_event(Key::backspace)), 8);
  EXPECT_EQ(typed_byte(key_event(Key::escape)), 27);
  EXPECT_EQ(typed_byte(character_event('a')), 'a');
  EXPECT_EQ(byte_of_character(U'a'), 'a');
  EXPECT_EQ(byte_of_character(127), 8);  // Del, from the Backspace key
  EXPECT_EQ(byte_of_character(0), -1);   // Ctrl+Space types nothing
  EXPECT_EQ(byte_of_character(U'é'), 0x82);
  EXPECT_EQ(byte_of_character(U'€'), '?');  // not in code page 437
}

}  // namespace
}  // namespace window
