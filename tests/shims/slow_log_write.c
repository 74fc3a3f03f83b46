/* Test shim (LD_PRELOAD): a run holds the diagnostic log open, unrotated,
 * while another run rotates it. Its first write to the log creates the file
 * named by QM_LOG_HELD, then waits until the file named by QM_LOG_RELEASE
 * exists (at most 60 s). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void Pause(long millis) {
  struct timespec pause = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static void HoldTheLog(void) {
  const char* held = getenv("QM_LOG_HELD");
  const char* release = getenv("QM_LOG_RELEASE");
  if (held == NULL || release == NULL) return;
  int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  for (int waited = 0; waited < 60000 && access(release, F_OK) != 0; waited += 10) Pause(10);
}

ssize_t write(int fd, const void* data, size_t length) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t size = readlink(link, path, sizeof path - 1);
  path[size > 0 ? size : 0] = '\0';
  if (strstr(path, "log#vexlor") != NULL) HoldTheLog();
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  return real(fd, data, length);
}
