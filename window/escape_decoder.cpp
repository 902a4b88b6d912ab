#include "window/escape_decoder.h"

#include <optional>
#include <string_view>
#include <vector>

namespace window {

namespace {

using Kind = Decoded::Kind;

constexpr char32_t kBell = 7;
constexpr char32_t kEscape = 27;

Decoded of_kind(Kind kind) {
  Decoded decoded;
  decoded.kind = kind;
  return decoded;
}

Decoded of_key(Key key) {
  Decoded decoded;
  decoded.kind = Kind::key;
  decoded.key = key_event(key);
  return decoded;
}

// The keys of the cursor and editing keypad by their final byte (CSI and
// SS3 alike): A B C D H F, and M for the keypad's Enter.
std::optional<Key> key_of_final(char32_t final, bool shift) {
  switch (final) {
    case 'A':
      return Key::up;
    case 'B':
      return Key::down;
    case 'C':
      return shift ? Key::shift_right : Key::right;
    case 'D':
      return shift ? Key::shift_left : Key::left;
    case 'H':
      return Key::home;
    case 'F':
      return Key::end;
    default:
      return std::nullopt;
  }
}

// "CSI n ~" keys: 1 and 7 Home, 4 and 8 End, 5 PgUp, 6 PgDn, 11 F1 and
// 21 F10.
std::optional<Key> key_of_tilde(int number) {
  switch (number) {
    case 11:
      return Key::f1;
    case 21:
      return Key::f10;
    case 1:
    case 7:
      return Key::home;
    case 4:
    case 8:
      return Key::end;
    case 5:
      return Key::page_up;
    case 6:
      return Key::page_down;
    default:
      return std::nullopt;
  }
}

// The numbers of a parameter string "12;3": -1 for one that is empty or
// not a number.
std::vector<int> numbers_of(std::u32string_view params) {
  std::vector<int> numbers;
  int value = -1;
  for (const char32_t c : params) {
    if (c == ';') {
      numbers.push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + static_cast<int>(c - '0');
      if (value > 100000) value = 100000;
    } else {
      return {};
    }
  }
  numbers.push_back(value);
  return numbers;
}

}  // namespace

Decoded EscapeDecoder::feed(char32_t ch) {
  sequence_.push_back(ch);
  Decoded decoded = decode();
  if (decoded.kind == Kind::incomplete && sequence_.size() >= kMaxLength) return of_kind(Kind::ignored);
  return decoded;
}

Decoded EscapeDecoder::decode() const {
  const std::u32string_view s = sequence_;
  const char32_t introducer = s[0];
  if (introducer == '[') {
    // X10 mouse report: CSI M and three bytes.
    if (s.size() >= 2 && s[1] == 'M') {
      if (s.size() < 5) return of_kind(Kind::incomplete);
      Decoded decoded = of_kind(Kind::mouse);
      decoded.mouse.button = static_cast<int>(s[2]) - 32;
      decoded.mouse.x = static_cast<int>(s[3]) - 33;
      decoded.mouse.y = static_cast<int>(s[4]) - 33;
      decoded.mouse.press = (decoded.mouse.button & 3) != 3 || decoded.mouse.button >= 64;
      return decoded;
    }
    // Parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte.
    std::size_t at = 1;
    while (at < s.size() && s[at] >= 0x20 && s[at] <= 0x3F) ++at;
    if (at == s.size()) return of_kind(Kind::incomplete);
    const char32_t final = s[at];
    if (at + 1 != s.size() || final < 0x40 || final > 0x7E) return of_kind(Kind::ignored);
    const std::u32string_view params = s.substr(1, at - 1);
    if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) {
      const std::vector<int> numbers = numbers_of(params.substr(1));
      if (numbers.size() != 3 || numbers[0] < 0 || numbers[1] < 1 || numbers[2] < 1) {
        return of_kind(Kind::ignored);
      }
      Decoded decoded = of_kind(Kind::mouse);
      decoded.mouse = {numbers[0], numbers[1] - 1, numbers[2] - 1, final == 'M'};
      return decoded;
    }
    const std::vector<int> numbers = numbers_of(params);
    if (final == '~') {
      const auto key = numbers.empty() ? std::nullopt : key_of_tilde(numbers[0]);
      return key ? of_key(*key) : of_kind(Kind::ignored);
    }
    // The cursor keys come without parameters, or as "1;m" with a modifier
    // m (m - 1 holds Shift as its bit 0).
    const bool plain = params.empty();
    const bool modified = numbers.size() == 2 && numbers[0] == 1 && numbers[1] >= 2;
    if (!plain && !modified) return of_kind(Kind::ignored);
    const auto key = key_of_final(final, modified && ((numbers[1] - 1) & 1) != 0);
    return key ? of_key(*key) : of_kind(Kind::ignored);
  }
  if (introducer == 'O') {
    if (s.size() < 2) return of_kind(Kind::incomplete);
    if (s[1] == 'M') return of_key(Key::enter);
    if (s[1] == 'P') return of_key(Key::f1);
    const auto key = key_of_final(s[1], false);
    return key ? of_key(*key) : of_kind(Kind::ignored);
  }
  if (introducer == ']' || introducer == 'P' || introducer == '_' || introducer == '^' || introducer == 'X') {
    // A string (a reply to a query): up to BEL or ESC \.
    if (s.size() >= 2 && s.back() == kBell) return of_kind(Kind::ignored);
    if (s.size() >= 3 && s[s.size() - 2] == kEscape && s.back() == '\\') return of_kind(Kind::ignored);
    return of_kind(Kind::incomplete);
  }
  // Esc and one character: Alt with a key.
  return of_kind(Kind::ignored);
}

}  // namespace window
