#include "window/search.h"

#include <algorithm>

#include "window/cp437.h"
#include "window/screen.h"

namespace window {

SearchPattern::SearchPattern(std::string_view bytes, bool stand_ins) : stand_ins_(stand_ins) {
  folded_.reserve(bytes.size());
  for (const char c : bytes) folded_ += static_cast<char>(key(static_cast<std::uint8_t>(c)));
}

std::uint8_t SearchPattern::key(std::uint8_t byte) const {
  return cp437_fold(stand_ins_ ? static_cast<std::uint8_t>(cp437_ascii(byte)) : byte);
}

int SearchPattern::find(std::span<const std::uint8_t> cells, int from, bool forward) const {
  if (folded_.empty()) return -1;
  const int last_start = static_cast<int>(cells.size()) - size();
  auto matches_at = [&](int at) {
    for (std::size_t i = 0; i < folded_.size(); ++i) {
      if (key(cells[static_cast<std::size_t>(at) + i]) != static_cast<std::uint8_t>(folded_[i])) {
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

SearchHit search_rows(const Screen& screen, const SearchPattern& pattern, int row, int column, bool forward) {
  const int held = screen.held_rows();
  if (held == 0 || pattern.empty()) return {};
  const int end_column = screen.columns();
  if (row < 0) {
    row = 0;
    column = forward ? 0 : -1;
  } else if (row >= held) {
    row = held - 1;
    column = end_column;
  }
  // Up to the end in the search's direction ...
  for (int r = row; r >= 0 && r < held; r += forward ? 1 : -1) {
    const int from = r == row ? column : (forward ? 0 : end_column);
    const int at = pattern.find(screen.row(r), from, forward);
    if (at >= 0) return {r, at, false};
  }
  // ... then round from the other end up to the row it started in (the part
  // of that row already searched held no match, so one found there now lies
  // before the start).
  for (int r = forward ? 0 : held - 1; forward ? r <= row : r >= row; r += forward ? 1 : -1) {
    const int at = pattern.find(screen.row(r), forward ? 0 : end_column, forward);
    if (at >= 0) return {r, at, true};
  }
  return {};
}

}  // namespace window
