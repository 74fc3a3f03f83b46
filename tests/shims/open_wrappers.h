/* The open family, wrapped once for every shim that watches opens. A shim
 * defines, before it includes this file,
 *   static int BeforeOpen(const char* path, int flags);
 * which returns 0 to let the open go on, or the errno it is to fail with. */
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

/* True, with errno set, when the shim fails this open. */
static int OpenRefused(const char* path, int flags) {
  int failure = BeforeOpen(path, flags);
  if (failure != 0) errno = failure;
  return failure != 0;
}

#define SHIM_OPEN(name)                                           \
  int name(const char* path, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeArgument(flags, args);                      \
    va_end(args);                                                 \
    if (OpenRefused(path, flags)) return -1;                      \
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(path, flags, mode);                               \
  }

#define SHIM_OPENAT(name)                                              \
  int name(int dir, const char* path, int flags, ...) {                \
    va_list args;                                                      \
    va_start(args, flags);                                             \
    mode_t mode = ModeArgument(flags, args);                           \
    va_end(args);                                                      \
    if (OpenRefused(path, flags)) return -1;                           \
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(dir, path, flags, mode);                               \
  }

SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
