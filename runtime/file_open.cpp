#include "runtime/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "runtime/system_call.h"

namespace runtime {
namespace {

// A directory descriptor (O_PATH) and the name of an entry in it, with the
// path the entry was reached by, for messages.
struct Entry {
  int dir_fd = -1;
  std::string name;
  std::string path;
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

int open_directory(int at, const std::string& directory) {
  return retry_interrupted([&] { return ::openat(at, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

// The link's own directory joined with its target, for messages.
std::string target_path(const std::string& link_path, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  const std::size_t slash = link_path.find_last_of('/');
  return slash == std::string::npos ? target : link_path.substr(0, slash + 1) + target;
}

}  // namespace

OpenedFile open_following_own_links(const std::string& path, int flags, mode_t mode, bool keep_directory) {
  OpenedFile result;
  const bool create = (flags & O_CREAT) != 0;
  const int open_flags = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_CLOEXEC;
  const uid_t me = geteuid();

  Entry at;
  std::string directory;
  split(path, directory, at.name);
  at.path = path;
  at.dir_fd = open_directory(AT_FDCWD, directory);
  auto fail = [&](int err, bool in_directory) {
    if (at.dir_fd >= 0) ::close(at.dir_fd);
    result.err = err;
    result.in_directory = in_directory;
    return result;
  };
  if (at.dir_fd < 0) return fail(errno, true);

  // Each pass either opens the file, or moves on by one link, or finds the
  // entry changed under it (a link removed, a file created meanwhile) and
  // looks again; all of them together are bounded.
  int hops = 0;
  for (int pass = 0; pass <= 2 * kMaxLinkHops; ++pass) {
    int fd = retry_interrupted(
        [&] { return ::openat(at.dir_fd, at.name.c_str(), open_flags | O_NONBLOCK, mode); });
    // A lease held by another program fails a non-blocking open at once;
    // the holder has been asked to give it up, and a blocking open waits
    // until it has (or the kernel takes it back).
    // A stop signal taken just before is acted on instead of that wait.
    if (fd < 0 && errno == EWOULDBLOCK) {
      if (stop_pending()) return fail(EINTR, false);
      fd = retry_interrupted([&] { return ::openat(at.dir_fd, at.name.c_str(), open_flags, mode); });
    }
    if (fd < 0 && errno == ENOENT && create) {
      fd = retry_interrupted([&] {
        return ::openat(at.dir_fd, at.name.c_str(), open_flags | O_NONBLOCK | O_CREAT | O_EXCL, mode);
      });
      if (fd < 0 && errno == EEXIST) continue;  // made by someone else meanwhile: look again
      if (fd >= 0) result.created = true;
    }
    if (fd >= 0) {
      result.fd = fd;
      if (keep_directory) {
        result.directory_fd = at.dir_fd;
      } else {
        ::close(at.dir_fd);
      }
      return result;
    }
    // O_NOFOLLOW: ELOOP says the entry is a symbolic link.
    if (errno != ELOOP) return fail(errno, false);

    const int link_fd = retry_interrupted(
        [&] { return ::openat(at.dir_fd, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (link_fd < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: look again
      return fail(errno, false);
    }
    struct stat st;
    if (retry_interrupted([&] { return ::fstat(link_fd, &st); }) != 0) {
      const int err = errno;
      ::close(link_fd);
      return fail(err, false);
    }
    if (!S_ISLNK(st.st_mode)) {  // replaced by a file meanwhile: look again
      ::close(link_fd);
      continue;
    }
    if (st.st_uid != me && st.st_uid != 0) {
      ::close(link_fd);
      result.foreign_link = at.path;
      result.foreign_owner = st.st_uid;
      return fail(0, false);
    }
    if (++hops > kMaxLinkHops) {
      ::close(link_fd);
      return fail(ELOOP, false);
    }
    // The target is read from the link that was checked, not by its name.
    char target[PATH_MAX];
    const ssize_t length =
        retry_interrupted([&] { return ::readlinkat(link_fd, "", target, sizeof target); });
    const int read_err = errno;
    ::close(link_fd);
    if (length < 0) return fail(read_err, false);
    if (static_cast<std::size_t>(length) >= sizeof target) return fail(ENAMETOOLONG, false);
    const std::string link_target(target, static_cast<std::size_t>(length));

    std::string name;
    split(link_target, directory, name);
    // A relative target starts from the link's own directory.
    const int next_dir = open_directory(at.dir_fd, directory);
    if (next_dir < 0) return fail(errno, true);
    ::close(at.dir_fd);
    at.dir_fd = next_dir;
    at.name = name;
    at.path = target_path(at.path, link_target);
  }
  return fail(ELOOP, false);
}

}  // namespace runtime
