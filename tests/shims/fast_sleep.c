/* Test shim (LD_PRELOAD): every sleep lasts a hundredth of its time, so a
 * test sees the end of the tool's bounded waits (a lock held by another
 * process, a pipe without a reader) within seconds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

static struct timespec Shortened(const struct timespec* pause) {
  long long nanos = ((long long)pause->tv_sec * 1000000000LL + pause->tv_nsec) / 100;
  struct timespec shorter = {(time_t)(nanos / 1000000000LL), (long)(nanos % 1000000000LL)};
  return shorter;
}

int nanosleep(const struct timespec* pause, struct timespec* left) {
  struct timespec shorter = Shortened(pause);
  int (*real)(const struct timespec*, struct timespec*) = dlsym(RTLD_NEXT, "nanosleep");
  return real(&shorter, left);
}
