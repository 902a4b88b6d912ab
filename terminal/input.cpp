#include "terminal/input.h"

#include "window/key_table.h"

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
  switch (input.key) {
    case LibraryKey::up:
      return key_event(Key::up);
    case LibraryKey::down:
      return key_event(Key::down);
    case LibraryKey::left:
      return key_event(Key::left);
    case LibraryKey::right:
      return key_event(Key::right);
    case LibraryKey::shift_left:
      return key_event(Key::shift_left);
    case LibraryKey::shift_right:
      return key_event(Key::shift_right);
    case LibraryKey::page_up:
    case LibraryKey::keypad_upper_right:
      return key_event(Key::page_up);
    case LibraryKey::page_down:
    case LibraryKey::keypad_lower_right:
      return key_event(Key::page_down);
    case LibraryKey::home:
    case LibraryKey::keypad_upper_left:
      return key_event(Key::home);
    case LibraryKey::end:
    case LibraryKey::keypad_lower_left:
      return key_event(Key::end);
    case LibraryKey::enter:
      return key_event(Key::enter);
    case LibraryKey::backspace:
      return key_event(Key::backspace);
    case LibraryKey::brk:
      return key_event(Key::brk);
    case LibraryKey::f1:
      return key_event(Key::f1);
    case LibraryKey::f10:
      return key_event(Key::f10);
    case LibraryKey::other:
    case LibraryKey::mouse:
    case LibraryKey::resize:
      break;
  }
  return std::nullopt;
}

// The mouse reports curses decodes itself, those of the form the terminal
// description names.
std::vector<window::MouseReport> mouse_from_curses(const LibraryMouse& mouse) {
  constexpr int kMotion = 32;
  window::MouseReport report{0, mouse.x, mouse.y, true};
  if ((mouse.buttons & kButton1Clicked) != 0) {
    return {report, {0, mouse.x, mouse.y, false}};
  } else if ((mouse.buttons & kButton4Pressed) != 0) {
    report.button = 64;
  } else if ((mouse.buttons & kButton5Pressed) != 0) {
    report.button = 65;
  } else if ((mouse.buttons & kButton1Released) != 0) {
    report.press = false;
  } else if ((mouse.buttons & kMouseMoved) != 0) {
    report.button = kMotion;  // moved, with the first button held while a thumb is dragged
  } else if ((mouse.buttons & kButton1Pressed) == 0) {
    return {};
  }
  // Shift turns the wheel sideways where curses reports the modifier with the
  // wheel (its decoding of the older form in ncurses 6.4 does not; the
  // horizontal bar and Shift+Left/Right remain).
  if ((mouse.buttons & kMouseShift) != 0) report.button += 4;
  return {report};
}

void Input::translate(const RawInput& input, InputSource& source, InputTarget& target,
                      std::vector<Event>& out) {
  if (!input.is_key && input.ch == kEsc) {
    translate_escape(source, target, out);
  } else if (input.is_key && input.key == LibraryKey::mouse) {
    std::vector<LibraryMouse> mice;
    source.read_mice(mice);
    for (const LibraryMouse& mouse : mice) {
      for (const auto& report : mouse_from_curses(mouse)) target.mouse(report, out);
    }
  } else if (input.is_key && input.key == LibraryKey::resize) {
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
