#include "output/signal_undo.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "common/wide_path_win.h"
#include "output/journal.h"
#include "output/output_file.h"
#include "output/windows_file_win.h"

namespace {

struct PendingOutput {
  int way;
  int fd;
  int64_t cutTo;  // -1: nothing to cut
  int journal;
  std::wstring temporary;
  std::wstring journalPath;
};
PendingOutput pending;
volatile LONG pendingActive = 0;
volatile LONG committed = 0;

void RemoveRecord() {
  if (pending.journal == JOURNAL_FILE && !pending.journalPath.empty()) {
    DeleteFileW(pending.journalPath.c_str());
  }
}

}  // namespace

void InstallSignalUndo() {}

void ArmUndo(const OutputFile* out) {
  pendingActive = 0;
  pending.way = out->way;
  pending.fd = out->fd;
  pending.cutTo = out->way == WAY_APPEND ? out->startLength : -1;
  pending.journal = out->journal;
  pending.temporary = out->temporary.empty() ? std::wstring() : WidePath(out->temporary);
  pending.journalPath = out->journalPath.empty() ? std::wstring() : WidePath(out->journalPath);
  pendingActive = 1;
}

void SetUndoCut(int64_t cutTo) {
  pending.cutTo = cutTo;
}

void DisarmUndo() {
  pendingActive = 0;
}

void HoldStopSignals() {}

void PassCommitPoint() {
  committed = 1;
  pendingActive = 0;
}

void ReleaseStopSignals() {}

bool CutBackTo(int fd, int64_t length) {
  HANDLE h = HandleOf(fd);
  int64_t size = LengthOf(h);
  if (size < length) return false;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

void UndoPendingOutput() {
  if (!pendingActive) return;
  pendingActive = 0;
  switch (pending.way) {
    case WAY_RENAME:
      if (!pending.temporary.empty()) DeleteFileW(pending.temporary.c_str());
      break;
    case WAY_IN_PLACE:
      if (pending.cutTo >= 0) CutBackTo(pending.fd, pending.cutTo);
      break;
    case WAY_APPEND:
      if (CutBackTo(pending.fd, pending.cutTo)) RemoveRecord();
      break;
    default:
      break;
  }
}
