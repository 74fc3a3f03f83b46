#include "output/lock_wait.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

void SleepMillis(long millis) {
  struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

int LockWithinBound(int fd) {
  long step = 1;
  for (long waited = 0;; waited += step) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (waited >= LOCK_WAIT_MILLIS) break;
    // Short steps first: most locks are held for a moment by another run.
    step = step < 100 ? step * 2 : 100;
    SleepMillis(step);
  }
  errno = EWOULDBLOCK;
  return -1;
}
