// The run's one bound on waiting: the bookkeeping and the wait loop are the
// same everywhere; only the single attempt at a lock and the sleep are the
// platform's.
#include "output/lock_wait.h"

#include <algorithm>
#include <cerrno>

namespace {

// What this process has slept so far waiting for locks.
long lockWaitedMillis = 0;

}  // namespace

int LockWithinBound(int fd) {
  long step = 1;
  for (;;) {
    int tried = TryLockNow(fd);
    if (tried != 1) return tried;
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
