#pragma once
// Putting one file of a directory in the place of another, and keeping the
// one replaced under a name of its own: the steps of acctsweep's --install
// and --restore. Every step works on a descriptor of the directory that
// holds the entries, so that each name is looked up in that directory and
// nowhere else, and no step ever replaces an entry but the last one, the
// rename that puts the file in place.
//
// Another program must not be using the file to be replaced: the board
// writing a caller's record into the file that is being swapped out would
// lose it. A write lease (fcntl F_SETLEASE, F_WRLCK) is granted only while
// no other process has the file open, and a later open by another program
// breaks it, which the swap sees; the locks the purge knows (an
// open-file-description lock, a flock) tell a program that holds the file
// locked. A lease needs the file's owner (or CAP_LEASE), and some
// filesystems refuse leases: there only the locks are looked at.

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/directory.h"
#include "runtime/io_status.h"
#include "runtime/unique_fd.h"

namespace runtime {

// A file's entry in its directory, opened for a swap.
struct SwapFile {
  UniqueFd fd;                 // the file, read-only; none where it is not there
  UniqueFd directory;          // the directory that holds its entry, opened for reading
  std::string name;            // the entry's name in `directory`
  std::string directory_path;  // the directory's path, for messages
  std::string dos_path;        // the file's names, for messages
  std::string host_path;
  struct stat st = {};  // the file's, where it is there

  bool missing() const { return !fd.valid(); }
  FileName file_name() const { return {dos_path, host_path}; }
};

// Opens the file `dos_path` of the directory `board` (which it resolves,
// once: directory.h) read-only by the rules of the record files
// (file_open.h: another account's link refused, in the path or in the
// file's place, one's own followed hop by hop, a directory and what is not
// a regular file refused with 5), keeping the directory that holds its
// entry (the last link's target's) and the entry's name there. A file that
// is not there is no failure: `file.fd` is then none, `file.directory` the
// board's directory and `file.name` the name the path gives.
OpenStatus open_swap_file(Directory& board, std::string_view dos_path, SwapFile& file);

// Opens the entry `entry` of the directory `directory` read-only, never
// through a symbolic link: a regular file, or a refusal with 5.
OpenStatus open_entry_in(const FileName& name, int directory, const std::string& entry, SwapFile& file);

// The names of the entries of the directory `directory`, "." and ".."
// left out. 0 or the errno of the call that failed.
int entry_names(int directory, std::vector<std::string>& names);

// True when `directory` and `other` are one directory.
bool same_directory(int directory, int other);

// True when the entry `entry` of `directory` is (still) the file `st`, not
// followed where it is a link.
bool entry_is(int directory, const std::string& entry, const struct stat& st);

// Keeps other programs off the file to be replaced while the swap runs.
class SwapGuard {
 public:
  SwapGuard() = default;
  ~SwapGuard();
  SwapGuard(const SwapGuard&) = delete;
  SwapGuard& operator=(const SwapGuard&) = delete;

  // On the open file `fd` (`name`): a write lease where the file's owner
  // and its filesystem allow one (where not, one line on standard error
  // says that only the locks are looked at), a shared open-file-description
  // lock that keeps a writer's lock off, and a flock. Refused with code 32,
  // and nothing held, where another program has the file open ("open in
  // another program") or holds a lock on it ("locked by another program",
  // "held with flock by another program").
  OpenStatus take(const FileName& name, int fd);

  // False once another program has opened the file since take(): its open
  // broke the lease, and waits until the guard ends. True where no lease
  // could be taken.
  bool undisturbed() const;

  // Gives the lease and the locks up.
  void release();

 private:
  int fd_ = -1;
  bool lease_ = false;
  bool sigio_changed_ = false;
  struct sigaction sigio_before_ = {};
};

// Locks the new user file `fd` that is to be put in place against a purge
// that writes it: refused with 5 where a run holds it ("in use by another
// run") or a script holds it with flock.
OpenStatus hold_new_file(const FileName& name, int fd);

// How a backup could be made.
enum class KeepResult { made, name_taken, no_hard_links, failed };

// Makes the entry `new_name` of `directory` a hard link of the file `st`,
// whose entry there is `entry`: never replacing an entry (name_taken), and
// checked to be that very file afterwards. `err` is the errno of a failure;
// no_hard_links where the filesystem has none (or refuses this one).
KeepResult link_as(int directory, const std::string& entry, const struct stat& st,
                   const std::string& new_name, int& err);

// Makes the entry `new_name` of `directory` a copy of the open file `fd`
// (`st`): with its permission bits, and its owner and group where the
// process may give them (without its group, no group bits), its
// modification time, flushed to disk before this returns. Never replaces
// an entry (name_taken); a copy that fails half-way is removed again.
KeepResult copy_as(int directory, int fd, const struct stat& st, const std::string& new_name, int& err);

// Removes the entry `entry` of `directory` where it is the file `st`: the
// undoing of a link or a copy that this run made.
void remove_if(int directory, const std::string& entry, const struct stat& st);

// rename(2) of `from` to `to`, both in `directory`: `to` is replaced at once.
// 0 or the errno.
int rename_in(int directory, const std::string& from, const std::string& to);

}  // namespace runtime
