#pragma once
// The locks of record files, and whom they hold up.
//
// A file being written is locked for this run with an open-file-description
// lock and with flock(2), so that a second run, and a script guarding the
// file with flock(1), are refused rather than write it at the same time.
// A file being read with a guard holds a shared lock while it is open: a
// program that writes it under a write lock is waited for, and cannot take
// one meanwhile. Where the filesystem cannot lock at all, both go on
// unlocked.

#include "runtime/io_status.h"

namespace runtime {

// Locks the file `fd` (`name`) that this run is to write. Refused with code
// 5, and the file untouched: "in use by another run" where another run holds
// it, "held with flock by another program" where only a flock is held
// (where the filesystem takes flock locks only, the two cannot be told
// apart, and the report names both).
OpenStatus lock_for_writing(const FileName& name, int fd);

// Takes a shared lock on the file `fd` (`name`) that is to be read; a
// program that holds a write lock on it is waited for, with one line on
// standard error that says so. A stop signal ends the wait, as a failure
// whose stopped() is true.
OpenStatus lock_for_reading(const FileName& name, int fd);

}  // namespace runtime
