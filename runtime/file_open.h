#pragma once
// The link rule, on descriptors: directories walked and files opened so that
// another account's symbolic link leads nowhere; the refusals of a record
// file once it is open (another account's link, a directory, what is not a
// regular file, a new file with another name, a new file that cannot fit,
// one that cannot be made as private as its model); and the flush of a
// directory.
//
// A board's directory is often writable by the board's own account. A link
// that account puts in the place of the user file, of the new user file or
// of any directory on the way to them must not make a tool run by the
// sysop, or by root, read, create or overwrite a file elsewhere. So every
// component is opened relative to a descriptor of the directory before it,
// with O_NOFOLLOW; a symbolic link met there is held open (O_PATH) while its
// owner is looked at and its target read from that same descriptor, so that
// no other link can be swapped in between the check and the use, and it is
// followed only when it belongs to the running user or to root. Its target
// is walked by the same rule, component by component: a relative target
// from the link's own directory, an absolute one from "/", ".." as the
// parent of the directory reached (what the kernel does), at most
// kMaxLinkHops links in all. A name swapped for another meanwhile changes
// nothing: the descriptors in hand are what is opened, listed and flushed.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/io_status.h"
#include "runtime/unique_fd.h"

namespace runtime {

inline constexpr int kMaxLinkHops = 40;

// A directory reached on descriptors: an O_PATH descriptor of it, and the
// path it was reached by, for messages (the names as they were walked,
// links not replaced by their targets' names).
struct HeldDirectory {
  UniqueFd fd;
  std::string path;
};

// Why a walk or an open stopped: an errno, or a link that the rule does not
// follow, which is no errno.
struct PathFailure {
  int err = 0;
  // Another account's link: its path as reached, and its owner.
  std::string foreign_link;
  uid_t foreign_owner = 0;

  bool refused() const { return !foreign_link.empty(); }
  bool failed() const { return err != 0 || refused(); }
  // "/srv/board/bbs is a symbolic link owned by another user (uid 1001)"
  std::string refusal() const;
};

// The path of the entry `name` of the directory whose path is `directory`,
// for messages: the two joined by one slash.
std::string joined(const std::string& directory, std::string_view name);

// Opens the directory `path` as the kernel resolves it, every link followed:
// for the directory a drive stands for, which is the sysop's own setting.
// `path` is also the path it is known by in messages.
[[nodiscard]] int open_directory_as_given(const std::string& path, HeldDirectory& directory);

// Moves `at` into its entry `name`, which must be a directory (or a link the
// rule follows to one), by the link rule. Another account's link, a loop or
// a chain of more than kMaxLinkHops links (`hops` counts them over the whole
// walk), a missing entry (ENOENT) or one that is no directory (ENOTDIR)
// stop it; `at` is then left where it stood, or part-way along a link.
PathFailure enter_directory(HeldDirectory& at, std::string_view name, int& hops);

struct OpenedFile {
  UniqueFd fd;  // the open file; none when it failed or was refused
  // The failure: its errno, or the link refused.
  PathFailure failure;
  // The failure came from a directory on the way (ENOENT there is a missing
  // directory, not a missing file): one on the way to a link's target.
  bool in_directory = false;
  bool created = false;  // O_CREAT made the file
  // Not created for want of room: its directory's filesystem has `room`
  // bytes free for it, fewer than the `room_needed` asked.
  bool no_room = false;
  std::uint64_t room_needed = 0;
  std::uint64_t room = 0;
  // With keep_directory: the directory that holds the file's entry (the last
  // link's target's directory; the one it was opened in where no link was
  // followed), for its flush; none otherwise.
  HeldDirectory directory;
  // The name of the file's entry there (the last link's target's name).
  std::string entry_name;

  bool ok() const { return fd.valid(); }
  bool refused() const { return failure.refused(); }
};

// Opens the entry `name` of the directory `in` with `flags` (an access mode,
// O_CREAT to create a file that is not there with `mode`, which the umask
// narrows), by the link rule: the entry itself and every link it leads to.
// O_NOFOLLOW and O_CLOEXEC are always added. The first open is
// non-blocking; a file that another program holds a lease on (EWOULDBLOCK)
// is then opened blocking, which waits until the holder has given the lease
// up, and which a stop signal ends (retry_interrupted). The caller clears
// O_NONBLOCK once it knows what kind of file it opened. With `room_needed`
// (bytes; 0: none), a file that is not there is created only where the
// filesystem of the directory it is to be made in has room for that many
// (as check_room counts it); otherwise nothing is created, and the result
// says no_room.
OpenedFile open_following_own_links(const HeldDirectory& in, std::string_view name, int flags, mode_t mode,
                                    bool keep_directory, std::uint64_t room_needed = 0);

// The refusals of a file just opened as the record file `name` for `op`
// (FileOp::open, or FileOp::create): another account's link (code 5), a
// directory, and what is not a regular file: a pipe, a device, a socket, a
// file of /proc or /sys; and a file not created for want of room (code
// 101, as check_room says it). Otherwise the file is left blocking and
// untouched (not emptied), with its stat in `st`.
OpenStatus check_record_file(const FileName& name, FileOp op, OpenedFile& opened, struct stat& st);

// An existing new file (`st` its stat) with more than one name (a hard
// link) is refused with code 5: emptied, it would empty the file its other
// names stand for too.
OpenStatus refuse_other_names(const FileName& name, const struct stat& st);

// The existing new file `fd` (`st` its stat, as opened, before it is
// emptied) must have room for `size` bytes: the free space of its
// filesystem (the blocks reserved for root counted for root), with the
// blocks it holds now, which emptying it frees. Refused with code 101 where
// it does not fit: a sparse user file, whose holes cost its owner nothing,
// would otherwise fill the disk with its new file. Disk quotas are not
// looked at (they end a write that meets them with 101 as ever). A new file
// that is not there yet has its room checked before it is created
// (open_following_own_links), so that a refused run leaves nothing.
OpenStatus check_room(const FileName& name, int fd, const struct stat& st, std::uint64_t size);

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

// Flushes to disk the directory `directory` (a descriptor of it, O_PATH
// will do): the entries made or renamed in it are durable afterwards. 0 or
// the errno of the call that failed.
[[nodiscard]] int flush_directory(int directory);

}  // namespace runtime
