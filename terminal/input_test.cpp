// The terminal's input as the window's events, fed by a script instead of a
// terminal: characters, curses' key codes, escape sequences curses left
// undecoded (whole or cut short), and mouse reports of both forms, every
// one of those that arrived in one read.

#include "terminal/input.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// Defined before the curses header is included, because the header tests it to decide whether to
// declare its wide-character interface.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace terminal {
namespace {

using window::Event;
using window::EventKind;
using window::Key;

// Serves the inputs after the first from its script, and logs where mouse
// reports and size changes land as events of their own: a mouse report as a
// scroll by its button and cell, its character 1 for a press and 0 for a
// release.
class Script final : public InputSource, public InputTarget {
 public:
  std::deque<RawInput> rest;
  std::vector<LibraryMouse> decoded;
  int resizes = 0;

  bool next_input_within(int, RawInput& input) override {
    if (rest.empty()) return false;
    input = rest.front();
    rest.pop_front();
    return true;
  }
  void read_mice(std::vector<LibraryMouse>& mice) override {
    mice.insert(mice.end(), decoded.begin(), decoded.end());
  }
  void mouse(const window::MouseReport& report, std::vector<Event>& out) override {
    out.push_back({EventKind::scroll, static_cast<std::uint8_t>(report.press ? 1 : 0), report.y, report.x,
                   static_cast<Key>(report.button)});
  }
  void resized() override { ++resizes; }
};

RawInput ch(std::uint32_t code) { return {code, false}; }
RawInput key(int code) { return {static_cast<std::uint32_t>(code), true}; }
std::vector<RawInput> text(std::string_view bytes) {
  std::vector<RawInput> inputs;
  // Through unsigned char, since a plain char may be signed: the byte 0xE9 would otherwise widen
  // to 0xFFFFFFE9 instead of 0xE9.
  for (const char c : bytes) inputs.push_back(ch(static_cast<unsigned char>(c)));
  return inputs;
}
Event a_key(Key k) { return window::key_event(k); }
Event typed(std::uint8_t byte) { return window::character_event(byte); }
// A mouse report as Script logs it.
Event mouse_at(int button, int x, int y, bool press = true) {
  // Must fill the fields exactly as Script::mouse does, y before x, or the mouse cases would
  // compare unlike things.
  return {EventKind::scroll, static_cast<std::uint8_t>(press ? 1 : 0), y, x, static_cast<Key>(button)};
}

// Turns events into text so that one comparison covers their number, order and fields, and a
// failure prints both lists. The character is printed as a number: 'a' shows as 97.
std::string describe(const std::vector<Event>& events) {
  std::string text;
  for (const Event& e : events) {
    text += "{" + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.ch) + " " +
            std::to_string(e.rows) + " " + std::to_string(e.columns) + " " +
            std::to_string(static_cast<int>(e.key)) + "}";
  }
  return text;
}

TEST(InputTest, TranslatesWhatCursesReads) {
  struct Case {
    const char* label;
    std::vector<RawInput> inputs;  // the first is read; the rest are there to be read after it
    std::vector<LibraryMouse> decoded;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"a character types its byte", {ch('a')}, {}, {typed('a')}},
      {"a character outside ASCII types its code page 437 byte", {ch(0xE9)}, {}, {typed(0x82)}},
      {"Ctrl+C is a character", {ch(3)}, {}, {typed(3)}},
      {"Del types Backspace's 8", {ch(127)}, {}, {typed(8)}},
      {"Ctrl+Space types nothing", {ch(0)}, {}, {}},
      {"an Esc with nothing after it is the Esc key", {ch(27)}, {}, {a_key(Key::escape)}},
      {"keypad keys by name", {key(KEY_UP)}, {}, {a_key(Key::up)}},
      {"the keypad's PgDn, as curses names it either way", {key(KEY_C3)}, {}, {a_key(Key::page_down)}},
      {"Shift+Left", {key(KEY_SLEFT)}, {}, {a_key(Key::shift_left)}},
      {"a function key means nothing here", {key(KEY_F(5))}, {}, {}},
      {"F1, the help", {key(KEY_F(1))}, {}, {a_key(Key::f1)}},
      {"F10, the close once inactive", {key(KEY_F(10))}, {}, {a_key(Key::f10)}},
      {"F1 that curses did not decode", text("\x1bOP"), {}, {a_key(Key::f1)}},
      {"PgDn that curses did not decode (TERM=vt100)", text("\x1b[6~"), {}, {a_key(Key::page_down)}},
      {"an undecoded sequence is ignored whole, never typed", text("\x1b[15~x"), {}, {}},
      {"a sequence cut short is ignored", text("\x1b["), {}, {}},
      {"a key curses decoded cuts the sequence before it short",
       {ch(27), ch('['), key(KEY_DOWN)},
       {},
       {a_key(Key::down)}},
      {"an SGR mouse report, at any column", text("\x1b[<64;300;5M"), {}, {mouse_at(64, 299, 4)}},
      {"a press curses decoded", {key(KEY_MOUSE)}, {{BUTTON1_PRESSED, 79, 20}}, {mouse_at(0, 79, 20)}},
      {"the wheel curses decoded, sideways with Shift",
       {key(KEY_MOUSE)},
       {{BUTTON5_PRESSED | BUTTON_SHIFT, 3, 4}},
       {mouse_at(69, 3, 4)}},
      {"a release curses decoded, for the close box",
       {key(KEY_MOUSE)},
       {{BUTTON1_RELEASED, 1, 1}},
       {mouse_at(0, 1, 1, false)}},
      {"a move curses decoded, for a dragged thumb",
       {key(KEY_MOUSE)},
       {{REPORT_MOUSE_POSITION, 79, 7}},
       {mouse_at(32, 79, 7)}},
      {"an SGR move with the first button held", text("\x1b[<32;80;8M"), {}, {mouse_at(32, 79, 7)}},
      {"an SGR release", text("\x1b[<0;78;1m"), {}, {mouse_at(0, 77, 0, false)}},
      {"the other buttons curses decoded do nothing", {key(KEY_MOUSE)}, {{BUTTON3_PRESSED, 1, 1}}, {}},
      {"a press and a release read together: a click, as both",
       {key(KEY_MOUSE)},
       {{BUTTON1_CLICKED, 78, 0}},
       {mouse_at(0, 78, 0), mouse_at(0, 78, 0, false)}},
      // Reports that arrived in one read come with one KEY_MOUSE: each counts.
      {"a press and a move in one read: a drag",
       {key(KEY_MOUSE)},
       {{BUTTON1_PRESSED, 79, 1}, {REPORT_MOUSE_POSITION, 79, 10}},
       {mouse_at(0, 79, 1), mouse_at(32, 79, 10)}},
      {"two clicks in one read: two",
       {key(KEY_MOUSE)},
       {{BUTTON1_CLICKED, 79, 20}, {BUTTON1_CLICKED, 79, 20}},
       {mouse_at(0, 79, 20), mouse_at(0, 79, 20, false), mouse_at(0, 79, 20), mouse_at(0, 79, 20, false)}},
      {"a size change curses reported", {key(KEY_RESIZE)}, {}, {Event{EventKind::resize}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script script;
    script.rest.assign(c.inputs.begin() + 1, c.inputs.end());
    script.decoded = c.decoded;
    Input input;
    std::vector<Event> out;
    input.translate(c.inputs.front(), script, script, out);
    EXPECT_EQ(describe(out), describe(c.events));
    EXPECT_EQ(script.resizes, c.inputs.front().is_key && c.inputs.front().ch == KEY_RESIZE ? 1 : 0);
  }
}

}  // namespace
}  // namespace terminal
