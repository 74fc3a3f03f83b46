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

// Another run creating a name here holds the lock for a moment; anyone else
// holding it for longer makes the creation fail rather than wait for ever.
int WaitForLock(DirectoryLock* lock) {
  if (LockWithinBound(lock->fd) == 0) return 0;
  close(lock->fd);
  lock->fd = -1;
  return -1;
}

}  // namespace

int LockDirectoryOf(const std::string& path, DirectoryLock* lock) {
  lock->fd = open(DirectoryToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock->fd < 0 && OutOfDescriptors(errno)) return -1;
  if (lock->fd >= 0 && flock(lock->fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (lock->fd >= 0 && errno == EWOULDBLOCK) return WaitForLock(lock);
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = OpenLockFile(DirectoryOf(path));
  if (lock->fd < 0 && OutOfDescriptors(errno)) return -1;
  struct stat st;
  if (lock->fd >= 0 && (fstat(lock->fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(lock->fd);
    lock->fd = -1;
  }
  if (lock->fd >= 0 && flock(lock->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return WaitForLock(lock);
    close(lock->fd);
    lock->fd = -1;  // no lock works here: creation goes on without one
  }
  return 0;
}

void UnlockDirectory(DirectoryLock* lock) {
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
}
