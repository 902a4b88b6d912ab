#pragma once
// How far the lines written to the window have reached their reader.

#include <cstdint>

namespace window {

// The plain stream's bytes since the start: those written (whole lines,
// whether they went out yet or not) and those of them delivered to
// standard output. A line is delivered once `delivered` reaches the
// `written` that its write answered; what a stop drops is never
// delivered. A terminal window shows its rows on the screen, not in a
// stream: there both stay 0.
struct Delivery {
  std::uint64_t written = 0;
  std::uint64_t delivered = 0;
  // The reader went away (EPIPE): nothing more reaches it.
  bool reader_gone = false;
};

}  // namespace window
