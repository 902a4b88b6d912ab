#pragma once
// acctsweep's runs besides the purge, the rest of the sysop's cycle: the
// new user file put in place of the user file (--install), a backup put
// back (--restore), and the list of the backups (--backups).
//
// The user file as it was is never lost: before anything takes its name, it
// is kept as a numbered backup beside it (purge/backup_names.h), which no
// later run replaces or changes. A run that stops or fails before its last
// step (the rename) leaves the user file and every backup as they were.

#include <string_view>

#include "runtime/directory.h"

namespace purge {

// The two files of the cycle, by their DOS paths, in the board's directory
// (runtime/directory.h), which holds their backups too.
struct CycleFiles {
  runtime::Directory& board;       // x:\bbs
  std::string_view user_file;      // x:\bbs\ids.bbs
  std::string_view new_user_file;  // x:\bbs\idsnew.bbs
};

// Puts the new user file in place of the user file, once it is found to be
// exactly the purge of the user file as it is now (the user file purged
// again, in memory, and compared byte for byte) and no other program has
// the user file open or locked; the user file is kept as a backup first.
// Says what it did in one line. No new user file: exit 2.
void install(const CycleFiles& files);

// Puts the backup `backup` (its name, or its number; the newest where
// empty) in place of the user file, after the same look at other programs,
// with the user file as it is kept as a new backup first. The backup itself
// stays as it is. Says which backup it restored. No such backup: exit 2.
void restore(const CycleFiles& files, std::string_view backup);

// Lists the user file's backups, oldest first, with their records and the
// times they were last written.
void list_backups(const CycleFiles& files);

// The word after a stop of one of these runs.
void say_when_stopped();

}  // namespace purge
