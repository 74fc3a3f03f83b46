#include "output/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "output/lock_wait.h"
#include "output/open_for_writing.h"

namespace {

int OpenLockFile(const std::string& dir) {
  std::string file = dir + DIRECTORY_LOCK_NAME;
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST)
      fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  return fd;
}

// Locks lock->fd; another run creating a name here holds the lock for a
// moment, and anyone holding it for longer makes the creation fail rather
// than wait for ever. Returns 0 when locked, -1 when the wait ran out, 1 when
// the file system refuses the lock; the descriptor is closed unless locked.
int TakeLock(DirectoryLock* lock) {
  if (LockWithinBound(lock->fd) == 0) return 0;
  bool busy = errno == EWOULDBLOCK;
  close(lock->fd);
  lock->fd = -1;
  return busy ? -1 : 1;
}

}  // namespace

int LockDirectoryOf(const std::string& path, DirectoryLock* lock) {
  lock->fd = open(DirectoryToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock->fd < 0 && OutOfDescriptors(errno)) return -1;
  if (lock->fd >= 0) {
    int taken = TakeLock(lock);
    if (taken <= 0) return taken;
  }
  lock->fd = OpenLockFile(DirectoryOf(path));
  if (lock->fd < 0 && OutOfDescriptors(errno)) return -1;
  struct stat st;
  if (lock->fd >= 0 && (fstat(lock->fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(lock->fd);
    lock->fd = -1;
  }
  if (lock->fd >= 0 && TakeLock(lock) < 0) return -1;
  return 0;  // locked, or no lock works here: creation goes on without one
}

void UnlockDirectory(DirectoryLock* lock) {
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
}
