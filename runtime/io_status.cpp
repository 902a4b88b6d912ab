/*
 * Turns the errno of a failed file operation into a DOS error number and the words of the run-time
 * error report. FileName::failure() fills in the mapped code; refused() then puts the caller's
 * code over it, while failed() keeps it. check_open() ends the program on a status that is not ok,
 * with describe() supplying the text.
 */
#include "runtime/io_status.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/run_error.h"

namespace runtime {
namespace {

bool is_output(FileOp op) { return op == FileOp::write || op == FileOp::sync || op == FileOp::close; }

// An entry made in a directory fails as a file created there does.
bool makes_entry(FileOp op) { return op == FileOp::create || op == FileOp::link || op == FileOp::rename; }

}  // namespace

const char* file_op_name(FileOp op) {
  switch (op) {
    case FileOp::open:
      return "open";
    case FileOp::create:
      return "create";
    case FileOp::read:
      return "read";
    case FileOp::write:
      return "write";
    case FileOp::at_end:
      return "end-of-file test on";
    case FileOp::close:
      return "close";
    case FileOp::sync:
      return "flush to disk";
    case FileOp::link:
      return "link";
    case FileOp::rename:
      return "rename";
  }
  return "file operation on";
}

std::uint16_t dos_error_from_errno(int err, FileOp op, bool missing_directory) {
  switch (err) {
    case ENOENT:
      return missing_directory || makes_entry(op) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBADF:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      // A full disk is a short write only where something is written or made: 101 on write or
      // create, but 31 on a plain open or read.
      return is_output(op) || makes_entry(op) ? kShortWrite : kGeneralFailure;
    case EFBIG:
      return is_output(op) ? kShortWrite : kGeneralFailure;
    case EIO:
      return is_output(op) || makes_entry(op) ? kWriteFault : kReadFault;
    case ENOMEM:
      return kOutOfMemory;
    default:
      return kGeneralFailure;
  }
}

std::string describe(const IoFailure& failure) {
  std::string text = file_op_name(failure.op);
  if (!failure.dos_path.empty()) text += " " + failure.dos_path;
  if (!failure.host_path.empty()) text += " (" + failure.host_path + ")";
  std::string reason;
  if (failure.sys_errno != 0) reason = std::strerror(failure.sys_errno);
  // Both parts may be present: a write cut short by a full disk gives the system's text, then ",
  // 100 of 177 bytes stored".
  if (!failure.detail.empty()) reason += (reason.empty() ? "" : ", ") + failure.detail;
  if (reason.empty()) reason = "error " + std::to_string(failure.code);
  return text + ": " + reason;
}

IoFailure FileName::failure(FileOp op, int err) const {
  IoFailure failure;
  // ENOENT on an open is coded 2 here; a caller that knows the directory is missing can give 3
  // through refused().
  failure.code = err != 0 ? dos_error_from_errno(err, op, false) : 0;
  failure.op = op;
  failure.dos_path = std::string(dos_path);
  failure.host_path = std::string(host_path);
  failure.sys_errno = err;
  return failure;
}

OpenStatus FileName::refused(FileOp op, std::uint16_t code, int err, std::string detail) const {
  OpenStatus status{failure(op, err)};
  status.failure.code = code;
  status.failure.detail = std::move(detail);
  return status;
}

// `err` must not be 0: the code would then be 0 too, and the status would pass as ok.
OpenStatus FileName::failed(FileOp op, int err) const { return OpenStatus{failure(op, err)}; }

void check_open(const OpenStatus& status, Place where) {
  // Tested first, since a stop also carries a non-zero code and would otherwise be reported as a
  // failure of the file.
  if (status.failure.stopped()) stop_program();
  if (!status.ok()) run_time_error(status.code(), describe(status.failure), where);
}

}  // namespace runtime
