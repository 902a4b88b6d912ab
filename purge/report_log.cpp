/*
 * Turns report lines into text rows by writing them to a small screen of its own, which hands each
 * row left by the cursor to row_left(), where it becomes plain text in the file. create() has to
 * come before write_line(), since it makes the screen and the row buffer.
 */
#include "purge/report_log.h"

#include "runtime/dos_path.h"
#include "runtime/run_error.h"
#include "window/plain_line.h"

namespace purge {
namespace {

constexpr std::uint8_t kLineEnd[] = {13, 10};

}  // namespace

// file_ is built from directory_, which therefore has to stay declared before it in the class.
ReportLog::ReportLog(std::string_view path, int columns)
    : columns_(columns),
      directory_(runtime::Directory::AsGiven{}, runtime::dos_directory_of(path)),
      file_(directory_, path, 1) {}

runtime::OpenStatus ReportLog::create(const runtime::RecordFile& model) {
  // Two rows: the one being written and the one the cursor left, which the
  // row sink has taken by then.
  screen_ = window::Screen::create(columns_, 2);
  if (!screen_) runtime::run_time_error(runtime::kOutOfMemory, "out of memory for the log's screen");
  line_.reset(new char[window::plain_line_room(static_cast<std::size_t>(columns_))]);
  screen_->set_row_sink(this);
  return file_.create(model);
}

void ReportLog::write_line(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  for (const std::span<const std::uint8_t> piece : pieces) screen_->write(piece);
  screen_->write(kLineEnd);
}

void ReportLog::row_left(std::span<const std::uint8_t> cells) {
  const char* end = window::put_plain_line(cells, line_.get());
  // The file takes one byte per write.
  for (const char* at = line_.get(); at != end; ++at) file_.write(reinterpret_cast<const std::uint8_t*>(at));
}

void ReportLog::commit() { file_.commit(); }

}  // namespace purge
