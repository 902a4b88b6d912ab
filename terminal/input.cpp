#include "terminal/input.h"

#include "window/key_table.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace terminal {

using window::Decoded;
using window::Event;
using window::EventKind;
using window::Key;
using window::key_event;

namespace {

constexpr std::uint32_t kEsc = 27;

}  // namespace

std::optional<Event> key_from_curses(const RawInput& input) {
  if (!input.is_key) {
    if (input.ch == kEsc) return key_event(Key::escape);
    const int byte = window::byte_of_character(static_cast<char32_t>(input.ch));
    if (byte < 0) return std::nullopt;
    return window::character_event(static_cast<std::uint8_t>(byte));
  }
  switch (input.ch) {
    case KEY_UP:
      return key_event(Key::up);
    case KEY_DOWN:
      return key_event(Key::down);
    case KEY_LEFT:
      return key_event(Key::left);
    case KEY_RIGHT:
      return key_event(Key::right);
    case KEY_SLEFT:
      return key_event(Key::shift_left);
    case KEY_SRIGHT:
      return key_event(Key::shift_right);
    case KEY_PPAGE:
    case KEY_A3:
      return key_event(Key::page_up);
    case KEY_NPAGE:
    case KEY_C3:
      return key_event(Key::page_down);
    case KEY_HOME:
    case KEY_A1:
      return key_event(Key::home);
    case KEY_END:
    case KEY_C1:
      return key_event(Key::end);
    case KEY_ENTER:
      return key_event(Key::enter);
    case KEY_BACKSPACE:
      return key_event(Key::backspace);
    case KEY_BREAK:
      return key_event(Key::brk);
    case KEY_F(1):
      return key_event(Key::f1);
    case KEY_F(10):
      return key_event(Key::f10);
    default:
      return std::nullopt;
  }
}

// The mouse reports curses decodes itself, those of the form the terminal
// description names.
std::vector<window::MouseReport> mouse_from_curses(const LibraryMouse& mouse) {
  constexpr int kMotion = 32;
  window::MouseReport report{0, mouse.x, mouse.y, true};
  if ((mouse.buttons & BUTTON1_CLICKED) != 0) {
    return {report, {0, mouse.x, mouse.y, false}};
  } else if ((mouse.buttons & BUTTON4_PRESSED) != 0) {
    report.button = 64;
  } else if ((mouse.buttons & BUTTON5_PRESSED) != 0) {
    report.button = 65;
  } else if ((mouse.buttons & BUTTON1_RELEASED) != 0) {
    report.press = false;
  } else if ((mouse.buttons & REPORT_MOUSE_POSITION) != 0) {
    report.button = kMotion;  // moved, with the first button held while a thumb is dragged
  } else if ((mouse.buttons & BUTTON1_PRESSED) == 0) {
    return {};
  }
  // Shift turns the wheel sideways where curses reports the modifier with the
  // wheel (its decoding of the older form in ncurses 6.4 does not; the
  // horizontal bar and Shift+Left/Right remain).
  if ((mouse.buttons & BUTTON_SHIFT) != 0) report.button += 4;
  return {report};
}

void Input::translate(const RawInput& input, InputSource& source, InputTarget& target,
                      std::vector<Event>& out) {
  if (!input.is_key && input.ch == kEsc) {
    translate_escape(source, target, out);
  } else if (input.is_key && input.ch == KEY_MOUSE) {
    std::vector<LibraryMouse> mice;
    source.read_mice(mice);
    for (const LibraryMouse& mouse : mice) {
      for (const auto& report : mouse_from_curses(mouse)) target.mouse(report, out);
    }
  } else if (input.is_key && input.ch == KEY_RESIZE) {
    target.resized();
    out.push_back({EventKind::resize});
  } else if (const auto key = key_from_curses(input)) {
    out.push_back(*key);
  }
}

// An Esc from curses: a lone Esc where nothing followed it (curses has
// waited kEscDelayMs for more already), or the start of a sequence curses
// did not decode, read to its end and decoded here or ignored whole.
void Input::translate_escape(InputSource& source, InputTarget& target, std::vector<Event>& out) {
  RawInput next;
  if (!source.next_input_within(0, next)) {
    out.push_back(key_event(Key::escape));
    return;
  }
  escapes_.start();
  for (;;) {
    if (next.is_key) {
      // A key curses decoded: the sequence before it was cut short.
      translate(next, source, target, out);
      return;
    }
    const Decoded decoded = escapes_.feed(static_cast<char32_t>(next.ch));
    if (decoded.kind == Decoded::Kind::key) out.push_back(decoded.key);
    if (decoded.kind == Decoded::Kind::mouse) target.mouse(decoded.mouse, out);
    if (decoded.kind != Decoded::Kind::incomplete) return;
    if (!source.next_input_within(kEscDelayMs, next)) return;  // cut short: ignored
  }
}

}  // namespace terminal
