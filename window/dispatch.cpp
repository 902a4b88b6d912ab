#include "window/dispatch.h"

#include <algorithm>

#include "window/frame.h"
#include "window/screen.h"
#include "window/search.h"

namespace window {

namespace {

constexpr std::size_t kMaxPattern = 200;

int page_of(int size) { return std::max(size, 1); }

}  // namespace

bool KeyBuffer::push(std::uint8_t ch) {
  if (count_ == kCapacity) return false;
  keys_[static_cast<std::size_t>(count_++)] = ch;
  return true;
}

KeyState Dispatcher::key_state() const {
  if (phase_ == Phase::error_box) return KeyState::error_box;
  if (phase_ == Phase::inactive) return prompt_open_ ? KeyState::prompt : KeyState::inactive;
  return key_wait_ ? KeyState::key_wait : KeyState::running;
}

Reaction Dispatcher::dispatch(const Event& event, Screen* screen) {
  if (phase_ == Phase::error_box) return error_box(event);
  switch (event.kind) {
    case EventKind::key:
      return key(event, screen);
    case EventKind::scroll:
    case EventKind::page:
    case EventKind::home:
    case EventKind::end:
    case EventKind::position:
      help_open_ = false;
      notice_ = WindowStatus::Notice::none;
      if (screen != nullptr) move_view(event, *screen);
      return Reaction::none;
    case EventKind::interrupt:
      // SIGINT comes from outside the window (typed in it, Ctrl+C is a key):
      // once the program has ended it closes the inactive window, as the
      // other stop signals do, where the key Ctrl+C has lost its effect.
      if (phase_ == Phase::inactive) return Reaction::closed;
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
    case EventKind::quit:
      // The program ends without an inactive window; an inactive one closes.
      return phase_ == Phase::inactive ? Reaction::closed : Reaction::end;
    case EventKind::resize:
      return Reaction::none;  // the backend has already set the view size
  }
  return Reaction::none;
}

Reaction Dispatcher::key(const Event& event, Screen* screen) {
  const KeyAction action = key_action(key_state(), event);
  if (help_open_) return help_key(event, action, screen);
  notice_ = WindowStatus::Notice::none;
  switch (action) {
    case KeyAction::type:
      // In the key wait, the key that ends it and those after it.
      if (key_wait_ && (keys_.empty() || !wait_keys_.empty())) wait_keys_.push_back(event);
      keys_.push(typed_byte(event));
      return Reaction::none;
    case KeyAction::interrupt:
      return stop(Reaction::interrupt);
    case KeyAction::close:
      return Reaction::closed;
    case KeyAction::suspend:
      return Reaction::suspend;
    case KeyAction::repaint:
      return Reaction::repaint;
    case KeyAction::help:
      help_open_ = true;
      help_top_ = 0;
      return Reaction::none;
    case KeyAction::search:
    case KeyAction::search_backward:
    case KeyAction::next_match:
    case KeyAction::previous_match:
    case KeyAction::prompt_insert:
    case KeyAction::prompt_erase:
    case KeyAction::prompt_submit:
    case KeyAction::prompt_cancel:
      prompt_key(action, event, screen);
      return Reaction::none;
    default:
      if (screen != nullptr) act_on_view(action, *screen);
      return Reaction::none;
  }
}

std::vector<Event> Dispatcher::take_keys_after_the_wait() {
  std::vector<Event> keys = std::move(wait_keys_);
  wait_keys_.clear();
  if (keys.empty()) return keys;
  const KeyAction first = key_action(KeyState::inactive, keys.front());
  if (first != KeyAction::search && first != KeyAction::search_backward && first != KeyAction::help)
    keys.clear();
  return keys;
}

// Any key leaves the help and does nothing else, but for the keys that stop
// the program, suspend it or repaint: those still do, and a stop or a
// suspend leaves the help too. Where the view is too small for all of the
// help, Down, Up, PgDn and PgUp (and what moves a row or a page in the
// state) scroll its key lines instead.
Reaction Dispatcher::help_key(const Event& event, KeyAction action, const Screen* screen) {
  if (screen != nullptr && scroll_help(event, action, *screen)) return Reaction::none;
  switch (action) {
    case KeyAction::interrupt:
      help_open_ = false;
      return stop(Reaction::interrupt);
    case KeyAction::suspend:
      help_open_ = false;
      return Reaction::suspend;
    case KeyAction::repaint:
      return Reaction::repaint;
    default:
      help_open_ = false;
      return Reaction::none;
  }
}

bool Dispatcher::scroll_help(const Event& event, KeyAction action, const Screen& screen) {
  int step = 0;
  if (event.key == Key::down || action == KeyAction::line_down) step = 1;
  if (event.key == Key::up || action == KeyAction::line_up) step = -1;
  const bool page = event.key == Key::page_down || event.key == Key::page_up ||
                    action == KeyAction::page_down || action == KeyAction::page_up;
  if (step == 0 && !page) return false;
  int shown = 0;
  const int limit = help_scroll_limit(frame_around_view(screen.view_width(), screen.view_height()),
                                      key_state(), running_close_, &shown);
  if (limit == 0) return false;
  if (page) step = event.key == Key::page_up || action == KeyAction::page_up ? -shown : shown;
  help_top_ = std::clamp(help_top_ + step, 0, limit);
  return true;
}

// The error box: its keys dismiss it (its button's press comes as its
// close); a stop signal or a terminal gone leaves no one to dismiss it.
Reaction Dispatcher::error_box(const Event& event) {
  switch (event.kind) {
    case EventKind::key:
      switch (key_action(KeyState::error_box, event)) {
        case KeyAction::dismiss:
          return Reaction::closed;
        case KeyAction::suspend:
          return Reaction::suspend;
        case KeyAction::repaint:
          return Reaction::repaint;
        default:
          return Reaction::none;
      }
    case EventKind::interrupt:
    case EventKind::close:
    case EventKind::hangup:
    case EventKind::quit:
    case EventKind::broken:
      return Reaction::closed;
    default:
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
      to_top(screen);
      break;
    case EventKind::end:
      screen.scroll_to_end();
      break;
    case EventKind::position:
      screen.set_view_origin(event.rows, event.columns);
      break;
    default:
      break;
  }
}

// The top of the rows the window holds; where the ring has lost rows, the
// status says so.
void Dispatcher::to_top(Screen& screen) {
  screen.set_view_origin(0, 0);
  if (screen.rows_dropped() > 0) notice_ = WindowStatus::Notice::at_top;
}

void Dispatcher::fill_status(WindowStatus& status) const {
  using Hint = WindowStatus::Hint;
  status.hint = phase_ == Phase::inactive               ? Hint::q_to_close
                : key_wait_                             ? Hint::press_a_key
                : running_close_ == RunningClose::stops ? Hint::ctrl_c_or_close_to_stop
                                                        : Hint::ctrl_c_to_stop;
  status.notice = notice_;
  status.prompt = prompt_open_;
  status.prompt_forward = prompt_forward_;
  status.prompt_text = prompt_text_;
  status.pattern = pattern_;
  status.match_row = match_row_;
  status.match_column = match_column_;
  status.help = help_open_;
  status.help_state = key_state();
  status.help_top = help_top_;
  status.stand_ins = stand_ins_;
  status.running_close = running_close_;
}

void Dispatcher::prompt_key(KeyAction action, const Event& event, Screen* screen) {
  switch (action) {
    case KeyAction::search:
    case KeyAction::search_backward:
      prompt_open_ = true;
      prompt_forward_ = action == KeyAction::search;
      prompt_text_.clear();
      break;
    case KeyAction::prompt_insert:
      if (prompt_text_.size() < kMaxPattern) prompt_text_ += static_cast<char>(event.ch);
      break;
    case KeyAction::prompt_erase:
      // Erasing past the start gives up, as in less.
      if (prompt_text_.empty()) {
        prompt_open_ = false;
      } else {
        prompt_text_.pop_back();
      }
      break;
    case KeyAction::prompt_cancel:
      prompt_open_ = false;
      break;
    case KeyAction::prompt_submit:
      prompt_open_ = false;
      forward_ = prompt_forward_;
      if (screen == nullptr) break;
      if (prompt_text_.empty()) {
        // An empty pattern repeats the last search, in the prompt's direction.
        search_again(*screen, forward_);
      } else {
        pattern_ = prompt_text_;
        match_row_ = -1;
        search_again(*screen, forward_);
      }
      break;
    case KeyAction::next_match:
    case KeyAction::previous_match:
      if (screen != nullptr) search_again(*screen, action == KeyAction::next_match ? forward_ : !forward_);
      break;
    default:
      break;
  }
}

// The next match of the last pattern: on from the current match where it is
// in view, else from the view's top row (forward) or its bottom row
// (backward).
void Dispatcher::search_again(Screen& screen, bool forward) {
  if (pattern_.empty()) return;
  const int top = screen.view_top();
  const int height = page_of(screen.view_height());
  const bool match_in_view = match_row_ >= top && match_row_ < top + height;
  if (match_in_view) {
    search(screen, forward, match_row_, forward ? match_column_ + 1 : match_column_ - 1);
  } else if (forward) {
    search(screen, true, top, 0);
  } else {
    search(screen, false, top + height - 1, screen.columns());
  }
}

// Searches the rows the screen holds from `row`, `column` on (or back),
// round from the other end where it runs off one, and brings the match into
// view. A search that finds nothing keeps the match it had and says so.
void Dispatcher::search(Screen& screen, bool forward, int row, int column) {
  const SearchPattern pattern(pattern_, stand_ins_);
  const SearchHit hit = search_rows(screen, pattern, row, column, forward);
  if (hit.row < 0) {
    notice_ = WindowStatus::Notice::not_found;
    return;
  }
  match_row_ = hit.row;
  match_column_ = hit.column;
  notice_ = hit.wrapped ? WindowStatus::Notice::wrapped : WindowStatus::Notice::none;
  int top = screen.view_top();
  if (hit.row < top || hit.row >= top + page_of(screen.view_height())) top = hit.row;
  int left = screen.view_left();
  const int width = page_of(screen.view_width());
  const int end = hit.column + pattern.size();
  if (hit.column < left) left = hit.column;
  if (end > left + width) left = end - width;
  screen.set_view_origin(top, left);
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
      to_top(screen);
      break;
    case KeyAction::bottom:
      screen.scroll_to_end();
      break;
    default:
      break;
  }
}

}  // namespace window
