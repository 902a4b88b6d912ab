#pragma once
// Helpers shared by the fuzz targets: a reader over the fuzzer's input, the
// check that turns a wrong answer into a crash libFuzzer keeps, and a scratch
// directory on the real filesystem.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fuzzsupport {

// The user record as the oracles of the targets state it for themselves,
// apart from userfile/: a short-text field is its length byte at `offset`,
// then `capacity` characters.
using Record = std::array<std::uint8_t, 177>;

struct Field {
  std::size_t offset;
  std::size_t capacity;
};
inline constexpr Field kName{0, 27};
inline constexpr Field kActivity{29, 16};
inline constexpr Field kTag{46, 14};
inline constexpr std::size_t kLevel = 61;
inline constexpr Field kStreet{81, 35};
inline constexpr Field kCity{117, 35};
inline constexpr Field kCode8{153, 8};
inline constexpr Field kPhone{162, 14};

// The value: the first L characters, no more than the capacity.
inline std::string value(const Record& r, Field f) {
  const std::size_t n = std::min<std::size_t>(r[f.offset], f.capacity);
  return std::string(r.begin() + f.offset + 1, r.begin() + f.offset + 1 + n);
}

// Takes values from the front of the input; past its end every value is 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  bool empty() const { return rest_.empty(); }
  std::size_t size() const { return rest_.size(); }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }
  // Little-endian; each byte is taken in turn (the operands of | are not sequenced).
  std::uint16_t u16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::uint32_t u24() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(byte()) << 16;
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }

  // Up to n bytes, fewer at the end of the input.
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, rest_.size());
    auto part = rest_.first(n);
    rest_ = rest_.subspan(n);
    return part;
  }
  std::span<const std::uint8_t> rest() { return take(rest_.size()); }

 private:
  std::span<const std::uint8_t> rest_;
};

// Bytes as text for a failure message: printable ASCII as it is, the rest \xNN.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '\\') {
      out += ch;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}
inline std::string shown(std::span<const std::uint8_t> bytes) {
  return shown(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzzsupport

// Aborts with the condition and `detail` (a std::string) when `condition` is false.
#define FUZZ_CHECK(condition, detail) \
  ((condition) ? (void)0 : ::fuzzsupport::fail(__FILE__, __LINE__, #condition, (detail)))

namespace fuzzsupport {

// A fresh directory of this process under $TMPDIR (or /tmp), removed with its
// contents when the process ends normally.
inline const std::filesystem::path& scratch_dir() {
  struct Dir {
    std::filesystem::path path;
    Dir() {
      const char* tmp = std::getenv("TMPDIR");
      std::string templ =
          std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/idstools-fuzz.XXXXXX";
      if (mkdtemp(templ.data()) == nullptr) {
        std::perror("idstools fuzz: mkdtemp");
        std::abort();
      }
      path = templ;
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Dir dir;
  return dir.path;
}

}  // namespace fuzzsupport
