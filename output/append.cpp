// The append: this run's lines after the file's last byte, its start recorded
// before the first of them, the record kept until the caller commits.
#include <fcntl.h>
#include <sys/stat.h>

#include "output/journal.h"
#include "output/leftovers.h"
#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

// A run that cannot go on leaves no file it created: removed while still
// locked, empty and named, so a run waiting for its lock opens the name again
// (on Windows the name goes once the file's last handle closes).
int FailBegin(OutputFile* out, bool created, int result) {
  int64_t size = -1;
  if (created && FileLength(out->fd, &size) == 0 && size == 0 &&
      StillNamed(out->fd, out->target.path)) {
    RemoveFile(out->target.path);
  }
  CloseOutput(out);
  return result;
}

}  // namespace

int BeginAppend(OutputFile* out, const char* path, int64_t length) {
  *out = OutputFile();
  out->requested = path;
  out->length = length;
  if (FindWriteTarget(path, &out->target) != 0) return OUTPUT_CANNOT_OPEN;
  if (RemoveLeftovers(out->target.path) != 0) return OUTPUT_CANNOT_OPEN;
  bool created = !out->target.exists;
  // Read too where allowed: a torn part is taken back only once it is read
  // back and found to be the killed run's own.
  out->fd = OpenAndLock(path, O_RDWR | O_APPEND, OPEN_STREAMS_TOO, &out->target);
  if (out->fd < 0) return OUTPUT_CANNOT_OPEN;
  if (!S_ISREG(out->target.st.st_mode)) {
    out->way = WAY_STRAIGHT;
    return 0;
  }
  out->way = WAY_APPEND;
  // The download list step after the append needs a descriptor while the
  // append is still uncommitted.
  if (TakeBackTornAppend(out->fd, out) != 0 || HoldSpareDescriptor(out) != 0) {
    return FailBegin(out, created, OUTPUT_CANNOT_OPEN);
  }
  // Read from the file, not from its description: st_size is 32 bits on
  // Windows.
  if (FileLength(out->fd, &out->startLength) != 0) {
    return FailBegin(out, created, OUTPUT_CANNOT_OPEN);
  }
  // A stop signal while the record is made waits until the undo knows it,
  // and then removes it: no record outlives a run that wrote nothing.
  HoldStopSignals();
  int recorded = RecordAppendStart(out);
  if (recorded == 0) ArmUndo(out);
  ReleaseStopSignals();
  if (recorded != 0) return FailBegin(out, created, recorded);
  return 0;
}

int FinishAppend(OutputFile* out) {
  if (SyncFile(out->fd) != 0) return -1;
  ReleaseSpareDescriptor(out);
  return 0;
}

void CommitAppend(OutputFile* out) {
  // The removal of the record is the commit point: held signals wait for the
  // list entry. Before it a signal takes the lines back, so the caller's
  // retry writes them once.
  HoldStopSignals();
  RemoveAppendRecord(out);
  PassCommitPoint();
  CloseOutput(out);
}

void AbandonAppend(OutputFile* out) {
  DisarmUndo();
  // A record left because the cut failed lets the next run take the part
  // back.
  if (CutBackTo(out->fd, out->startLength)) RemoveAppendRecord(out);
  CloseOutput(out);
}
