#pragma once
// The search of the window's rows, without I/O: a pattern matched without
// regard to case over code page 437's letters (cp437_fold), or over their
// ASCII stand-ins where the terminal shows those, found in one row
// or through the rows the screen holds in either direction, wrapping once
// round to the other end.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace window {

class Screen;

class SearchPattern {
 public:
  SearchPattern() = default;
  // `bytes` as typed, in the board's character set. With `stand_ins` the
  // pattern and the cells are matched as a terminal without a UTF-8 locale
  // shows them, each byte as its ASCII stand-in (cp437_ascii: the cell of
  // JOSÉ shows, and is found, as JOSE).
  explicit SearchPattern(std::string_view bytes, bool stand_ins = false);

  bool empty() const { return folded_.empty(); }
  int size() const { return static_cast<int>(folded_.size()); }

  // Where the pattern starts in `cells` at `from` or after it (forward), or
  // at `from` or before it (backward); -1 where it does not. `from` may lie
  // outside the row.
  int find(std::span<const std::uint8_t> cells, int from, bool forward) const;

 private:
  std::uint8_t key(std::uint8_t byte) const;

  std::string folded_;
  bool stand_ins_ = false;
};

struct SearchHit {
  int row = -1;  // -1: no match in any row
  int column = 0;
  bool wrapped = false;  // found only past the end, from the other end round
};

// The first match at (row, column) or after it (forward), or at it or before
// it (backward), in the rows the screen holds; where there is none up to
// that end, the search goes on from the other end.
SearchHit search_rows(const Screen& screen, const SearchPattern& pattern, int row, int column, bool forward);

}  // namespace window
