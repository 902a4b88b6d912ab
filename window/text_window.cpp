// The free functions of the text window: a thin facade over the one
// TextWindow of the program (text_window_core.h), which start-up binds.

#include "window/text_window.h"

#include <cstdlib>

#include "runtime/system_call.h"
#include "window/text_window_core.h"

namespace window {

namespace {

// Not owned: the bound window must outlive every call made through these functions.
TextWindow* g_window = nullptr;

// A view, not a copy: the text must stay alive while the span is used.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TextWindow& the_window() {
  // The window is used before start-up made it: a programming error.
  if (g_window == nullptr) std::abort();
  return *g_window;
}

}  // namespace

void bind_program_window(TextWindow& window) { g_window = &window; }

void set_screen_size(int columns, int rows) { the_window().set_screen_size(columns, rows); }
void set_auto_tracking(bool on) { the_window().set_auto_tracking(on); }
void set_title(std::string_view title) { the_window().set_title(title); }
void set_interrupt_note(std::string_view note) { the_window().set_interrupt_note(note); }
void set_summary(std::string_view summary, std::string_view short_form) {
  the_window().set_summary(summary, short_form);
}
void set_running_close(RunningClose close) { the_window().set_running_close(close); }

void write_text(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  the_window().write_statement(pieces, false);
}

Delivery write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  the_window().write_statement(pieces, true);
  // Asked only after the statement's key tests; if one of them ends the program by throwing, the
  // caller gets no answer.
  return the_window().delivery();
}

// The braces make a list of one piece, which write_statement() can offer as a row without
// gathering it first.
Delivery write_line(std::string_view text) { return write_line({bytes_of(text)}); }

Delivery delivery() { return the_window().delivery(); }

void write_block(std::span<const std::uint8_t> bytes) { the_window().write_block(bytes); }

bool key_pressed() { return the_window().key_test(); }

void drain_events() { the_window().drain(); }

void event_point() { the_window().event_point(); }

void wait_for_key() { the_window().wait_for_key(); }

void flush_stream() { the_window().flush_stream(); }

void finish() { the_window().finish(); }

StopSignalsHeld::StopSignalsHeld()
    : held_(runtime::SignalMaskChange::Change::hold, runtime::caught_signals()) {
  // The signals are held before this check, so a stop that came earlier is seen here and a later
  // one waits. The key test must run before hold_stop_signals(true), since take_signal_events()
  // yields nothing while stops are held. If it throws, the destructor does not run, but held_ is
  // still destroyed.
  if (runtime::stop_pending()) held_.undone_while([] { key_pressed(); });
  the_window().hold_stop_signals(true);
}

// Members are destroyed after this body, so the window takes stop signals again before held_ goes.
StopSignalsHeld::~StopSignalsHeld() { the_window().hold_stop_signals(false); }

}  // namespace window
