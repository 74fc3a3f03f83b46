#include "output/lock_wait.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

void SleepMillis(long millis) {
  struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

int TryLockNow(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  // An interrupted attempt is tried again, as a busy lock is.
  return errno == EWOULDBLOCK || errno == EINTR ? 1 : -1;
}
