#include "window/dispatch.h"

#include <algorithm>

#include "window/screen.h"

namespace window {

namespace {

constexpr std::size_t kMaxPattern = 200;

int page_of(int size) { return std::max(size, 1); }

std::uint8_t folded(std::uint8_t ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<std::uint8_t>(ch + 32) : ch;
}

// Where `pattern` starts in `cells` at `from` or after it (forward) or at
// `from` or before it (backward), without regard to the case of ASCII
// letters; -1 where it does not.
int find_in(std::span<const std::uint8_t> cells, const std::string& pattern, int from, bool forward) {
  const int last_start = static_cast<int>(cells.size()) - static_cast<int>(pattern.size());
  auto matches_at = [&](int at) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (folded(cells[static_cast<std::size_t>(at) + i]) != folded(static_cast<std::uint8_t>(pattern[i]))) {
        return false;
      }
    }
    return true;
  };
  if (forward) {
    for (int at = std::max(from, 0); at <= last_start; ++at) {
      if (matches_at(at)) return at;
    }
  } else {
    for (int at = std::min(from, last_start); at >= 0; --at) {
      if (matches_at(at)) return at;
    }
  }
  return -1;
}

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
    case KeyAction::suspend:
      return Reaction::suspend;
    case KeyAction::repaint:
      return Reaction::repaint;
    case KeyAction::search:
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

// The error box: its keys dismiss it (its button's press comes as its
// close); a stop signal or a terminal gone leaves no one to dismiss it.
Reaction Dispatcher::error_box(const Event& event) {
  switch (event.kind) {
    case EventKind::key:
      switch (key_action(KeyState::error_box, event)) {
        case KeyAction::dismiss:
          return Reaction::closed;
        case KeyAction::repaint:
          return Reaction::repaint;
        default:
          return Reaction::none;
      }
    case EventKind::interrupt:
    case EventKind::close:
    case EventKind::hangup:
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
      screen.set_view_origin(0, 0);
      break;
    case EventKind::end:
      screen.set_view_origin(screen.rows(), screen.view_left());
      break;
    default:
      break;
  }
}

void Dispatcher::fill_status(WindowStatus& status) const {
  status.hint = phase_ == Phase::inactive ? WindowStatus::Hint::q_to_close
                : key_wait_               ? WindowStatus::Hint::press_a_key
                                          : WindowStatus::Hint::none;
  status.prompt = prompt_open_;
  status.prompt_text = prompt_text_;
  status.message = message_;
  status.match_row = match_row_;
  status.match_column = match_column_;
  status.match_length = static_cast<int>(pattern_.size());
}

void Dispatcher::prompt_key(KeyAction action, const Event& event, Screen* screen) {
  switch (action) {
    case KeyAction::search:
      prompt_open_ = true;
      prompt_text_.clear();
      message_.clear();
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
      // An empty pattern searches for the last one again.
      if (!prompt_text_.empty()) pattern_ = prompt_text_;
      match_row_ = -1;
      if (screen != nullptr && !pattern_.empty()) search(*screen, true, screen->view_top(), 0);
      break;
    case KeyAction::next_match:
    case KeyAction::previous_match: {
      if (screen == nullptr || pattern_.empty()) break;
      const bool forward = action == KeyAction::next_match;
      if (match_row_ < 0) {
        search(*screen, forward, screen->view_top(), forward ? 0 : screen->columns());
      } else {
        search(*screen, forward, match_row_, forward ? match_column_ + 1 : match_column_ - 1);
      }
      break;
    }
    default:
      break;
  }
}

// Searches the rows the screen holds from `row`, `column` on (or back), and
// brings the first match into view. A search that finds nothing keeps the
// match it had and says so.
void Dispatcher::search(Screen& screen, bool forward, int row, int column) {
  const int held = screen.held_rows();
  for (int r = std::clamp(row, 0, std::max(held - 1, 0)); r >= 0 && r < held; r += forward ? 1 : -1) {
    const int from = r == row ? column : (forward ? 0 : screen.columns());
    const int at = find_in(screen.row(r), pattern_, from, forward);
    if (at < 0) continue;
    match_row_ = r;
    match_column_ = at;
    message_.clear();
    int top = screen.view_top();
    if (r < top || r >= top + page_of(screen.view_height())) top = r;
    int left = screen.view_left();
    const int width = page_of(screen.view_width());
    const int end = at + static_cast<int>(pattern_.size());
    if (at < left) left = at;
    if (end > left + width) left = end - width;
    screen.set_view_origin(top, left);
    return;
  }
  message_ = "not found: " + pattern_;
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
