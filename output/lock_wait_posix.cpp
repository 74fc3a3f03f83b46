#include "output/lock_wait.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// What this process has slept so far waiting for locks.
long lockWaitedMillis = 0;

}  // namespace

void SleepMillis(long millis) {
  struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

int LockWithinBound(int fd) {
  long step = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (lockWaitedMillis >= LOCK_WAIT_MILLIS) break;
    // Short steps first: most locks are held for a moment by another run.
    step = std::min({step * 2, 100L, LOCK_WAIT_MILLIS - lockWaitedMillis});
    SleepMillis(step);
    lockWaitedMillis += step;
  }
  errno = EWOULDBLOCK;
  return -1;
}

bool WaitWithinBound(long millis) {
  if (lockWaitedMillis >= LOCK_WAIT_MILLIS) return false;
  millis = std::min(millis, LOCK_WAIT_MILLIS - lockWaitedMillis);
  SleepMillis(millis);
  lockWaitedMillis += millis;
  return true;
}
