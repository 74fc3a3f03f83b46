/*
 * Keeps, in static buffers, what a stop signal must take back from the output being written, and
 * makes SIGTERM, SIGINT and SIGHUP undo it before the process ends by that same signal. The
 * writing code fills the buffers while armed and clears the flag once done; around the commit
 * point the signals are blocked, and once committed is set the handler returns without touching
 * the file.
 */
#include "output/signal_undo.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "common/system_log.h"
#include "output/journal.h"
#include "output/output_file.h"

namespace {

struct PendingOutput {
  int way;
  int fd;
  off_t cutTo;  // -1: nothing to cut
  int journal;
  char temporary[PATH_MAX];
  char journalPath[PATH_MAX];
};
PendingOutput pending;
volatile sig_atomic_t pendingActive = 0;
volatile sig_atomic_t committed = 0;

void SetStopSignalsBlocked(int how) {
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, s);
  sigprocmask(how, &stop, nullptr);
}

void CopyPath(char* buffer, const std::string& path) {
  size_t length =
      path.size() < PATH_MAX - 1 ? path.size() : 0;  // too long: nothing to undo by name
  memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
}

void RemoveRecord() {
  if (pending.journal == JOURNAL_ATTRIBUTE) fremovexattr(pending.fd, JOURNAL_ATTRIBUTE_NAME);
  if (pending.journal == JOURNAL_FILE && pending.journalPath[0] != '\0') {
    unlink(pending.journalPath);
  }
}

const char* SignalReason(int signal) {
  switch (signal) {
    case SIGTERM:
      return "ended by SIGTERM";
    case SIGINT:
      return "ended by SIGINT";
    case SIGHUP:
      return "ended by SIGHUP";
    default:
      return "ended by a signal";
  }
}

// Takes back the file being written, then lets the signal end the process as
// it would have: the caller sees the run ended by that signal. The run's line
// says so with the exit code a shell shows for it.
void EndBySignal(int signal) {
  if (committed) return;  // past the commit point the run ends as it would have
  UndoPendingOutput();
  NoteSystemLogFailure(signal, SignalReason(signal));
  // A shell shows a run ended by a signal as 128 plus its number, so SIGTERM (15) gives 143.
  SendSystemLog(128 + signal);
  ::signal(signal, SIG_DFL);
  // The signal is blocked while its own handler runs, so it stays pending and ends the process
  // with the default action once the handler returns.
  raise(signal);
}

void UndoOnSignal(int signal) {
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = EndBySignal;
  sigemptyset(&action.sa_mask);
  // Blocking the other stop signals keeps a second signal from running the undo while the first is
  // still inside it.
  for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalUndo() {
  for (int s : {SIGTERM, SIGINT, SIGHUP}) UndoOnSignal(s);
}

void ArmUndo(const OutputFile* out) {
  // Lowered first and raised only after every field is copied, so a signal arriving in between
  // finds nothing armed rather than a half-filled record.
  pendingActive = 0;
  pending.way = out->way;
  pending.fd = out->fd;
  // Only an append knows its cut from the start; the in-place way gets one later from SetUndoCut.
  pending.cutTo = out->way == WAY_APPEND ? out->startLength : -1;
  pending.journal = out->journal;
  CopyPath(pending.temporary, out->temporary);
  CopyPath(pending.journalPath, out->journalPath);
  pendingActive = 1;
}

void SetUndoCut(int64_t cutTo) {
  pending.cutTo = cutTo;
}

void DisarmUndo() {
  pendingActive = 0;
}

void HoldStopSignals() {
  SetStopSignalsBlocked(SIG_BLOCK);
}

void PassCommitPoint() {
  committed = 1;
  pendingActive = 0;
}

void ReleaseStopSignals() {
  SetStopSignalsBlocked(SIG_UNBLOCK);
}

bool CutBackTo(int fd, int64_t length) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size >= length && ftruncate(fd, length) == 0;
}

void UndoPendingOutput() {
  if (!pendingActive) return;
  // Cleared before acting, so a later call does nothing a second time.
  pendingActive = 0;
  switch (pending.way) {
    case WAY_RENAME:
      if (pending.temporary[0] != '\0') unlink(pending.temporary);
      break;
    case WAY_IN_PLACE:
      if (pending.cutTo >= 0) (void)!ftruncate(pending.fd, pending.cutTo);
      break;
    case WAY_APPEND:
      // The record is removed only when the cut worked; a file already shorter than startLength
      // keeps it.
      if (CutBackTo(pending.fd, pending.cutTo)) RemoveRecord();
      break;
    default:
      break;
  }
}
