// The output's descriptors on Linux: a lock's file described again, the spare
// descriptor, the writeback started while the next blocks are formatted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/ways.h"

namespace {

constexpr int64_t kWritebackStep = 16 << 20;

}  // namespace

void DescribeAgain(int fd, WriteTarget* target) {
  fstat(fd, &target->st);
}

int HoldSpareDescriptor(OutputFile* out) {
  out->spareFd = fcntl(out->fd, F_DUPFD_CLOEXEC, 0);
  return out->spareFd >= 0 ? 0 : -1;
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
