// Locks on Windows: LockFileEx on the lock byte, never waiting in the call;
// the waits are the portable loop's counted sleeps.
#include "output/lock_wait.h"

#include <windows.h>

#include "output/windows_file_win.h"

void SleepMillis(long millis) {
  Sleep(static_cast<DWORD>(millis));
}

int TryLockNow(int fd) {
  DWORD error = TryLockByte(HandleOf(fd));
  if (error == 0) return 0;
  return error == ERROR_LOCK_VIOLATION ? 1 : FailWith(error);
}
