// The stop events on Windows: the console's control events, which Windows
// delivers on a thread of its own while the run goes on writing. The handler
// therefore stops the writing thread before it undoes anything, so no write
// lands after the cut.
#include "output/signal_undo.h"

#include "output/journal.h"
#include "output/output_file.h"
#include "output/signal_undo_win.h"
#include "output/windows_file_win.h"

namespace {

constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// What the handler undoes, prepared when armed: the handler allocates nothing
// and looks up no path while the writer is stopped, perhaps inside the
// allocator or holding the process's current-directory lock, so it removes
// files through handles it already holds (opened with DELETE access).
struct PendingOutput {
  int way;
  HANDLE file;
  int64_t cutTo;  // -1: nothing to cut
  int journal;
  HANDLE journalFile;
};
PendingOutput pending;
volatile LONG pendingActive = 0;
volatile LONG committed = 0;
volatile LONG held = 0;
volatile LONG stopWaiting = 0;  // an event that came while stops were held
HANDLE writer = nullptr;        // the thread that installed the handler
HANDLE released = nullptr;      // set once held stops are let in

bool Closing(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

bool CutHandleBackTo(HANDLE h, int64_t length) {
  int64_t size = LengthOf(h);
  if (size < length) return false;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Marks the open file `h` to be removed when its last handle closes, which
// for this process's own files is its end, moments later.
void RemoveThroughHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO removal = {TRUE};
  SetFileInformationByHandle(h, FileDispositionInfo, &removal, sizeof removal);
}

void RemoveRecord() {
  if (pending.journal == JOURNAL_FILE) RemoveThroughHandle(pending.journalFile);
}

[[noreturn]] void EndRun() {
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  ExitProcess(kControlCExit);
}

// Stops the writing thread; returns whether it must be let go again.
// SuspendThread only asks for the stop: GetThreadContext returns once the
// thread has stopped, after a write it was inside has landed.
bool StopWriter() {
  if (writer == nullptr || GetThreadId(writer) == GetCurrentThreadId() ||
      SuspendThread(writer) == static_cast<DWORD>(-1)) {
    return false;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(writer, &context);
  return true;
}

}  // namespace

BOOL WINAPI UndoOnConsoleEvent(DWORD event) {
  if (event == CTRL_LOGOFF_EVENT) return TRUE;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !Closing(event)) return FALSE;
  bool stopped = StopWriter();
  if (committed || held) {
    // Past the commit point the run ends as it would have; while stops are
    // held, the release undoes the run and ends it.
    if (!committed) stopWaiting = 1;
    if (stopped) ResumeThread(writer);
    // A console being closed ends the process once the handler returns: it
    // waits for the run's own end.
    if (Closing(event)) {
      if (!committed && released != nullptr) WaitForSingleObject(released, INFINITE);
      Sleep(INFINITE);
    }
    return TRUE;
  }
  UndoPendingOutput();
  EndRun();
}

void InstallSignalUndo() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &writer, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(UndoOnConsoleEvent, TRUE);
}

void ArmUndo(const OutputFile* out) {
  pendingActive = 0;
  pending.way = out->way;
  pending.file = out->fd >= 0 ? HandleOf(out->fd) : INVALID_HANDLE_VALUE;
  pending.cutTo = out->way == WAY_APPEND ? out->startLength : -1;
  pending.journal = out->journal;
  pending.journalFile = out->journalFd >= 0 ? HandleOf(out->journalFd) : INVALID_HANDLE_VALUE;
  pendingActive = 1;
}

void SetUndoCut(int64_t cutTo) {
  pending.cutTo = cutTo;
}

void DisarmUndo() {
  pendingActive = 0;
}

void HoldStopSignals() {
  held = 1;
}

void PassCommitPoint() {
  committed = 1;
  pendingActive = 0;
}

void ReleaseStopSignals() {
  held = 0;
  if (stopWaiting && !committed) {
    UndoPendingOutput();
    EndRun();
  }
  if (released != nullptr) SetEvent(released);
}

bool CutBackTo(int fd, int64_t length) {
  return CutHandleBackTo(HandleOf(fd), length);
}

void UndoPendingOutput() {
  if (!pendingActive) return;
  pendingActive = 0;
  switch (pending.way) {
    case WAY_RENAME:
      RemoveThroughHandle(pending.file);
      break;
    case WAY_IN_PLACE:
      if (pending.cutTo >= 0) CutHandleBackTo(pending.file, pending.cutTo);
      break;
    case WAY_APPEND:
      if (CutHandleBackTo(pending.file, pending.cutTo)) RemoveRecord();
      break;
    default:
      break;
  }
}
