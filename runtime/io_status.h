#pragma once
// The DOS error numbers the programs report, and what a failed file
// operation tells about itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/place.h"
#include "runtime/system_call.h"

namespace runtime {

inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
// DOS's invalid data: here, a new user file that is not the purge of the
// user file as it is now.
inline constexpr std::uint16_t kInvalidData = 13;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kGeneralFailure = 31;
// DOS's sharing violation: another process had the file in use. Here: the
// file being read was changed by another program while it was read, or the
// user file to be replaced is open in another program, or locked.
inline constexpr std::uint16_t kSharingViolation = 32;
// DOS's lock violation: a region of the file was locked by another process.
// Here: another program kept its lock on the user file for longer than the
// run may wait.
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kShortRead = 100;
inline constexpr std::uint16_t kShortWrite = 101;
inline constexpr std::uint16_t kOutOfMemory = 203;

// What a file operation was doing; chooses the mapping of a system error and
// names the operation in the run-time error report.
// link and rename make an entry in a directory (a backup's name, the new
// user file under the user file's name), which fails as a create does.
enum class FileOp { open, create, read, write, at_end, close, sync, link, rename };

const char* file_op_name(FileOp op);

// Maps an errno value to the DOS error number the programs report.
// `missing_directory` tells ENOENT on a path whose directory does not exist
// (code 3) from a missing file (code 2).
//
//   ENOENT                          2; 3 with missing_directory, or on create
//                                   (creating only fails so when a directory
//                                   on the way is missing); link and rename
//                                   count as create throughout
//   ENOTDIR, ELOOP, ENAMETOOLONG    3  (the path cannot be followed)
//   EMFILE, ENFILE                  4
//   EACCES, EPERM, EROFS, EISDIR,   5  (EBADF: the file is open, but not for
//   ETXTBSY, EBADF                      this kind of access)
//   ENOSPC, EDQUOT                  101 on write, sync, close and create
//   EFBIG                           101 on write, sync and close
//   EIO                             29 (write fault) on write, sync, close and
//                                   create; 30 (read fault) otherwise
//   ENOMEM                          203 (out of memory)
//   anything else                   31 (general failure)
std::uint16_t dos_error_from_errno(int err, FileOp op, bool missing_directory);

// Everything the run-time error report says about a failed operation.
struct IoFailure {
  std::uint16_t code = 0;
  FileOp op = FileOp::open;
  std::string dos_path;
  std::string host_path;
  int sys_errno = 0;   // 0 for a short transfer or a refusal of the program's own
  std::string detail;  // e.g. "50 of 177 bytes"

  // The operation was given up on for a stop signal (system_call.h): not a
  // failure of the file, but the program's stop.
  bool stopped() const { return stopped_by_signal(sys_errno); }
};

// The outcome of opening or creating a file: code 0, or the DOS error
// number with what the report says about it. Acted on where it is returned.
struct [[nodiscard]] OpenStatus {
  IoFailure failure;

  bool ok() const { return failure.code == 0; }
  std::uint16_t code() const { return failure.code; }
};

// The names a file goes by in its reports: its DOS path and its host path.
struct FileName {
  std::string_view dos_path;
  std::string_view host_path;

  // A failure of `op` on the file with errno `err`, coded as
  // dos_error_from_errno() says (0 without an errno: the caller codes a
  // failure of the program's own).
  IoFailure failure(FileOp op, int err) const;
  // An open or create of the file refused with `code`: the errno `err`
  // that says why (or 0), and what the report adds.
  OpenStatus refused(FileOp op, std::uint16_t code, int err, std::string detail = {}) const;
  // An open or create whose system call failed with `err`.
  OpenStatus failed(FileOp op, int err) const;
};

// Stops the program with the run-time error report, placed at the caller,
// when `status` is a failure; a stop signal that ended the open stops it.
void check_open(const OpenStatus& status, Place where = Place::here());

// Plain words for the second line of the run-time error report:
// "read x:\bbs\ids.bbs (/srv/bbs/ids.bbs): short record, 50 of 177 bytes".
std::string describe(const IoFailure& failure);

}  // namespace runtime
