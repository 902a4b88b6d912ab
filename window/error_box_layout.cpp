#include "window/error_box_layout.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

#include "window/cp437.h"

namespace window {

std::wstring display_text(std::string_view text, bool utf8) {
  std::wstring cells;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    wchar_t wide = 0;
    const std::size_t used =
        utf8 ? std::mbrtowc(&wide, text.data() + at, text.size() - at, &state) : static_cast<std::size_t>(-1);
    const bool valid =
        used != static_cast<std::size_t>(-1) && used != static_cast<std::size_t>(-2) && used != 0;
    if (valid && wide >= 32 && wcwidth(wide) == 1) {
      cells += wide;
      at += used;
      continue;
    }
    state = {};
    if (utf8) {
      cells += static_cast<wchar_t>(cp437_glyph(byte));
    } else {
      cells += byte >= 32 && byte < 127 ? static_cast<wchar_t>(byte) : L'?';
    }
    at += valid ? used : 1;
  }
  return cells;
}

std::vector<std::wstring> wrap(const std::wstring& text, std::size_t width) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == L' ') ++at;
    if (at == text.size()) break;
    std::size_t end = std::min(text.size(), at + width);
    if (end < text.size() && text[end] != L' ') {
      const std::size_t space = text.rfind(L' ', end);
      if (space != std::wstring::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

ErrorBoxLayout layout_error_box(int width, int height, const std::wstring& report,
                                const std::wstring& detail) {
  using L = ErrorBoxLayout;
  L box;
  const int chrome = 2 + 2 * L::kPadding + L::kSignWidth + L::kGap;
  const int text_width =
      std::max(1, std::min(std::max(static_cast<int>(report.size()), static_cast<int>(detail.size())),
                           width - chrome - 2));
  box.lines = wrap(report, static_cast<std::size_t>(text_width));
  for (auto& line : wrap(detail, static_cast<std::size_t>(text_width))) box.lines.push_back(std::move(line));
  box.lines.resize(std::min(box.lines.size(), static_cast<std::size_t>(std::max(1, height - 6))));
  const int text_rows = std::max(L::kSignRows, static_cast<int>(box.lines.size()));
  box.width = chrome + text_width;
  box.height = text_rows + 6;
  box.top = std::max(0, (height - box.height) / 2);
  box.left = std::max(0, (width - box.width) / 2);
  box.sign_top = box.top + 2;
  box.sign_left = box.left + 1 + L::kPadding;
  box.text_top = box.top + 2;
  box.text_left = box.sign_left + L::kSignWidth + L::kGap;
  box.ok_y = box.top + box.height - 3;
  box.ok_x = box.left + (box.width - static_cast<int>(L::kOk.size())) / 2;
  return box;
}

}  // namespace window
