#include "runtime/file_open.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "runtime/system_call.h"

namespace runtime {
namespace {

PathFailure errno_failure(int err) {
  PathFailure failure;
  failure.err = err;
  return failure;
}

// a * b, or the largest value where that does not fit.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// The room for a new file of `size` bytes on the filesystem of `fd` (the
// file, or the directory it is to be made in: O_PATH will do), which holds
// `held` bytes of it already (blocks that emptying it frees): whether it
// fits, and the bytes free for it. A filesystem that cannot tell has room:
// a full one still ends the write with 101.
struct Room {
  bool fits = true;
  std::uint64_t free = 0;
};

Room room_on(int fd, std::uint64_t held, std::uint64_t size) {
  struct statvfs fs;
  if (retry_interrupted([&] { return fstatvfs(fd, &fs); }) != 0) return {};
  const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (block == 0) return {};
  const std::uint64_t free_blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  const std::uint64_t free = times(free_blocks, block);
  const std::uint64_t room = free > UINT64_MAX - held ? UINT64_MAX : free + held;
  const std::uint64_t needed = times(size / block + (size % block != 0 ? 1 : 0), block);
  return {needed <= room, room};
}

OpenStatus refuse_for_room(const FileName& name, std::uint64_t size, std::uint64_t room) {
  return name.refused(FileOp::create, kShortWrite, 0,
                      "no room for the new file: it takes " + std::to_string(size) + " bytes, and only " +
                          std::to_string(room) + " are free for it on its filesystem");
}

// A symbolic link held open (O_PATH | O_NOFOLLOW), `st` its stat, reached
// as `path`: followed only where the running user or root owns it, and only
// as the kMaxLinkHops-th link of the walk at most. Its target is read from
// the descriptor that was checked, not by its name.
PathFailure read_own_link(int link, const struct stat& st, const std::string& path, int& hops,
                          std::string& target) {
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    PathFailure refused;
    refused.foreign_link = path;
    refused.foreign_owner = st.st_uid;
    return refused;
  }
  if (++hops > kMaxLinkHops) return errno_failure(ELOOP);
  char buffer[PATH_MAX];
  const ssize_t length = retry_interrupted([&] { return ::readlinkat(link, "", buffer, sizeof buffer); });
  if (length < 0) return errno_failure(errno);
  if (static_cast<std::size_t>(length) >= sizeof buffer) return errno_failure(ENAMETOOLONG);
  target.assign(buffer, static_cast<std::size_t>(length));
  return {};
}

// Moves `at` along the directories of `path` (a link's target, or the
// directory part of one): from `at` where it is relative, from "/" where it
// is absolute; each component by enter_directory().
PathFailure walk(HeldDirectory& at, std::string_view path, int& hops) {
  if (!path.empty() && path.front() == '/') {
    HeldDirectory root;
    if (const int err = open_directory_as_given("/", root)) return errno_failure(err);
    at = std::move(root);
  }
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      PathFailure failure = enter_directory(at, path.substr(start, end - start), hops);
      if (failure.failed()) return failure;
    }
    start = end + 1;
  }
  return {};
}

// A link's target taken apart: the directories to walk (with the last
// slash, so that "/x" walks from "/"), and the name of the entry in the
// last of them ("dir/" and the like name the directory itself: ".").
void split_target(std::string_view target, std::string_view& directories, std::string_view& name) {
  const std::size_t slash = target.find_last_of('/');
  directories = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
  name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  if (name.empty()) name = ".";
}

// A file's entry: the directory that holds it, and its name there.
struct Entry {
  HeldDirectory dir;
  std::string name;

  std::string path() const { return joined(dir.path, name); }
};

// What one look at an entry found: the file opened, a symbolic link (or a
// link followed), an entry that changed meanwhile (look again), or a
// failure, which `result` holds.
enum class Step { file, link, again, failure };

Step failed(OpenedFile& result, int err, bool in_directory = false) {
  result.failure = errno_failure(err);
  result.in_directory = in_directory;
  return Step::failure;
}

// Opens the entry `at` names, creating it where `create` and it is missing,
// and where its directory's filesystem has `room_needed` bytes for it: the
// file (in result.fd and result.created), or a link.
Step open_entry(const Entry& at, int open_flags, mode_t mode, bool create, std::uint64_t room_needed,
                OpenedFile& result) {
  const int dir = at.dir.fd.get();
  const char* name = at.name.c_str();
  int fd = retry_interrupted([&] { return ::openat(dir, name, open_flags | O_NONBLOCK, mode); });
  // A lease held by another program fails a non-blocking open at once;
  // the holder has been asked to give it up, and a blocking open waits
  // until it has (or the kernel takes it back).
  // A stop signal taken just before is acted on instead of that wait.
  if (fd < 0 && errno == EWOULDBLOCK) {
    if (stop_pending()) return failed(result, EINTR);
    fd = retry_interrupted([&] { return ::openat(dir, name, open_flags, mode); });
  }
  if (fd < 0 && errno == ENOENT && create) {
    if (room_needed > 0) {
      const Room room = room_on(dir, 0, room_needed);
      if (!room.fits) {
        result.no_room = true;
        result.room_needed = room_needed;
        result.room = room.free;
        return Step::failure;
      }
    }
    fd = retry_interrupted(
        [&] { return ::openat(dir, name, open_flags | O_NONBLOCK | O_CREAT | O_EXCL, mode); });
    if (fd < 0 && errno == EEXIST) return Step::again;  // made by someone else meanwhile
    if (fd >= 0) result.created = true;
  }
  if (fd < 0) return errno == ELOOP ? Step::link : failed(result, errno);
  result.fd = UniqueFd(fd);
  return Step::file;
}

// Moves `at` on to the target of the symbolic link it names, by the link
// rule: the link held open while its owner is looked at and its target
// read, the target's directories walked by the same rule.
Step follow_link(Entry& at, int& hops, OpenedFile& result) {
  const UniqueFd link(retry_interrupted(
      [&] { return ::openat(at.dir.fd.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (!link.valid()) return errno == ENOENT ? Step::again : failed(result, errno);  // removed meanwhile
  struct stat st;
  if (retry_interrupted([&] { return ::fstat(link.get(), &st); }) != 0) return failed(result, errno);
  if (!S_ISLNK(st.st_mode)) return Step::again;  // replaced by a file meanwhile
  std::string target;
  result.failure = read_own_link(link.get(), st, at.path(), hops, target);
  if (result.failure.failed()) return Step::failure;

  std::string_view directories, name;
  split_target(target, directories, name);
  result.failure = walk(at.dir, directories, hops);
  if (result.failure.failed()) {
    result.in_directory = true;
    return Step::failure;
  }
  at.name = std::string(name);
  return Step::link;
}

// Files whose size says nothing of their contents: a pipe, a device, a
// socket, and the files the kernel makes up in /proc and /sys.
bool is_record_file(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  struct statfs fs;
  if (retry_interrupted([&] { return fstatfs(fd, &fs); }) != 0) return true;
  return fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC;
}

}  // namespace

std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string PathFailure::refusal() const {
  return foreign_link + " is a symbolic link owned by another user (uid " + std::to_string(foreign_owner) +
         ")";
}

int open_directory_as_given(const std::string& path, HeldDirectory& directory) {
  directory.fd =
      UniqueFd(retry_interrupted([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!directory.fd.valid()) return errno;
  directory.path = path;
  return 0;
}

PathFailure enter_directory(HeldDirectory& at, std::string_view name, int& hops) {
  const std::string entry(name);
  UniqueFd fd(retry_interrupted(
      [&] { return ::openat(at.fd.get(), entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (!fd.valid()) return errno_failure(errno);
  struct stat st;
  if (retry_interrupted([&] { return ::fstat(fd.get(), &st); }) != 0) return errno_failure(errno);
  std::string path = joined(at.path, name);
  if (S_ISDIR(st.st_mode)) {
    at.fd = std::move(fd);
    at.path = std::move(path);
    return {};
  }
  if (!S_ISLNK(st.st_mode)) return errno_failure(ENOTDIR);
  std::string target;
  PathFailure failure = read_own_link(fd.get(), st, path, hops, target);
  if (failure.failed()) return failure;
  // A relative target starts from the link's own directory: `at`.
  return walk(at, target, hops);
}

OpenedFile open_following_own_links(const HeldDirectory& in, std::string_view name, int flags, mode_t mode,
                                    bool keep_directory, std::uint64_t room_needed) {
  OpenedFile result;
  const bool create = (flags & O_CREAT) != 0;
  const int open_flags = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC;

  Entry at;
  at.dir.fd = UniqueFd(retry_interrupted([&] { return ::fcntl(in.fd.get(), F_DUPFD_CLOEXEC, 0); }));
  if (!at.dir.fd.valid()) {
    failed(result, errno);
    return result;
  }
  at.dir.path = in.path;
  at.name = std::string(name);
  // "dir/" and the like name the directory itself.
  if (at.name.empty()) at.name = ".";

  // Each pass either opens the file, or moves on by one link, or finds the
  // entry changed under it (a link removed, a file created meanwhile) and
  // looks again; all of them together are bounded.
  int hops = 0;
  for (int pass = 0; pass <= 2 * kMaxLinkHops; ++pass) {
    Step step = open_entry(at, open_flags, mode, create, room_needed, result);
    if (step == Step::link) step = follow_link(at, hops, result);
    if (step == Step::failure) return result;
    if (step == Step::file) {
      if (keep_directory) result.directory = std::move(at.dir);
      result.entry_name = std::move(at.name);
      return result;
    }
  }
  failed(result, ELOOP);
  return result;
}

OpenStatus check_record_file(const FileName& name, FileOp op, OpenedFile& opened, struct stat& st) {
  if (opened.refused()) return name.refused(op, kAccessDenied, 0, opened.failure.refusal());
  if (opened.no_room) return refuse_for_room(name, opened.room_needed, opened.room);
  if (!opened.ok()) {
    const int err = opened.failure.err;
    // Opening a socket, or a device without its driver, fails so.
    if (err == ENXIO || err == ENODEV) return name.refused(op, kAccessDenied, 0, "not a regular file");
    return name.refused(op, dos_error_from_errno(err, op, opened.in_directory), err);
  }
  const int fd = opened.fd.get();
  if (retry_interrupted([&] { return fstat(fd, &st); }) != 0) return name.failed(op, errno);
  if (S_ISDIR(st.st_mode)) return name.refused(op, kAccessDenied, EISDIR);
  // A file this open created is a regular file of a filesystem that makes
  // them (never /proc or /sys): its filesystem need not be asked.
  if (!opened.created && !is_record_file(fd, st))
    return name.refused(op, kAccessDenied, 0, "not a regular file");
  if (retry_interrupted([&] { return fcntl(fd, F_SETFL, 0); }) != 0) return name.failed(op, errno);
  return OpenStatus{};
}

OpenStatus refuse_other_names(const FileName& name, const struct stat& st) {
  if (st.st_nlink <= 1) return OpenStatus{};
  return name.refused(FileOp::create, kAccessDenied, 0,
                      "the file has " + std::to_string(st.st_nlink) +
                          " names (hard links): emptying it would empty its other names too");
}

OpenStatus check_room(const FileName& name, int fd, const struct stat& st, std::uint64_t size) {
  const Room room = room_on(fd, times(static_cast<std::uint64_t>(st.st_blocks), 512), size);
  return room.fits ? OpenStatus{} : refuse_for_room(name, size, room.free);
}

OpenStatus make_private(const FileName& name, int fd, const struct stat& st, bool created,
                        const FilePrivacy& model, std::string_view model_name) {
  const mode_t mode = st.st_mode & 07777;
  mode_t wanted = mode & ~(0777 & ~model.mode);
  if (created) {
    // The owner goes only with root's rights; a group, to any owner who
    // belongs to it. A file whose group is not the model's has no group
    // bits: they would let others read it than those who may read the model.
    const bool root = geteuid() == 0;
    if (st.st_uid != model.owner || st.st_gid != model.group) {
      const uid_t owner = root ? model.owner : static_cast<uid_t>(-1);
      if (retry_interrupted([&] { return fchown(fd, owner, model.group); }) != 0) {
        if (errno != EPERM && errno != EINVAL) return name.failed(FileOp::create, errno);
        if (st.st_gid != model.group) wanted &= ~static_cast<mode_t>(070);
      }
    }
  }
  if (wanted == mode) return OpenStatus{};
  if (retry_interrupted([&] { return fchmod(fd, wanted); }) != 0) {
    const int err = errno;
    return name.refused(FileOp::create, dos_error_from_errno(err, FileOp::create, false), err,
                        "its permissions could not be narrowed to those of " + std::string(model_name));
  }
  return OpenStatus{};
}

int flush_directory(int directory) {
  UniqueFd dir(
      retry_interrupted([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir.valid()) return errno;
  // EINVAL: a filesystem that keeps nothing to flush for a directory.
  if (retry_interrupted([&] { return fsync(dir.get()); }) != 0 && errno != EINVAL) return errno;
  return dir.close();
}

}  // namespace runtime
