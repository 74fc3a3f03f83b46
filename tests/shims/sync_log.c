/* Test shim (LD_PRELOAD): records, in order, what the tool makes durable and
 * when: every fsync and fdatasync ("fsync file PATH" / "fsync dir PATH"),
 * every rename ("rename TO"), every extended attribute set ("setxattr NAME")
 * or removed ("removexattr NAME") and every write to a regular file
 * ("write PATH"), one line each, to the file $QM_SYNC_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void Note(const char* what, const char* detail) {
  const char* logPath = getenv("QM_SYNC_LOG");
  if (logPath == NULL) return;
  char line[4200];
  int length = snprintf(line, sizeof line, "%s %s\n", what, detail);
  int fd =
      (int)syscall(SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, (size_t)length);
  syscall(SYS_close, fd);
}

static void PathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, size - 1);
  path[length > 0 ? length : 0] = '\0';
}

static void NoteSync(int fd) {
  struct stat st;
  char path[4096];
  PathOf(fd, path, sizeof path);
  Note(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync dir" : "fsync file", path);
}

int fsync(int fd) {
  NoteSync(fd);
  int (*real)(int) = dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  NoteSync(fd);
  int (*real)(int) = dlsym(RTLD_NEXT, "fdatasync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  Note("rename", to);
  int (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  Note("rename", to);
  int (*real)(int, const char*, int, const char*, unsigned int) = dlsym(RTLD_NEXT, "renameat2");
  return real(fromDir, from, toDir, to, flags);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  Note("setxattr", name);
  int (*real)(int, const char*, const void*, size_t, int) = dlsym(RTLD_NEXT, "fsetxattr");
  return real(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  Note("removexattr", name);
  int (*real)(int, const char*) = dlsym(RTLD_NEXT, "fremovexattr");
  return real(fd, name);
}

ssize_t write(int fd, const void* data, size_t length) {
  struct stat st;
  if (getenv("QM_SYNC_LOG") != NULL && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char path[4096];
    PathOf(fd, path, sizeof path);
    Note("write", path);
  }
  ssize_t (*real)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  return real(fd, data, length);
}
