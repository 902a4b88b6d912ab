// page_keys: fills a manual page's lists of keys from the window's key
// table (window/key_table.h), the one the window's help box and --help show,
// so that none of the three can list other keys than the window has.
//
//   page_keys IN OUT
//
// Every line ".\" KEYS STATE" of IN becomes the list of that state's keys,
// one tagged paragraph (.TP, one line after another) for each line of its
// help: the keys in bold
// (what is not a key, such as "close box", in italics), then what they do.
// STATE is running, key_wait, inactive, prompt or error_box. While the
// program runs the close box does one thing in acctsweep and another in the
// listings: that paragraph says both. Any other line is copied as it is. A
// STATE that is not one of these, or a page without a list, is an error.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "window/key_table.h"

namespace {

constexpr std::string_view kMarker = ".\\\" KEYS ";

// The programs whose close box does what `close` says while they run.
constexpr std::string_view kStopsPrograms = "acctsweep";
constexpr std::string_view kNewWindowPrograms = "rollview1, rollview2, rollview3";

// Text as roff prints it: a backslash as \e, a minus as \-, and a line that
// would begin with a control character escaped.
std::string roff_text(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else {
      out += ch;
    }
  }
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::vector<std::string_view> split_keys(std::string_view keys) {
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t comma = keys.find(", ", start);
    names.push_back(keys.substr(start, comma - start));
    if (comma == std::string_view::npos) return names;
    start = comma + 2;
  }
}

// The paragraph's tag: each key in bold, a name of something else (it holds
// a space: "close box", "other keys") in italics, a comma between them.
std::string tag_of(std::string_view keys) {
  std::string tag;
  for (const std::string_view name : split_keys(keys)) {
    if (!tag.empty()) tag += ", ";
    const bool key = name.find(' ') == std::string_view::npos;
    tag += std::string(key ? "\\fB" : "\\fI") + roff_text(name) + "\\fR";
  }
  return tag;
}

std::string list_of(window::KeyState state) {
  const window::Help& help = window::help_of(state, window::RunningClose::stops);
  const window::Help& other = window::help_of(state, window::RunningClose::new_window);
  // The tags' column as wide as the widest keys, so that what they do
  // stands beside them.
  std::size_t widest = 0;
  for (const window::HelpLine& line : help.lines) widest = std::max(widest, line.keys.size());
  std::ostringstream out;
  out << ".\\\" The keys of \"" << help.heading << "\", from the window's key table.\n";
  for (std::size_t i = 0; i < help.lines.size(); ++i) {
    const window::HelpLine& line = help.lines[i];
    out << (i == 0 ? ".TP " + std::to_string(widest + 2) + "n" : std::string(".TP")) << "\n"
        << tag_of(line.keys) << "\n";
    if (i < other.lines.size() && other.lines[i].what != line.what) {
      out << kStopsPrograms << ": " << roff_text(line.what) << ".\n.br\n"
          << kNewWindowPrograms << ": " << roff_text(other.lines[i].what) << ".\n";
    } else {
      out << roff_text(line.what) << "\n";
    }
    // The list's first line apart from the text before it, the rest close.
    if (i == 0) out << ".PD 0\n";
  }
  out << ".PD\n";
  return out.str();
}

bool state_named(std::string_view name, window::KeyState& state) {
  using window::KeyState;
  static constexpr std::pair<std::string_view, KeyState> kNames[] = {
      {"running", KeyState::running}, {"key_wait", KeyState::key_wait},   {"inactive", KeyState::inactive},
      {"prompt", KeyState::prompt},   {"error_box", KeyState::error_box},
  };
  for (const auto& [known, value] : kNames) {
    if (known == name) {
      state = value;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: page_keys IN OUT\n";
    return 64;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "page_keys: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream page;
  int lists = 0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.starts_with(kMarker)) {
      page << line << "\n";
      continue;
    }
    window::KeyState state{};
    const std::string_view name = std::string_view(line).substr(kMarker.size());
    if (!state_named(name, state)) {
      std::cerr << argv[1] << ":" << number << ": no state of the window is called '" << name << "'\n";
      return 1;
    }
    page << list_of(state);
    ++lists;
  }
  if (lists == 0) {
    std::cerr << argv[1] << ": holds no line '" << kMarker << "STATE'\n";
    return 1;
  }
  // Written whole or not at all: a page cut short is not left behind.
  const std::string temporary = std::string(argv[2]) + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << page.str();
    out.flush();
    if (!out) {
      std::cerr << "page_keys: cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << "page_keys: cannot rename " << temporary << " to " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
