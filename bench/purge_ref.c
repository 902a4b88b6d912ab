/* purge_ref: a minimal purge of the board's user file, the reference that
 * bench/purge_bench.sh times acctsweep against. Not part of the tools.
 *
 *   purge_ref USER_FILE NEW_FILE > REPORT
 *
 * Reads USER_FILE in blocks of whole 177-byte records (a little over 1 MiB),
 * runs the purge tests on each record in place in the block and writes the
 * block, changed or not, to NEW_FILE (created, or truncated), asking the
 * kernel to start writing back every 8 MiB. Every freeing adds a report line
 * to one output buffer, which goes to standard output whenever it fills. At
 * the end NEW_FILE is flushed to disk (fsync), closed, its directory flushed,
 * and only then "Finished with update" is added and the rest of the report
 * written out.
 *
 * The report is what acctsweep writes when its output is not a terminal:
 * each report line is typed, followed by a carriage return and a line feed,
 * onto rows of 80 cells; every row the cursor leaves becomes one UTF-8 text
 * line, trailing spaces trimmed, each cell as its code page 437 glyph (127
 * as the house). Bytes 32 to 255 fill cells, and the one that fills the
 * last cell starts the next row; a carriage return starts the next row; a
 * backspace blanks the cell to its left and moves onto it (never past the
 * first); every other byte below 32, the bell and the line feed included,
 * is dropped.
 *
 * Exit status: 0 done; 1 a failed system call, a partial last record, or a
 * bad command line, with a message on standard error. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define RECORD 177
#define BLOCK_RECORDS 5925 /* 1,048,725 bytes */
#define WRITEBACK_STEP (8u << 20)
#define REPORT_BUFFER (1u << 20)
#define COLUMNS 80

/* Field offsets (the length byte) and capacities of the record. */
#define NAME 0
#define NAME_CAP 27
#define ACTIVITY 29
#define ACTIVITY_CAP 16
#define TAG 46
#define TAG_CAP 14
#define LEVEL 61
#define STREET 81
#define STREET_CAP 35
#define CITY 117
#define CITY_CAP 35
#define CODE 153
#define CODE_CAP 8
#define PHONE 162
#define PHONE_CAP 14

static unsigned char block[BLOCK_RECORDS * RECORD];
static char report[REPORT_BUFFER];
static size_t report_used;

/* The glyphs of bytes 128 to 255 in code page 437. */
static const unsigned short high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, /* 80 */
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, /* 88 */
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, /* 90 */
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, /* 98 */
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, /* A0 */
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, /* A8 */
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, /* B0 */
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, /* B8 */
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, /* C0 */
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, /* C8 */
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, /* D0 */
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, /* D8 */
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, /* E0 */
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, /* E8 */
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, /* F0 */
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, /* F8 */
};

/* UTF-8 of the glyph of every byte from 127 on: length, then the bytes. */
static unsigned char utf8[256][4];

static void make_utf8(void) {
  for (int b = 127; b < 256; ++b) {
    unsigned cp = b == 127 ? 0x2302 : high_glyphs[b - 128];
    unsigned char *u = utf8[b];
    if (cp < 0x800) {
      u[0] = 2;
      u[1] = (unsigned char)(0xC0 | cp >> 6);
      u[2] = (unsigned char)(0x80 | (cp & 0x3F));
    } else {
      u[0] = 3;
      u[1] = (unsigned char)(0xE0 | cp >> 12);
      u[2] = (unsigned char)(0x80 | (cp >> 6 & 0x3F));
      u[3] = (unsigned char)(0x80 | (cp & 0x3F));
    }
  }
}

static void die(const char *what, const char *path) {
  fprintf(stderr, "purge_ref: %s %s: %s\n", what, path, strerror(errno));
  exit(1);
}

static void write_all(int fd, const void *data, size_t size, const char *path) {
  const char *p = data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      die("write", path);
    }
    p += n;
    size -= (size_t)n;
  }
}

static void flush_report(void) {
  write_all(STDOUT_FILENO, report, report_used, "standard output");
  report_used = 0;
}

/* One text line from `cells[0, n)`, trailing spaces trimmed, as UTF-8. */
static char *put_cells(char *out, const unsigned char *cells, size_t n) {
  while (n > 0 && cells[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = cells[i];
    if (c < 127) {
      *out++ = (char)c;
    } else {
      memcpy(out, utf8[c] + 1, 3);
      out += utf8[c][0];
    }
  }
  *out++ = '\n';
  return out;
}

/* Types `line[0, n)` and the line end onto fresh rows and adds every row the
 * cursor leaves to the report. */
static void add_line(const unsigned char *line, size_t n) {
  /* At most 3 bytes a cell and a newline for each byte typed, and one. */
  if (report_used + 4 * n + 8 > REPORT_BUFFER) flush_report();
  char *out = report + report_used;
  int plain = n < COLUMNS;
  for (size_t i = 0; i < n && plain; ++i) plain = line[i] >= 32;
  if (plain) {
    /* Fits in one row and holds no control byte: the row is the line. */
    out = put_cells(out, line, n);
  } else {
    unsigned char cells[COLUMNS];
    size_t column = 0;
    memset(cells, ' ', sizeof cells);
    for (size_t i = 0; i <= n; ++i) {
      unsigned char c = i < n ? line[i] : 13; /* the line end's 13; its 10 is dropped */
      if (c == 13) {
        out = put_cells(out, cells, COLUMNS);
        memset(cells, ' ', sizeof cells);
        column = 0;
      } else if (c == 8) {
        if (column > 0) cells[--column] = ' ';
      } else if (c >= 32) {
        cells[column++] = c;
        if (column == COLUMNS) {
          out = put_cells(out, cells, COLUMNS);
          memset(cells, ' ', sizeof cells);
          column = 0;
        }
      }
    }
  }
  report_used = (size_t)(out - report);
}

/* The value of a short-text field: its first L characters, at most its capacity. */
static size_t length(const unsigned char *r, int field, int capacity) {
  return r[field] < capacity ? r[field] : (size_t)capacity;
}

static void assign(unsigned char *r, int field, int capacity, const char *value) {
  size_t n = strlen(value);
  if (n > (size_t)capacity) n = (size_t)capacity;
  r[field] = (unsigned char)n;
  memcpy(r + field + 1, value, n);
}

static unsigned char *append(unsigned char *p, const unsigned char *r, int field, int capacity) {
  size_t n = length(r, field, capacity);
  memcpy(p, r + field + 1, n);
  return p + n;
}

/* Reports the record as it stands (name, last activity, reason, code, two
 * spaces between), then frees the slot. */
static void blank(unsigned char *r, const char *reason) {
  unsigned char line[NAME_CAP + ACTIVITY_CAP + CODE_CAP + 32];
  unsigned char *p = append(line, r, NAME, NAME_CAP);
  *p++ = ' ';
  *p++ = ' ';
  p = append(p, r, ACTIVITY, ACTIVITY_CAP);
  *p++ = ' ';
  *p++ = ' ';
  size_t n = strlen(reason);
  memcpy(p, reason, n);
  p += n;
  *p++ = ' ';
  *p++ = ' ';
  p = append(p, r, CODE, CODE_CAP);
  add_line(line, (size_t)(p - line));

  assign(r, NAME, NAME_CAP, "***");
  r[LEVEL] = 0;
  assign(r, STREET, STREET_CAP, "NO Street Address...");
  assign(r, CITY, CITY_CAP, "NO City,State ZIP...");
  assign(r, CODE, CODE_CAP, "NONE");
  assign(r, PHONE, PHONE_CAP, "(___) ___-____");
  assign(r, TAG, TAG_CAP, "***");
}

/* "NO" and then no letter: "NO Street Address...", "NO", "NO." (not "NORTH"). */
static int address_placeholder(const unsigned char *r, int field, int capacity) {
  size_t n = length(r, field, capacity);
  const unsigned char *v = r + field + 1;
  if (n < 2 || v[0] != 'N' || v[1] != 'O') return 0;
  if (n == 2) return 1;
  unsigned char c = v[2];
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

static void purge(unsigned char *r) {
  if (r[LEVEL] == 0) blank(r, "Access=0");
  if (r[LEVEL] == 1) blank(r, "Access=1");
  if (r[LEVEL] > 1) {
    int count = 0;
    if (length(r, PHONE, PHONE_CAP) >= 2 && r[PHONE + 1] == '(' && r[PHONE + 2] == '_') ++count;
    count += address_placeholder(r, STREET, STREET_CAP);
    count += address_placeholder(r, CITY, CITY_CAP);
    if (count > 1) blank(r, "Bad_count");
  }
  int digit = 0;
  for (size_t i = 0, n = length(r, CODE, CODE_CAP); i < n && !digit; ++i) {
    digit = r[CODE + 1 + i] >= '0' && r[CODE + 1 + i] <= '9';
  }
  if (!digit) assign(r, CODE, CODE_CAP, "NONE");
  if (r[LEVEL] <= 10 && length(r, ACTIVITY, ACTIVITY_CAP) >= 12) {
    /* Characters 10 to 12 of the date; blanking leaves them as they are. */
    static const char months[4][4] = {"Mar", "Apr", "May", "Jun"};
    for (int m = 0; m < 4; ++m) {
      if (memcmp(r + ACTIVITY + 10, months[m], 3) == 0) blank(r, "No Activity");
    }
  }
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: purge_ref USER_FILE NEW_FILE > REPORT\n", stderr);
    return 1;
  }
  const char *in_path = argv[1], *out_path = argv[2];
  make_utf8();
  int in = open(in_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) die("open", in_path);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) die("create", out_path);

  unsigned long long written = 0, written_back = 0;
  for (;;) {
    size_t filled = 0;
    while (filled < sizeof block) {
      ssize_t n = read(in, block + filled, sizeof block - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) die("read", in_path);
      if (n == 0) break;
      filled += (size_t)n;
    }
    size_t whole = filled / RECORD * RECORD;
    for (size_t at = 0; at < whole; at += RECORD) purge(block + at);
    if (whole > 0) {
      write_all(out, block, whole, out_path);
      written += whole;
      if (written >= written_back + WRITEBACK_STEP) {
        sync_file_range(out, (off_t)written_back, (off_t)(written - written_back), SYNC_FILE_RANGE_WRITE);
        written_back = written;
      }
    }
    if (filled < sizeof block) {
      if (filled != whole) {
        fprintf(stderr, "purge_ref: read %s: a partial record of %zu bytes at the end\n", in_path,
                filled - whole);
        return 1;
      }
      break;
    }
  }
  close(in);

  if (fsync(out) != 0) die("fsync", out_path);
  if (close(out) != 0) die("close", out_path);
  char directory[4096];
  const char *slash = strrchr(out_path, '/');
  if (slash == NULL) {
    strcpy(directory, ".");
  } else if (slash == out_path) {
    strcpy(directory, "/");
  } else {
    size_t n = (size_t)(slash - out_path);
    if (n >= sizeof directory) n = sizeof directory - 1;
    memcpy(directory, out_path, n);
    directory[n] = '\0';
  }
  int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) die("open", directory);
  if (fsync(dir) != 0 && errno != EINVAL) die("fsync", directory);
  close(dir);

  static const char finished[] = "Finished with update";
  add_line((const unsigned char *)finished, sizeof finished - 1);
  flush_report();
  return 0;
}
