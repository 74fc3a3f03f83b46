/* Test shim (LD_PRELOAD): the file whose path ends in $QM_FAIL_NAME (or
 * holds $QM_FAIL_CONTAINS, for a name made at run time) fails
 * with errno $QM_FAIL_ERRNO, at its open ($QM_FAIL_AT=open) or at its first
 * read (=read), as a file does when the descriptors or the memory run out or
 * its disk fails. The first $QM_FAIL_SKIP opens of it (default 0) succeed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int opened = 0;

static int Matches(const char* path) {
  const char* part = getenv("QM_FAIL_CONTAINS");
  if (part != NULL && path != NULL && strstr(path, part) != NULL) return 1;
  const char* name = getenv("QM_FAIL_NAME");
  if (name == NULL || path == NULL) return 0;
  size_t length = strlen(path), nameLength = strlen(name);
  return length >= nameLength && strcmp(path + length - nameLength, name) == 0;
}

static int FailsAt(const char* step) {
  const char* at = getenv("QM_FAIL_AT");
  return at != NULL && strcmp(at, step) == 0;
}

static int Failure(void) {
  const char* number = getenv("QM_FAIL_ERRNO");
  return number != NULL ? atoi(number) : EIO;
}

/* True when this open of a matching path is to fail. */
static int OpenFails(const char* path) {
  if (!Matches(path) || !FailsAt("open")) return 0;
  const char* skip = getenv("QM_FAIL_SKIP");
  return opened++ >= (skip != NULL ? atoi(skip) : 0);
}

static int BeforeOpen(const char* path, int flags) {
  (void)flags;
  return OpenFails(path) ? Failure() : 0;
}
#include "open_wrappers.h"

ssize_t read(int fd, void* data, size_t length) {
  if (FailsAt("read")) {
    char link[32], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t got = readlink(link, path, sizeof path - 1);
    if (got > 0) {
      path[got] = '\0';
      if (Matches(path)) {
        errno = Failure();
        return -1;
      }
    }
  }
  ssize_t (*real)(int, void*, size_t) = dlsym(RTLD_NEXT, "read");
  return real(fd, data, length);
}
