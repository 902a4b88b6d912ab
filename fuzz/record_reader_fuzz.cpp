// The record reader over a real file of arbitrary bytes and length: every
// whole record comes back byte for byte, the at-end test turns true exactly
// at the file's size, a partial last record stops with run-time error 100,
// and the whole records written again through the record-file layer make a
// file that is the input's whole records, byte for byte. The same file
// copied in place (each record changed where it lies in the read buffer and
// written to a new file from there) makes the input's whole records as
// changed, also when a partial last record stops the copy.
//
// Input: a header, then the file's bytes.
//   byte 0    below 0x80: user records of 177 bytes through the user-file
//             calls; otherwise a record size of 1 + (bytes 1-2) % 2000, or,
//             when byte 0 is 0xFF, of 1,040,000 + (bytes 1-2) % 20,000
//             (records that nearly fill or overflow the 1 MiB buffer)
//   bytes 3-5 the file's length: the rest of the input repeated up to it,
//             0 for the rest as it stands (at most 3,200,000 bytes: three
//             buffers of user records)
// The files are made in a scratch directory that drive X stands for.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/io_status.h"
#include "runtime/record_file.h"
#include "runtime/run_error.h"
#include "userfile/record_io.h"

namespace {

const std::filesystem::path& bbs_dir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path root = fuzzsupport::scratch_dir();
    std::filesystem::create_directories(root / "bbs");
    setenv("BBS_DRIVE_X", root.c_str(), 1);
    return root / "bbs";
  }();
  return dir;
}

void write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0, "cannot create " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0, "cannot write " + path.string());
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "cannot open " + path.string());
  std::uint8_t block[65536];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + n);
  ::close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::Input in(data, size);
  const std::uint8_t kind = in.byte();
  const std::uint16_t size_bits = in.u16();
  const bool user_records = kind < 0x80;
  const std::size_t record_size = user_records   ? userfile::kRecordSize
                                  : kind == 0xFF ? 1040000 + size_bits % 20000
                                                 : 1 + size_bits % 2000;
  const std::uint32_t length_bits = in.u24();
  const auto body = in.rest();
  std::vector<std::uint8_t> contents(body.begin(), body.end());
  if (length_bits != 0 && !body.empty()) {
    contents.resize(std::min<std::uint32_t>(length_bits, 3200000));
    for (std::size_t done = body.size(); done < contents.size(); done *= 2) {
      std::memcpy(contents.data() + done, contents.data(), std::min(done, contents.size() - done));
    }
  }

  const std::filesystem::path& dir = bbs_dir();
  write_whole_file(dir / "ids.bbs", contents);
  const std::size_t whole = contents.size() / record_size;
  const bool partial = contents.size() % record_size != 0;
  const std::string what = "file of " + std::to_string(contents.size()) + " bytes, records of " +
                           std::to_string(record_size) + ": ";

  std::vector<std::uint8_t> records_read;
  {
    runtime::RecordFile file("x:\\BBS\\IDS.BBS", record_size);
    const runtime::OpenStatus opened = file.open_existing(runtime::FileMode::read_only);
    FUZZ_CHECK(opened.ok(), what + "open failed: " + runtime::describe(opened.failure));
    std::vector<std::uint8_t> record(record_size);
    std::size_t count = 0;
    bool stopped = false;
    try {
      while (!(user_records ? userfile::at_end(file) : file.at_end())) {
        FUZZ_CHECK(count < whole || partial, what + "not at end after the last record");
        if (user_records) {
          userfile::UserRecord user_record;
          user_record.bytes.fill(0xA5);
          userfile::read_next_record(file, user_record);
          std::copy(user_record.bytes.begin(), user_record.bytes.end(), record.begin());
        } else {
          file.read(record.data());
        }
        FUZZ_CHECK(count < whole,
                   what + "record " + std::to_string(count + 1) + " read from a partial record");
        FUZZ_CHECK(std::memcmp(record.data(), contents.data() + count * record_size, record_size) == 0,
                   what + "record " + std::to_string(count + 1) + " differs from the file");
        records_read.insert(records_read.end(), record.begin(), record.end());
        ++count;
      }
    } catch (const runtime::Ending& stop) {
      // A run-time error is thrown to the program's stop point; here the
      // target catches it.
      stopped = true;
      FUZZ_CHECK(partial && count == whole, what + "stopped after " + std::to_string(count) +
                                                " records: " + stop.report + " " + stop.detail);
      FUZZ_CHECK(stop.report.starts_with("Runtime error 100 at "), what + stop.report);
    }
    FUZZ_CHECK(stopped == partial, what + (partial ? "the partial record was not refused" : "stopped"));
    FUZZ_CHECK(count == whole, what + std::to_string(count) + " records read");
    if (!stopped) file.close();
  }

  // The records read, written again through the same layer.
  {
    runtime::RecordFile out("x:\\bbs\\idsnew.bbs", record_size);
    const runtime::OpenStatus created = out.create();
    FUZZ_CHECK(created.ok(), what + "create failed: " + runtime::describe(created.failure));
    for (std::size_t offset = 0; offset < records_read.size(); offset += record_size) {
      if (user_records) {
        userfile::UserRecord user_record;
        std::copy_n(records_read.data() + offset, record_size, user_record.bytes.begin());
        userfile::write_record(out, user_record);
      } else {
        out.write(records_read.data() + offset);
      }
    }
    out.close();
  }
  const std::vector<std::uint8_t> written = read_whole_file(dir / "idsnew.bbs");
  FUZZ_CHECK(written.size() == whole * record_size &&
                 (written.empty() || std::memcmp(written.data(), contents.data(), written.size()) == 0),
             what + "the new file of " + std::to_string(written.size()) + " bytes is not the whole records");

  // The copy in place: each record's first byte complemented where it lies.
  {
    runtime::RecordFile file("x:\\bbs\\ids.bbs", record_size);
    runtime::RecordFile out("x:\\bbs\\idscopy.bbs", record_size);
    const runtime::OpenStatus opened = file.open_existing(runtime::FileMode::read_only);
    FUZZ_CHECK(opened.ok(), what + "open failed: " + runtime::describe(opened.failure));
    const runtime::OpenStatus created = out.create(file);
    FUZZ_CHECK(created.ok(), what + "create failed: " + runtime::describe(created.failure));
    out.write_from(file);
    std::size_t count = 0;
    bool stopped = false;
    try {
      while (!(user_records ? userfile::at_end(file) : file.at_end())) {
        std::uint8_t* record = nullptr;
        if (user_records) {
          const userfile::UserRecordRef user_record = userfile::read_record_in_place(file);
          record = user_record.data();
        } else {
          record = file.read_in_place();
        }
        FUZZ_CHECK(count < whole,
                   what + "record " + std::to_string(count + 1) + " read in place from a partial record");
        FUZZ_CHECK(std::memcmp(record, contents.data() + count * record_size, record_size) == 0,
                   what + "record " + std::to_string(count + 1) + " read in place differs from the file");
        record[0] = static_cast<std::uint8_t>(~record[0]);
        if (user_records) {
          userfile::write_record_in_place(
              out, userfile::UserRecordRef(
                       std::span<std::uint8_t, userfile::kRecordSize>(record, userfile::kRecordSize)));
        } else {
          out.write_in_place(record);
        }
        ++count;
      }
    } catch (const runtime::Ending& stop) {
      stopped = true;
      FUZZ_CHECK(partial && count == whole, what + "the copy in place stopped after " +
                                                std::to_string(count) + " records: " + stop.report + " " +
                                                stop.detail);
      FUZZ_CHECK(stop.report.starts_with("Runtime error 100 at "), what + stop.report);
      // As the program's stop point does.
      runtime::RecordFile::write_out_open_files();
    }
    FUZZ_CHECK(stopped == partial,
               what + (partial ? "the copy in place read the partial record" : "the copy in place stopped"));
    if (!stopped) {
      out.close();
      file.close();
    }
  }
  std::vector<std::uint8_t> changed(contents.begin(),
                                    contents.begin() + static_cast<std::ptrdiff_t>(whole * record_size));
  for (std::size_t offset = 0; offset < changed.size(); offset += record_size) {
    changed[offset] = static_cast<std::uint8_t>(~changed[offset]);
  }
  FUZZ_CHECK(read_whole_file(dir / "idscopy.bbs") == changed,
             what + "the file copied in place is not the whole records as changed");
  return 0;
}
