// The purge of one arbitrary 177-byte record, checked against a statement of
// the purge rules of its own: plain strings over the record's bytes, nothing
// taken from the purge or the user-file code. Both the report lines and every
// byte of the record written must agree.
//
// Input: the record's bytes (a shorter input leaves the rest 0).

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "purge/purge_rules.h"

namespace {

using fuzzsupport::Field;
using fuzzsupport::kActivity;
using fuzzsupport::kCity;
using fuzzsupport::kCode8;
using fuzzsupport::kLevel;
using fuzzsupport::kName;
using fuzzsupport::kPhone;
using fuzzsupport::kStreet;
using fuzzsupport::kTag;
using fuzzsupport::Record;
using fuzzsupport::value;

// The length byte becomes min(size, capacity), that many characters follow,
// the rest of the storage stays.
void assign(Record& r, Field f, const std::string& v) {
  const std::size_t n = std::min(v.size(), f.capacity);
  r[f.offset] = static_cast<std::uint8_t>(n);
  std::copy_n(v.begin(), n, r.begin() + f.offset + 1);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "NO" followed by nothing or by a non-letter: a word such as NORTH is data.
bool address_placeholder(const std::string& v) {
  return v.size() >= 2 && v[0] == 'N' && v[1] == 'O' && (v.size() == 2 || !is_letter(v[2]));
}
bool phone_placeholder(const std::string& v) { return v.size() >= 2 && v[0] == '(' && v[1] == '_'; }

// What the purge must do with the record: the lines it reports, and the record afterwards.
std::vector<std::string> expected_purge(Record& r) {
  std::vector<std::string> lines;
  auto blank = [&](const char* reason) {
    lines.push_back(value(r, kName) + "  " + value(r, kActivity) + "  " + reason + "  " + value(r, kCode8));
    assign(r, kName, "***");
    r[kLevel] = 0;
    assign(r, kStreet, "NO Street Address...");
    assign(r, kCity, "NO City,State ZIP...");
    assign(r, kCode8, "NONE");
    assign(r, kPhone, "(___) ___-____");
    assign(r, kTag, "***");
  };
  if (r[kLevel] == 0) blank("Access=0");
  if (r[kLevel] == 1) blank("Access=1");
  if (r[kLevel] > 1) {
    int count = 0;
    if (phone_placeholder(value(r, kPhone))) ++count;
    if (address_placeholder(value(r, kStreet))) ++count;
    if (address_placeholder(value(r, kCity))) ++count;
    if (count >= 2) blank("Bad_count");
  }
  const std::string code8 = value(r, kCode8);
  if (std::none_of(code8.begin(), code8.end(), is_digit)) assign(r, kCode8, "NONE");
  if (r[kLevel] <= 10) {
    const std::string activity = value(r, kActivity);
    const std::string month = activity.size() >= 12 ? activity.substr(9, 3) : "";
    for (const char* idle : {"Mar", "Apr", "May", "Jun"}) {
      if (month == idle) blank("No Activity");
    }
  }
  return lines;
}

class Collected : public purge::ReportOutput {
 public:
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) override {
    std::string line;
    for (auto piece : pieces) line.append(piece.begin(), piece.end());
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

std::string shown_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  [" + fuzzsupport::shown(line) + "]\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Record input{};
  std::copy_n(data, std::min(size, input.size()), input.begin());

  Record expected = input;
  const std::vector<std::string> expected_lines = expected_purge(expected);

  userfile::UserRecord record;
  record.bytes = input;
  Collected report;
  purge::process_record(record, report);

  const std::string context = "record: " + fuzzsupport::shown(std::span<const std::uint8_t>(input));
  FUZZ_CHECK(report.lines == expected_lines, context + "\nreported:\n" + shown_lines(report.lines) +
                                                 "expected:\n" + shown_lines(expected_lines));
  FUZZ_CHECK(record.bytes == expected,
             context + "\nwritten:  " + fuzzsupport::shown(std::span<const std::uint8_t>(record.bytes)) +
                 "\nexpected: " + fuzzsupport::shown(std::span<const std::uint8_t>(expected)));
  return 0;
}
