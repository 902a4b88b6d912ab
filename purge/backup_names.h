#pragma once
// The names of the user file's backups, without I/O.
//
// A backup is kept beside the user file under the user file's name and a
// number, as GNU cp and mv name their numbered backups: "ids.bbs.~1~",
// "ids.bbs.~2~", and so on (an upper-case tree keeps its case: "IDS.BBS.~1~").
// The highest number is the newest. The name is matched without regard to
// case, as the tools match every DOS name, so that the backups of a tree
// whose user file's spelling changed are still found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace purge {

// The highest backup number; a name with more digits is not a backup's.
inline constexpr std::uint32_t kMaxBackupNumber = 999'999'999;

// "ids.bbs.~3~" for `file_name` "ids.bbs" and `number` 3 (1 to kMaxBackupNumber).
std::string backup_name(std::string_view file_name, std::uint32_t number);

// The number of the backup named `entry` of the file named `file_name`, or
// none where `entry` is no such name: the file name (in any case), ".~",
// a number from 1 to kMaxBackupNumber without leading zeros, "~".
std::optional<std::uint32_t> backup_number(std::string_view file_name, std::string_view entry);

}  // namespace purge
