// Holds other runs off the creation of names in one directory, so runs that
// create one new name (in any spelling) at the same time make one file.
#pragma once

#include <string>

struct DirectoryLock {
  int fd = -1;
};

// Locks the directory that holds `path`: flock on the directory itself, else
// on the fixed file ".quelmardostine.lock" in it (network file systems refuse
// flock on directories), else no lock at all (returns 0 unlocked). Returns -1
// when no descriptor is left or the lock is held beyond the wait's bound: the
// caller must not create without it.
int LockDirectoryOf(const std::string& path, DirectoryLock* lock);
void UnlockDirectory(DirectoryLock* lock);

constexpr const char DIRECTORY_LOCK_NAME[] = ".quelmardostine.lock";
