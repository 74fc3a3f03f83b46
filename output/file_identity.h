// What makes a file this very file, not merely one at the same place: the
// file system, the inode number, and the inode's birth time and generation
// (on Windows: the volume serial number, the file index and the creation time).
// An inode number is reused as soon as its file is deleted, and a copy
// (cp -a, rsync -X) carries a file's extended attributes to another inode;
// the birth time and the generation tell both apart.
#pragma once

#include <string>

struct FileIdentity {
  unsigned long long fileSystem = 0;  // statfs f_fsid (stable across reboots), else st_dev
  unsigned long long inode = 0;
  bool birthKnown = false;
  long long birthSeconds = 0;
  unsigned birthNanoseconds = 0;
  bool generationKnown = false;
  unsigned generation = 0;
};

// Reads the identity of the open file `fd`. Returns 0, or -1 when neither
// the birth time nor the generation is known: such a file cannot be told
// from a later one on the same inode.
int ReadFileIdentity(int fd, FileIdentity* identity);

// The same for the file at `path` (a link itself is not followed); -1 also
// when the file cannot be opened for reading, its generation then unknown.
int ReadPathIdentity(const std::string& path, FileIdentity* identity);

// True when the identity has a birth time or a generation.
bool IdentityKnown(const FileIdentity& identity);

// True when `recorded` and `now` name one file: same file system and inode,
// the same marks known (birth time, generation), at least one, and equal.
bool SameFile(const FileIdentity& recorded, const FileIdentity& now);
