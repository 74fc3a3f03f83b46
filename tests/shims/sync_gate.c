/* Test shim (LD_PRELOAD): a gate before one fsync (or, with $QM_GATE_CALL
 * "ftruncate", one ftruncate), so a test can signal the tool at that very
 * step. The call on a file whose path contains $QM_GATE_PATH, after
 * $QM_GATE_SKIP such calls have passed (default 0), writes the process id to
 * $QM_GATE/ready and goes on once $QM_GATE/go exists, or after 10 seconds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int matched = 0;

static void WaitAtGate(int fd, const char* call) {
  const char* gated = getenv("QM_GATE_CALL");
  if (strcmp(gated != NULL ? gated : "fsync", call) != 0) return;
  const char* gate = getenv("QM_GATE");
  const char* part = getenv("QM_GATE_PATH");
  const char* skip = getenv("QM_GATE_SKIP");
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  if (gate == NULL || part == NULL || strstr(path, part) == NULL) return;
  if (matched++ != (skip != NULL ? atoi(skip) : 0)) return;
  char name[4096];
  snprintf(name, sizeof name, "%s/ready", gate);
  FILE* ready = fopen(name, "w");
  if (ready != NULL) {
    fprintf(ready, "%d", (int)getpid());
    fclose(ready);
  }
  snprintf(name, sizeof name, "%s/go", gate);
  struct stat st;
  struct timespec pause = {0, 10000000L};
  for (int i = 0; i < 1000 && stat(name, &st) != 0; ++i) nanosleep(&pause, NULL);
}

int fsync(int fd) {
  WaitAtGate(fd, "fsync");
  int (*real)(int) = dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int ftruncate(int fd, off_t length) {
  WaitAtGate(fd, "ftruncate");
  int (*real)(int, off_t) = dlsym(RTLD_NEXT, "ftruncate");
  return real(fd, length);
}
