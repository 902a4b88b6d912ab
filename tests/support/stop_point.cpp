/*
 * Turns the outcome of the steps into a process exit through _exit, which skips atexit handlers
 * and static destructors; record files are therefore written out explicitly first.
 */
#include "tests/support/stop_point.h"

#include <unistd.h>

#include "runtime/record_file.h"
#include "runtime/run_error.h"

namespace testsupport {

void run_to_stop_point(const std::function<void()>& steps) {
  int code = 0;
  try {
    steps();
    code = runtime::exit_code();
  } catch (const runtime::Ending& ending) {
    code = ending.code;
    runtime::RecordFile::write_out_open_files();
    if (ending.kind == runtime::Ending::Kind::run_time_error)
      runtime::write_report(ending.report, ending.detail);
  }
  _exit(code);
}

}  // namespace testsupport
