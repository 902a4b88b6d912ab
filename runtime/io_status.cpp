/*
 * Turns an errno and the operation it came from into a DOS error number, and a failed operation
 * into the words of the report. check_open joins the two at the point of use, ending the program
 * on a stop or a failure and returning otherwise.
 */
#include "runtime/io_status.h"

#include <cerrno>
#include <cstring>

#include "runtime/run_error.h"

namespace runtime {
namespace {

// create is left out because a file size limit counts as a short write only for these three; the
// cases that also cover create name it themselves.
bool is_output(FileOp op) { return op == FileOp::write || op == FileOp::sync || op == FileOp::close; }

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
  }
  // Reached only by a value outside the enumerators.
  return "file operation on";
}

// No path returns 0, which OpenStatus takes for success; even an err of 0 gives 31. For example,
// EIO gives 29 on close but 30 on at_end.
std::uint16_t dos_error_from_errno(int err, FileOp op, bool missing_directory) {
  switch (err) {
    case ENOENT:
      return missing_directory || op == FileOp::create ? kPathNotFound : kFileNotFound;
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
      return is_output(op) || op == FileOp::create ? kShortWrite : kGeneralFailure;
    case EFBIG:
      return is_output(op) ? kShortWrite : kGeneralFailure;
    case EIO:
      return is_output(op) || op == FileOp::create ? kWriteFault : kReadFault;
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
  // With EIO and the detail "50 of 177 bytes" the reason has both, joined by a comma; with
  // neither, code 31 reads "error 31".
  if (!failure.detail.empty()) reason += (reason.empty() ? "" : ", ") + failure.detail;
  if (reason.empty()) reason = "error " + std::to_string(failure.code);
  return text + ": " + reason;
}

void check_open(const OpenStatus& status, Place where) {
  // Tested first, because a stop may carry a nonzero code too and would otherwise be reported as a
  // file error.
  if (status.failure.stopped()) stop_program();
  if (!status.ok()) run_time_error(status.code(), describe(status.failure), where);
}

}  // namespace runtime
