#include "window/caption.h"

#include <algorithm>
#include <functional>

#include "window/screen.h"

namespace window {

namespace {

constexpr std::size_t kSpacing = 2;
// A status cut to a few characters says nothing: the title has the row.
constexpr std::size_t kMinStatus = 8;

std::size_t digits(std::uint64_t n) { return std::to_string(n).size(); }

// A part's text and its widest form while only its numbers change.
class PartBuilder {
 public:
  PartBuilder& text(std::string_view s) {
    text_ += s;
    width_ += s.size();
    return *this;
  }
  // A number given at least `room` digits' room.
  PartBuilder& number(std::uint64_t n, std::size_t room) {
    const std::string s = std::to_string(n);
    text_ += s;
    width_ += std::max(s.size(), room);
    return *this;
  }
  StatusPart part(StatusPart::Rank rank) const { return {text_, width_, rank}; }

 private:
  std::string text_;
  std::size_t width_ = 0;
};

// The room of a count of rows: as many digits as the screen's count of rows.
// A count of rows not kept grows past it only where more rows left the ring
// than it holds, and then the title's cut moves by a column per digit.
std::size_t count_room(const Screen& screen) { return digits(static_cast<std::uint64_t>(screen.rows())); }

// "in the 399 rows kept (+162 not kept)": the rows the window holds and those it lost.
PartBuilder& kept_rows(PartBuilder& builder, const Screen& screen) {
  return builder.text("the ")
      .number(static_cast<std::uint64_t>(screen.held_rows()), count_room(screen))
      .text(" rows kept (+")
      .number(screen.rows_dropped(), count_room(screen))
      .text(" not kept)");
}

std::size_t reserved(const std::vector<StatusPart>& parts) {
  std::size_t width = 0;
  for (const auto& part : parts) width += (width > 0 ? kSpacing : 0) + part.width;
  return width;
}

std::string joined(const std::vector<StatusPart>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += "  ";
    text += part.text;
  }
  return text;
}

// The row shared by a left text (the title, or the prompt) and the status:
// the parts of the lowest rank are left out until the rest fits beside at
// least `floor` characters of the left text, which `shorten` fits into a
// room.
std::string lay_out(std::string_view left, std::size_t floor, std::vector<StatusPart> shown, std::size_t room,
                    const std::function<std::string(std::string_view, std::size_t)>& shorten) {
  while (shown.size() > 1 && floor + kSpacing + reserved(shown) > room) {
    shown.erase(std::min_element(shown.begin(), shown.end(),
                                 [](const auto& a, const auto& b) { return a.rank < b.rank; }));
  }
  if (shown.empty()) return shorten(left, room);
  std::string status = joined(shown);
  std::size_t width = reserved(shown);
  if (floor + kSpacing + width > room) {
    // One part, too wide beside the left text even so.
    const std::size_t status_room = room > floor + kSpacing ? room - floor - kSpacing : 0;
    if (status_room < kMinStatus) return shorten(left, room);
    status = shorten_middle(status, status_room);
    width = status_room;
  }
  std::string text = shorten(left, room - width - kSpacing);
  text.append(room - text.size() - status.size(), ' ');
  return text + status;
}

// The length of the text's last path component: what follows its last '/'
// or '\\' (the program's file name, and in the inactive caption its closing
// parenthesis); the whole text where it names no path.
std::size_t name_length(std::string_view text) {
  const std::size_t slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? text.size() : text.size() - slash - 1;
}

}  // namespace

std::vector<StatusPart> status_parts(const Screen& screen, const WindowStatus& status) {
  using Notice = WindowStatus::Notice;
  using Hint = WindowStatus::Hint;
  std::vector<StatusPart> parts;
  const bool lost_rows = screen.rows_dropped() > 0;
  // A notice that says how many rows were not kept stands for that part.
  bool tells_not_kept = false;
  PartBuilder notice;
  switch (status.notice) {
    case Notice::none:
      break;
    case Notice::not_found:
      if (lost_rows) {
        kept_rows(notice.text("not found in "), screen);
        tells_not_kept = true;
      } else {
        notice.text("not found: ").text(status.pattern);
      }
      break;
    case Notice::wrapped:
      notice.text("search wrapped");
      break;
    case Notice::at_top:
      if (lost_rows) {
        kept_rows(notice.text("top of "), screen);
        tells_not_kept = true;
      }
      break;
  }
  StatusPart notice_part = notice.part(tells_not_kept ? StatusPart::not_kept : StatusPart::notice);
  if (!notice_part.text.empty()) parts.push_back(std::move(notice_part));
  if (!status.note.empty()) parts.push_back(PartBuilder().text(status.note).part(StatusPart::note));
  static constexpr std::string_view kHints[] = {"", "Ctrl+C to stop", "press a key", "q to close"};
  const std::string_view hint = kHints[static_cast<std::size_t>(status.hint)];
  if (status.hint != Hint::none) parts.push_back(PartBuilder().text(hint).part(StatusPart::hint));
  const int held = screen.held_rows();
  if (held > 0) {
    const int first = std::min(screen.view_top() + 1, held);
    const int last = std::max(first, std::min(screen.view_top() + std::max(screen.view_height(), 1), held));
    const std::size_t room = count_room(screen);
    parts.push_back(PartBuilder()
                        .text("rows ")
                        .number(static_cast<std::uint64_t>(first), room)
                        .text("-")
                        .number(static_cast<std::uint64_t>(last), room)
                        .text("/")
                        .number(static_cast<std::uint64_t>(held), room)
                        .part(StatusPart::rows));
  }
  if (lost_rows && !tells_not_kept) {
    parts.push_back(PartBuilder()
                        .text("+")
                        .number(screen.rows_dropped(), count_room(screen))
                        .text(" earlier rows not kept")
                        .part(StatusPart::not_kept));
  }
  return parts;
}

std::string shorten_middle(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  constexpr std::string_view kGap = "...";
  if (width <= kGap.size()) return std::string(text.substr(text.size() - width));
  const std::size_t kept = width - kGap.size();
  std::size_t tail = kept - kept / 3;
  // A file name at the end stays whole where it can.
  const std::size_t name = name_length(text);
  if (name < text.size() && name <= kept) tail = std::max(tail, name);
  return std::string(text.substr(0, kept - tail)) + std::string(kGap) +
         std::string(text.substr(text.size() - tail));
}

std::string inactive_caption(std::string_view title) {
  return std::string(kInactivePrefix) + std::string(title) + ")";
}

std::string shorten_caption(std::string_view caption, std::size_t width) {
  constexpr std::size_t kMinInner = 8;
  if (caption.size() > width && caption.starts_with(kInactivePrefix) && caption.ends_with(')') &&
      width >= kInactivePrefix.size() + 1 + kMinInner) {
    const std::string_view inner =
        caption.substr(kInactivePrefix.size(), caption.size() - kInactivePrefix.size() - 1);
    const std::size_t inner_width = width - kInactivePrefix.size() - 1;
    // The word "Inactive" gives way before the file name does.
    const std::size_t name = name_length(inner);
    if (name == inner.size() || name + 3 <= inner_width) {
      return std::string(kInactivePrefix) + shorten_middle(inner, inner_width) + ")";
    }
  }
  return shorten_middle(caption, width);
}

std::string caption_text(std::string_view title, const std::vector<StatusPart>& parts, std::size_t room) {
  return lay_out(title, std::min(title.size(), kMinTitle), parts, room, shorten_caption);
}

std::string prompt_caption(const WindowStatus& status, const std::vector<StatusPart>& parts,
                           std::size_t room) {
  if (room == 0) return "";
  const std::string mark = status.prompt_forward ? "/" : "?";
  std::string typed = status.prompt_text + "_";
  if (mark.size() + typed.size() > room) typed = typed.substr(typed.size() - (room - mark.size()));
  const std::string prompt = mark + typed;
  return lay_out(prompt, prompt.size(), parts, room,
                 [](std::string_view left, std::size_t) { return std::string(left); });
}

}  // namespace window
