/* Test shim (LD_PRELOAD): pauses 300 ms before every creation of a new name
 * (O_CREAT|O_EXCL), so two runs that create one name at the same time meet
 * between their lookup and their creation every time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <time.h>

/* Only exclusive creation pauses. O_CREAT alone or O_EXCL alone goes straight through, as does any
   path containing ".quelmardostine". The fixed 300 ms sleep holds only the calling thread. */
static void PauseIfCreating(const char* path, int flags) {
  if ((flags & O_CREAT) && (flags & O_EXCL) && strstr(path, ".quelmardostine") == NULL) {
    struct timespec pause = {0, 300000000L};
    nanosleep(&pause, NULL);
  }
}

/* The mode is read only when the flags say the caller passed one (O_CREAT or O_TMPFILE), so no
   variadic argument that was never given is fetched. Otherwise 0 is handed on. */
static mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

/* The pause comes after the mode is taken and before the real open is looked up and called. The
   delay therefore falls between the caller's lookup and the creation itself. */
#define SHIM_OPEN(name)                                           \
  int name(const char* path, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = ModeArgument(flags, args);                      \
    va_end(args);                                                 \
    PauseIfCreating(path, flags);                                 \
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(path, flags, mode);                               \
  }

#define SHIM_OPENAT(name)                                              \
  int name(int dir, const char* path, int flags, ...) {                \
    va_list args;                                                      \
    va_start(args, flags);                                             \
    mode_t mode = ModeArgument(flags, args);                           \
    va_end(args);                                                      \
    PauseIfCreating(path, flags);                                      \
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(dir, path, flags, mode);                               \
  }

/* Both the plain and the 64-bit entry points are wrapped, so the pause applies whichever one the
   caller's build links to. */
SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
