/* Test shim (LD_PRELOAD): holds every creation of a new name (O_CREAT|O_EXCL,
 * the tool's own helper files aside) at a gate the test opens: the path is
 * written to $QM_GATE/ready-N, and the creation goes on once $QM_GATE/go-N
 * exists, or after 10 seconds. The test can so place something at the name
 * between the tool's lookup and its creation. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int gateCount = 0;

static void WaitAtGate(const char* path, int flags) {
  const char* gate = getenv("QM_GATE");
  if (gate == NULL || !(flags & O_CREAT) || !(flags & O_EXCL) ||
      strstr(path, ".quelmardostine") != NULL) {
    return;
  }
  int (*realOpen)(const char*, int, ...) = dlsym(RTLD_NEXT, "open");
  char name[4096];
  ++gateCount;
  snprintf(name, sizeof name, "%s/ready-%d", gate, gateCount);
  int fd = realOpen(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!write(fd, path, strlen(path));
    close(fd);
  }
  snprintf(name, sizeof name, "%s/go-%d", gate, gateCount);
  struct stat st;
  for (int i = 0; i < 1000 && stat(name, &st) != 0; ++i) {
    struct timespec pause = {0, 10000000L};
    nanosleep(&pause, NULL);
  }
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
    WaitAtGate(path, flags);                                      \
    int (*real)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return real(path, flags, mode);                               \
  }

SHIM_OPEN(open)
SHIM_OPEN(open64)
