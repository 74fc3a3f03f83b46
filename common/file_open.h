// Opening files for writing the way every installation allows: an existing
// file is opened, never re-created (Debian's fs.protected_regular refuses
// O_CREAT on another account's file in shared directories); a new name is
// looked up again and created with O_CREAT|O_EXCL under a lock on its
// directory, so runs that spell one new name in different cases make one
// file; a symbolic link is followed only when it can be trusted.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// What a path written by the tool leads to.
struct WriteTarget {
  std::string path;  // mapped (backslashes, case rule), trusted links followed
  bool exists = false;
  struct stat st = {};  // valid when `exists`
};

// Maps `path` and follows symbolic links at its end. A link is followed only
// when it is owned by this account or by the owner of the directory that holds
// it (the rule the kernel applies in sticky directories); links to
// directories inside the path are taken as they are. Returns 0, or -1 for an
// empty path, a refused link or a chain of more than 40 links.
int FindWriteTarget(const char* path, WriteTarget* target);

// The directory part of a mapped path, "" for the working directory.
std::string DirectoryOf(const std::string& path);

// The directory that holds `path`, as a path that can be opened ("." for the
// working directory).
std::string DirectoryToOpen(const std::string& path);

// Holds other runs off the creation of names in the directory that holds
// `path`: flock on the
// directory itself, else on the fixed file ".quelmardostine.lock" in it
// (network file systems refuse flock on directories), else no lock at all.
struct DirectoryLock {
  int fd = -1;
};
void LockDirectoryOf(const std::string& path, DirectoryLock* lock);
void UnlockDirectory(DirectoryLock* lock);

// Kinds of file OpenForWriting accepts besides regular files.
constexpr int OPEN_REGULAR_ONLY = 0;
constexpr int OPEN_STREAMS_TOO = 1;  // named pipes and character devices

// Opens `path` for writing with `flags` (O_WRONLY, O_APPEND, ...; never
// O_CREAT or O_TRUNC). An existing file is opened as it is; a missing one is
// created (0666 less the umask) under the directory lock. A named pipe waits
// at most 5 seconds for a reader. Opening never blocks otherwise, and the
// descriptor returned is in blocking mode. Returns the descriptor with
// `target` describing the file, or -1 (any other kind of file, a refused
// link, no permission).
int OpenForWriting(const char* path, int flags, int kinds, WriteTarget* target);

// Writes all `length` bytes to `fd`, retrying short writes. Returns 0 or -1.
int WriteAll(int fd, const char* data, size_t length);
