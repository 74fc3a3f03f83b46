// The output's descriptors on Linux: opening and locking, the spare one, and
// the writeback started while the next blocks are formatted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/lock_wait.h"
#include "output/ways.h"

namespace {

constexpr int64_t kWritebackStep = 16 << 20;

void CloseHeld(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

int OpenAndLock(const char* path, int flags, int kinds, WriteTarget* target) {
  for (int round = 0; round < 10000; ++round) {
    int fd = OpenForWriting(path, flags, kinds, target);
    if (fd < 0) return -1;
    if (!S_ISREG(target->st.st_mode)) return fd;
    if (LockWithinBound(fd) != 0) {
      close(fd);
      return -1;
    }
    // A replace by rename may have put a new file there meanwhile.
    if (StillNamed(fd, target->path)) {
      fstat(fd, &target->st);
      return fd;
    }
    close(fd);
  }
  return -1;
}

int HoldSpareDescriptor(OutputFile* out) {
  out->spareFd = fcntl(out->fd, F_DUPFD_CLOEXEC, 0);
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

void StartWriteback(OutputFile* out, size_t justWritten) {
  out->unsynced += static_cast<int64_t>(justWritten);
  if (out->unsynced < kWritebackStep) return;
  sync_file_range(out->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  out->unsynced = 0;
}

bool OutputHolds(const OutputFile* out, const char* path) {
  WriteTarget other;
  return out->fd >= 0 && FindWriteTarget(path, &other) == 0 && other.exists &&
         other.st.st_dev == out->target.st.st_dev && other.st.st_ino == out->target.st.st_ino;
}
