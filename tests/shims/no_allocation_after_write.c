/* Test shim (LD_PRELOAD): every allocation fails once the program has written
 * NO_ALLOCATION_AFTER_WRITES (default 1) times to a file whose path contains
 * NO_ALLOCATION_AFTER_WRITES_TO, as when the memory runs out at that moment
 * of a run: while the export file is written, or once the download list has
 * its entry. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int exhausted = 0;
static int writesSeen = 0;

static void Count(int fd) {
  const char* watched = getenv("NO_ALLOCATION_AFTER_WRITES_TO");
  if (watched == NULL || exhausted) return;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  if (strstr(path, watched) == NULL) return;
  const char* count = getenv("NO_ALLOCATION_AFTER_WRITES");
  if (++writesSeen >= (count != NULL ? atoi(count) : 1)) exhausted = 1;
}

ssize_t write(int fd, const void* data, size_t length) {
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  ssize_t written = real(fd, data, length);
  Count(fd);
  return written;
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
  ssize_t (*real)(int, const void*, size_t, off_t) = dlsym(RTLD_NEXT, "pwrite");
  ssize_t written = real(fd, data, length, offset);
  Count(fd);
  return written;
}

void* malloc(size_t size) {
  if (exhausted) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(size_t) = dlsym(RTLD_NEXT, "malloc");
  return real(size);
}

void* realloc(void* block, size_t size) {
  if (exhausted) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(void*, size_t) = dlsym(RTLD_NEXT, "realloc");
  return real(block, size);
}
