#pragma once
// A directory named by a DOS path ("x:\bbs"), resolved once, on
// descriptors: the one place from which the files in it are opened,
// created, linked and renamed.
//
// resolve() opens the drive's directory (the directory $BBS_DRIVE_X names,
// or the working directory: dos_path.h) as the kernel resolves it, links
// and all, since it is the sysop's own setting; then every component below
// it, each relative to the descriptor of the one before, by the link rule
// of file_open.h: a symbolic link is followed only where the running user
// or root owns it, another account's link is refused with code 5 and its
// path, a link's target is walked by the same rule (".." and absolute
// targets too), and at most kMaxLinkHops links are followed. Each name is
// matched without regard to case by reading the directory it is in through
// its descriptor. What resolve() ends on is held (an O_PATH descriptor)
// until the Directory goes: a link swapped in for a directory of the path
// afterwards changes nothing, since nothing is looked up by that path
// again.
//
// The files of the directory are named relative to fd(): entry() gives the
// name of a DOS name there, open() opens an entry by the link rule (a
// RecordFile does both, record_file.h; an own link may lead the file into
// another directory, which the open then says), and the *at() calls
// (linkat, renameat, unlinkat, fstatat with AT_SYMLINK_NOFOLLOW) take fd()
// as their directory and act on the entries themselves, a link as a link;
// flush() makes what was created or renamed in it durable. host_path() and
// the entries' host paths are for messages only: the path by which the
// directory was reached, with the names as matched (links not replaced by
// their targets). Its files share it: a Directory outlives them, and is
// neither copied nor moved.
//
//   runtime::Directory board("x:\\bbs");
//   runtime::RecordFile users(board, "x:\\bbs\\ids.bbs", kRecordSize);
//   check_open(users.open_existing(...));  // resolves `board`, once
//   std::string current, backup;          // then, in the same directory:
//   check_open(board.entry("ids.bbs", "x:\\bbs\\ids.bbs", current));
//   check_open(board.entry("ids.bak", "x:\\bbs\\ids.bak", backup));
//   renameat(board.fd(), current.c_str(), board.fd(), backup.c_str());
//   board.flush();

#include <sys/types.h>

#include <string>
#include <string_view>

#include "runtime/file_open.h"
#include "runtime/io_status.h"

namespace runtime {

class Directory {
 public:
  // `dos_path` is not copied (a program's directories and files are made
  // before main, where nothing may allocate): its characters must outlive
  // the Directory. "" and "\" are the drive's directory itself, as is "x:".
  explicit Directory(std::string_view dos_path) : dos_path_(dos_path) {}
  // A directory named by a host path as it was given on the command line
  // ("" for the working directory): resolved as the kernel resolves it,
  // links and all, as the drive's directory is, since the sysop named it;
  // entry() gives a name as it is spelled.
  struct AsGiven {};
  Directory(AsGiven, std::string_view host_path) : dos_path_(host_path), as_given_(true) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Resolves the directory, where it is not resolved yet; once resolved it
  // stays so, and later calls answer at once. A failure names the directory
  // (FileOp::open, its DOS path and host path as far as it was matched),
  // with the DOS error: 3 for a directory on the way that is missing, or a
  // file there, or a loop of links; 5 for another account's link ("<path>
  // is a symbolic link owned by another user (uid N)") or a directory that
  // may not be searched; 3 for a working directory that was removed; a
  // directory that cannot be read to look a name up as dos_path.h says.
  OpenStatus resolve();
  bool resolved() const { return held_.fd.valid(); }

  std::string_view dos_path() const { return dos_path_; }
  // The host path, for messages; after a failed resolve(), as far as the
  // names were matched, the rest as given.
  const std::string& host_path() const { return held_.path; }
  // The descriptor (O_PATH) of the resolved directory, for the *at() calls.
  int fd() const { return held_.fd.get(); }

  // The name of the entry that the DOS name `dos_name` stands for (its
  // match without regard to case, or the spelling given), into `name`; a
  // directory that cannot be read is a failure that names `for_dos_path`
  // (the DOS path of the file looked up) and the host path of the entry.
  OpenStatus entry(std::string_view dos_name, std::string_view for_dos_path, std::string& name) const;

  // The host path of the entry `name`, for messages.
  std::string host_path_of(std::string_view name) const;

  // Opens the entry `name` as open_following_own_links() does (file_open.h).
  OpenedFile open(std::string_view name, int flags, mode_t mode, bool keep_directory) const {
    return open_following_own_links(held_, name, flags, mode, keep_directory);
  }

  // Flushes the directory to disk (after entries were made or renamed in
  // it): 0 or the errno of the call that failed.
  [[nodiscard]] int flush() const { return flush_directory(held_.fd.get()); }

 private:
  std::string_view dos_path_;
  bool as_given_ = false;
  HeldDirectory held_;
};

}  // namespace runtime
