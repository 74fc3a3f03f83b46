// Durable writes: a file replaced or extended so that a failure, a signal or
// a kill never leaves it torn. A replace takes, per run, the safest way that
// keeps the file what it was (owner, group, mode, links, kind of file):
//   rename:   a new file beside it, renamed over it when complete (atomic);
//   in place: the file itself rewritten after its full new length is reserved;
//   straight: named pipes and character devices, written as they are.
// An append notes the old length (durably, in a journal beside the file) and
// cuts the file back to it when anything fails.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/file_open.h"

constexpr int WAY_RENAME = 1;
constexpr int WAY_IN_PLACE = 2;
constexpr int WAY_STRAIGHT = 4;
constexpr int WAY_APPEND = 8;  // an append to a regular file, with rollback
constexpr int WAYS_ANY_REPLACE = WAY_RENAME | WAY_IN_PLACE | WAY_STRAIGHT;

// Temporary files of a replace start with this name; a run killed while it
// writes leaves one, and the next replace in that directory removes it.
constexpr const char TEMPORARY_PREFIX[] = ".quelmardostine-tmp-";
constexpr const char JOURNAL_PREFIX[] = ".quelmardostine-journal-";

struct OutputFile {
  int way = 0;
  int fd = -1;        // the descriptor written
  int targetFd = -1;  // the rename way: the old file, held for its lock
  WriteTarget target;
  std::string requested;  // the path as given: a new name is looked up again at the rename
  std::string temporary;  // the rename way: the file being written
  std::string journal;    // an append: the record of its old length, if any
  off_t startLength = 0;  // where this run's bytes begin
  off_t written = 0;      // bytes written so far, always ending at a line end
  bool touched = false;   // a write was attempted: the old bytes may be gone
  off_t unsynced = 0;     // bytes written since writeback was last started
  std::string notice;     // why a torn append of an earlier run was left alone
};

// Results of BeginReplace and BeginAppend besides 0.
constexpr int OUTPUT_CANNOT_OPEN = -1;
constexpr int OUTPUT_CANNOT_WRITE = -2;  // no room for the new length; nothing changed

// Opens `path` to be replaced by `length` bytes, choosing among `ways`; a new
// file gets `newMode` less the umask. Removes temporary files that killed runs
// left in the directory. Returns 0, OUTPUT_CANNOT_OPEN or OUTPUT_CANNOT_WRITE.
int BeginReplace(OutputFile* out, const char* path, off_t length, int ways, mode_t newMode);

// Opens `path` to have `length` bytes appended (a regular file, created when
// missing, or a stream). Takes back what an earlier run killed while
// appending left behind. Returns 0 or OUTPUT_CANNOT_OPEN.
int BeginAppend(OutputFile* out, const char* path, off_t length);

// Writes `length` bytes that end at a line end. Returns 0 or -1.
int WriteOutput(OutputFile* out, const char* data, size_t length);

// Completes the file: synced and, for the rename way, renamed into place.
// Returns 0, or -1 after undoing the run's part as AbandonOutput does.
int FinishOutput(OutputFile* out);

// Undoes the run's part: the temporary file removed, an append cut back to
// the old length, an in-place rewrite cut to its last whole line (or left
// byte-identical when nothing was written yet).
void AbandonOutput(OutputFile* out);

// The way a replace of `path` would take now, judged without writing, locking
// or creating anything: WAY_RENAME, WAY_IN_PLACE, WAY_STRAIGHT, or 0 when the
// file cannot be opened for writing.
int PredictReplaceWay(const char* path);

// Undoes the output in progress from a signal handler (async-signal-safe).
void UndoPendingOutput();
