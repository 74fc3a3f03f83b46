/* Test shim (LD_PRELOAD): every sleep, and every ppoll wait, lasts a
 * hundredth of its time, so a test sees the end of the tool's bounded waits
 * (a lock held by another process, a pipe without a reader, a reader that
 * stopped reading) within seconds. The client library waits with poll, which
 * keeps its time.
 * With $QM_SLEPT, the time the sleeps asked for, in milliseconds and in all,
 * is kept in that file (20 digits). With $QM_PAUSE_AT as well, the process
 * stops once its sleeps reach that many milliseconds: it creates
 * "$QM_SLEPT.paused" and goes on when "$QM_SLEPT.resume" exists. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long long sleptMillis = 0;
static int paused = 0;

static struct timespec Shortened(const struct timespec* pause) {
  long long nanos = ((long long)pause->tv_sec * 1000000000LL + pause->tv_nsec) / 100;
  struct timespec shorter = {(time_t)(nanos / 1000000000LL), (long)(nanos % 1000000000LL)};
  return shorter;
}

static void WriteFile(const char* path, const char* text, size_t length) {
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_pwrite64, fd, text, length, (off_t)0);
  syscall(SYS_close, fd);
}

static void PauseUntilResumed(const char* slept,
                              int (*real)(const struct timespec*, struct timespec*)) {
  char marker[4096];
  snprintf(marker, sizeof marker, "%s.paused", slept);
  WriteFile(marker, "", 0);
  snprintf(marker, sizeof marker, "%s.resume", slept);
  struct timespec step = {0, 10000000L};
  while (access(marker, F_OK) != 0) real(&step, NULL);
}

static void Count(const struct timespec* pause,
                  int (*real)(const struct timespec*, struct timespec*)) {
  const char* slept = getenv("QM_SLEPT");
  if (slept == NULL) return;
  sleptMillis += (long long)pause->tv_sec * 1000 + pause->tv_nsec / 1000000;
  char text[32];
  int length = snprintf(text, sizeof text, "%020lld", sleptMillis);
  WriteFile(slept, text, (size_t)length);
  const char* pauseAt = getenv("QM_PAUSE_AT");
  if (pauseAt != NULL && !paused && sleptMillis >= atoll(pauseAt)) {
    paused = 1;
    PauseUntilResumed(slept, real);
  }
}

int nanosleep(const struct timespec* pause, struct timespec* left) {
  struct timespec shorter = Shortened(pause);
  int (*real)(const struct timespec*, struct timespec*) = dlsym(RTLD_NEXT, "nanosleep");
  int slept = real(&shorter, left);
  Count(pause, real);
  return slept;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  struct timespec shorter;
  if (timeout != NULL) shorter = Shortened(timeout);
  int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*) =
      dlsym(RTLD_NEXT, "ppoll");
  return real(fds, count, timeout != NULL ? &shorter : NULL, mask);
}
