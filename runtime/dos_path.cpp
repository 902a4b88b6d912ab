#include "runtime/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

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

bool has_drive(std::string_view dos_path) {
  return dos_path.size() >= 2 && dos_path[1] == ':' &&
         ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z'));
}

// How the entries of a directory could be looked at.
enum class Listing { read, unreadable, failed };

// Calls `each` with the name of every entry of the directory `directory`,
// read through a descriptor opened from it. A directory that may be
// searched but not listed (EACCES) is Listing::unreadable; an open or a
// read that fails otherwise leaves `err` set and answers Listing::failed.
template <typename Each>
Listing list_directory(int directory, Each each, int& err) {
  // Only read: its close can lose nothing.
  const UniqueFd fd(
      retry_interrupted([&] { return ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd.valid()) {
    err = errno;
    return err == EACCES ? Listing::unreadable : Listing::failed;
  }
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t n = retry_interrupted([&] { return getdents64(fd.get(), buffer, sizeof buffer); });
    if (n == 0) return Listing::read;
    if (n < 0) {
      err = errno;
      return Listing::failed;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      each(std::string_view(entry->d_name));
      at += entry->d_reclen;
    }
  }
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

bool is_directory_entry(int directory, const std::string& name) {
  struct stat st;
  return retry_interrupted([&] { return fstatat(directory, name.c_str(), &st, 0); }) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace

DosPathParts split_dos_path(std::string_view dos_path) {
  DosPathParts parts;
  const char* value = nullptr;
  if (has_drive(dos_path)) {
    const char drive = dos_path[0];
    const char upper = static_cast<char>(drive >= 'a' && drive <= 'z' ? drive - 'a' + 'A' : drive);
    value = std::getenv((std::string("BBS_DRIVE_") + upper).c_str());
    dos_path.remove_prefix(2);
  }
  if (value != nullptr && *value != '\0') {
    parts.drive_directory = value;
  } else {
    parts.working_directory = true;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      parts.drive_directory = cwd;
    } else if (errno == ENOENT) {
      parts.err = ENOENT;
    } else {
      parts.drive_directory = ".";  // a path too long to be told: relative names still work
    }
  }
  // With or without a leading backslash the path starts at the drive's
  // directory: each drive has one current directory, its root.
  std::size_t start = 0;
  while (start < dos_path.size()) {
    std::size_t end = start;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    if (end > start) parts.components.push_back(dos_path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string_view dos_directory_of(std::string_view dos_path) {
  const std::size_t drive = has_drive(dos_path) ? 2 : 0;
  std::size_t end = dos_path.size();
  while (end > drive && !is_separator(dos_path[end - 1])) --end;
  // The separators before the name go with it: "x:\bbs" of "x:\bbs\ids.bbs",
  // but "\" of "\ids.bbs" and "x:\" of "x:\ids.bbs".
  while (end > drive + 1 && is_separator(dos_path[end - 1])) --end;
  return dos_path.substr(0, end);
}

std::string_view dos_name_of(std::string_view dos_path) {
  const std::size_t drive = has_drive(dos_path) ? 2 : 0;
  std::size_t start = dos_path.size();
  while (start > drive && !is_separator(dos_path[start - 1])) --start;
  return dos_path.substr(start);
}

EntryLookup look_up_entry(int directory, const std::string& directory_path, std::string_view name,
                          bool want_directory, std::string_view dos_path) {
  EntryLookup result;
  result.name = std::string(name);
  if (name == "." || name == "..") return result;
  std::vector<std::string> matches;
  int err = 0;
  const Listing listing = list_directory(
      directory,
      [&](std::string_view entry) {
        if (same_name_ignoring_case(entry, name)) matches.emplace_back(entry);
      },
      err);
  if (listing == Listing::unreadable) return result;
  if (listing == Listing::failed) {
    // Without the whole listing the right entry cannot be told: going on
    // would make a second file beside the one that is there. A directory
    // removed meanwhile is a path not found, as for a missing one; EIO a
    // read fault, EMFILE and ENFILE too many open files.
    result.failed = true;
    result.sys_errno = err;
    result.code = dos_error_from_errno(err, FileOp::read, true);
    result.detail = "looking up the name in " + directory_path;
    return result;
  }

  // The exact spelling when it is there, otherwise the match that sorts
  // first by bytes, so that the choice does not depend on the directory's
  // order.
  std::vector<std::string> candidates;
  std::string best;
  bool best_exact = false;
  for (const std::string& candidate : matches) {
    if (want_directory && !is_directory_entry(directory, candidate)) continue;
    candidates.push_back(candidate);
    const bool exact = candidate == name;
    if (best.empty() || (exact && !best_exact) || (exact == best_exact && candidate < best)) {
      best = candidate;
      best_exact = exact;
    }
  }
  if (candidates.size() > 1) report_ambiguous(dos_path, directory_path, std::move(candidates), best);
  if (!best.empty()) result.name = best;
  return result;
}

}  // namespace runtime
