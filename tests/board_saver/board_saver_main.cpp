// board_saver: a board that saves its user file without locking it, in one
// of three ways, again and again until it is stopped (SIGTERM), for the
// end-to-end tests of a purge that reads the file meanwhile. It takes the
// records of two versions of the file, A and B, and saves them in turn.
//
//   board_saver rewrite FILE A B READY [HELD_MS]
//       empties FILE and writes the version whole, in writes of 64 KiB, and
//       at once again with the other version: no pause at all. Its saves in
//       which the machine held it up between two steps (the truncation and
//       each write) for longer than HELD_MS are counted into READY.held,
//       when that is given: the file stood still part-written that long
//   board_saver pause FILE A B READY K PAUSE_MS IDLE_MS
//       empties FILE, writes the version's first K records, pauses PAUSE_MS,
//       writes the rest, then rests up to IDLE_MS (a random share of it)
//       before the next save. A machine under load may hold it up for
//       longer than PAUSE_MS: at its end it writes into READY.held how many
//       of its saves left the file part-written (from the truncation to the
//       write of the rest) for longer than HELD_MS, when that is given
//   board_saver map FILE A B READY [HELD_US]
//       maps FILE (shared, as large as it is) and copies the version into
//       the mapping record by record, with a short sleep (10 us) every ten
//       records, then the other version at once: no write(2), so no inotify
//       event, and the file's times change only when the kernel next
//       write-protects its pages. Its sleeps that the machine stretched
//       (with the ten copies before each) past HELD_US are counted into
//       READY.held, when that is given: the file stood still, part one
//       version, part the other, for that long
//
// It writes its pid into READY once FILE is open (and mapped); exits 0 on
// SIGTERM, 1 on a failed call, 64 on a bad command line.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRecordSize = 177;
constexpr std::size_t kWriteChunk = 64 * 1024;

volatile std::sig_atomic_t g_stop = 0;
void on_term(int) { g_stop = 1; }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "board_saver: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::vector<unsigned char> slurp(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  std::vector<unsigned char> data;
  unsigned char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) die(path);
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  close(fd);
  return data;
}

std::int64_t now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Writes in chunks of kWriteChunk; with `longest_gap_us`, the longest time
// from one step to the next (from `*last_us` on, which it moves) is kept.
void write_all(int fd, const unsigned char* data, std::size_t size, std::int64_t* last_us = nullptr,
               std::int64_t* longest_gap_us = nullptr) {
  while (size > 0 && !g_stop) {
    const ssize_t n = write(fd, data, size < kWriteChunk ? size : kWriteChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("write");
    data += n;
    size -= static_cast<std::size_t>(n);
    if (last_us != nullptr) {
      const std::int64_t now = now_us();
      *longest_gap_us = std::max(*longest_gap_us, now - *last_us);
      *last_us = now;
    }
  }
}

void pause_ms(long ms) {
  if (ms <= 0) return;
  timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (!g_stop && nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void empty(int fd) {
  if (ftruncate(fd, 0) != 0) die("ftruncate");
  if (lseek(fd, 0, SEEK_SET) != 0) die("lseek");
}

long number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "board_saver: not a count: %s\n", text);
    std::exit(64);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fputs(
        "usage: board_saver rewrite FILE A B READY [HELD_MS] | pause FILE A B READY K PAUSE_MS IDLE_MS "
        "[HELD_MS] | map FILE A B READY [HELD_US]\n",
        stderr);
    return 64;
  }
  const std::string mode = argv[1];
  const char* file = argv[2];
  const std::vector<unsigned char> version[2] = {slurp(argv[3]), slurp(argv[4])};
  if (!(mode == "rewrite" && (argc == 6 || argc == 7)) && !(mode == "map" && (argc == 6 || argc == 7)) &&
      !(mode == "pause" && (argc == 9 || argc == 10))) {
    std::fputs("board_saver: a mode of rewrite, pause K PAUSE_MS IDLE_MS, or map\n", stderr);
    return 64;
  }
  struct sigaction term = {};
  term.sa_handler = on_term;
  sigaction(SIGTERM, &term, nullptr);

  const int fd = open(file, O_RDWR | O_CLOEXEC);
  if (fd < 0) die(file);
  unsigned char* map = nullptr;
  std::size_t mapped = 0;
  if (mode == "map") {
    struct stat st;
    if (fstat(fd, &st) != 0) die(file);
    mapped = static_cast<std::size_t>(st.st_size);
    if (mapped == 0 || version[0].size() < mapped || version[1].size() < mapped) {
      std::fputs("board_saver: map: FILE empty, or larger than a version\n", stderr);
      return 64;
    }
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) die("mmap");
    map = static_cast<unsigned char*>(at);
  }
  {
    FILE* ready = std::fopen(argv[5], "w");
    if (ready == nullptr || std::fprintf(ready, "%ld\n", static_cast<long>(getpid())) < 0 ||
        std::fclose(ready) != 0) {
      die(argv[5]);
    }
  }
  std::srand(static_cast<unsigned>(getpid()));

  long held = 0;
  const long held_ms = mode == "pause" && argc == 10 ? number(argv[9]) : -1;
  const long held_us = mode == "map" && argc == 7 ? number(argv[6]) : -1;
  const long held_rewrite_ms = mode == "rewrite" && argc == 7 ? number(argv[6]) : -1;
  for (unsigned round = 0; !g_stop; ++round) {
    const std::vector<unsigned char>& v = version[round % 2];
    if (mode == "rewrite") {
      std::int64_t last = now_us(), longest_gap = 0;
      empty(fd);
      write_all(fd, v.data(), v.size(), &last, &longest_gap);
      if (held_rewrite_ms >= 0 && !g_stop && longest_gap > held_rewrite_ms * 1000) ++held;
    } else if (mode == "pause") {
      const std::size_t first =
          std::min<std::size_t>(static_cast<std::size_t>(number(argv[6])) * kRecordSize, v.size());
      // The file stands part-written from its truncation to the write of
      // the rest: that whole stretch is timed, not the sleep alone, so that
      // the machine holding the board up on either side of its sleep counts.
      const std::int64_t began = now_us();
      empty(fd);
      write_all(fd, v.data(), first);
      pause_ms(number(argv[7]));
      write_all(fd, v.data() + first, v.size() - first);
      if (held_ms >= 0 && !g_stop && now_us() - began > held_ms * 1000) ++held;
      const long idle = number(argv[8]);
      pause_ms(idle > 0 ? std::rand() % (idle + 1) : 0);
    } else {
      // A short sleep every ten records: a save that takes some milliseconds,
      // so that the file is nearly always part A, part B. The time from one
      // sleep's end to the next is timed, the ten copies with it.
      std::int64_t last = now_us();
      for (std::size_t at = 0, n = 0; at + kRecordSize <= mapped && !g_stop; at += kRecordSize, ++n) {
        std::memcpy(map + at, v.data() + at, kRecordSize);
        if (n % 10 == 9) {
          timespec rest = {0, 10000L};
          nanosleep(&rest, nullptr);
          const std::int64_t now = now_us();
          if (held_us >= 0 && now - last > held_us) ++held;
          last = now;
        }
      }
    }
  }
  if (held_ms >= 0 || held_us >= 0 || held_rewrite_ms >= 0) {
    const std::string path = std::string(argv[5]) + ".held";
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr || std::fprintf(out, "%ld\n", held) < 0 || std::fclose(out) != 0) die(path);
  }
  return 0;
}
