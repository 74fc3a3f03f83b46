// A signal that asks the run to stop while a file is being written first
// undoes the run's part of that file, then ends the process as it would have.
#pragma once

#include <cstdint>

struct OutputFile;

// Makes SIGTERM, SIGINT and SIGHUP undo the output in progress and send the
// run's line to the system log before they end the run; a signal ignored at
// start stays ignored.
void InstallSignalUndo();

// What the handler undoes, kept in plain buffers since it may not allocate:
// armed by each way once it may have changed something, disarmed once the
// run's part is complete or undone.
void ArmUndo(const OutputFile* out);
void SetUndoCut(int64_t cutTo);  // the in-place way: where its last whole line ends
void DisarmUndo();

// The run's commit point: a replace's rename (the old content cannot come
// back after it), an append's removal of its record. From just before it to
// the sync of the download list entry, SIGTERM, SIGINT and SIGHUP are held, so
// the file and its entry are one step; once the commit is passed they no
// longer end the run, which ends normally with its own status.
void HoldStopSignals();
void PassCommitPoint();
// Lets held signals in: before the commit point they undo and end the run now.
void ReleaseStopSignals();

// Cuts the open file `fd` back to `length`, but never grows it: a file that
// another process shortened meanwhile holds nothing of this run to take back.
// Returns whether it was cut (async-signal-safe).
bool CutBackTo(int fd, int64_t length);

// Undoes the output in progress (async-signal-safe).
void UndoPendingOutput();
