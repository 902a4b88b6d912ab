/*
 * Holds the compile-time table that sets each listing program apart by name, window title and
 * range of record numbers, plus the help text they share. The main program picks one entry with
 * ROLLVIEW_PART - 1, and its read loop takes both range limits from it.
 */
#pragma once
// The three listing programs: one source, built once per variant.

#include <cstdint>

namespace listing {

// Entries are filled by position, and the two numbers share a type: swapped, they would still
// compile.
struct Variant {
  const char* program;
  const char* title;
  // Exclusive: with 400, record 399 is the last one read.
  std::int16_t upper_bound;   // reading stops at this record number
  // Earlier records are still read, just not shown, as reading starts at record 1.
  std::int16_t first_listed;  // the first record number listed
};

// Order matters: the last entry's program reports records beyond its bound. Each first_listed
// equals the preceding upper_bound, so no record is skipped or listed twice; kHelp repeats these
// ranges.
inline constexpr Variant kVariants[] = {
    {"rollview1", "Zarnu Modem BBS User ID Listing Part 1", 400, 1},
    {"rollview2", "Zarnu Modem BBS User ID Listing Part 2", 800, 400},
    {"rollview3", "Zarnu Modem BBS User ID Listing Part 3", 1200, 800},
};

// The --help text of each of the three, after its usage line.
inline constexpr const char* kHelp =
    "Lists one block of record numbers of the board's user file \\bbs\\ids.bbs\n"
    "(only read, never changed) as a wide table, one line per record:\n"
    "rollview1 lists records 1 to 399, rollview2 400 to 799, rollview3 800 to\n"
    "1199. Columns: record number, access level, name, code, phone, street\n"
    "address, city, last activity, tag.\n"
    "\n"
    "Drives: the path names no drive, so it is looked up in the current\n"
    "directory: run the tool from the directory that holds bbs/. Names are\n"
    "matched without regard to case (bbs\\ids.bbs finds BBS/IDS.BBS).\n"
    "\n"
    "In a terminal the listing is shown in a window, and its caption row tells\n"
    "which rows are in view (\"rows 1-38/399\") and the key to press. Any typed\n"
    "key ends the wait (\"press a key\"); then the window stays open, inactive\n"
    "(\"q to close\"): a first q ends the wait, a second closes. Keys typed\n"
    "before it went inactive are dropped, but a /, ? or h that ends the wait\n"
    "opens the search or the help once inactive, with the keys typed after it.\n"
    "F1 shows the keys of the moment; man idstools describes the window.\n"
    "When the output is not a terminal, every line is written as a plain UTF-8\n"
    "text line and the program ends without waiting; so it is on a terminal\n"
    "whose TERM is unknown, unset, empty or dumb, after one line saying so,\n"
    "which is said again at the end where standard error is a terminal.\n";

}  // namespace listing
