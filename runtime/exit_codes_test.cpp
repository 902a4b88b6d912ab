#include "runtime/exit_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime::Programs;

struct HelpEntry {
  int code = 0;
  std::string words;  // the lines of the entry joined by single spaces
};

// The entries of an --help exit-code list, read back as a reader reads them:
// a line that starts with a code after spaces begins an entry, an indented
// line without one goes on with it.
std::vector<HelpEntry> read_back(const std::string& help) {
  std::vector<HelpEntry> entries;
  std::istringstream lines(help);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Exit codes:");
  while (std::getline(lines, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    EXPECT_NE(start, std::string::npos) << "an empty line";
    if (start == std::string::npos) continue;
    if (start < 7 && std::isdigit(static_cast<unsigned char>(line[start]))) {
      const std::size_t end = line.find(' ', start);
      EXPECT_EQ(end, 5u) << "the code is right-aligned in five columns: '" << line << "'";
      EXPECT_EQ(line.compare(end, 2, "  "), 0);
      entries.push_back({std::stoi(line.substr(start, end - start)), line.substr(7)});
    } else {
      EXPECT_EQ(start, 7u) << "a continued entry is indented to the words: '" << line << "'";
      if (entries.empty()) continue;
      entries.back().words += " " + line.substr(7);
    }
  }
  return entries;
}

// Each program's list: every code of its own once, in rising order, with its
// words whole, and no line wider than a terminal's 80 columns leave room for.
TEST(ExitCodesTest, HelpListsEveryCodeOfTheProgramOnceWithItsWords) {
  for (const Programs program : {Programs::purge, Programs::listing}) {
    SCOPED_TRACE(program == Programs::purge ? "acctsweep" : "rollview");
    const std::string help = runtime::exit_codes_help(program);
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_NE(line.back(), ' ') << "trailing space: '" << line << "'";
    }

    std::vector<HelpEntry> expected;
    for (const runtime::ExitCode& entry : runtime::kExitCodes) {
      if (runtime::gives(entry.programs, program)) expected.push_back({entry.code, std::string(entry.words)});
    }
    const std::vector<HelpEntry> got = read_back(help);
    ASSERT_EQ(got.size(), expected.size());
    std::set<int> seen;
    int previous = -1;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, expected[i].code);
      EXPECT_EQ(got[i].words, expected[i].words);
      EXPECT_TRUE(seen.insert(got[i].code).second) << "code " << got[i].code << " twice";
      EXPECT_GT(got[i].code, previous) << "codes out of order";
      previous = got[i].code;
    }
  }
}

}  // namespace
