/*
 * Keeps pending lines in a vector with a moving start index: note() steps over the delivered front
 * before appending, and records_covered() searches from there.
 */
#include "purge/report_ledger.h"

namespace purge {

void ReportLedger::forget_delivered(std::uint64_t delivered) {
  while (first_ < lines_.size() && lines_[first_].end <= delivered) ++first_;
  if (first_ == lines_.size()) {
    lines_.clear();
    first_ = 0;
  } else if (first_ >= 1024 && first_ * 2 >= lines_.size()) {
    // At least half the vector goes, so no more lines are moved than dropped and the cost per
    // noted line stays constant.
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
}

void ReportLedger::note(std::uint64_t line_end, std::uint64_t records_before, std::uint64_t delivered) {
  forget_delivered(delivered);
  if (line_end > delivered) lines_.push_back({line_end, records_before});
}

std::optional<std::uint64_t> ReportLedger::records_covered(std::uint64_t delivered) const {
  for (std::size_t i = first_; i < lines_.size(); ++i) {
    if (lines_[i].end > delivered) return lines_[i].records_before;
  }
  return std::nullopt;
}

}  // namespace purge
