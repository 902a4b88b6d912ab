#include "runtime/file_open.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "runtime/system_call.h"

namespace runtime {
namespace {

// A directory descriptor (O_PATH) and the name of an entry in it, with the
// path the entry was reached by, for messages.
struct Entry {
  UniqueFd dir;
  std::string name;
  std::string path;
};

// What one look at an entry found: the file opened, a symbolic link (or a
// link followed), an entry that changed meanwhile (look again), or a
// failure with its errno.
struct Step {
  enum class Kind { file, link, again, failure } kind;
  int err = 0;
  bool in_directory = false;
};

void split(const std::string& path, std::string& directory, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  // "dir/" and the like name the directory itself.
  if (name.empty()) name = ".";
}

UniqueFd open_directory(int at, const std::string& directory) {
  return UniqueFd(
      retry_interrupted([&] { return ::openat(at, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

// The link's own directory joined with its target, for messages.
std::string target_path(const std::string& link_path, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  const std::size_t slash = link_path.find_last_of('/');
  return slash == std::string::npos ? target : link_path.substr(0, slash + 1) + target;
}

Step failure(int err, bool in_directory = false) { return {Step::Kind::failure, err, in_directory}; }

// Opens the entry `at` names, creating it where `create` and it is missing:
// the file (in result.fd and result.created), or ELOOP for a link.
Step open_entry(const Entry& at, int open_flags, mode_t mode, bool create, OpenedFile& result) {
  int fd = retry_interrupted(
      [&] { return ::openat(at.dir.get(), at.name.c_str(), open_flags | O_NONBLOCK, mode); });
  // A lease held by another program fails a non-blocking open at once;
  // the holder has been asked to give it up, and a blocking open waits
  // until it has (or the kernel takes it back).
  // A stop signal taken just before is acted on instead of that wait.
  if (fd < 0 && errno == EWOULDBLOCK) {
    if (stop_pending()) return failure(EINTR);
    fd = retry_interrupted([&] { return ::openat(at.dir.get(), at.name.c_str(), open_flags, mode); });
  }
  if (fd < 0 && errno == ENOENT && create) {
    fd = retry_interrupted([&] {
      return ::openat(at.dir.get(), at.name.c_str(), open_flags | O_NONBLOCK | O_CREAT | O_EXCL, mode);
    });
    if (fd < 0 && errno == EEXIST) return {Step::Kind::again};  // made by someone else meanwhile
    if (fd >= 0) result.created = true;
  }
  if (fd < 0) return errno == ELOOP ? Step{Step::Kind::link} : failure(errno);
  result.fd = UniqueFd(fd);
  return {Step::Kind::file};
}

// Moves `at` on to the target of the symbolic link it names, where the
// running user or root owns the link: the link itself is held open while
// its owner is looked at and its target read from it. Another user's link
// is refused (result.foreign_link); one more than kMaxLinkHops is ELOOP.
Step follow_link(Entry& at, int& hops, OpenedFile& result) {
  const UniqueFd link(retry_interrupted(
      [&] { return ::openat(at.dir.get(), at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  if (!link.valid()) return errno == ENOENT ? Step{Step::Kind::again} : failure(errno);  // removed meanwhile
  struct stat st;
  if (retry_interrupted([&] { return ::fstat(link.get(), &st); }) != 0) return failure(errno);
  if (!S_ISLNK(st.st_mode)) return {Step::Kind::again};  // replaced by a file meanwhile
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    result.foreign_link = at.path;
    result.foreign_owner = st.st_uid;
    return failure(0);
  }
  if (++hops > kMaxLinkHops) return failure(ELOOP);
  // The target is read from the link that was checked, not by its name.
  char target[PATH_MAX];
  const ssize_t length =
      retry_interrupted([&] { return ::readlinkat(link.get(), "", target, sizeof target); });
  if (length < 0) return failure(errno);
  if (static_cast<std::size_t>(length) >= sizeof target) return failure(ENAMETOOLONG);
  const std::string link_target(target, static_cast<std::size_t>(length));

  std::string directory, name;
  split(link_target, directory, name);
  // A relative target starts from the link's own directory.
  UniqueFd next_dir = open_directory(at.dir.get(), directory);
  if (!next_dir.valid()) return failure(errno, true);
  at.dir = std::move(next_dir);
  at.name = name;
  at.path = target_path(at.path, link_target);
  return {Step::Kind::link};
}

// Files whose size says nothing of their contents: a pipe, a device, a
// socket, and the files the kernel makes up in /proc and /sys.
bool is_record_file(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  struct statfs fs;
  if (retry_interrupted([&] { return fstatfs(fd, &fs); }) != 0) return true;
  return fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC;
}

std::string parent_directory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The path of the directory an O_PATH descriptor stands for, as the kernel
// names it now; empty where /proc cannot tell.
std::string path_of_descriptor(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

OpenedFile open_following_own_links(const std::string& path, int flags, mode_t mode, bool keep_directory) {
  OpenedFile result;
  const bool create = (flags & O_CREAT) != 0;
  const int open_flags = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC;
  auto fail = [&result](const Step& step) {
    result.err = step.err;
    result.in_directory = step.in_directory;
    return std::move(result);
  };

  Entry at;
  std::string directory;
  split(path, directory, at.name);
  at.path = path;
  at.dir = open_directory(AT_FDCWD, directory);
  if (!at.dir.valid()) return fail(failure(errno, true));

  // Each pass either opens the file, or moves on by one link, or finds the
  // entry changed under it (a link removed, a file created meanwhile) and
  // looks again; all of them together are bounded.
  int hops = 0;
  for (int pass = 0; pass <= 2 * kMaxLinkHops; ++pass) {
    Step step = open_entry(at, open_flags, mode, create, result);
    if (step.kind == Step::Kind::link) step = follow_link(at, hops, result);
    if (step.kind == Step::Kind::failure) return fail(step);
    if (step.kind == Step::Kind::file) {
      if (keep_directory) result.directory_fd = std::move(at.dir);
      result.entry_name = at.name;
      return result;
    }
  }
  return fail(failure(ELOOP));
}

OpenStatus open_record_file(const FileName& name, FileOp op, int flags, mode_t create_mode,
                            bool missing_directory, OpenedFile& opened, struct stat& st,
                            bool keep_directory) {
  opened = open_following_own_links(std::string(name.host_path), flags, create_mode,
                                    keep_directory || op == FileOp::create);
  if (opened.refused()) {
    return name.refused(op, kAccessDenied, 0,
                        opened.foreign_link + " is a symbolic link owned by another user (uid " +
                            std::to_string(opened.foreign_owner) + ")");
  }
  if (!opened.ok()) {
    const int err = opened.err;
    // Opening a socket, or a device without its driver, fails so.
    if (err == ENXIO || err == ENODEV) return name.refused(op, kAccessDenied, 0, "not a regular file");
    return name.refused(op, dos_error_from_errno(err, op, missing_directory || opened.in_directory), err);
  }
  const int fd = opened.fd.get();
  if (retry_interrupted([&] { return fstat(fd, &st); }) != 0) return name.failed(op, errno);
  if (S_ISDIR(st.st_mode)) return name.refused(op, kAccessDenied, EISDIR);
  if (!is_record_file(fd, st)) return name.refused(op, kAccessDenied, 0, "not a regular file");
  if (retry_interrupted([&] { return fcntl(fd, F_SETFL, 0); }) != 0) return name.failed(op, errno);
  return OpenStatus{};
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

int flush_directory(UniqueFd held, const std::string& host_path, std::string& directory) {
  directory = held.valid() ? path_of_descriptor(held.get()) : "";
  if (directory.empty()) directory = parent_directory(host_path);
  UniqueFd dir(
      retry_interrupted([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (held.valid()) {
    struct stat named, kept;
    if (dir.valid() && (fstat(dir.get(), &named) != 0 || fstat(held.get(), &kept) != 0 ||
                        named.st_dev != kept.st_dev || named.st_ino != kept.st_ino)) {
      dir.reset();
    }
    if (!dir.valid()) {
      dir = UniqueFd(
          retry_interrupted([&] { return ::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    }
  }
  if (!dir.valid()) return errno;
  // EINVAL: a filesystem that keeps nothing to flush for a directory.
  if (retry_interrupted([&] { return fsync(dir.get()); }) != 0 && errno != EINVAL) return errno;
  return dir.close();
}

}  // namespace runtime
