#include "window/key_table.h"

#include <algorithm>

#include "window/control_bytes.h"
#include "window/cp437.h"

namespace window {

namespace {

using enum KeyAction;

constexpr std::uint8_t in(KeyState state) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(state));
}

constexpr std::uint8_t kRunning = in(KeyState::running);
constexpr std::uint8_t kKeyWait = in(KeyState::key_wait);
constexpr std::uint8_t kInactive = in(KeyState::inactive);
constexpr std::uint8_t kPrompt = in(KeyState::prompt);
constexpr std::uint8_t kErrorBox = in(KeyState::error_box);
constexpr std::uint8_t kProgram = kRunning | kKeyWait;  // the program still runs
constexpr std::uint8_t kView = kProgram | kInactive;    // a view that scrolls
constexpr std::uint8_t kWindow = kView | kPrompt;       // the window is shown

constexpr std::uint8_t kCtrlB = 2;
constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlD = 4;
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kCtrlU = 21;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCtrlBackslash = 0x1C;  // stands for Ctrl+Break
constexpr std::uint8_t kEscape = 27;
constexpr char32_t kDel = 127;  // what the Backspace key of most terminals sends

struct Binding {
  Key key;
  std::uint8_t ch;  // for Key::character
  std::uint8_t states;
  KeyAction action;
};

// The first binding that matches decides; a character that none matches
// types itself while the program runs, goes into the search prompt where it
// is printable, and does nothing otherwise.
constexpr Binding kBindings[] = {
    // Job control and the repaint, wherever the window or the box is shown:
    // in the key wait Ctrl+Z is a suspend, not a typed character.
    {Key::character, kCtrlZ, kWindow | kErrorBox, suspend},
    {Key::character, kCtrlL, kWindow | kErrorBox, repaint},
    // The help, in every state of the window; h only where it types nothing.
    {Key::f1, 0, kWindow, help},
    {Key::character, 'h', kInactive, help},

    // Ctrl+C, Ctrl+\ and Break stop the running program; once it has ended
    // they have lost their effect.
    {Key::character, kCtrlC, kProgram, interrupt},
    {Key::character, kCtrlBackslash, kProgram, interrupt},
    {Key::brk, 0, kProgram, interrupt},

    // The view, in every state of the window.
    {Key::up, 0, kView, line_up},
    {Key::down, 0, kView, line_down},
    {Key::left, 0, kView, column_left},
    {Key::right, 0, kView, column_right},
    {Key::shift_left, 0, kView, page_left},
    {Key::shift_right, 0, kView, page_right},
    {Key::page_up, 0, kView, page_up},
    {Key::page_down, 0, kView, page_down},
    {Key::home, 0, kView, top},
    {Key::end, 0, kView, bottom},

    // Keys that type a character of their own while the program runs.
    {Key::enter, 0, kProgram, type},
    {Key::backspace, 0, kProgram, type},
    {Key::escape, 0, kProgram, type},

    // Once inactive, the keys of a pager (less).
    {Key::character, 'j', kInactive, line_down},
    {Key::character, 'e', kInactive, line_down},
    {Key::enter, 0, kInactive, line_down},
    {Key::character, kCarriageReturn, kInactive, line_down},
    {Key::character, kLineFeed, kInactive, line_down},
    {Key::character, 'k', kInactive, line_up},
    {Key::character, 'y', kInactive, line_up},
    {Key::character, ' ', kInactive, page_down},
    {Key::character, 'f', kInactive, page_down},
    {Key::character, kCtrlF, kInactive, page_down},
    {Key::character, 'b', kInactive, page_up},
    {Key::character, kCtrlB, kInactive, page_up},
    {Key::character, kCtrlD, kInactive, half_page_down},
    {Key::character, kCtrlU, kInactive, half_page_up},
    {Key::character, 'g', kInactive, top},
    {Key::character, 'G', kInactive, bottom},
    {Key::character, '/', kInactive, search},
    {Key::character, '?', kInactive, search_backward},
    {Key::character, 'n', kInactive, next_match},
    {Key::character, 'N', kInactive, previous_match},

    // The search prompt: Enter searches, Esc (or Ctrl+C) gives up.
    {Key::enter, 0, kPrompt, prompt_submit},
    {Key::character, kCarriageReturn, kPrompt, prompt_submit},
    {Key::character, kLineFeed, kPrompt, prompt_submit},
    {Key::escape, 0, kPrompt, prompt_cancel},
    {Key::character, kCtrlC, kPrompt, prompt_cancel},
    {Key::backspace, 0, kPrompt, prompt_erase},
    {Key::character, kBackspace, kPrompt, prompt_erase},

    // The inactive window closes (Enter is a row down, as in less).
    {Key::character, 'q', kInactive, close},
    {Key::character, 'Q', kInactive, close},
    {Key::escape, 0, kInactive, close},
    {Key::f10, 0, kInactive, close},

    // The error box is dismissed.
    {Key::enter, 0, kErrorBox, dismiss},
    {Key::character, kCarriageReturn, kErrorBox, dismiss},
    {Key::character, kLineFeed, kErrorBox, dismiss},
    {Key::escape, 0, kErrorBox, dismiss},
    {Key::character, ' ', kErrorBox, dismiss},
};

// The help of each state, the keys that stop, close or leave first. A test
// checks that every action a key has in a state is told of in its help.
constexpr HelpLine kMouseLine = {"wheel, scroll bars", "move the view; drag a thumb"};
constexpr HelpLine kStopLine = {
    "Ctrl+C, Ctrl+\\, Break", "stop (exit code 255); the window stays", {interrupt}};
constexpr HelpLine kCloseStopsLine = {"close box", "stop (exit code 255) and close the window"};
constexpr HelpLine kCloseNewWindowLine = {"close box", "a new, empty window; the program goes on"};

template <const HelpLine& kClose>
constexpr HelpLine kRunningLines[] = {
    kStopLine,
    kClose,
    {"Down, Up", "a row down, up", {line_down, line_up}},
    {"PgDn, PgUp", "a page down, up", {page_down, page_up}},
    {"Home, End", "the top, the bottom", {top, bottom}},
    {"Left, Right", "a column sideways", {column_left, column_right}},
    {"Shift+Left, Shift+Right", "a page sideways", {page_left, page_right}},
    kMouseLine,
    {"Ctrl+Z, Ctrl+L", "suspend (fg resumes), repaint", {suspend, repaint}},
    {"F1", "show the keys of the moment", {help}},
    {"other keys", "typed for the program", {type}},
};

constexpr HelpLine kKeyWaitLines[] = {
    {"any character key", "ends the wait; the window stays", {type}},
    kStopLine,
    kCloseStopsLine,
    {"Down, Up", "a row down, up", {line_down, line_up}},
    {"PgDn, PgUp", "a page down, up", {page_down, page_up}},
    {"Home, End", "the top, the bottom", {top, bottom}},
    {"Left, Right", "a column sideways", {column_left, column_right}},
    {"Shift+Left, Shift+Right", "a page sideways", {page_left, page_right}},
    kMouseLine,
    {"Ctrl+Z, Ctrl+L", "suspend (fg resumes), repaint", {suspend, repaint}},
    {"F1", "show the keys of the moment", {help}},
};

constexpr HelpLine kInactiveLines[] = {
    {"q, Q, Esc, F10", "close the window (the close box too)", {close}},
    {"j, e, Enter, Down", "a row down", {line_down}},
    {"k, y, Up", "a row up", {line_up}},
    {"Space, f, Ctrl+F, PgDn", "a page down", {page_down}},
    {"b, Ctrl+B, PgUp", "a page up", {page_up}},
    {"Ctrl+D, Ctrl+U", "half a page down, up", {half_page_down, half_page_up}},
    {"g, Home", "the top", {top}},
    {"G, End", "the bottom", {bottom}},
    {"Left, Right", "a column sideways", {column_left, column_right}},
    {"Shift+Left, Shift+Right", "a page sideways", {page_left, page_right}},
    kMouseLine,
    {"/, ?", "search forward, backward", {search, search_backward}},
    {"n, N", "the next match, the one before", {next_match, previous_match}},
    {"Ctrl+Z, Ctrl+L", "suspend (fg resumes), repaint", {suspend, repaint}},
    {"h, F1", "show the keys of the moment", {help}},
};

constexpr HelpLine kPromptLines[] = {
    {"Esc, Ctrl+C", "leave the prompt", {prompt_cancel}},
    {"Enter", "search (empty: the last search)", {prompt_submit}},
    {"Backspace", "erase (at the start: leave)", {prompt_erase}},
    {"Ctrl+Z, Ctrl+L", "suspend (fg resumes), repaint", {suspend, repaint}},
    {"F1", "show the keys of the moment", {help}},
    {"other keys", "go into the pattern", {prompt_insert}},
};

// The error box has no help key of its own (its OK button says what it
// wants); its lines tell what its keys do all the same, so that the table
// is whole.
constexpr HelpLine kErrorBoxLines[] = {
    {"Enter, Esc, Space", "dismiss the box (OK)", {dismiss}},
    {"Ctrl+Z, Ctrl+L", "suspend (fg resumes), repaint", {suspend, repaint}},
};

constexpr const char* kRunningHeading = "Keys while the program runs";
constexpr const char* kRunningSummary = "F1 help  Ctrl+C stop";

constexpr Help kHelps[] = {
    {kRunningHeading, kRunningLines<kCloseStopsLine>, kRunningSummary},
    {"The program waits for a key (any character key ends the wait)", kKeyWaitLines, "any key ends the wait"},
    {"Keys of the inactive window", kInactiveLines, "q close  j/k row  Space/b page  / search"},
    {"Keys of the search prompt", kPromptLines, "Enter search  Esc leave"},
    {"Keys of the error box", kErrorBoxLines, "Enter dismiss"},
};
constexpr Help kRunningNewWindowHelp = {kRunningHeading, kRunningLines<kCloseNewWindowLine>, kRunningSummary};

}  // namespace

const Help& help_of(KeyState state, RunningClose close) {
  if (state == KeyState::running && close == RunningClose::new_window) return kRunningNewWindowHelp;
  return kHelps[static_cast<std::size_t>(state)];
}

std::string help_text(KeyState state, RunningClose close) {
  const Help& help = help_of(state, close);
  std::size_t column = 0;
  for (const HelpLine& line : help.lines) column = std::max(column, line.keys.size() + 2);
  std::string text = std::string(help.heading) + ":\n";
  for (const HelpLine& line : help.lines) {
    std::string keys = "  " + std::string(line.keys);
    keys.resize(column + 2, ' ');
    text += keys + std::string(line.what) + "\n";
  }
  return text;
}

KeyAction key_action(KeyState state, const Event& event) {
  const std::uint8_t bit = in(state);
  for (const Binding& binding : kBindings) {
    if ((binding.states & bit) == 0 || binding.key != event.key) continue;
    if (binding.key == Key::character && binding.ch != event.ch) continue;
    return binding.action;
  }
  if (event.key == Key::character && (bit & kProgram) != 0) return type;
  if (event.key == Key::character && (bit & kPrompt) != 0 && event.ch >= 32) return prompt_insert;
  return none;
}

std::uint8_t typed_byte(const Event& event) {
  switch (event.key) {
    case Key::enter:
      return kCarriageReturn;
    case Key::backspace:
      return 8;
    case Key::escape:
      return kEscape;
    default:
      return event.ch;
  }
}

int byte_of_character(char32_t ch) {
  if (ch == 0) return -1;  // Ctrl+Space: a key without a character
  if (ch == kDel) return 8;
  if (ch < 128) return static_cast<int>(ch);
  const int byte = cp437_byte(ch);
  return byte >= 0 ? byte : '?';
}

}  // namespace window
