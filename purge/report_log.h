#pragma once
// The purge's report kept in a file of its own (--log FILE) as plain mode
// writes it on standard output: each row the window's 80-column screen
// would hold, as one UTF-8 text line, trailing spaces trimmed
// (window/plain_line.h), while the window shows the report. The file holds
// the users' names, so it is made as private as the user file, and never
// through another account's link (runtime/record_file.h).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "runtime/directory.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "window/screen.h"

namespace purge {

class ReportLog final : public window::Screen::RowSink {
 public:
  // `path` is a host path; its characters outlive the log.
  ReportLog(std::string_view path, int columns);

  // Creates the file, or empties an existing one, as private as `model`
  // (RecordFile::create).
  runtime::OpenStatus create(const runtime::RecordFile& model);
  bool is_open() const { return file_.is_open(); }

  // One line, its pieces one after another, as the window's standard text
  // output writes it.
  void write_line(std::initializer_list<std::span<const std::uint8_t>> pieces);

  // Flushes the log to disk and closes it (RecordFile::commit).
  void commit();

 private:
  void row_left(std::span<const std::uint8_t> cells) override;

  int columns_;
  std::unique_ptr<window::Screen> screen_;
  std::unique_ptr<char[]> line_;
  // The directory as the path names it, links and all (the sysop's own
  // path); the file itself by the link rule.
  runtime::Directory directory_;
  runtime::RecordFile file_;
};

}  // namespace purge
