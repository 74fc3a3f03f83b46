// The steps every way shares: writing, finishing, committing, abandoning,
// and the descriptors an output holds.
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/journal.h"
#include "output/lock_wait.h"
#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

constexpr off_t kWritebackStep = 16 << 20;

// Starts writing what was written so far to disk while the next blocks are
// formatted, so the final sync waits only for the last of them.
void StartWriteback(OutputFile* out, size_t justWritten) {
  out->unsynced += static_cast<off_t>(justWritten);
  if (out->unsynced < kWritebackStep) return;
  sync_file_range(out->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  out->unsynced = 0;
}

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

int WriteOutput(OutputFile* out, const char* data, size_t length) {
  if (out->way == WAY_IN_PLACE && !out->emptied && EmptyForRewrite(out) != 0) return -1;
  if (out->way == WAY_APPEND && RecordAppendProgress(out, data, length) != 0) return -1;
  if (WriteAll(out->fd, data, length) != 0) return -1;
  out->written += static_cast<off_t>(length);
  if (out->way == WAY_IN_PLACE) SetUndoCut(out->written);
  if (out->way != WAY_STRAIGHT) StartWriteback(out, length);
  return 0;
}

int FinishOutput(OutputFile* out) {
  int finished = 0;
  switch (out->way) {
    case WAY_RENAME:
      finished = FinishRenameWay(out);
      break;
    case WAY_IN_PLACE:
      finished = FinishInPlace(out) == 0 ? 0 : OUTPUT_CANNOT_WRITE;
      break;
    case WAY_APPEND:
      return FinishAppend(out) == 0 ? 0 : (AbandonOutput(out), OUTPUT_CANNOT_WRITE);
    default: {
      int closed = close(out->fd);
      out->fd = -1;
      return closed == 0 ? 0 : OUTPUT_CANNOT_WRITE;
    }
  }
  if (finished != 0) AbandonOutput(out);
  return finished;
}

void CommitOutput(OutputFile* out) {
  if (out->way == WAY_APPEND && out->fd >= 0) CommitAppend(out);
}

bool OutputHolds(const OutputFile* out, const char* path) {
  WriteTarget other;
  return out->fd >= 0 && FindWriteTarget(path, &other) == 0 && other.exists &&
         other.st.st_dev == out->target.st.st_dev && other.st.st_ino == out->target.st.st_ino;
}

void AbandonOutput(OutputFile* out) {
  switch (out->way) {
    case WAY_RENAME:
      AbandonRenameWay(out);
      break;
    case WAY_IN_PLACE:
      AbandonInPlace(out);
      break;
    case WAY_APPEND:
      AbandonAppend(out);
      break;
    default:
      CloseOutput(out);
      break;
  }
}
