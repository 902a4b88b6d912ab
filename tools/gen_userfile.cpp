// gen_userfile: writes a sample user file of the board's 177-byte records.
//
// The same seed and count give the same file, byte for byte. The mix is meant
// to look like a board's real user file: mostly live users, some at levels 0
// and 1, some with placeholder addresses and phones, last-activity months in
// and out of the purge's list (and in other letter cases), slots blanked by an
// earlier purge, names and addresses with bytes 128 to 255 and a few control
// bytes, and old text left in the storage past every field's length.
//
//   gen_userfile [--seed N] [--records N] OUTPUT

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "userfile/text.h"
#include "userfile/user_record.h"

namespace {

using userfile::Text;
using userfile::UserRecord;

// splitmix64: small, fast and the same on every machine (std::
// distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Names in the board's code page 437: \x80 C-cedilla, \x89 e-diaeresis,
// \x90 E-acute, \x94 o-umlaut, \x99 O-umlaut, \x9A U-umlaut, \xA4 n-tilde,
// \xA5 N-tilde, \xE1 sharp s.
const char* const kFirstNames[] = {
    "JOHN",    "MARY",      "DAVID",     "LINDA",      "ROBERT",     "SUSAN",    "MICHAEL",     "KAREN",
    "JAMES",   "PATRICIA",  "WILLIAM",   "BARBARA",    "RICHARD",    "NANCY",    "THOMAS",      "BETTY",
    "CHARLES", "J\x9aRGEN", "JOS\x90",   "REN\x90",    "MU\xA5OZ",   "BJ\x99RN", "FRAN\x80OIS", "ZO\x89",
    "Sysop",   "Gandalf",   "Night Owl", "The Wizard", "Modem Mike", "DarkStar", "Zephyr",
};
const char* const kLastNames[] = {
    "SMITH",
    "JOHNSON",
    "WILLIAMS",
    "BROWN",
    "JONES",
    "MILLER",
    "DAVIS",
    "GARCIA",
    "RODRIGUEZ",
    "WILSON",
    "MARTINEZ",
    "ANDERSON",
    "TAYLOR",
    "THOMAS",
    "MOORE",
    "M\x9aLLER",
    "PE\xA4\x41",
    "STRA\xE1\x45",
    "G\x94RAN",
    "KOWALSKI",
    "O'BRIEN",
    "VAN DER BERG",
    "MCALLISTER-WHITFORD",
};
const char* const kStreets[] = {
    "MAIN ST",         "OAK AVE",
    "ELM ST",          "MAPLE DR",
    "PINE RD",         "CEDAR LN",
    "WASHINGTON BLVD", "NORTH MAIN ST",
    "NORTHWOOD DR",    "NOBLE WAY",
    "LAKE SHORE DR",   "RT 9 BOX",
    "PO BOX",          "K\x94NIGSSTRA\xE1\x45",
    "CALLE MAYOR",
};
const char* const kCities[] = {
    "SPRINGFIELD, IL 62701", "NORFOLK, VA 23510", "NORMAN, OK 73069", "AUSTIN, TX 78701",
    "PORTLAND, OR 97201",    "DAYTON, OH 45402",  "TULSA, OK 74103",  "NOME, AK 99762",
    "MADISON, WI 53703",     "BOISE, ID 83702",   "ALBANY, NY 12207", "M\x9aNCHEN 80331",
};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kTags[] = {"",        "",         "",      "NEW",       "VIP",
                             "COSYSOP", "DONOR 93", "TRIAL", "VALIDATED", "CALLBACK OK"};

constexpr std::string_view kNoStreet = "NO Street Address...";
constexpr std::string_view kNoCity = "NO City,State ZIP...";
constexpr std::string_view kNoPhone = "(___) ___-____";

// Fills a field's whole storage with old text, then assigns the value: the
// storage past the new length keeps the old bytes, as on a real board.
template <typename Field>
void put(Field field, Random& rnd, const Text& value) {
  char old[64];
  const char* const leftovers[] = {"OLD VALUE OF THIS FIELD 1992", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
                                   "                                    "};
  std::snprintf(old, sizeof old, "%s", rnd.pick(leftovers));
  field.assign(Text(std::string_view(old)));
  field.assign(value);
}

Text format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return Text(std::string_view(buf));
}

// Characters 10 to 12 are the month: "HH:MM:SS Mon DD".
Text last_activity(Random& rnd) {
  if (rnd.chance(2)) return Text("never");
  std::string month = rnd.pick(kMonths);
  if (rnd.chance(3)) {
    for (char& c : month) c = static_cast<char>(rnd.chance(50) ? std::toupper(c) : std::tolower(c));
  }
  Text date = format("%02u:%02u:%02u %s %02u", rnd.below(24), rnd.below(60), rnd.below(60), month.c_str(),
                     1 + rnd.below(28));
  if (rnd.chance(2)) date = userfile::substring(date, 1, 11);  // cut short by an old door program
  return date;
}

void make_record(UserRecord& rec, Random& rnd) {
  for (auto& b : rec.bytes) b = static_cast<std::uint8_t>(rnd.next());

  // A slot freed by an earlier purge.
  if (rnd.chance(8)) {
    put(rec.user_name(), rnd, "***");
    put(rec.last_activity(), rnd, last_activity(rnd));
    put(rec.tag(), rnd, "***");
    rec.set_access_level(0);
    put(rec.street_address(), rnd, Text(kNoStreet));
    put(rec.city_state_zip(), rnd, Text(kNoCity));
    put(rec.code8(), rnd, "NONE");
    put(rec.phone(), rnd, Text(kNoPhone));
    return;
  }

  Text name = format("%s %s", rnd.pick(kFirstNames), rnd.pick(kLastNames));
  if (rnd.chance(1)) name = join(name, Text("\x1b[2J"));  // a line-noise login
  if (rnd.chance(1)) name = join(Text("\x07"), name);
  put(rec.user_name(), rnd, name);
  put(rec.last_activity(), rnd, last_activity(rnd));
  put(rec.tag(), rnd, Text(rnd.pick(kTags)));

  const std::uint8_t levels[] = {0, 1, 1, 5, 5, 5, 10, 10, 10, 10, 11, 20, 20, 30, 50, 50, 100, 200, 255};
  rec.set_access_level(rnd.pick(levels));

  put(rec.street_address(), rnd,
      rnd.chance(12) ? Text(kNoStreet) : format("%u %s", 1 + rnd.below(9999), rnd.pick(kStreets)));
  put(rec.city_state_zip(), rnd, rnd.chance(12) ? Text(kNoCity) : Text(rnd.pick(kCities)));
  put(rec.phone(), rnd,
      rnd.chance(15)
          ? Text(kNoPhone)
          : format("(%03u) %03u-%04u", 200 + rnd.below(800), 200 + rnd.below(800), rnd.below(10000)));

  Text code;
  switch (rnd.below(10)) {
    case 0:
      code = Text("");
      break;
    case 1:
      code = Text("ABCDEFGH");
      break;
    case 2:
      code = Text("XYZ");
      break;
    case 3:
      code = Text("NONE");
      break;
    default:
      code = format("%u", rnd.below(100000000));
      break;
  }
  put(rec.code8(), rnd, code);
}

int usage() {
  std::fputs("usage: gen_userfile [--seed N] [--records N] OUTPUT\n", stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  unsigned long long records = 1300;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--seed" || arg == "--records") && i + 1 < argc) {
      char* end = nullptr;
      unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return usage();
      if (arg == "--seed")
        seed = value;
      else
        records = value;
    } else if (!output && !arg.starts_with("-")) {
      output = argv[i];
    } else {
      return usage();
    }
  }
  if (!output) return usage();

  std::FILE* out = std::fopen(output, "wb");
  if (!out) {
    std::fprintf(stderr, "gen_userfile: cannot create %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  Random rnd(seed);
  UserRecord rec;
  for (unsigned long long n = 0; n < records; ++n) {
    make_record(rec, rnd);
    if (std::fwrite(rec.bytes.data(), 1, rec.bytes.size(), out) != rec.bytes.size()) {
      std::fprintf(stderr, "gen_userfile: cannot write %s: %s\n", output, std::strerror(errno));
      std::fclose(out);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "gen_userfile: cannot write %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  return 0;
}
