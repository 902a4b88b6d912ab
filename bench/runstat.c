/* runstat: runs a command and writes what it cost, for the benchmarks.
 *
 *   runstat OUTPUT COMMAND [ARG]...
 *
 * Starts COMMAND (standard input, output and error inherited), waits for it
 * and writes one line to OUTPUT:
 *
 *   WALL_S USER_S SYSTEM_S PEAK_RSS_KB STATUS
 *
 * wall time from just before the fork to the end of the wait (monotonic
 * clock), the CPU times and the peak resident set of the command and every
 * descendant it waited for (wait4), and its exit status (128 + N after
 * signal N). runstat exits with that status; 127 when the command cannot be
 * started, 1 when OUTPUT cannot be written. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: runstat OUTPUT COMMAND [ARG]...\n", stderr);
    return 1;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("runstat: fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "runstat: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("runstat: wait4");
      return 127;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  FILE *out = fopen(argv[1], "w");
  if (out == NULL ||
      fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
              usage.ru_maxrss, code) < 0 ||
      fclose(out) != 0) {
    fprintf(stderr, "runstat: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  return code;
}
