#pragma once
// DOS file names on a Linux filesystem: a path taken apart, and a name
// looked up among the entries of a directory.
//
// "x:\bbs\ids.bbs": drive X maps to the directory in $BBS_DRIVE_X (likewise for
// every letter); a path without a drive, or a drive whose variable is unset or
// empty, maps to the current working directory. A leading backslash means the
// root of that drive. Each component is matched case-insensitively against the
// entries that exist; a component that matches nothing keeps the spelling given.
// Directories are never created. A directory that exists but may not be
// listed (EACCES) is passed through by the spelling given; one that cannot
// be read for any other reason (an I/O error, too many open files, no
// memory) fails the lookup. Where two or more entries match one name, the
// exact spelling is used, else the first by bytes, and one line on standard
// error names them all and the one used.
//
// The directories themselves are walked on descriptors (directory.h): the
// lookup reads the directory it is given as a descriptor, never by a path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// A DOS path taken apart.
struct DosPathParts {
  // The host directory the drive stands for: $BBS_DRIVE_X as it is set, or
  // the working directory's path (`working_directory`). Empty, with `err`
  // set, where the working directory was removed.
  std::string drive_directory;
  bool working_directory = false;
  int err = 0;
  // The components below the drive's directory ("bbs", "ids.bbs"), views of
  // the DOS path.
  std::vector<std::string_view> components;
};

DosPathParts split_dos_path(std::string_view dos_path);

// The DOS path of the directory that holds `dos_path`'s last component
// ("x:\bbs" of "x:\bbs\ids.bbs", "x:" of "x:ids.bbs", "" of "ids.bbs"),
// and that component ("ids.bbs"; empty where the path ends in a separator).
// Views of `dos_path`.
std::string_view dos_directory_of(std::string_view dos_path);
std::string_view dos_name_of(std::string_view dos_path);

// What looking a name up found: the entry's name to use (the match, or the
// spelling given where none matches or the directory may not be listed), or
// a failure: a directory that could not be read, with the DOS error `code`,
// its errno and what failed.
struct EntryLookup {
  std::string name;
  bool failed = false;
  std::uint16_t code = 0;
  int sys_errno = 0;
  std::string detail;
};

// Looks the DOS name `name` up among the entries of the directory
// `directory` (a descriptor, O_PATH will do), known as `directory_path` in
// messages. With `want_directory`, only directories (or links to them)
// count. `dos_path` names the path in the line about two matches.
EntryLookup look_up_entry(int directory, const std::string& directory_path, std::string_view name,
                          bool want_directory, std::string_view dos_path);

}  // namespace runtime
