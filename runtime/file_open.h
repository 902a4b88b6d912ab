#pragma once
// Opening the file that a host path names, with a symbolic link as its last
// component followed only when the link belongs to the running user or to
// root.
//
// A board's directory is often writable by the board's own account. A link
// that account puts in the place of the user file or the new user file must
// not make a tool run by the sysop, or by root, read, create or overwrite a
// file elsewhere. The file is opened with O_NOFOLLOW relative to a
// descriptor of its directory; a link met there is held open (O_PATH) while
// its owner is looked at and its target read from that same descriptor, so
// that no other link can be swapped in between the check and the open. The
// target is then opened by the same rule (relative targets from the link's
// own directory, chains of links hop by hop, at most kMaxLinkHops of them).
// Links among the directories of the path are followed as the kernel
// follows them.

#include <sys/types.h>

#include <string>

namespace runtime {

inline constexpr int kMaxLinkHops = 40;

struct OpenedFile {
  int fd = -1;  // the open file; -1 when it failed or was refused
  // The failure's errno (0 on success and on a refused link).
  int err = 0;
  // The failure came from a directory on the way (ENOENT there is a missing
  // directory, not a missing file).
  bool in_directory = false;
  // A link that is not followed: its path as reached, and its owner.
  std::string foreign_link;
  uid_t foreign_owner = 0;
  bool created = false;  // O_CREAT made the file
  // With keep_directory: an O_PATH descriptor of the directory that holds
  // the file's entry (the last link's target's directory), for the flush
  // of that directory; -1 otherwise.
  int directory_fd = -1;

  bool ok() const { return fd >= 0; }
  bool refused() const { return !foreign_link.empty(); }
};

// Opens `path` with `flags` (an access mode, O_CREAT to create a file that is
// not there with `mode`, which the umask narrows). O_NOFOLLOW and O_CLOEXEC
// are always added. The first open is non-blocking; a file that another
// program holds a lease on (EWOULDBLOCK) is then opened blocking, which
// waits until the holder has given the lease up, and which a stop signal
// ends (retry_interrupted). The caller clears O_NONBLOCK once it knows what
// kind of file it opened.
OpenedFile open_following_own_links(const std::string& path, int flags, mode_t mode, bool keep_directory);

}  // namespace runtime
