#include "window/escape_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace window {
namespace {

// Feeds what followed an Esc; answers the result and how many characters
// it took.
std::pair<Decoded, std::size_t> decode(std::u32string_view after_escape) {
  EscapeDecoder decoder;
  decoder.start();
  Decoded decoded;
  std::size_t used = 0;
  for (const char32_t c : after_escape) {
    decoded = decoder.feed(c);
    ++used;
    if (decoded.kind != Decoded::Kind::incomplete) break;
  }
  return {decoded, used};
}

TEST(EscapeDecoderTest, KeysTheTerminalDescriptionMayLack) {
  struct Case {
    std::u32string bytes;
    Key key;
  };
  const Case cases[] = {
      {U"[A", Key::up},
      {U"[B", Key::down},
      {U"[C", Key::right},
      {U"[D", Key::left},
      {U"OA", Key::up},
      {U"OD", Key::left},
      {U"[H", Key::home},
      {U"[F", Key::end},
      {U"[1~", Key::home},
      {U"[4~", Key::end},
      {U"[7~", Key::home},
      {U"[8~", Key::end},
      {U"[5~", Key::page_up},
      {U"[6~", Key::page_down},
      {U"[1;2C", Key::shift_right},
      {U"[1;2D", Key::shift_left},
      {U"OM", Key::enter},
      {U"OP", Key::f1},  // the help
      {U"[11~", Key::f1},
      {U"[21~", Key::f10},  // the close once inactive
  };
  for (const auto& c : cases) {
    const auto [decoded, used] = decode(c.bytes);
    EXPECT_EQ(decoded.kind, Decoded::Kind::key) << static_cast<int>(c.key);
    EXPECT_EQ(decoded.key.key, c.key);
    EXPECT_EQ(used, c.bytes.size());
  }
}

TEST(EscapeDecoderTest, UnknownSequencesAreIgnoredWhole) {
  const std::u32string cases[] = {
      U"[15~",    // F5
      U"[3~",     // Delete
      U"[2;5H",   // Ctrl+Shift+Home, not a key here
      U"[?1;2c",  // a reply to a query
      U"OQ",      // F2
      U"x",       // Alt+x
      U"]11;rgb:0000/0000/0000\a",
      U"]2;title\x1b\\",
  };
  for (const auto& bytes : cases) {
    const auto [decoded, used] = decode(bytes);
    EXPECT_EQ(decoded.kind, Decoded::Kind::ignored);
    EXPECT_EQ(used, bytes.size());
  }
  // A sequence that never ends is cut at its maximum length.
  const auto [decoded, used] = decode(std::u32string(1000, U'9').insert(0, U"["));
  EXPECT_EQ(decoded.kind, Decoded::Kind::ignored);
  EXPECT_EQ(used, EscapeDecoder::kMaxLength);
  // A control byte inside a CSI ends it, ignored.
  EXPECT_EQ(decode(U"[1\r").first.kind, Decoded::Kind::ignored);
}

TEST(EscapeDecoderTest, MouseReportsSgrAtAnyWidthAndX10) {
  {
    const auto [decoded, used] = decode(U"[<0;236;1M");  // a press at column 236 of row 1
    ASSERT_EQ(decoded.kind, Decoded::Kind::mouse);
    EXPECT_EQ(decoded.mouse.button, 0);
    EXPECT_EQ(decoded.mouse.x, 235);
    EXPECT_EQ(decoded.mouse.y, 0);
    EXPECT_TRUE(decoded.mouse.press);
    EXPECT_EQ(used, 10u);
  }
  {
    const auto [decoded, used] = decode(U"[<0;236;1m");  // its release
    ASSERT_EQ(decoded.kind, Decoded::Kind::mouse);
    EXPECT_FALSE(decoded.mouse.press);
  }
  {
    const auto [decoded, used] = decode(U"[<69;10;5M");  // Shift + wheel down
    ASSERT_EQ(decoded.kind, Decoded::Kind::mouse);
    EXPECT_EQ(decoded.mouse.button, 69);
  }
  {
    const auto [decoded, used] = decode(U"[M !!");  // X10: left press at 0,0
    ASSERT_EQ(decoded.kind, Decoded::Kind::mouse);
    EXPECT_EQ(decoded.mouse.button, 0);
    EXPECT_EQ(decoded.mouse.x, 0);
    EXPECT_EQ(decoded.mouse.y, 0);
    EXPECT_EQ(used, 5u);
  }
  EXPECT_EQ(decode(U"[<0;0;1M").first.kind, Decoded::Kind::ignored);
  EXPECT_EQ(decode(U"[<0;5M").first.kind, Decoded::Kind::ignored);
}

TEST(EscapeDecoderTest, IncompleteUntilTheFinalByte) {
  EscapeDecoder decoder;
  decoder.start();
  EXPECT_EQ(decoder.feed('[').kind, Decoded::Kind::incomplete);
  EXPECT_EQ(decoder.feed('6').kind, Decoded::Kind::incomplete);
  EXPECT_EQ(decoder.feed('~').kind, Decoded::Kind::key);
  decoder.start();
  EXPECT_EQ(decoder.feed('O').kind, Decoded::Kind::incomplete);
  EXPECT_EQ(decoder.feed('B').key.key, Key::down);
}

}  // namespace
}  // namespace window
