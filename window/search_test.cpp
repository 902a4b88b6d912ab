// The search of the window's rows: case folded over code page 437's letters
// in both directions (u umlaut finds U umlaut and the other way round), forward
// and backward from a place, round from the other end where it runs off one.

#include "window/search.h"

#include <gtest/gtest.h>

#include <string>

#include "window/screen.h"

namespace window {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SearchTest, CaseIsFoldedOverTheCodePagesLetters) {
  struct Case {
    const char* label;
    std::string pattern;
    std::string row;
    int at;
  };
  // In code page 437: 0x81 ü, 0x9A Ü, 0x82 é, 0x90 É, 0x84 ä, 0x8E Ä, 0xA4 ñ,
  // 0xA5 Ñ, 0x87 ç, 0x80 Ç, 0xE5 σ, 0xE4 Σ; 0x83 â has no capital here.
  const Case cases[] = {
      {"small u umlaut finds its capital", "m\x81ller", "ID 7 M\x9aLLER, HANS", 5},
      {"capital U umlaut finds its small letter", "M\x9aLLER", "hans m\x81ller", 5},
      {"small e acute finds its capital", "jos\x82",
       "JOS\x90 GARC\x90"
       "A",
       0},
      {"capital E acute finds its small letter", "JOS\x90", "x jos\x82", 2},
      {"a umlaut", "b\x84r", "B\x8eR", 0},
      {"n tilde",
       "pe\xa4"
       "a",
       "PE\xa5"
       "A",
       0},
      {"c cedilla",
       "\x87"
       "a",
       "\x80"
       "A",
       0},
      {"sigma", "\xe5", "\xe4", 0},
      {"ASCII letters", "Barbara Brown", "  BARBARA BROWN", 2},
      {"u is not u umlaut", "muller", "M\x9aLLER", -1},
      {"a circumflex has no capital: only itself", "\x83", "A\x83", 1},
      {"digits and signs are themselves", "a1-", "A1_ a1-", 4},
      {"the pattern longer than the row", "abcdef", "abc", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SearchPattern(c.pattern).find(bytes_of(c.row), 0, true), c.at);
  }
  const SearchPattern nothing("");
  EXPECT_TRUE(nothing.empty());
  EXPECT_EQ(nothing.find(bytes_of("abc"), 0, true), -1);
}

// Without a UTF-8 locale the terminal shows ASCII stand-ins (JOSE SMITH for
// JOSÉ SMITH): the search then matches what it shows, not the bytes behind.
TEST(SearchTest, WithStandInsWhatTheTerminalShowsIsMatched) {
  struct Case {
    const char* label;
    std::string pattern;
    std::string row;
    int with_stand_ins;
    int without;
  };
  const Case cases[] = {
      {"jose finds JOS\x90 as it shows, JOSE", "jose smith", "7 JOS\x90 SMITH", 2, -1},
      {"muller finds M\x9aLLER", "muller", "M\x9aLLER", 0, -1},
      {"the letter typed is matched by its stand-in too", "JOS\x90", "jose", 0, -1},
      {"a box-drawing glyph shows as +", "a+b",
       "a\xc5"
       "b",
       0, -1},
      {"ASCII is itself either way", "Barbara", "  BARBARA", 2, 2},
      {"E acute finds its small letter either way", "\x90", "\x82", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SearchPattern(c.pattern, true).find(bytes_of(c.row), 0, true), c.with_stand_ins);
    EXPECT_EQ(SearchPattern(c.pattern, false).find(bytes_of(c.row), 0, true), c.without);
  }
}

TEST(SearchTest, FindInARowFromAPlaceInEitherDirection) {
  const SearchPattern ab("ab");
  const std::string row = "ab..ab..AB";
  struct Case {
    int from;
    bool forward;
    int at;
  };
  const Case cases[] = {
      {0, true, 0},  {1, true, 4},  {5, true, 8},  {9, true, -1},   {-5, true, 0},
      {9, false, 8}, {7, false, 4}, {3, false, 0}, {-1, false, -1}, {99, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.forward ? " forward" : " backward"));
    EXPECT_EQ(ab.find(bytes_of(row), c.from, c.forward), c.at);
  }
}

// Rows 0..9 of a 20 x 12 screen; "Needle" in rows 2 and 7.
TEST(SearchTest, ThroughTheRowsRoundFromTheOtherEnd) {
  auto screen = Screen::create(20, 12);
  for (int n = 0; n < 10; ++n) {
    screen->write(bytes_of(n == 2 ? "a needle\r" : n == 7 ? "NEEDLE b\r" : "row\r"));
  }
  const SearchPattern needle("needle");
  struct Case {
    int row;
    int column;
    bool forward;
    SearchHit hit;
  };
  const Case cases[] = {
      {0, 0, true, {2, 2, false}},   {2, 2, true, {2, 2, false}},  // at the start itself
      {2, 3, true, {7, 0, false}},   {7, 1, true, {2, 2, true}},   // off the end: round from the top
      {9, 0, true, {2, 2, true}},    {11, 0, true, {2, 2, true}},  // below the rows held
      {9, 20, false, {7, 0, false}}, {7, -1, false, {2, 2, false}},
      {2, 1, false, {7, 0, true}},  // off the top: round from the bottom
      {-1, 0, false, {7, 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << (c.forward ? " forward" : " backward"));
    const SearchHit hit = search_rows(*screen, needle, c.row, c.column, c.forward);
    EXPECT_EQ(hit.row, c.hit.row);
    EXPECT_EQ(hit.column, c.hit.column);
    EXPECT_EQ(hit.wrapped, c.hit.wrapped);
  }
  // The only match, from just past it: found again, round the whole way.
  auto one = Screen::create(20, 12);
  one->write(bytes_of("x\rneedle\ry\r"));
  const SearchHit again = search_rows(*one, needle, 1, 1, true);
  EXPECT_EQ(again.row, 1);
  EXPECT_TRUE(again.wrapped);
  EXPECT_EQ(search_rows(*one, SearchPattern("zebra"), 0, 0, true).row, -1);
  EXPECT_EQ(search_rows(*Screen::create(20, 12), needle, 0, 0, true).row, -1);  // nothing written
}

}  // namespace
}  // namespace window
