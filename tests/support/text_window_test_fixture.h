#pragma once
// The text window driven by a scripted backend and run-time, for its tests
// (text_window_core_test.cpp, text_window_end_test.cpp): the backend logs
// every call as a short line and answers polls from a script.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/run_error.h"
#include "runtime/signal_state.h"
#include "window/text_window_core.h"

namespace window {
namespace {

// The backend was asked to wait with nothing left in its script.
struct ScriptRanOut {};

class ScriptedRuntime final : public ProgramRuntime {
 public:
  int exit_code() const override { return exit_code_; }
  std::string program_path() const override { return path_; }

  int exit_code_ = 0;
  std::string path_ = "/opt/bbs/acctsweep";
};

// Logs every call as a short line and answers polls from its script: one
// batch of events per poll, nothing once the script is used up.
class ScriptedBackend final : public Backend {
 public:
  ScriptedBackend(std::string name, std::vector<std::string>& log, bool opens = true)
      : name_(std::move(name)), log_(log), opens_(opens) {}

  void script(std::vector<Event> batch) { script_.push_back(std::move(batch)); }

  bool open(Screen& screen, std::string_view caption) override {
    screen_ = &screen;
    log_.push_back(name_ + " open " + std::string(caption) + (opens_ ? "" : " (fails)"));
    return opens_;
  }
  bool open_error_box(std::string_view report, std::string_view, std::string_view note) override {
    log_.push_back(name_ + " box " + std::string(report) + (note.empty() ? "" : " / " + std::string(note)));
    return opens_;
  }
  void close() override { log_.push_back(name_ + " close"); }
  void set_caption(std::string_view caption) override {
    log_.push_back(name_ + " caption " + std::string(caption));
  }
  void screen_changed() override {}
  void poll(std::vector<Event>& out, bool wait) override {
    if (during_poll) during_poll();
    const std::string at = screen_ == nullptr ? ""
                                              : " at " + std::to_string(screen_->cursor_row()) + ":" +
                                                    std::to_string(screen_->cursor_column());
    log_.push_back(name_ + " poll" + (wait ? " wait" : "") + at);
    if (script_.empty()) {
      if (wait) throw ScriptRanOut{};
      return;
    }
    out.insert(out.end(), script_.front().begin(), script_.front().end());
    script_.pop_front();
  }
  // What is pending at once when the window goes inactive: the batch set
  // with typed_ahead(), once.
  void poll_now(std::vector<Event>& out) override {
    log_.push_back(name_ + " poll now");
    out.insert(out.end(), typed_ahead_.begin(), typed_ahead_.end());
    typed_ahead_.clear();
  }
  void typed_ahead(std::vector<Event> batch) { typed_ahead_ = std::move(batch); }
  void beep() override { log_.push_back(name_ + " beep"); }
  void flush() override {}
  bool poll_needed() const override { return !quiet; }
  void set_status(const WindowStatus& status) override {
    static constexpr const char* kHints[] = {"", " Ctrl+C to stop", " Ctrl+C or close box: stop",
                                             " press a key", " q to close"};
    statuses.push_back(name_ + " status" + kHints[static_cast<int>(status.hint)] +
                       (status.note.empty() ? "" : " " + status.note) + (status.prompt ? " prompt" : "") +
                       (status.match_row >= 0 ? " match " + std::to_string(status.match_row) : "") +
                       (status.help ? " help" : ""));
  }
  void suspend() override { log_.push_back(name_ + " suspend"); }
  // What the caption row's status was set to, in order.
  std::vector<std::string> statuses;
  // Run at every poll, before it answers (a signal that comes meanwhile).
  std::function<void()> during_poll;
  // Says a poll would find nothing (a plain stream to a file).
  bool quiet = false;
  void repaint() override { log_.push_back(name_ + " repaint"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool opens_;
  Screen* screen_ = nullptr;
  std::deque<std::vector<Event>> script_;
  std::vector<Event> typed_ahead_;
};

inline Event typed(std::uint8_t ch) { return character_event(ch); }
inline Event of(EventKind kind) { return {kind}; }

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string row_text(const Screen& screen, int row) {
  const auto cells = screen.row(row);
  std::string text(cells.begin(), cells.end());
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One window with a terminal (or none) and a plain stream, both scripted.
class TextWindowTest : public ::testing::Test {
 protected:
  void make(bool with_terminal = true, bool terminal_opens = true) {
    auto terminal = std::make_unique<ScriptedBackend>("terminal", log, terminal_opens);
    auto plain = std::make_unique<ScriptedBackend>("plain", log);
    term = terminal.get();
    plain_ = plain.get();
    std::optional<std::unique_ptr<Backend>> given;
    if (with_terminal) given = std::move(terminal);
    auto shared = std::make_shared<std::optional<std::unique_ptr<Backend>>>(std::move(given));
    window = std::make_unique<TextWindow>(
        runtime, signals,
        [this, shared]() -> std::unique_ptr<Backend> {
          log.push_back("terminal asked");
          return *shared ? std::move(**shared) : nullptr;
        },
        std::move(plain));
  }

  // Runs `step` as the program's steps, then the window's step of the
  // program's end as the stop point runs it, once the records are written
  // out; answers the exit code.
  template <typename Step>
  int ended_with(Step step) {
    ::runtime::Ending ending{::runtime::Ending::Kind::exit, 0, {}, {}};
    try {
      step();
      ending.code = runtime.exit_code();
    } catch (const ::runtime::Ending& thrown) {
      ending = thrown;
    }
    log.push_back("records written out");
    window->end(ending.kind == ::runtime::Ending::Kind::stop);
    return ending.code;
  }

  std::vector<std::string> log;
  ScriptedRuntime runtime;
  ::runtime::SignalState signals;
  std::unique_ptr<TextWindow> window;
  ScriptedBackend* term = nullptr;
  ScriptedBackend* plain_ = nullptr;
};

}  // namespace
}  // namespace window
