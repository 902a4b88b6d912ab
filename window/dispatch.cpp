#include "window/dispatch.h"

#include <algorithm>

#include "window/screen.h"

namespace window {

namespace {

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlBackslash = 0x1C;  // stands for Ctrl+Break
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;

bool closes_inactive_window(std::uint8_t ch) {
  return ch == 'q' || ch == 'Q' || ch == kEscape || ch == kCarriageReturn || ch == kLineFeed;
}

}  // namespace

bool KeyBuffer::push(std::uint8_t ch) {
  if (count_ == kCapacity) return false;
  keys_[count_++] = ch;
  return true;
}

Reaction Dispatcher::dispatch(const Event& event, Screen* screen) {
  switch (event.kind) {
    case EventKind::typed:
      return typed(event.ch);
    case EventKind::scroll:
    case EventKind::page:
    case EventKind::home:
    case EventKind::end:
      if (screen != nullptr) move_view(event, *screen);
      return Reaction::none;
    case EventKind::interrupt:
      if (phase_ == Phase::inactive) return Reaction::none;  // Ctrl+C has lost its effect
      return stop(Reaction::interrupt);
    case EventKind::close:
      if (phase_ == Phase::inactive) return Reaction::closed;
      if (plain_) return Reaction::end;
      quit_request_ = true;
      return Reaction::discard;
    case EventKind::hangup:
    case EventKind::broken:
      // Nothing can show the window any more.
      return phase_ == Phase::inactive ? Reaction::closed : Reaction::end;
    case EventKind::resize:
      return Reaction::none;  // the backend has already set the view size
  }
  return Reaction::none;
}

Reaction Dispatcher::typed(std::uint8_t ch) {
  if (phase_ == Phase::inactive) {
    return closes_inactive_window(ch) ? Reaction::closed : Reaction::none;
  }
  if (ch == kCtrlC || ch == kCtrlBackslash) return stop(Reaction::interrupt);
  keys_.push(ch);
  return Reaction::none;
}

Reaction Dispatcher::stop(Reaction when_terminal) { return plain_ ? Reaction::end : when_terminal; }

void Dispatcher::move_view(const Event& event, Screen& screen) {
  switch (event.kind) {
    case EventKind::scroll:
      screen.scroll_view(event.rows, event.columns);
      break;
    case EventKind::page:
      screen.scroll_view(event.rows * std::max(screen.view_height(), 1),
                         event.columns * std::max(screen.view_width(), 1));
      break;
    case EventKind::home:
      screen.set_view_origin(0, 0);
      break;
    case EventKind::end:
      screen.set_view_origin(screen.rows(), screen.view_left());
      break;
    default:
      break;
  }
}

}  // namespace window
