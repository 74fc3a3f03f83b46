// Durable writes: a file replaced or extended so that a failure, a signal or
// a kill never costs a byte that was there and never leaves bytes that
// neither version held. A replace takes, per run, the safest way that keeps
// the file what it was (owner, group, mode, links, kind of file):
//   rename:   a new file beside it, renamed over it when complete (atomic);
//   in place: once its new length is known to fit, the file is emptied and
//             grows with the new lines (a kill leaves whole new lines and at
//             most one partial last line, never old bytes or zeros);
//   straight: named pipes and character devices, written as they are.
// An append records where it starts (the journal) before its first byte and
// keeps that record until the caller commits it, so a run killed before then
// has its part taken back by the next run that writes the file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "output/content_digest.h"
#include "output/file_identity.h"
#include "output/open_for_writing.h"

constexpr int WAY_RENAME = 1;
constexpr int WAY_IN_PLACE = 2;
constexpr int WAY_STRAIGHT = 4;
constexpr int WAY_APPEND = 8;  // an append to a regular file, with rollback
constexpr int WAYS_ANY_REPLACE = WAY_RENAME | WAY_IN_PLACE | WAY_STRAIGHT;

// Where an append's record of its start is kept.
constexpr int JOURNAL_NONE = 0;       // no record possible: a kill can leave a torn part
constexpr int JOURNAL_ATTRIBUTE = 1;  // an extended attribute on the file itself
constexpr int JOURNAL_FILE = 2;       // a file of this account beside it

struct OutputFile {
  int way = 0;
  int fd = -1;        // the descriptor written (on Windows a C runtime descriptor)
  int targetFd = -1;  // the rename way: the old file, held for its lock
  int spareFd = -1;   // a descriptor held for a step that needs one later
  WriteTarget target;
  std::string requested;  // the path as given: a new name is looked up again at the rename
  std::string temporary;  // the rename way: the file being written
  int journal = JOURNAL_NONE;
  std::string journalPath;  // JOURNAL_FILE: its path
  int journalFd = -1;       // JOURNAL_FILE: held locked while the append lasts
  FileIdentity identity;    // an append: the file its record names
  ContentDigest digest;     // an append: of the bytes written so far
  int64_t startLength = 0;  // an append: where this run's bytes begin
  int64_t length = 0;       // the bytes this run will write
  int64_t written = 0;      // bytes written so far, ending at a line end between calls
  bool emptied = false;     // the in-place way: the old bytes are gone
  int64_t unsynced = 0;     // bytes written since writeback was last started
  std::string notice;       // why a torn append of an earlier run was left alone
};

// Results of BeginReplace and BeginAppend besides 0.
constexpr int OUTPUT_CANNOT_OPEN = -1;
constexpr int OUTPUT_CANNOT_WRITE = -2;  // no room for the new length; nothing changed

// Opens `path` to be replaced by `length` bytes, choosing among `ways`; the
// file keeps its owner, group, mode, ACL and user attributes (on Windows its
// owner, access list, attributes and creation time; a file another program
// holds open without sharing its deletion goes in place), and a new one
// gets `newMode` less the umask (and, when that leaves group and others
// nothing, no ACL entry inherited from its directory). Takes back a torn append an earlier run
// left and removes what killed runs left in the directory. Returns 0,
// OUTPUT_CANNOT_OPEN (also when a descriptor the chosen way needs cannot be
// had) or OUTPUT_CANNOT_WRITE; nothing is changed on failure.
int BeginReplace(OutputFile* out, const char* path, int64_t length, int ways, mode_t newMode);

// Opens `path` to have `length` bytes appended (a regular file, created when
// missing, or a stream) and records its start. Takes back what an earlier run
// killed while appending left behind. Returns 0, OUTPUT_CANNOT_OPEN or
// OUTPUT_CANNOT_WRITE (the record could not be made durable).
int BeginAppend(OutputFile* out, const char* path, int64_t length);

// Writes `length` bytes that end at a line end. Returns 0 or -1.
int WriteOutput(OutputFile* out, const char* data, size_t length);

// Makes the file complete and durable: synced and, for the rename way,
// renamed into place. A replace is then done and committed, the stop signals
// held (HoldStopSignals) until the caller releases them. An append stays
// open, locked and recorded until CommitOutput, so a kill before the commit
// is taken back. Returns 0; else, after undoing the run's part as
// AbandonOutput does, OUTPUT_CANNOT_OPEN when a new file's name could not be
// locked to be created (the directory lock held beyond the run's bound) or
// OUTPUT_CANNOT_WRITE.
int FinishOutput(OutputFile* out);

// Commits an append that FinishOutput completed: the stop signals held, its
// record removed (durably) and the file closed. Does nothing for the other ways.
void CommitOutput(OutputFile* out);

// True while `out` holds open (and locked) the file that `path` leads to.
bool OutputHolds(const OutputFile* out, const char* path);

// Undoes the run's part: the temporary file removed, an append cut back to
// the old length and its record removed, an in-place rewrite cut to its last
// whole line (or left byte-identical when it was not emptied yet).
void AbandonOutput(OutputFile* out);

// The way a replace of `path` would take now, judged without writing, locking
// or creating anything: WAY_RENAME, WAY_IN_PLACE, WAY_STRAIGHT, or 0 when the
// file cannot be opened for writing.
int PredictReplaceWay(const char* path);
