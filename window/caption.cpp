#include "window/caption.h"

#include <algorithm>
#include <functional>

#include "window/screen.h"

namespace window {

namespace {

constexpr std::size_t kSpacing = 2;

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
  // "row" after a count of one, else "rows", given the room of the longer.
  PartBuilder& noun(std::uint64_t n, std::string_view one, std::string_view many) {
    text_ += n == 1 ? one : many;
    width_ += std::max(one.size(), many.size());
    return *this;
  }
  StatusPart part(StatusPart::Rank rank) const { return {text_, width_, rank}; }

 private:
  std::string text_;
  std::size_t width_ = 0;
};

// The room of the view's row numbers: as many digits as the screen's count
// of rows. A count of rows not kept is given kNotKeptDigits (or more, where
// the screen holds more rows); only a count past that moves the title's cut.
std::size_t count_room(const Screen& screen) { return digits(static_cast<std::uint64_t>(screen.rows())); }
std::size_t not_kept_room(const Screen& screen) { return std::max(count_room(screen), kNotKeptDigits); }

// "+162 not kept": the rows the ring lost.
PartBuilder& not_kept(PartBuilder& builder, const Screen& screen) {
  return builder.text("+").number(screen.rows_dropped(), not_kept_room(screen)).text(" not kept");
}

// "the 399 rows kept (+162 not kept)": the rows the window holds and those it lost.
PartBuilder& kept_rows(PartBuilder& builder, const Screen& screen) {
  const auto held = static_cast<std::uint64_t>(screen.held_rows());
  builder.text("the ").number(held, count_room(screen)).noun(held, " row kept (", " rows kept (");
  return not_kept(builder, screen).text(")");
}

StatusPart with_short_form(StatusPart part, const PartBuilder& short_form) {
  const StatusPart shorter = short_form.part(part.rank);
  part.short_text = shorter.text;
  part.short_width = shorter.width;
  return part;
}

std::size_t reserved(const std::vector<StatusPart>& parts) {
  std::size_t width = 0;
  for (const auto& part : parts) width += (width > 0 ? kSpacing : 0) + part.width;
  return width;
}

// The part in its short form, where it has one.
void take_short_form(StatusPart& part) {
  if (part.short_text.empty()) return;
  part.text = std::move(part.short_text);
  part.width = part.short_width;
  part.short_text.clear();
  part.short_width = 0;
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
// the parts take their short forms, and then those of the lowest rank are
// left out, until the rest fits beside at least `floor` characters of the
// left text, which `shorten` fits into a room.
std::string lay_out(std::string_view left, std::size_t floor, std::vector<StatusPart> shown, std::size_t room,
                    const std::function<std::string(std::string_view, std::size_t)>& shorten) {
  auto too_wide = [&] { return floor + kSpacing + reserved(shown) > room; };
  // The short forms first, the lowest rank's first ...
  std::vector<StatusPart*> by_rank;
  for (auto& part : shown) by_rank.push_back(&part);
  std::stable_sort(by_rank.begin(), by_rank.end(),
                   [](const auto* a, const auto* b) { return a->rank < b->rank; });
  for (StatusPart* part : by_rank) {
    if (!too_wide()) break;
    take_short_form(*part);
  }
  // ... then the parts of the lowest rank give way.
  while (shown.size() > 1 && too_wide()) {
    shown.erase(std::min_element(shown.begin(), shown.end(),
                                 [](const auto& a, const auto& b) { return a.rank < b.rank; }));
  }
  if (shown.empty()) return shorten(left, room);
  std::string status = joined(shown);
  std::size_t width = reserved(shown);
  if (floor + kSpacing + width > room) {
    // One part, too wide beside the left text for its widest numbers: it
    // stays as it is where it fits so, and is never cut (a key hint cut in
    // its middle says nothing); else the left text has the row alone.
    if (floor + kSpacing + status.size() > room) return shorten(left, room);
    width = status.size();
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
  PartBuilder short_notice;
  switch (status.notice) {
    case Notice::none:
      break;
    case Notice::not_found:
      if (lost_rows) {
        kept_rows(notice.text("not found in "), screen);
        not_kept(short_notice.text("not found ("), screen).text(")");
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
        not_kept(short_notice.text("top ("), screen).text(")");
        tells_not_kept = true;
      }
      break;
  }
  StatusPart notice_part = with_short_form(notice.part(StatusPart::notice), short_notice);
  if (!notice_part.text.empty()) parts.push_back(std::move(notice_part));
  if (!status.note.empty()) parts.push_back(PartBuilder().text(status.note).part(StatusPart::note));
  if (!status.summary.empty()) {
    PartBuilder short_summary;
    if (!status.short_summary.empty()) short_summary.text(status.short_summary);
    parts.push_back(
        with_short_form(PartBuilder().text(status.summary).part(StatusPart::summary), short_summary));
  }
  static constexpr std::string_view kHints[] = {"", "Ctrl+C to stop", "Ctrl+C or close box: stop",
                                                "press a key", "q to close"};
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
    PartBuilder long_form;
    long_form.text("+")
        .number(screen.rows_dropped(), not_kept_room(screen))
        .noun(screen.rows_dropped(), " earlier row not kept", " earlier rows not kept");
    PartBuilder short_form;
    parts.push_back(with_short_form(long_form.part(StatusPart::not_kept), not_kept(short_form, screen)));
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

std::size_t caption_floor(std::string_view caption) {
  if (caption.size() > kInactivePrefix.size() + 1 && caption.starts_with(kInactivePrefix) &&
      caption.ends_with(')')) {
    const std::string_view inner =
        caption.substr(kInactivePrefix.size(), caption.size() - kInactivePrefix.size() - 1);
    const std::size_t name = name_length(inner);
    // The file name whole, after "...", where the title names a path.
    const std::size_t kept = name < inner.size() ? std::max(kMinTitle, name + 3) : kMinTitle;
    return kInactivePrefix.size() + std::min(inner.size(), kept) + 1;
  }
  return std::min(caption.size(), kMinTitle);
}

std::string caption_text(std::string_view title, const std::vector<StatusPart>& parts, std::size_t room) {
  return lay_out(title, caption_floor(title), parts, room, shorten_caption);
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
