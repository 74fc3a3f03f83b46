// The output's descriptors on Windows: opening and locking, the spare one.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "output/lock_wait.h"
#include "output/ways.h"
#include "output/windows_file_win.h"

namespace {

void CloseHeld(int* fd) {
  if (*fd >= 0) _close(*fd);
  *fd = -1;
}

}  // namespace

int OpenAndLock(const char* path, int flags, int kinds, WriteTarget* target) {
  for (int round = 0; round < 10000; ++round) {
    int fd = OpenForWriting(path, flags, kinds, target);
    if (fd < 0) return -1;
    if (!S_ISREG(target->st.st_mode)) return fd;
    if (LockWithinBound(fd) != 0) {
      _close(fd);
      return -1;
    }
    // A replace by rename may have put a new file there meanwhile.
    if (StillNamed(fd, target->path)) {
      DescribeHandle(HandleOf(fd), &target->st);
      return fd;
    }
    _close(fd);
  }
  return -1;
}

int HoldSpareDescriptor(OutputFile* out) {
  out->spareFd = _dup(out->fd);
  return out->spareFd >= 0 ? 0 : -1;
}

void ReleaseSpareDescriptor(OutputFile* out) {
  CloseHeld(&out->spareFd);
}

void CloseOutput(OutputFile* out) {
  CloseHeld(&out->fd);
  CloseHeld(&out->targetFd);
  CloseHeld(&out->spareFd);
  CloseHeld(&out->journalFd);
}

void StartWriteback(OutputFile*, size_t) {
  // Windows writes back on its own; FlushFileBuffers at the end waits for it.
}

bool OutputHolds(const OutputFile* out, const char* path) {
  WriteTarget other;
  return out->fd >= 0 && FindWriteTarget(path, &other) == 0 && other.exists &&
         S_ISREG(other.st.st_mode) && StillNamed(out->fd, other.path);
}
