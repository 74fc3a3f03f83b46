/* Test shim (LD_PRELOAD): every fsync and fdatasync fails with EIO, as on a
 * disk that reports an error only when the data is forced out. */
#define _GNU_SOURCE
#include <errno.h>

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

int fdatasync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}
