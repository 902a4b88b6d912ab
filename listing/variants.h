#pragma once
// The three listing programs: one source, built once per variant.

#include <cstdint>

namespace listing {

struct Variant {
  const char* program;
  const char* title;
  std::int16_t upper_bound;   // reading stops at this record number
  std::int16_t first_listed;  // the first record number listed
};

inline constexpr Variant kVariants[] = {
    {"rollview1", "Zarnu Modem BBS User ID Listing Part 1", 400, 1},
    {"rollview2", "Zarnu Modem BBS User ID Listing Part 2", 800, 400},
    {"rollview3", "Zarnu Modem BBS User ID Listing Part 3", 1200, 800},
};

inline constexpr const char* kHelp =
    "Usage: rollviewN [--help | --version]\n"
    "\n"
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
    "In a terminal the listing is shown in a window: arrows, PgUp, PgDn, Home,\n"
    "End and the mouse wheel scroll it (sideways too); any typed key ends the\n"
    "wait, and the window stays open, inactive, until closed with q, Esc, Enter\n"
    "or its close box. When the output is not a terminal, every line is written\n"
    "as a plain UTF-8 text line and the program ends without waiting.\n"
    "\n"
    "Exit codes: 0 done; 2 file not found; 3 path not found; 4 too many open\n"
    "files; 5 access denied (also a user file that is not a regular file); 100\n"
    "partial record in the user file; 29/30/31 read or other device fault; 203\n"
    "out of memory; 255 interrupted\n"
    "(Ctrl+C, SIGINT, SIGHUP; the window closed, or SIGTERM, during the key\n"
    "wait; in a terminal, a close while listing opens a new window and the\n"
    "listing goes on); 64 bad command line.\n";

}  // namespace listing
