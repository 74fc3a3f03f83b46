/*
 * Ownership checks against the effective user and the stat of the directory holding an entry:
 * whether a symlink may be followed, and whether an entry in a sticky, shared directory could have
 * come from another account.
 */
#include "common/file_trust.h"

#include <unistd.h>

bool LinkIsTrusted(const struct stat& link, const struct stat& dir) {
  return link.st_uid == 0 || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

bool PlantedByAnotherAccount(const struct stat& entry, const struct stat& dir) {
  if ((dir.st_mode & S_ISVTX) == 0) return false;
  if (entry.st_uid == geteuid() || entry.st_uid == dir.st_uid) return false;
  if ((dir.st_mode & S_IWOTH) != 0) return true;
  return (dir.st_mode & S_IWGRP) != 0 && !S_ISFIFO(entry.st_mode);
}
