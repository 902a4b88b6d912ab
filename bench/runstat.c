/* runstat: runs a command and writes what it cost, for the benchmarks.
 *
 *   runstat OUTPUT COMMAND [ARG]...
 *
 * Starts COMMAND (standard input, output and error inherited), waits for it
 * and writes one line to OUTPUT:
 *
 *   WALL_S USER_S SYSTEM_S PEAK_RSS_KB STATUS CPU_S RUN_DELAY_S
 *
 * WALL_S is exec to exit: from just before the child's exec (read by the
 * child itself, on the monotonic clock) to the command's end, seen from the
 * parent with waitid(WNOWAIT) while it is still a zombie. CPU_S and
 * RUN_DELAY_S are read from the zombie's /proc/PID/schedstat: the CPU time
 * the command's process ran, and the time it stood ready to run while
 * another task had its CPU (the machine's load, not the command's own
 * waits); WALL_S - CPU_S - RUN_DELAY_S is the time it was asleep (its disk,
 * its locks, its sleeps). USER_S, SYSTEM_S and the peak resident set are of
 * the command and every descendant it waited for (wait4), and STATUS its
 * exit status (128 + N after signal N). The schedstat figures are of the
 * command's own process only: for a shell that runs a pipeline, USER_S +
 * SYSTEM_S tell the whole. Where /proc gives no schedstat, CPU_S is
 * USER_S + SYSTEM_S and RUN_DELAY_S is 0.
 *
 * runstat exits with the command's status; 127 when the command cannot be
 * started, 1 when OUTPUT cannot be written. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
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
  /* The child's clock reading just before its exec, shared with it. */
  struct timespec *exec_time =
      mmap(NULL, sizeof *exec_time, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (exec_time == MAP_FAILED) {
    perror("runstat: mmap");
    return 127;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("runstat: fork");
    return 127;
  }
  if (pid == 0) {
    clock_gettime(CLOCK_MONOTONIC, exec_time);
    execvp(argv[2], argv + 2);
    fprintf(stderr, "runstat: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  siginfo_t info;
  while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      perror("runstat: waitid");
      return 127;
    }
  }
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  unsigned long long cpu_ns = 0, delay_ns = 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
  FILE *sched = fopen(path, "r");
  int have_sched = sched != NULL && fscanf(sched, "%llu %llu", &cpu_ns, &delay_ns) == 2;
  if (sched != NULL) fclose(sched);

  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("runstat: wait4");
      return 127;
    }
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double wall = (double)(end.tv_sec - exec_time->tv_sec) + (double)(end.tv_nsec - exec_time->tv_nsec) / 1e9;
  double cpu = have_sched ? (double)cpu_ns / 1e9 : seconds(usage.ru_utime) + seconds(usage.ru_stime);
  double delay = have_sched ? (double)delay_ns / 1e9 : 0;
  FILE *out = fopen(argv[1], "w");
  if (out == NULL ||
      fprintf(out, "%.6f %.6f %.6f %ld %d %.6f %.6f\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
              usage.ru_maxrss, code, cpu, delay) < 0 ||
      fclose(out) != 0) {
    fprintf(stderr, "runstat: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  return code;
}
