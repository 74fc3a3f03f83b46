#include "output/file_identity.h"

bool IdentityKnown(const FileIdentity& identity) {
  return identity.birthKnown || identity.generationKnown;
}

bool SameFile(const FileIdentity& recorded, const FileIdentity& now) {
  if (recorded.fileSystem != now.fileSystem || recorded.inode != now.inode) return false;
  // A file system offers the same marks for all its files: a record naming a
  // mark this file lacks (or lacking one it has) was made for another file.
  if (recorded.birthKnown != now.birthKnown || recorded.generationKnown != now.generationKnown) {
    return false;
  }
  if (recorded.birthKnown && (recorded.birthSeconds != now.birthSeconds ||
                              recorded.birthNanoseconds != now.birthNanoseconds)) {
    return false;
  }
  if (recorded.generationKnown && recorded.generation != now.generation) return false;
  return IdentityKnown(now);
}
