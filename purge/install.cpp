#include "purge/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "purge/backup_names.h"
#include "purge/purge_rules.h"
#include "runtime/change_check.h"
#include "runtime/file_open.h"
#include "runtime/file_swap.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "runtime/signal_mask.h"
#include "runtime/system_call.h"
#include "userfile/user_record.h"

namespace purge {
namespace {

using runtime::FileName;
using runtime::FileOp;
using runtime::SwapFile;

// What a stop found done, for its word.
enum class Stage { checking, swapped };
Stage g_stage = Stage::checking;
const char* g_run = "install";

std::string both_names(const FileName& name) {
  return std::string(name.dos_path) + " (" + std::string(name.host_path) + ")";
}

// A line of the run's own on standard output; output that cannot take it
// is a run-time error that names it, as for every other output.
void say(const std::string& line) {
  const std::string text = line + "\n";
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    runtime::IoFailure failure;
    failure.op = FileOp::write;
    failure.sys_errno = errno != 0 ? errno : EIO;
    failure.code = runtime::dos_error_from_errno(failure.sys_errno, FileOp::write, false);
    failure.dos_path = "standard output";
    runtime::run_time_error(failure.code, runtime::describe(failure));
  }
}

// A refusal that is no failure of the system: its word, and `code`.
[[noreturn]] void refuse(int code, const std::string& word) {
  runtime::print_error_line(runtime::program_name() + ": " + word);
  runtime::terminate(code);
}

[[noreturn]] void fail(const FileName& name, FileOp op, int err, std::string detail = {}) {
  if (runtime::stopped_by_signal(err)) runtime::stop_program();
  runtime::IoFailure failure = name.failure(op, err);
  failure.detail = std::move(detail);
  runtime::run_time_error(failure.code, runtime::describe(failure));
}

// A backup's names: the entry in the user file's directory, and its path.
FileName backup_file(const SwapFile& user, const std::string& entry, std::string& path) {
  path = user.directory_path + "/" + entry;
  return {entry, path};
}

std::string records_text(std::uint64_t bytes) {
  const std::uint64_t records = bytes / userfile::kRecordSize;
  std::string text = std::to_string(records) + (records == 1 ? " record" : " records");
  if (const std::uint64_t rest = bytes % userfile::kRecordSize)
    text += " and " + std::to_string(rest) + " bytes";
  return text;
}

// Reads `length` bytes at `at`; fewer only where the file ends sooner.
std::size_t read_at(const FileName& name, int fd, std::uint8_t* buffer, std::size_t length,
                    std::uint64_t at) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = runtime::retry_interrupted(
        [&] { return ::pread(fd, buffer + got, length - got, static_cast<off_t>(at + got)); });
    if (n < 0) fail(name, FileOp::read, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

class NoReport final : public ReportOutput {
 public:
  void write_line(std::initializer_list<std::span<const std::uint8_t>>) override {}
};

// The numbered backups of the user file in its directory, by number.
struct Backup {
  std::uint32_t number;
  std::string entry;
};

std::vector<Backup> backups_of(const SwapFile& user, const FileName& user_name) {
  std::vector<std::string> names;
  if (const int err = runtime::entry_names(user.directory.get(), names)) {
    const FileName directory{user_name.dos_path, user.directory_path};
    fail(directory, FileOp::read, err, "reading its directory");
  }
  std::vector<Backup> backups;
  for (const std::string& entry : names) {
    if (const std::optional<std::uint32_t> number = backup_number(user.name, entry)) {
      backups.push_back({*number, entry});
    }
  }
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.number < b.number; });
  return backups;
}

// Keeps the user file `user` under the first backup name after the
// highest one there is: a hard link, or where the filesystem makes none, a
// copy flushed to disk. Answers the name, with the backup's stat in `st`.
std::string keep_backup(const SwapFile& user, const FileName& user_name, struct stat& st) {
  const std::vector<Backup> backups = backups_of(user, user_name);
  std::uint32_t number = backups.empty() ? 1 : backups.back().number + 1;
  bool copy = false;
  for (;; ++number) {
    if (number > kMaxBackupNumber) {
      runtime::run_time_error(runtime::kAccessDenied, "keep " + both_names(user_name) +
                                                          ": no backup number is left below " +
                                                          std::to_string(kMaxBackupNumber));
    }
    const std::string entry = backup_name(user.name, number);
    int err = 0;
    const runtime::KeepResult result =
        copy ? runtime::copy_as(user.directory.get(), user.fd.get(), user.st, entry, err)
             : runtime::link_as(user.directory.get(), user.name, user.st, entry, err);
    if (result == runtime::KeepResult::made) {
      if (::fstatat(user.directory.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st = user.st;
      return entry;
    }
    if (result == runtime::KeepResult::name_taken) continue;
    if (result == runtime::KeepResult::no_hard_links && !copy) {
      copy = true;
      --number;
      continue;
    }
    std::string path;
    fail(backup_file(user, entry, path), copy ? FileOp::create : FileOp::link, err,
         err == ESTALE ? "the user file was replaced meanwhile" : "");
  }
}

// Opens the user file and holds other programs off it (SwapGuard); a user
// file that is not there is code 2 unless `may_be_missing`.
void open_user_file(const CycleFiles& files, SwapFile& user, runtime::SwapGuard& guard, bool may_be_missing) {
  runtime::check_open(runtime::open_swap_file(files.board, files.user_file, user));
  if (user.missing()) {
    if (may_be_missing) return;
    runtime::check_open(user.file_name().refused(FileOp::open, runtime::kFileNotFound, ENOENT));
  }
  runtime::check_open(guard.take(user.file_name(), user.fd.get()));
}

// What the check found: the user file's records and how many the purge frees.
struct Purged {
  std::uint64_t records = 0;
  std::uint64_t freed = 0;
};

// Purges the user file again, in memory, buffer by buffer, and compares
// each buffer byte for byte with the new user file. A stop signal is acted
// on at every buffer, and so is another program's open of the user file.
Purged check_is_purge(const SwapFile& user, const FileName& user_name, const SwapFile& fresh,
                      const FileName& new_name, const runtime::SwapGuard& guard,
                      runtime::ChangeCheck& change) {
  const std::string not_purge =
      both_names(new_name) + " is not the purge of " + both_names(user_name) + " as it is now: ";
  const std::string again = "; nothing was installed: run the purge again";
  const auto size = static_cast<std::uint64_t>(user.st.st_size);
  const auto new_size = static_cast<std::uint64_t>(fresh.st.st_size);
  if (size % userfile::kRecordSize != 0) {
    refuse(runtime::kInvalidData,
           not_purge + "the user file ends in a part of a record (" + records_text(size) + ")" + again);
  }
  if (new_size != size) {
    refuse(runtime::kInvalidData, not_purge + "it holds " + records_text(new_size) + ", the user file " +
                                      records_text(size) + again);
  }
  const std::size_t capacity = runtime::records_per_buffer(userfile::kRecordSize) * userfile::kRecordSize;
  const std::unique_ptr<std::uint8_t[]> purged(new std::uint8_t[capacity]);
  const std::unique_ptr<std::uint8_t[]> written(new std::uint8_t[capacity]);
  NoReport no_report;
  Purged result;
  for (std::uint64_t at = 0; at < size;) {
    if (runtime::stop_pending()) runtime::stop_program();
    if (!guard.undisturbed()) {
      runtime::check_open(user_name.refused(
          FileOp::read, runtime::kSharingViolation, 0,
          "opened by another program during the check (the board may have started: stop it first)"));
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - at));
    const std::size_t got = read_at(user_name, user.fd.get(), purged.get(), want, at);
    const std::size_t got_new = read_at(new_name, fresh.fd.get(), written.get(), want, at);
    if (got != want || got_new != want) {
      runtime::check_open(user_name.refused(FileOp::read, runtime::kSharingViolation, 0,
                                            "the user file or the new user file changed while it was read"));
    }
    change.note_read(purged.get(), got);
    result.freed += purge_records(std::span<std::uint8_t>(purged.get(), got), no_report);
    if (std::memcmp(purged.get(), written.get(), got) != 0) {
      std::size_t first = 0;
      while (purged[first] == written[first]) ++first;
      const std::uint64_t record = (at + first) / userfile::kRecordSize + 1;
      refuse(runtime::kInvalidData, not_purge + "record " + std::to_string(record) + " differs" + again);
    }
    at += got;
  }
  // Where no lease could be taken, a write that the locks did not keep off
  // is still seen: by the file's size and times, and for a board of the
  // listing's size by its bytes read again.
  int changed = change.changed(user.fd.get());
  if (changed == 0) changed = change.content_changed(user.fd.get(), size, written.get(), capacity);
  if (changed < 0) fail(user_name, FileOp::read, errno);
  if (changed > 0) {
    runtime::check_open(user_name.refused(FileOp::read, runtime::kSharingViolation, 0,
                                          "the user file changed while it was read"));
  }
  change.end();
  result.records = size / userfile::kRecordSize;
  return result;
}

// The last steps, with the stop signals held back so that a stop cannot
// come between them: `from` (the new user file, or the restored copy)
// takes the user file's name once the user file is kept as a backup, and
// the directory is flushed. A failure before the rename undoes the backup
// it made. Answers the backup's name (none where there was no user file).
std::string swap_in(const SwapFile& user, const FileName& user_name, const std::string& from,
                    const struct stat& from_st, const runtime::SwapGuard& guard) {
  const runtime::SignalMaskChange held(runtime::SignalMaskChange::Change::hold, runtime::stop_signals());
  const int directory = user.directory.get();
  std::string path;
  if (!runtime::entry_is(directory, from, from_st) ||
      (!user.missing() && !runtime::entry_is(directory, user.name, user.st))) {
    runtime::check_open(user_name.refused(FileOp::rename, runtime::kSharingViolation, 0,
                                          "an entry was renamed or replaced during the check"));
  }
  std::string backup;
  struct stat backup_st = {};
  if (!user.missing()) {
    backup = keep_backup(user, user_name, backup_st);
    if (!guard.undisturbed()) {
      runtime::remove_if(directory, backup, backup_st);
      runtime::check_open(user_name.refused(
          FileOp::rename, runtime::kSharingViolation, 0,
          "opened by another program during the check (the board may have started: stop it first)"));
    }
  }
  if (const int err = runtime::rename_in(directory, from, user.name)) {
    if (!backup.empty()) runtime::remove_if(directory, backup, backup_st);
    const std::string from_path = user.directory_path + "/" + from;
    fail({from, from_path}, FileOp::rename, err, "to " + user.name + "; nothing was changed");
  }
  g_stage = Stage::swapped;
  if (const int err = runtime::flush_directory(directory)) {
    const FileName directory_name{"", user.directory_path};
    fail(directory_name, FileOp::sync, err,
         user.name + " is in place, but its directory could not be flushed to disk");
  }
  return backup;
}

std::string kept_text(const std::string& backup) {
  return backup.empty() ? "; there was no user file to keep"
                        : "; the user file as it was is kept as " + backup;
}

std::string local_time(const struct timespec& when) {
  struct tm parts;
  const time_t seconds = when.tv_sec;
  char text[32];
  if (localtime_r(&seconds, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

}  // namespace

void install(const CycleFiles& files) {
  g_run = "install";
  SwapFile fresh;
  runtime::check_open(runtime::open_swap_file(files.board, files.new_user_file, fresh));
  const FileName new_name = fresh.file_name();
  if (fresh.missing()) {
    refuse(runtime::kFileNotFound,
           "nothing to install: there is no new user file " + both_names(new_name) + " (acctsweep makes it)");
  }
  runtime::check_open(runtime::hold_new_file(new_name, fresh.fd.get()));

  SwapFile user;
  runtime::SwapGuard guard;
  open_user_file(files, user, guard, false);
  const FileName user_name = user.file_name();
  if (!runtime::same_directory(user.directory.get(), fresh.directory.get())) {
    runtime::check_open(new_name.refused(FileOp::open, runtime::kAccessDenied, 0,
                                         "not in the user file's directory " + user.directory_path +
                                             ", where a rename could put it in the user file's place"));
  }
  if (user.st.st_dev == fresh.st.st_dev && user.st.st_ino == fresh.st.st_ino) {
    runtime::check_open(new_name.refused(FileOp::open, runtime::kAccessDenied, 0, "the user file itself"));
  }

  // A user file changed a moment ago is read once it has settled.
  runtime::ChangeCheck change;
  if (const int err = change.begin(user.fd.get(), userfile::kRecordSize, true, user.st)) {
    if (err != runtime::ChangeCheck::kStillWritten) fail(user_name, FileOp::open, err);
    runtime::check_open(user_name.refused(FileOp::open, runtime::kSharingViolation, 0,
                                          "still being written after " + std::to_string(change.waited_ms()) +
                                              " ms (the board may be running: stop it first)"));
  }
  const Purged purged = check_is_purge(user, user_name, fresh, new_name, guard, change);

  const std::string backup = swap_in(user, user_name, fresh.name, fresh.st, guard);
  const bool disturbed = !guard.undisturbed();
  guard.release();
  say("Installed " + std::string(new_name.dos_path) + " as " + both_names(user_name) + ": " +
      std::to_string(purged.records) + (purged.records == 1 ? " record, " : " records, ") +
      std::to_string(purged.freed) + (purged.freed == 1 ? " slot" : " slots") + " freed" + kept_text(backup));
  if (disturbed) {
    runtime::print_error_line(runtime::program_name() + ": another program opened " + both_names(user_name) +
                              " while it was put in place: it may have the backup " + backup +
                              " open; stop it and start it again");
  }
}

void restore(const CycleFiles& files, std::string_view wanted) {
  g_run = "restore";
  SwapFile user;
  runtime::SwapGuard guard;
  open_user_file(files, user, guard, true);
  const FileName user_name = user.file_name();

  const std::vector<Backup> backups = backups_of(user, user_name);
  const Backup* chosen = nullptr;
  for (const Backup& backup : backups) {
    if (wanted.empty() || backup.entry == wanted || std::to_string(backup.number) == wanted) chosen = &backup;
  }
  if (chosen == nullptr) {
    const std::string which = wanted.empty() ? "no backup" : "no backup '" + std::string(wanted) + "'";
    refuse(runtime::kFileNotFound, "nothing to restore: " + which + " of " + both_names(user_name) + " in " +
                                       user.directory_path + " (acctsweep --backups lists them)");
  }
  std::string path;
  const FileName backup_name_ = backup_file(user, chosen->entry, path);
  SwapFile backup;
  runtime::check_open(runtime::open_entry_in(backup_name_, user.directory.get(), chosen->entry, backup));

  // The backup is copied, never moved or linked: the board writes the user
  // file it restores, and a backup stays as it was kept.
  const std::string copy = user.name + ".~restoring-" + std::to_string(::getpid()) + "~";
  int err = 0;
  const runtime::KeepResult made =
      runtime::copy_as(user.directory.get(), backup.fd.get(), backup.st, copy, err);
  if (made != runtime::KeepResult::made) {
    std::string copy_path;
    fail(backup_file(user, copy, copy_path), FileOp::create,
         made == runtime::KeepResult::name_taken ? EEXIST : err,
         "the copy of " + chosen->entry + " to put in place; nothing was changed");
  }
  struct stat copy_st = {};
  if (::fstatat(user.directory.get(), copy.c_str(), &copy_st, AT_SYMLINK_NOFOLLOW) != 0) {
    std::string copy_path;
    fail(backup_file(user, copy, copy_path), FileOp::create, errno);
  }
  std::string kept;
  try {
    kept = swap_in(user, user_name, copy, copy_st, guard);
  } catch (...) {
    runtime::remove_if(user.directory.get(), copy, copy_st);
    throw;
  }
  guard.release();
  say("Restored " + chosen->entry + " as " + both_names(user_name) + ": " +
      records_text(static_cast<std::uint64_t>(backup.st.st_size)) + kept_text(kept));
}

void list_backups(const CycleFiles& files) {
  SwapFile user;
  runtime::check_open(runtime::open_swap_file(files.board, files.user_file, user));
  const FileName user_name = user.file_name();
  const std::vector<Backup> backups = backups_of(user, user_name);
  if (backups.empty()) {
    say("No backups of " + both_names(user_name) + " in " + user.directory_path + ".");
    return;
  }
  std::string text =
      "Backups of " + both_names(user_name) + " in " + user.directory_path + ", the newest last:";
  std::size_t width = 0;
  for (const Backup& backup : backups) width = std::max(width, backup.entry.size());
  for (const Backup& backup : backups) {
    struct stat st;
    std::string line = "  " + backup.entry + std::string(width - backup.entry.size(), ' ') + "  ";
    if (::fstatat(user.directory.get(), backup.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      line += std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      line += "not a regular file";
    } else {
      line +=
          records_text(static_cast<std::uint64_t>(st.st_size)) + ", last written " + local_time(st.st_mtim);
    }
    text += "\n" + line;
  }
  text += "\nacctsweep --restore puts " + backups.back().entry +
          " back (acctsweep --restore BACKUP another one).";
  say(text);
}

void say_when_stopped() {
  if (g_stage == Stage::checking) {
    runtime::print_error_line(runtime::program_name() + ": stopped before the " + g_run +
                              ": the user file and its backups are as they were");
  }
}

}  // namespace purge
