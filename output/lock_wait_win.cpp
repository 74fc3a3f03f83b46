// Waiting for a lock on Windows: LockFileEx on the lock byte, without
// waiting, retried in counted sleeps within the run's one bound.
#include "output/lock_wait.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "output/windows_file_win.h"

namespace {

// What this process has slept so far waiting for locks.
long lockWaitedMillis = 0;

}  // namespace

void SleepMillis(long millis) {
  Sleep(static_cast<DWORD>(millis));
}

int LockWithinBound(int fd) {
  HANDLE h = HandleOf(fd);
  long step = 1;
  for (;;) {
    DWORD error = TryLockByte(h);
    if (error == 0) return 0;
    if (error != ERROR_LOCK_VIOLATION) return FailWith(error);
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
