#pragma once
// An owned file descriptor, as a record file and its opening hold them:
// closed when its owner goes, so that every way out of a function that
// opened one (a refusal, a failure, an unwind to the stop point) closes it;
// moved from owner to owner, never copied.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace runtime {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Owns `fd`; -1 (a failed open) owns nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor now, if any, with errno as it was: for a
  // descriptor whose close can tell nothing that matters (one only read, a
  // directory, one given up on a failure that is reported already).
  void reset() {
    if (fd_ < 0) return;
    const int saved = errno;
    ::close(std::exchange(fd_, -1));
    errno = saved;
  }

  // Closes the descriptor now and answers 0, or the errno of a close that
  // failed (a write-back error of a file written). After EINTR it is gone
  // all the same on Linux, and never closed again: no failure.
  [[nodiscard]] int close() {
    if (fd_ < 0) return 0;
    if (::close(std::exchange(fd_, -1)) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace runtime
