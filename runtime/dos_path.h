#pragma once
// DOS file names on a Linux filesystem.
//
// "x:\bbs\ids.bbs": drive X maps to the directory in $BBS_DRIVE_X (likewise for
// every letter); a path without a drive, or a drive whose variable is unset or
// empty, maps to the current working directory. A leading backslash means the
// root of that drive. Each component is matched case-insensitively against the
// entries that exist; a component that matches nothing keeps the spelling given.
// Directories are never created. A directory on the way that exists but
// may not be listed (EACCES) is passed through by the spelling given; one
// that cannot be opened or read for any other reason (an I/O error, too many
// open files, no memory) fails the lookup, and so does a working directory
// that was removed. Where two or more entries match one name, the exact
// spelling is used, else the first by bytes, and one line on standard error
// names them all and the one used.

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

struct HostPath {
  std::string path;                // the host path to use
  bool missing_directory = false;  // a directory on the way does not exist
  // A directory on the way could not be read (an I/O error, no memory), or
  // the working directory is gone: the name cannot be looked up, and `code`
  // is the DOS error to report, with `detail` saying what failed.
  bool failed = false;
  std::uint16_t code = 0;
  int sys_errno = 0;
  std::string detail;
};

HostPath map_dos_path(std::string_view dos_path);

}  // namespace runtime
