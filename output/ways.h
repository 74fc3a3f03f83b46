// The ways a file is written, shared among the output layer's own files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "output/output_file.h"

// The rename way: a temporary file beside the target, shaped like it.
// BeginRenameWay returns 0 or OUTPUT_CANNOT_OPEN with errno set (EMFILE or
// ENFILE: no descriptor; anything else: this way cannot keep the file what
// it was, and the in-place way may be taken instead).
int BeginRenameWay(OutputFile* out, mode_t newMode);
// Returns 0, OUTPUT_CANNOT_OPEN (a new name could not be locked) or
// OUTPUT_CANNOT_WRITE.
int FinishRenameWay(OutputFile* out);
void AbandonRenameWay(OutputFile* out);

// The platform's part of choosing a replace's way: whether a rename may
// replace the locked file `out->targetFd` at all, and which failures of the
// rename way (errno) leave the in-place way as the one that keeps the file
// what it was.
bool RenameMayReplace(const OutputFile* out);
bool RenameWayCannotKeepTheFile(int error);

// The in-place way. BeginInPlace takes it on `out->fd` once the new length
// fits, else closes the output and returns OUTPUT_CANNOT_WRITE.
// CheckRoomInPlace returns 0 when the new length is known to fit, else
// OUTPUT_CANNOT_WRITE; the old bytes are untouched either way.
// EmptyForRewrite runs before the first new byte is written.
int CheckRoomInPlace(int fd, const struct stat& st, int64_t length);
int BeginInPlace(OutputFile* out);
int EmptyForRewrite(OutputFile* out);
int FinishInPlace(OutputFile* out);
void AbandonInPlace(OutputFile* out);

// The append, opened by BeginAppend.
int FinishAppend(OutputFile* out);
void CommitAppend(OutputFile* out);
void AbandonAppend(OutputFile* out);

// Opens an existing file (or creates a missing one) for writing and locks a
// regular file, waiting within the run's bound for locks; a file renamed over while
// this run waited is opened again.
int OpenAndLock(const char* path, int flags, int kinds, WriteTarget* target);

// Reads the open file's description into `target->st` again, after a wait
// for its lock during which it may have changed (the platform's part).
void DescribeAgain(int fd, WriteTarget* target);

// Takes a descriptor to hold for a later step (the download list after an
// append, the directory lock before a new name is renamed into place).
// Returns 0, or -1 when none is left.
int HoldSpareDescriptor(OutputFile* out);
void ReleaseSpareDescriptor(OutputFile* out);

// Starts writing what was written so far to the disk while the next blocks
// are formatted, so the final sync waits only for the last of them.
void StartWriteback(OutputFile* out, size_t justWritten);

// Closes every descriptor the output still holds.
void CloseOutput(OutputFile* out);
