// The append on Windows: this run's lines after the file's last byte, its
// start recorded before the first of them, the record kept until the caller
// commits.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "common/wide_path_win.h"
#include "output/journal.h"
#include "output/leftovers.h"
#include "output/signal_undo.h"
#include "output/ways.h"
#include "output/windows_file_win.h"

namespace {

// A run that cannot go on leaves no file it created: removed while still
// locked and empty (deleted once its last handle closes).
int FailBegin(OutputFile* out, bool created, int result) {
  if (created && LengthOf(HandleOf(out->fd)) == 0 && StillNamed(out->fd, out->target.path)) {
    std::wstring wide = WidePath(out->target.path);
    if (!wide.empty()) DeleteFileW(wide.c_str());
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
  if (TakeBackTornAppend(out->fd, out) != 0 || HoldSpareDescriptor(out) != 0) {
    return FailBegin(out, created, OUTPUT_CANNOT_OPEN);
  }
  out->startLength = LengthOf(HandleOf(out->fd));
  if (out->startLength < 0) return FailBegin(out, created, OUTPUT_CANNOT_OPEN);
  // A stop while the record is made waits until the undo knows it, and then
  // removes it: no record outlives a run that wrote nothing.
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
  // The removal of the record is the commit point.
  HoldStopSignals();
  RemoveAppendRecord(out);
  PassCommitPoint();
  CloseOutput(out);
}

void AbandonAppend(OutputFile* out) {
  DisarmUndo();
  // A record left because the cut failed lets the next run take the part back.
  if (CutBackTo(out->fd, out->startLength)) RemoveAppendRecord(out);
  CloseOutput(out);
}
