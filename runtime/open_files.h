#pragma once
// The table of the record files open in this process, which the program's
// stop point writes out at every end: a file is in it from its open to its
// close, with the device and inode that tell whether another file is the
// same one. The table writes them out at exit() too, for an exit from
// elsewhere (the terminal library's own).

#include <cstddef>
#include <cstdint>

namespace runtime {

class RecordFile;

// At most this many record files are open at once; one more is code 4.
inline constexpr std::size_t kMaxOpenRecordFiles = 16;

namespace open_files {

// No place is left for another file.
bool full();

// Enters `file`, the file (device, inode), in the table; false where it is
// full.
[[nodiscard]] bool enter(RecordFile& file, std::uint64_t device, std::uint64_t inode);

// Takes `file` out of the table (nothing where it is not in it).
void leave(const RecordFile& file);

// The open file that is the file (device, inode), or nullptr.
const RecordFile* find(std::uint64_t device, std::uint64_t inode);

// Calls `each` with every open file.
void for_each(void (*each)(RecordFile& file));

}  // namespace open_files
}  // namespace runtime
