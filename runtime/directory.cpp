/*
 * Turns a DOS path into an open directory, then finds entries in it by their DOS names. The path
 * is split into a drive directory and components, and each component is looked up in the directory
 * reached so far and entered from there. The descriptor and path that this leaves in held_ are
 * what later entry lookups work from, so resolve() has to succeed first.
 */
#include "runtime/directory.h"

#include <cerrno>
#include <utility>

#include "runtime/dos_path.h"

namespace runtime {
OpenStatus Directory::resolve() {
  // A repeated call after success costs nothing and keeps the directory already held.
  if (resolved()) return OpenStatus{};
  if (as_given_) {
    const std::string path = dos_path_.empty() ? "." : std::string(dos_path_);
    if (const int err = open_directory_as_given(path, held_)) {
      held_.path = path;
      return FileName{dos_path_, held_.path}.refused(FileOp::open,
                                                     dos_error_from_errno(err, FileOp::open, true), err);
    }
    return OpenStatus{};
  }
  const DosPathParts parts = split_dos_path(dos_path_);
  HeldDirectory at;
  at.path = parts.drive_directory;
  // A failed walk hands over only the path, for messages; the descriptor stays in the local `at`.
  auto refused = [&](std::uint16_t code, int err, std::string detail) {
    held_.path = std::move(at.path);
    return FileName{dos_path_, held_.path}.refused(FileOp::open, code, err, std::move(detail));
  };
  if (parts.err != 0) return refused(kPathNotFound, parts.err, "the working directory was removed");
  // The working directory is the one this process is in, whatever its
  // path: "." is opened, not the path getcwd() told.
  const std::string drive = parts.working_directory ? "." : parts.drive_directory;
  if (const int err = open_directory_as_given(drive, at)) {
    at.path = parts.drive_directory;
    for (std::string_view part : parts.components) at.path = joined(at.path, part);
    return refused(dos_error_from_errno(err, FileOp::open, true), err, {});
  }
  at.path = parts.drive_directory;

  int hops = 0;
  for (std::size_t i = 0; i < parts.components.size(); ++i) {
    const std::string_view part = parts.components[i];
    const EntryLookup found = look_up_entry(at.fd.get(), at.path, part, true, dos_path_);
    if (found.failed) {
      at.path = joined(at.path, part);
      return refused(found.code, found.sys_errno, found.detail);
    }
    // The names walked are the DOS path's, as matched; a link followed on
    // the way does not rename them in messages.
    const std::string path = joined(at.path, found.name);
    // The path is built before this call and put back after it, whatever the call leaves in
    // at.path.
    const PathFailure failure = enter_directory(at, found.name, hops);
    at.path = path;
    if (failure.refused()) return refused(kAccessDenied, 0, failure.refusal());
    if (failure.failed()) {
      // The components not reached are added, so the message names the whole path: failing to
      // enter A of A, B, C tells A/B/C, while a refusal above stops at A.
      for (std::size_t j = i + 1; j < parts.components.size(); ++j)
        at.path = joined(at.path, parts.components[j]);
      return refused(dos_error_from_errno(failure.err, FileOp::open, true), failure.err, {});
    }
  }
  held_ = std::move(at);
  return OpenStatus{};
}

OpenStatus Directory::entry(std::string_view dos_name, std::string_view for_dos_path,
                            std::string& name) const {
  // No lookup here: the name is passed on unchanged, whether or not such an entry exists.
  if (as_given_) {
    name = std::string(dos_name);
    return OpenStatus{};
  }
  EntryLookup found = look_up_entry(held_.fd.get(), held_.path, dos_name, false, for_dos_path);
  if (found.failed) {
    return FileName{for_dos_path, host_path_of(dos_name)}.refused(FileOp::open, found.code, found.sys_errno,
                                                                  found.detail);
  }
  name = std::move(found.name);
  return OpenStatus{};
}

std::string Directory::host_path_of(std::string_view name) const {
  // An empty name means the directory itself, without a trailing separator.
  return name.empty() ? held_.path : joined(held_.path, name);
}

}  // namespace runtime
