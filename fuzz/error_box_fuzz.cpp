// The run-time error box's text and layout at arbitrary terminal sizes, for
// arbitrary report bytes, made as the terminal backend makes them:
//   - display text: one cell per character, each one column wide; without
//     UTF-8 every byte is a cell of its own, printable ASCII as itself and
//     '?' otherwise; printable ASCII is always itself;
//   - wrapping: lines of at most the width, none empty, none starting with
//     a space, which are the text's characters in order with only spaces
//     left out between them; a line is cut inside a word only when the word
//     is longer than the width;
//   - layout: the whole box where it fits, with every line, inside the
//     terminal with a column free either side, its text, stop sign and OK
//     button inside the box; elsewhere the text alone wrapped to the
//     terminal, the lines that fit, the OK line after them.
//
// Input: a size byte (below 0x80: 1 + next byte % 200 columns by 1 + the one
// after % 70 rows; otherwise two signed 16-bit values), a byte whose low bit
// chooses a UTF-8 locale, the report's length byte, the report's bytes, the
// detail's bytes.

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "window/error_box_layout.h"

namespace {

using window::ErrorBoxLayout;

std::string shown(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 32 && c < 127 && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

void check_display_text(std::string_view bytes, bool utf8, const std::wstring& cells) {
  const std::string what = std::string(utf8 ? "UTF-8" : "ASCII") + " display text of [" +
                           fuzzsupport::shown(bytes) + "]: [" + shown(cells) + "]";
  FUZZ_CHECK(cells.size() <= bytes.size(), what + ": more cells than bytes");
  if (!utf8) FUZZ_CHECK(cells.size() == bytes.size(), what + ": not one cell per byte");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    FUZZ_CHECK(cells[i] >= 32 && wcwidth(cells[i]) == 1,
               what + ": cell " + std::to_string(i) + " is not one column wide");
    if (!utf8) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      FUZZ_CHECK(cells[i] == (byte >= 32 && byte < 127 ? static_cast<wchar_t>(byte) : L'?'),
                 what + ": cell " + std::to_string(i));
    }
  }
  bool ascii = true;
  for (char c : bytes) ascii = ascii && c >= 32 && c < 127;
  if (ascii) FUZZ_CHECK(cells == std::wstring(bytes.begin(), bytes.end()), what + ": ASCII not kept");
}

void check_wrap(const std::wstring& text, std::size_t width, const std::vector<std::wstring>& lines) {
  std::string what = "wrap to " + std::to_string(width) + " of [" + shown(text) + "]:";
  for (const auto& line : lines) what += "\n  [" + shown(line) + "]";
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::wstring& line = lines[i];
    FUZZ_CHECK(!line.empty() && line.size() <= width && line[0] != L' ',
               what + "\nline " + std::to_string(i) + " is empty, too long or starts with a space");
    while (at < text.size() && text[at] == L' ') ++at;
    FUZZ_CHECK(text.compare(at, line.size(), line) == 0,
               what + "\nline " + std::to_string(i) + " is not the text's next characters");
    at += line.size();
    // Cut inside a word: only a word longer than the width may be.
    const bool inside_word = at < text.size() && text[at] != L' ' && line.back() != L' ';
    if (inside_word) {
      FUZZ_CHECK(line.size() == width && line.find(L' ') == std::wstring::npos,
                 what + "\nline " + std::to_string(i) + " breaks a word that would fit");
    }
  }
  for (; at < text.size(); ++at) FUZZ_CHECK(text[at] == L' ', what + "\ntext left over");
}

std::vector<std::wstring> wrapped(const std::wstring& report, const std::wstring& detail, int width) {
  std::vector<std::wstring> all = window::wrap(report, static_cast<std::size_t>(width));
  for (auto& line : window::wrap(detail, static_cast<std::size_t>(width))) all.push_back(line);
  return all;
}

// The whole box: every line, its text column as wide as the terminal
// allows, inside the terminal with a column free either side.
void check_framed(int width, int height, const std::wstring& report, const std::wstring& detail,
                  const ErrorBoxLayout& box, const std::string& what) {
  using L = ErrorBoxLayout;
  const int chrome = 2 + 2 * L::kPadding + L::kSignWidth + L::kGap;
  const int text_width = box.width - chrome;
  FUZZ_CHECK(text_width >= 1, what);
  check_wrap(report, static_cast<std::size_t>(text_width),
             window::wrap(report, static_cast<std::size_t>(text_width)));
  check_wrap(detail, static_cast<std::size_t>(text_width),
             window::wrap(detail, static_cast<std::size_t>(text_width)));
  FUZZ_CHECK(box.lines == wrapped(report, detail, text_width), what + ": lines lost or added");
  const int longest = static_cast<int>(std::max(report.size(), detail.size()));
  FUZZ_CHECK(text_width == std::max(1, std::min(longest, width - chrome - 2)), what + ": text width");
  FUZZ_CHECK(text_width >= std::min(longest, L::kMinBoxText), what + ": a text column too narrow");
  FUZZ_CHECK(box.left >= 1 && box.left + box.width <= width - 1, what + ": outside the terminal");
  FUZZ_CHECK(box.top >= 0 && box.top + box.height <= height, what + ": below the terminal");
  // Inside the box, within its frame and padding.
  const int inner_left = box.left + 1, inner_right = box.left + box.width - 1;
  FUZZ_CHECK(box.sign_left >= inner_left && box.sign_left + L::kSignWidth <= box.text_left, what + ": sign");
  FUZZ_CHECK(box.text_left + text_width <= inner_right, what + ": text past the frame");
  FUZZ_CHECK(box.text_top > box.top && box.text_top + static_cast<int>(box.lines.size()) < box.ok_y,
             what + ": text rows");
  FUZZ_CHECK(box.sign_top + L::kSignRows < box.ok_y + 1, what + ": sign rows");
  FUZZ_CHECK(box.ok_y < box.top + box.height - 1 && box.ok_x >= inner_left &&
                 box.ok_x + static_cast<int>(L::kOk.size()) <= inner_right,
             what + ": OK button");
  FUZZ_CHECK(box.on_ok(box.ok_y, box.ok_x) && !box.on_ok(box.ok_y, box.ok_x - 1) &&
                 !box.on_ok(box.ok_y, box.ok_x + static_cast<int>(L::kOk.size())) &&
                 !box.on_ok(box.ok_y - 1, box.ok_x),
             what + ": OK hit test");
}

// The text alone where the whole box does not fit: wrapped to the terminal,
// the first lines that fit, the OK line after them in the last rows.
void check_unframed(int width, int height, const std::wstring& report, const std::wstring& detail,
                    const ErrorBoxLayout& box, const std::string& what) {
  using L = ErrorBoxLayout;
  const int chrome = 2 + 2 * L::kPadding + L::kSignWidth + L::kGap;
  const int longest = static_cast<int>(std::max(report.size(), detail.size()));
  const int box_text = std::max(1, std::min(longest, width - chrome - 2));
  const int box_rows = std::max(L::kSignRows, static_cast<int>(wrapped(report, detail, box_text).size())) + 6;
  FUZZ_CHECK(
      box_text < std::min(longest, L::kMinBoxText) || chrome + box_text + 2 > width || box_rows > height,
      what + ": the whole box would have fitted");
  const int text_width = std::max(1, width - (width >= 24 ? 2 : 0));
  const std::vector<std::wstring> all = wrapped(report, detail, text_width);
  const int rows = std::max(height, 1);
  const std::size_t shown = rows == 1 ? std::min<std::size_t>(all.size(), 1)
                                      : std::min(all.size(), static_cast<std::size_t>(rows - 1));
  FUZZ_CHECK(box.lines.size() == shown, what + ": lines lost or added");
  for (std::size_t i = 0; i < box.lines.size(); ++i)
    FUZZ_CHECK(box.lines[i] == all[i], what + ": a line changed");
  FUZZ_CHECK(box.text_top >= 0 && box.text_top + static_cast<int>(box.lines.size()) <= rows, what + ": rows");
  for (const auto& line : box.lines) {
    FUZZ_CHECK(box.text_left >= 0 && box.text_left + static_cast<int>(line.size()) <= std::max(width, 1),
               what + ": a line past the terminal's side");
  }
  if (rows == 1) {
    FUZZ_CHECK(box.ok_y < 0, what + ": an OK line with no row for it");
  } else {
    FUZZ_CHECK(box.ok_y >= box.text_top + static_cast<int>(box.lines.size()) && box.ok_y < rows,
               what + ": the OK line not last");
  }
}

void check_layout(int width, int height, const std::wstring& report, const std::wstring& detail,
                  const ErrorBoxLayout& box) {
  const std::string what = "layout on " + std::to_string(width) + "x" + std::to_string(height) + " of [" +
                           shown(report) + "] [" + shown(detail) + "]: " + (box.framed ? "box " : "text ") +
                           std::to_string(box.width) + "x" + std::to_string(box.height) + " at " +
                           std::to_string(box.top) + "," + std::to_string(box.left) + ", " +
                           std::to_string(box.lines.size()) + " lines";
  if (box.framed) {
    check_framed(width, height, report, detail, box, what);
  } else {
    check_unframed(width, height, report, detail, box, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool utf8_locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  fuzzsupport::Input in(data, size);
  int width, height;
  if (in.byte() < 0x80) {
    width = 1 + in.byte() % 200;
    height = 1 + in.byte() % 70;
  } else {
    width = in.i16();
    height = in.i16();
  }
  const bool utf8 = (in.byte() & 1) != 0 && utf8_locale;
  auto report_bytes = in.take(in.byte());
  auto detail_bytes = in.rest();
  const std::string_view report_text(reinterpret_cast<const char*>(report_bytes.data()), report_bytes.size());
  const std::string_view detail_text(reinterpret_cast<const char*>(detail_bytes.data()), detail_bytes.size());

  const std::wstring report = window::display_text(report_text, utf8);
  const std::wstring detail = window::display_text(detail_text, utf8);
  check_display_text(report_text, utf8, report);
  check_display_text(detail_text, utf8, detail);
  check_layout(width, height, report, detail, window::layout_error_box(width, height, report, detail));
  return 0;
}
