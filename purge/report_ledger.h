#pragma once
// Which records of the new user file have their report lines delivered. A
// purge that stops may leave report lines undelivered (a reader of the
// plain stream that stopped reading: what it had no room for is dropped)
// while the records they report are in the new file. Every report line is
// noted with the stream's size just after it and the number of records
// written before its record; at the stop, the new file is cut back to the
// records before the first record whose line was not delivered, so that no
// freed slot in it lacks its line. No I/O.
//
// Lines are delivered in order, so only those not yet delivered when the
// next is noted are kept: a few thousand at most (one stream buffer).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace purge {

class ReportLedger {
 public:
  // A report line that ends the stream's first `line_end` bytes, for the
  // record after the first `records_before` ones; the stream has delivered
  // its first `delivered` bytes so far.
  void note(std::uint64_t line_end, std::uint64_t records_before, std::uint64_t delivered);

  // The records that may stay in the new file once the stream has delivered
  // its first `delivered` bytes: those before the record of the first line
  // noted that is not delivered whole. Nothing when every line was.
  std::optional<std::uint64_t> records_covered(std::uint64_t delivered) const;

 private:
  struct Line {
    std::uint64_t end;
    std::uint64_t records_before;
  };
  void forget_delivered(std::uint64_t delivered);

  std::vector<Line> lines_;
  std::size_t first_ = 0;  // lines_[first_...] may still be undelivered
};

}  // namespace purge
