// The steps every way shares: writing, finishing, committing, abandoning,
// and the descriptors an output holds.
#include "output/output_file.h"

#include "output/journal.h"
#include "output/lock_wait.h"
#include "output/open_for_writing.h"
#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

// Closes only a descriptor still held and sets it to -1, so closing the same field twice, as
// ReleaseSpareDescriptor then CloseOutput do with spareFd, does nothing.
void CloseHeld(int* fd) {
  if (*fd >= 0) CloseFile(*fd);
  *fd = -1;
}

}  // namespace

// Pipes and devices come back unlocked; a regular file is locked within the run's wait bound and
// kept only if its name still leads to it, otherwise closed and opened again, for at most 10000
// rounds.
int OpenAndLock(const char* path, int flags, int kinds, WriteTarget* target) {
  for (int round = 0; round < 10000; ++round) {
    int fd = OpenForWriting(path, flags, kinds, target);
    if (fd < 0) return -1;
    if (!S_ISREG(target->st.st_mode)) return fd;
    if (LockWithinBound(fd) != 0) {
      CloseFile(fd);
      return -1;
    }
    // A replace by rename may have put a new file there meanwhile.
    if (StillNamed(fd, target->path)) {
      DescribeAgain(fd, target);
      return fd;
    }
    CloseFile(fd);
  }
  return -1;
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

int FinishInPlace(OutputFile* out) {
  if (!out->emptied && EmptyForRewrite(out) != 0) return -1;
  // Cutting at `written` drops the old bytes past the new end: a 500-byte file rewritten with 120
  // bytes ends at 120.
  if (CutFile(out->fd, out->written) != 0 || SyncFile(out->fd) != 0) return -1;
  // Complete and durable: the commit point.
  HoldStopSignals();
  PassCommitPoint();
  CloseOutput(out);
  return 0;
}

int WriteOutput(OutputFile* out, const char* data, size_t length) {
  if (out->way == WAY_IN_PLACE && !out->emptied && EmptyForRewrite(out) != 0) return -1;
  // An append writes in blocks whose proof fits in its record, each recorded first.
  while (length > 0) {
    // An append writes at most one recorded block per step, and records that block before writing
    // it, so the record always comes before the bytes it covers.
    size_t block = out->way == WAY_APPEND ? NextRecordedBlock(out, length) : length;
    if (out->way == WAY_APPEND && RecordAppendProgress(out, data, block) != 0) return -1;
    if (WriteAll(out->fd, data, block) != 0) return -1;
    out->written += static_cast<int64_t>(block);
    data += block;
    length -= block;
    if (out->way != WAY_STRAIGHT) StartWriteback(out, block);
  }
  // The undo cut follows `written`, set once all of this call's blocks are written.
  if (out->way == WAY_IN_PLACE) SetUndoCut(out->written);
  return 0;
}

// A rename returns its own error code and an in-place failure becomes OUTPUT_CANNOT_WRITE; both
// are abandoned at the end, while an append is abandoned on its own line.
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
      int closed = CloseFile(out->fd);
      out->fd = -1;
      // The commit point is passed only when the close succeeded.
      if (closed == 0) {
        HoldStopSignals();  // nothing to take back: committed as written
        PassCommitPoint();
      }
      return closed == 0 ? 0 : OUTPUT_CANNOT_WRITE;
    }
  }
  if (finished != 0) AbandonOutput(out);
  return finished;
}

void CommitOutput(OutputFile* out) {
  // Other ways commit in FinishOutput; an append whose descriptor is already closed has nothing
  // left here.
  if (out->way == WAY_APPEND && out->fd >= 0) CommitAppend(out);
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
