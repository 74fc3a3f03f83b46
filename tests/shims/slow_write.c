/* Test shim (LD_PRELOAD): every write of more than 64 KiB waits 200 ms first,
 * so a large export is still being written when a test signals or kills it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* data, size_t length) {
  if (length > (64u << 10)) {
    struct timespec pause = {0, 200000000L};
    nanosleep(&pause, NULL);
  }
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  return real(fd, data, length);
}
