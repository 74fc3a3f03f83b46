/* Test shim (LD_PRELOAD): a write to the diagnostic log waits 500 ms first,
 * so a run holds the log open, unrotated, while another run rotates it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* data, size_t length) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t size = readlink(link, path, sizeof path - 1);
  path[size > 0 ? size : 0] = '\0';
  if (strstr(path, "log#vexlor") != NULL) {
    struct timespec pause = {0, 500000000L};
    nanosleep(&pause, NULL);
  }
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  return real(fd, data, length);
}
