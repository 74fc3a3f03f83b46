/* Test shim (LD_PRELOAD): notes every open of a path ending in ".INI", one
 * line with the path each, in the file $QM_INI_OPENS, so a test can tell how
 * often a program reads the statement INI file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void Note(const char* path) {
  const char* countPath = getenv("QM_INI_OPENS");
  size_t length = strlen(path);
  if (countPath == NULL || length < 4 || strcmp(path + length - 4, ".INI") != 0) return;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, countPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, path, length);
  syscall(SYS_write, fd, "\n", (size_t)1);
  syscall(SYS_close, fd);
}

static int BeforeOpen(const char* path, int flags) {
  (void)flags;
  Note(path);
  return 0;
}
#include "open_wrappers.h"

#define SHIM_FOPEN(name)                                               \
  FILE* name(const char* path, const char* how) {                      \
    Note(path);                                                        \
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, #name); \
    return real(path, how);                                            \
  }

SHIM_FOPEN(fopen)
SHIM_FOPEN(fopen64)
