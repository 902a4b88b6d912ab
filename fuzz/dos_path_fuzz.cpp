// The DOS name mapping over arbitrary names in a real directory tree made
// from the input, checked against a statement of the mapping of its own:
// drive X (and the current directory, for no drive or another drive) is the
// tree's root; each component is matched against the directory's entries,
// ASCII letters in either case, the exact spelling first, otherwise the
// match that sorts first by bytes, only directories before the last
// component (every component, where the path ends in a separator); a
// component that matches nothing keeps its spelling; once a directory on
// the way is missing (or is no directory) nothing more is looked up; every
// directory of the tree can be read, so no lookup fails.
//
// Input:
//   byte 0      number of entries, % 10
//   per entry   kind (% 4: directory, file, link to a sibling, link to a
//               missing sibling), parent (index among the directories made
//               so far, 0 the root), name length % 8 + 1, the name's bytes
//               ('/' and NUL become '_'; "." and ".." are skipped)
//   next byte   BBS_DRIVE_X: % 3 the root, the root with a trailing '/', unset
//   the rest    the DOS path, any bytes but NUL (which no DOS path holds:
//               it becomes '_')

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/directory.h"
#include "runtime/dos_path.h"

namespace {

namespace fs = std::filesystem;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

// Where a DOS path leads: the host path, and whether a directory on the way
// is missing.
struct HostPath {
  std::string path;
  bool missing_directory = false;
  bool failed = false;  // a directory could not be read, or was refused
  int code = 0;
  int sys_errno = 0;
};

// The mapping under test: the path's directory resolved, its last name
// looked up there.
HostPath mapped(std::string_view dos) {
  runtime::Directory directory(runtime::dos_directory_of(dos));
  const std::string_view name = runtime::dos_name_of(dos);
  const runtime::OpenStatus resolved = directory.resolve();
  HostPath host;
  if (!resolved.ok()) {
    host.path = directory.host_path_of(name);
    // A name longer than a directory entry can be is not there either.
    const int err = resolved.failure.sys_errno;
    host.missing_directory = resolved.code() == 3 && (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG);
    host.failed = !host.missing_directory;
    host.code = resolved.code();
    host.sys_errno = resolved.failure.sys_errno;
    return host;
  }
  std::string entry;
  const runtime::OpenStatus found = directory.entry(name, dos, entry);
  host.failed = !found.ok();
  host.code = found.code();
  host.sys_errno = found.failure.sys_errno;
  host.path = directory.host_path_of(found.ok() ? std::string_view(entry) : name);
  return host;
}

struct Expected {
  HostPath host;
  bool left_tree = false;  // ".." climbed above the root: the answer depends on the world outside
  bool too_long = false;   // a path of PATH_MAX bytes or more: stat() cannot tell
};

Expected expected_mapping(std::string_view dos) {
  Expected e;
  std::string dir;
  const bool has_drive = dos.size() >= 2 && dos[1] == ':' &&
                         ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
  if (has_drive) {
    const char* value = std::getenv((std::string("BBS_DRIVE_") + static_cast<char>(dos[0] & ~0x20)).c_str());
    dir = value != nullptr && *value != '\0' ? value : cwd();
    dos.remove_prefix(2);
  } else {
    dir = cwd();
  }
  std::vector<std::string> parts;
  std::string part;
  for (char c : dos) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  // A path that ends in a separator names a directory: its last component
  // is one on the way too.
  const bool trailing = !dos.empty() && (dos.back() == '\\' || dos.back() == '/');

  // A directory on the way, where it is to be walked through: missing
  // where it is not there or is no directory.
  auto absent = [&e](const std::string& path) {
    // A path longer than the kernel takes whole cannot be told by stat();
    // the mapping, which walks it on descriptors, can.
    if (path.size() >= PATH_MAX) e.too_long = true;
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    return (!found && (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)) ||
           (found && !S_ISDIR(st.st_mode));
  };
  int depth = 0;
  bool missing = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string spelling = parts[i];
    const bool last = i + 1 == parts.size() && !trailing;
    if (!missing && absent(dir)) missing = true;
    if (!missing) {
      if (spelling == "..") {
        if (--depth < 0) e.left_tree = true;
      } else if (spelling != ".") {
        ++depth;
        std::string best;
        bool best_exact = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
          const std::string name = entry.path().filename().string();
          if (!same_ignoring_case(name, spelling)) continue;
          if (!last && !fs::is_directory(entry.path(), ec)) continue;
          const bool exact = name == spelling;
          if (best.empty() || (exact && !best_exact) || (exact == best_exact && name < best)) {
            best = name;
            best_exact = exact;
          }
        }
        if (!best.empty()) spelling = best;
      }
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += spelling;
  }
  if (trailing && !parts.empty() && !missing && absent(dir)) missing = true;
  e.host.path = dir;
  e.host.missing_directory = missing;
  return e;
}

// Makes the tree described by the input under `root`, which is empty.
void make_tree(fuzzsupport::Input& in, const fs::path& root) {
  std::vector<fs::path> dirs{root};
  const int entries = in.byte() % 10;
  for (int i = 0; i < entries; ++i) {
    const int kind = in.byte() % 4;
    const fs::path& parent = dirs[in.byte() % dirs.size()];
    auto name_bytes = in.take(in.byte() % 8 + 1);
    std::string name(name_bytes.begin(), name_bytes.end());
    for (char& c : name) {
      if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") continue;
    const fs::path path = parent / name;
    std::error_code ec;
    switch (kind) {
      case 0:
        if (fs::create_directory(path, ec)) dirs.push_back(path);
        break;
      case 1:
        if (FILE* f = std::fopen(path.c_str(), "wx")) std::fclose(f);
        break;
      default: {
        // A link to a sibling keeps every path at its depth in the tree.
        std::string target;
        if (kind == 2) {
          for (const auto& entry : fs::directory_iterator(parent, ec))
            target = entry.path().filename().string();
        }
        if (target.empty()) target = name + ".missing";
        fs::create_symlink(target, path, ec);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The working directory is the tree's root while a path is mapped, and
  // the one the fuzzer started in otherwise (it may write findings there).
  static const std::string start_dir = cwd();
  static const fs::path root = [] {
    for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("BBS_DRIVE_") + letter).c_str());
    return fuzzsupport::scratch_dir() / "tree";
  }();
  fuzzsupport::Input in(data, size);
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directory(root);
  make_tree(in, root);
  if (chdir(root.c_str()) != 0) std::abort();
  switch (in.byte() % 3) {
    case 0:
      setenv("BBS_DRIVE_X", root.c_str(), 1);
      break;
    case 1:
      setenv("BBS_DRIVE_X", (root.string() + "/").c_str(), 1);
      break;
    default:
      unsetenv("BBS_DRIVE_X");
      break;
  }
  const auto path_bytes = in.rest();
  std::string dos(path_bytes.begin(), path_bytes.end());
  for (char& c : dos) {
    if (c == '\0') c = '_';
  }

  const HostPath host = mapped(dos);
  const Expected expected = expected_mapping(dos);
  const std::string what =
      "DOS path [" + fuzzsupport::shown(dos) + "]\nmapped:   [" + fuzzsupport::shown(host.path) +
      "] missing " + std::to_string(host.missing_directory) + "\nexpected: [" +
      fuzzsupport::shown(expected.host.path) + "] missing " + std::to_string(expected.host.missing_directory);
  FUZZ_CHECK(host.path.starts_with(root.string()), what + "\nnot under the root " + root.string());
  FUZZ_CHECK(!host.failed, what + "\nreported as unreadable: code " + std::to_string(host.code) + ", errno " +
                               std::to_string(host.sys_errno));
  if (!expected.left_tree && !expected.too_long) {
    FUZZ_CHECK(host.path == expected.host.path && host.missing_directory == expected.host.missing_directory,
               what);
  }
  if (chdir(start_dir.c_str()) != 0) std::abort();
  return 0;
}
