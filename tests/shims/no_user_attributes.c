/* Test shim (LD_PRELOAD): user extended attributes are not supported, as on
 * tmpfs of older kernels and some NFS mounts. With QM_NO_FILE_MARKS set, the
 * file system also reports no birth time and no inode generation. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

/* Compares only the first five bytes, so names in the "user." namespace are refused and all others
   reach the real call: "user.x" fails, "security.selinux" does not. */
static int IsUserAttribute(const char* name) {
  return strncmp(name, "user.", 5) == 0;
}

/* Expands to a bare if statement that returns -1 with errno ENOTSUP from the enclosing function,
   so a refused call never looks up or reaches the real one. */
#define REFUSE_USER(name)      \
  if (IsUserAttribute(name)) { \
    errno = ENOTSUP;           \
    return -1;                 \
  }

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  REFUSE_USER(name);
  int (*real)(int, const char*, const void*, size_t, int) = dlsym(RTLD_NEXT, "fsetxattr");
  return real(fd, name, value, size, flags);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  REFUSE_USER(name);
  ssize_t (*real)(int, const char*, void*, size_t) = dlsym(RTLD_NEXT, "fgetxattr");
  return real(fd, name, value, size);
}

int fremovexattr(int fd, const char* name) {
  REFUSE_USER(name);
  int (*real)(int, const char*) = dlsym(RTLD_NEXT, "fremovexattr");
  return real(fd, name);
}

/* The real statx runs first. Only on success, and only while QM_NO_FILE_MARKS is set, is the
   birth-time bit cleared from the mask, so the caller reads that field as not provided while the
   rest stay as filled. */
int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out) {
  int (*real)(int, const char*, int, unsigned int, struct statx*) = dlsym(RTLD_NEXT, "statx");
  int result = real(dir, path, flags, mask, out);
  if (result == 0 && getenv("QM_NO_FILE_MARKS") != NULL) out->stx_mask &= ~STATX_BTIME;
  return result;
}

/* The single variadic argument is read as a pointer and handed on unchanged for every request but
   the version query, which fails with ENOTTY while QM_NO_FILE_MARKS is set. */
int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == FS_IOC_GETVERSION && getenv("QM_NO_FILE_MARKS") != NULL) {
    errno = ENOTTY;
    return -1;
  }
  int (*real)(int, unsigned long, ...) = dlsym(RTLD_NEXT, "ioctl");
  return real(fd, request, argument);
}
