// Opening files for writing the way every installation allows: an existing
// file is opened, never re-created (Debian's fs.protected_regular refuses
// O_CREAT on another account's file in shared directories); a new name is
// looked up again and created with O_CREAT|O_EXCL under a lock on its
// directory, so runs that spell one new name in different cases make one
// file; a symbolic link is followed only when it can be trusted.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

// What a path written by the tool leads to.
struct WriteTarget {
  std::string path;  // mapped (backslashes, case rule), trusted links followed
  bool exists = false;
  struct stat st = {};  // valid when `exists`
};

// Maps `path` and follows the symbolic links in it, each only when root, this
// account or the owner of the directory holding it made it. Returns 0, or -1
// for an empty path, a refused link, a chain of more than 40 links, a file
// another account planted in a shared sticky directory (see file_trust.h), or
// a directory that could not be searched for want of a descriptor
// (errno EMFILE/ENFILE).
int FindWriteTarget(const char* path, WriteTarget* target);

// Kinds of file OpenForWriting accepts besides regular files.
constexpr int OPEN_REGULAR_ONLY = 0;
constexpr int OPEN_STREAMS_TOO = 1;  // named pipes and character devices

// Opens `path` for writing with `flags` (O_WRONLY or O_RDWR, O_APPEND; never
// O_CREAT or O_TRUNC); O_RDWR reads too where this account may read, and a
// stream is opened for writing only. An existing file is opened as it is; a missing one is
// created (0666 less the umask) under the directory lock. A named pipe waits
// at most 5 seconds for a reader, and its descriptor stays non-blocking, so
// that WriteAll bounds the wait for a reader that stops reading. Opening never
// blocks otherwise, and every other descriptor returned is in blocking mode.
// Returns the descriptor with
// `target` describing the file, or -1 with errno set (any other kind of file,
// a refused link, no permission, no descriptor left).
int OpenForWriting(const char* path, int flags, int kinds, WriteTarget* target);

// True for the errors that mean the process or the system has no descriptor
// left: a step that needs one must fail rather than take a weaker way.
bool OutOfDescriptors(int error);

// True while the open file `fd` is still the file that the mapped `path`
// names: another run may have renamed a new file there, or this one away.
bool StillNamed(int fd, const std::string& path);

// The longest a write waits for a named pipe's reader to take a byte. It is
// the write's own bound, apart from the run's bound for locks.
constexpr long PIPE_STALL_MILLIS = 120 * 1000;

// Writes all `length` bytes to `fd`, retrying short writes. A non-blocking
// descriptor (a named pipe) is waited on, but fails with ETIMEDOUT once its
// reader has taken no byte for PIPE_STALL_MILLIS; the wait is counted in
// ppoll timeouts, not read from a clock. Returns 0 or -1.
int WriteAll(int fd, const char* data, size_t length);

// Makes the latest change of names in the directory that holds `path`
// durable. Returns 0 or -1.
int SyncDirectoryOf(const std::string& path);

// The few operations on an open descriptor that the download list and the
// diagnostic log need, the same on every platform. Each returns 0 (true) or
// -1 (false) with errno set.
int FileLength(int fd, int64_t* length);
int SyncFile(int fd);  // the file's bytes durable on the disk
int CutFile(int fd, int64_t length);
bool OpenedForReading(int fd);  // opened with O_RDWR, so it can be read
bool TryLockFile(int fd);       // an exclusive lock only when it is free now
int CloseFile(int fd);          // the descriptor given back, and its locks with it

// Removes the file at the mapped `path`. Returns 0 or -1 with errno set.
int RemoveFile(const std::string& path);

// Reads up to `length` bytes of `fd` at `offset`, leaving the file position
// alone (retried when interrupted). Returns the count, 0 at the end, or -1.
int64_t ReadAt(int fd, char* buffer, size_t length, int64_t offset);

// Gives the file at the mapped `from` the mapped name `to`, replacing a file
// already there in one step. Returns 0 or -1.
int RenameOver(const std::string& from, const std::string& to);
