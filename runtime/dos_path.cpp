#include "runtime/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "runtime/run_error.h"

IDSTOOLS_MODULE(0x0104);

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
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory a drive letter (0 for none) stands for.
std::string drive_directory(char drive) {
  if (drive != 0) {
    char upper = static_cast<char>(drive >= 'a' && drive <= 'z' ? drive - 'a' + 'A' : drive);
    const char* value = std::getenv((std::string("BBS_DRIVE_") + upper).c_str());
    if (value != nullptr && *value != '\0') return value;
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) return cwd;
  return ".";
}

// How the entries of a directory could be looked at.
enum class Listing { read, absent, unreadable };

// The entry of `dir` that `name` stands for: the exact spelling when it is
// there, otherwise the case-insensitive match that sorts first by bytes, so
// the choice does not depend on the directory's order. With
// `want_directory`, only directories (or links to them) count. Empty when
// nothing matches.
std::string find_entry(const std::string& dir, std::string_view name, bool want_directory, Listing& listing) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    listing = errno == ENOENT || errno == ENOTDIR ? Listing::absent : Listing::unreadable;
    return {};
  }
  listing = Listing::read;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(d)) {
    if (same_name_ignoring_case(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  closedir(d);

  std::string best;
  bool best_exact = false;
  for (const std::string& candidate : matches) {
    if (want_directory && !is_directory(join(dir, candidate))) continue;
    bool exact = candidate == name;
    if (best.empty() || (exact && !best_exact) || (exact == best_exact && candidate < best)) {
      best = candidate;
      best_exact = exact;
    }
  }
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
  char drive = 0;
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z'))) {
    drive = dos_path[0];
    dos_path.remove_prefix(2);
  }
  // With or without a leading backslash the path starts at the drive's
  // directory: each drive has one current directory, its root.
  HostPath result{drive_directory(drive), false};

  std::vector<std::string_view> parts = components_of(dos_path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    std::string spelling(part);
    if (!result.missing_directory && part != "." && part != "..") {
      Listing listing;
      std::string found = find_entry(result.path, part, !last, listing);
      if (listing == Listing::absent) result.missing_directory = true;
      if (!found.empty()) spelling = found;
    }
    result.path = join(result.path, spelling);
  }
  return result;
}

}  // namespace runtime
