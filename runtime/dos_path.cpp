#include "runtime/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "runtime/io_status.h"
#include "runtime/run_error.h"
#include "runtime/system_call.h"
#include "runtime/unique_fd.h"

namespace runtime {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// DOS names ignore the case of the ASCII letters only; other bytes must match.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return retry_interrupted([&] { return stat(path.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// The directory a drive letter (0 for none) stands for; empty, with `err`
// set, when that is a working directory that was removed.
std::string drive_directory(char drive, int& err) {
  if (drive != 0) {
    char upper = static_cast<char>(drive >= 'a' && drive <= 'z' ? drive - 'a' + 'A' : drive);
    const char* value = std::getenv((std::string("BBS_DRIVE_") + upper).c_str());
    if (value != nullptr && *value != '\0') return value;
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) return cwd;
  if (errno == ENOENT) {
    err = errno;
    return {};
  }
  return ".";  // a path too long to be told: relative names still work
}

// How the entries of a directory could be looked at.
enum class Listing { read, absent, unreadable, failed };

// Calls `each` with the name of every entry of `dir`. A directory that may
// be searched but not listed (EACCES) is Listing::unreadable; an open or a
// read that fails otherwise leaves `err` set and answers Listing::failed.
template <typename Each>
Listing list_directory(const std::string& dir, Each each, int& err) {
  // Only read: its close can lose nothing.
  const UniqueFd fd(
      retry_interrupted([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) {
    err = errno;
    if (err == ENOENT || err == ENOTDIR) return Listing::absent;
    return err == EACCES ? Listing::unreadable : Listing::failed;
  }
  alignas(dirent64) char buffer[8192];
  Listing result = Listing::read;
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return getdents64(fd.get(), buffer, sizeof buffer); });
    if (n == 0) break;
    if (n < 0) {
      err = errno;
      result = Listing::failed;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      each(std::string_view(entry->d_name));
      at += entry->d_reclen;
    }
  }
  return result;
}

// Says on standard error that more than one entry of `dir` matched a name
// of `dos_path`, and which one is used.
void report_ambiguous(std::string_view dos_path, const std::string& dir, std::vector<std::string> candidates,
                      const std::string& used) {
  std::sort(candidates.begin(), candidates.end());
  std::string names;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) names += i + 1 == candidates.size() ? " and " : ", ";
    names += candidates[i];
  }
  print_error_line(program_name() + ": " + std::string(dos_path) + ": " + dir + " holds " +
                   (candidates.size() == 2 ? "both " : "") + names + "; " + used + " is used");
}

// The entry of `dir` that `name` stands for: the exact spelling when it is
// there, otherwise the case-insensitive match that sorts first by bytes, so
// the choice does not depend on the directory's order. With
// `want_directory`, only directories (or links to them) count. Empty when
// nothing matches.
std::string find_entry(std::string_view dos_path, const std::string& dir, std::string_view name,
                       bool want_directory, Listing& listing, int& err) {
  std::vector<std::string> matches;
  listing = list_directory(
      dir,
      [&](std::string_view entry) {
        if (same_name_ignoring_case(entry, name)) matches.emplace_back(entry);
      },
      err);
  if (listing != Listing::read) return {};

  std::vector<std::string> candidates;
  std::string best;
  bool best_exact = false;
  for (const std::string& candidate : matches) {
    if (want_directory && !is_directory(join(dir, candidate))) continue;
    candidates.push_back(candidate);
    bool exact = candidate == name;
    if (best.empty() || (exact && !best_exact) || (exact == best_exact && candidate < best)) {
      best = candidate;
      best_exact = exact;
    }
  }
  if (candidates.size() > 1) report_ambiguous(dos_path, dir, std::move(candidates), best);
  return best;
}

std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

HostPath map_dos_path(std::string_view dos_path) {
  const std::string_view original = dos_path;
  char drive = 0;
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z'))) {
    drive = dos_path[0];
    dos_path.remove_prefix(2);
  }
  // With or without a leading backslash the path starts at the drive's
  // directory: each drive has one current directory, its root.
  int cwd_err = 0;
  HostPath result;
  result.path = drive_directory(drive, cwd_err);
  if (cwd_err != 0) {
    result.path.clear();
    result.failed = true;
    result.sys_errno = cwd_err;
    result.code = kPathNotFound;
    result.detail = "the working directory was removed";
    return result;
  }

  std::vector<std::string_view> parts = components_of(dos_path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    std::string spelling(part);
    if (!result.missing_directory && part != "." && part != "..") {
      Listing listing;
      int err = 0;
      std::string found = find_entry(original, result.path, part, !last, listing, err);
      if (listing == Listing::absent) result.missing_directory = true;
      if (listing == Listing::failed) {
        // Without the whole listing the right entry cannot be told: going on
        // would make a second file beside the one that is there.
        result.detail = "looking up the name in " + result.path;
        result.path = join(result.path, part);
        result.failed = true;
        result.sys_errno = err;
        // A directory removed meanwhile is a path not found, as for a
        // missing one; EIO a read fault, EMFILE and ENFILE too many open files.
        result.code = dos_error_from_errno(err, FileOp::read, true);
        return result;
      }
      if (!found.empty()) spelling = found;
    }
    result.path = join(result.path, spelling);
  }
  return result;
}

}  // namespace runtime
