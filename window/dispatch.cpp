#include "window/dispatch.h"

#include <algorithm>

#include "window/screen.h"

namespace window {

namespace {

int page_of(int size) { return std::max(size, 1); }

}  // namespace

bool KeyBuffer::push(std::uint8_t ch) {
  if (count_ == kCapacity) return false;
  keys_[count_++] = ch;
  return true;
}

KeyState Dispatcher::key_state() const {
  if (phase_ == Phase::inactive) return KeyState::inactive;
  return key_wait_ ? KeyState::key_wait : KeyState::running;
}

Reaction Dispatcher::dispatch(const Event& event, Screen* screen) {
  switch (event.kind) {
    case EventKind::key:
      return key(event, screen);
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

Reaction Dispatcher::key(const Event& event, Screen* screen) {
  const KeyAction action = key_action(key_state(), event);
  switch (action) {
    case KeyAction::type:
      keys_.push(typed_byte(event));
      return Reaction::none;
    case KeyAction::interrupt:
      return stop(Reaction::interrupt);
    case KeyAction::close:
      return Reaction::closed;
    default:
      if (screen != nullptr) act_on_view(action, *screen);
      return Reaction::none;
  }
}

Reaction Dispatcher::stop(Reaction when_terminal) { return plain_ ? Reaction::end : when_terminal; }

void Dispatcher::move_view(const Event& event, Screen& screen) {
  switch (event.kind) {
    case EventKind::scroll:
      screen.scroll_view(event.rows, event.columns);
      break;
    case EventKind::page:
      screen.scroll_view(event.rows * page_of(screen.view_height()),
                         event.columns * page_of(screen.view_width()));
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

void Dispatcher::act_on_view(KeyAction action, Screen& screen) {
  switch (action) {
    case KeyAction::line_up:
      screen.scroll_view(-1, 0);
      break;
    case KeyAction::line_down:
      screen.scroll_view(1, 0);
      break;
    case KeyAction::column_left:
      screen.scroll_view(0, -1);
      break;
    case KeyAction::column_right:
      screen.scroll_view(0, 1);
      break;
    case KeyAction::page_left:
      screen.scroll_view(0, -page_of(screen.view_width()));
      break;
    case KeyAction::page_right:
      screen.scroll_view(0, page_of(screen.view_width()));
      break;
    case KeyAction::page_up:
      screen.scroll_view(-page_of(screen.view_height()), 0);
      break;
    case KeyAction::page_down:
      screen.scroll_view(page_of(screen.view_height()), 0);
      break;
    case KeyAction::half_page_up:
      screen.scroll_view(-page_of(screen.view_height() / 2), 0);
      break;
    case KeyAction::half_page_down:
      screen.scroll_view(page_of(screen.view_height() / 2), 0);
      break;
    case KeyAction::top:
      screen.set_view_origin(0, 0);
      break;
    case KeyAction::bottom:
      screen.set_view_origin(screen.rows(), screen.view_left());
      break;
    default:
      break;
  }
}

}  // namespace window
