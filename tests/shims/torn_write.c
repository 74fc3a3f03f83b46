/* Test shim (LD_PRELOAD): a kill that lands while the kernel copies a block.
 * The Nth write ($QM_TORN_WRITE, default 1) of more than 64 KiB to a regular
 * file writes only up to the $QM_TORN_PAGES-th page boundary (4096 bytes) of
 * the file after where it starts (0: nothing), then the process gets the
 * signal $QM_TORN_SIGNAL (default SIGKILL). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static int largeWrites = 0;

static long Setting(const char* name, long otherwise) {
  const char* value = getenv(name);
  return value != NULL ? atol(value) : otherwise;
}

ssize_t write(int fd, const void* data, size_t length) {
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  struct stat st;
  if (length <= (64u << 10) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ++largeWrites != Setting("QM_TORN_WRITE", 1)) {
    return real(fd, data, length);
  }
  off_t at = (fcntl(fd, F_GETFL) & O_APPEND) ? st.st_size : lseek(fd, 0, SEEK_CUR);
  off_t end = (at / 4096 + Setting("QM_TORN_PAGES", 0)) * 4096;
  size_t part = end <= at ? 0 : (size_t)(end - at);
  if (part > length) part = length;
  if (part > 0) real(fd, data, part);
  raise((int)Setting("QM_TORN_SIGNAL", SIGKILL));
  return (ssize_t)part;
}
