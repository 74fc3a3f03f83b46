/* Test shim (LD_PRELOAD): holds every creation of a new name (O_CREAT|O_EXCL,
 * the tool's own helper files aside) between the tool's lookup and its
 * creation. With $QM_GATE set, at a gate the test opens: the path is written
 * to $QM_GATE/ready-N, and the creation goes on once $QM_GATE/go-N exists, or
 * after 10 seconds; the test can so place something at the name. Without it,
 * for 300 ms, so two runs that create one name at the same time meet there
 * every time. */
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

static void Pause(long nanoseconds) {
  struct timespec pause = {0, nanoseconds};
  nanosleep(&pause, NULL);
}

static void WaitAtGate(const char* path, int flags) {
  if (!(flags & O_CREAT) || !(flags & O_EXCL) || strstr(path, ".quelmardostine") != NULL) return;
  const char* gate = getenv("QM_GATE");
  if (gate == NULL) {
    Pause(300000000L);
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
  for (int i = 0; i < 1000 && stat(name, &st) != 0; ++i) Pause(10000000L);
}

static int BeforeOpen(const char* path, int flags) {
  WaitAtGate(path, flags);
  return 0;
}
#include "open_wrappers.h"

