#pragma once
// Opening a record file and its refusals: a symbolic link of another
// account, a file that is not a regular file, a new file that cannot be
// made as private as the file it is made from; and the flush of the
// directory that holds a created file's entry.
//
// A board's directory is often writable by the board's own account. A link
// that account puts in the place of the user file or the new user file must
// not make a tool run by the sysop, or by root, read, create or overwrite a
// file elsewhere: a symbolic link as the last component of the path is
// followed only when it belongs to the running user or to root. The file is
// opened with O_NOFOLLOW relative to a descriptor of its directory; a link
// met there is held open (O_PATH) while its owner is looked at and its
// target read from that same descriptor, so that no other link can be
// swapped in between the check and the open. The target is then opened by
// the same rule (relative targets from the link's own directory, chains of
// links hop by hop, at most kMaxLinkHops of them). Links among the
// directories of the path are followed as the kernel follows them.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "runtime/io_status.h"
#include "runtime/unique_fd.h"

namespace runtime {

inline constexpr int kMaxLinkHops = 40;

struct OpenedFile {
  UniqueFd fd;  // the open file; none when it failed or was refused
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
  // of that directory; none otherwise.
  UniqueFd directory_fd;
  // The name of the file's entry in that directory (the last link's target's).
  std::string entry_name;

  bool ok() const { return fd.valid(); }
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

// Opens the record file `name` (its host path) for `op` (FileOp::open, or
// FileOp::create with O_CREAT in `flags` and `create_mode` for a file it
// creates) as open_following_own_links() does, keeping the directory for a
// file created. Refuses with code 5 another user's link, a directory, and
// what is not a regular file: a pipe, a device, a socket, a file of /proc or
// /sys. The file is left blocking and untouched (not emptied): `opened` then
// holds it, its stat and whether it was created. `missing_directory` says
// that the DOS path's directory was not found (ENOENT is then code 3).
// With `keep_directory` a file opened keeps its directory too, as a file
// created always does.
OpenStatus open_record_file(const FileName& name, FileOp op, int flags, mode_t create_mode,
                            bool missing_directory, OpenedFile& opened, struct stat& st,
                            bool keep_directory = false);

// The permission bits, owner and group of a file, as the model of another.
struct FilePrivacy {
  mode_t mode = 0;  // the permission bits
  uid_t owner = 0;
  gid_t group = 0;
};

// Makes the new file `fd` (`st` its stat, `created` by this open) as private
// as `model`, the open file `model_name`: a file created gets the model's
// owner and group where the process may give them (root; any user for a
// group it belongs to), and without the model's group no group bits; any
// file loses the permission bits the model lacks. Refused where the mode
// cannot be narrowed so.
OpenStatus make_private(const FileName& name, int fd, const struct stat& st, bool created,
                        const FilePrivacy& model, std::string_view model_name);

// Flushes to disk the directory that holds a created file's entry: the one
// it was created in (`held`, the O_PATH descriptor the opening kept, or
// none), opened by the path the kernel names it by now where that is still
// it, else through `held`; without one, the directory of `host_path`. 0 or
// the errno of the call that failed; `directory` is the path flushed.
int flush_directory(UniqueFd held, const std::string& host_path, std::string& directory);

}  // namespace runtime
