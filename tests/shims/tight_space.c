/* Test shim (LD_PRELOAD): a file system that cannot reserve space (fallocate
 * answers EOPNOTSUPP, as on ext2) and reports $QM_FREE_BYTES bytes free; with
 * $QM_NO_INODES set, a temporary file cannot be created (ENOSPC: no inode). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/statvfs.h>

int fallocate(int fd, int mode, off_t offset, off_t length) {
  (void)fd, (void)mode, (void)offset, (void)length;
  errno = EOPNOTSUPP;
  return -1;
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  return fallocate(fd, mode, offset, length);
}

static void Tighten(struct statvfs* fs) {
  const char* free = getenv("QM_FREE_BYTES");
  if (free != NULL && fs->f_frsize > 0) fs->f_bavail = strtoull(free, NULL, 10) / fs->f_frsize;
}

int fstatvfs(int fd, struct statvfs* fs) {
  int (*real)(int, struct statvfs*) = dlsym(RTLD_NEXT, "fstatvfs");
  int result = real(fd, fs);
  if (result == 0) Tighten(fs);
  return result;
}

int fstatvfs64(int fd, struct statvfs64* fs) {
  return fstatvfs(fd, (struct statvfs*)fs);
}

int mkostemp(char* pattern, int flags) {
  if (getenv("QM_NO_INODES") != NULL) {
    errno = ENOSPC;
    return -1;
  }
  int (*real)(char*, int) = dlsym(RTLD_NEXT, "mkostemp");
  return real(pattern, flags);
}

int mkostemp64(char* pattern, int flags) {
  return mkostemp(pattern, flags);
}
