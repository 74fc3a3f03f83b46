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

static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

#define SHIM_OPEN(name)                                           \
  int name(const char* path, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeArgument(flags, args);                      \
    va_end(args);                                                 \
    Note(path);                                                   \
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(path, flags, mode);                               \
  }

#define SHIM_OPENAT(name)                                              \
  int name(int dir, const char* path, int flags, ...) {                \
    va_list args;                                                      \
    va_start(args, flags);                                             \
    mode_t mode = ModeArgument(flags, args);                           \
    va_end(args);                                                      \
    Note(path);                                                        \
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(dir, path, flags, mode);                               \
  }

#define SHIM_FOPEN(name)                                               \
  FILE* name(const char* path, const char* how) {                      \
    Note(path);                                                        \
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, #name); \
    return real(path, how);                                            \
  }

SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
SHIM_FOPEN(fopen)
SHIM_FOPEN(fopen64)
