// Who may have made a file or a link that the tool still writes or follows.
// A shared directory lets any account place names in it; these rules keep
// what another account placed there from capturing what this account writes.
#pragma once

#include <sys/stat.h>

// A symbolic link is followed only when root, this account or the owner of
// the directory holding it made it (`dir` is that directory's stat).
bool LinkIsTrusted(const struct stat& link, const struct stat& dir);

// True for an entry that another account may have planted: in a sticky
// directory that other accounts may write (for regular files and directories
// also through the group, for named pipes through "others" only, as Debian's
// fs.protected_regular = 2 and fs.protected_fifos = 1 have it), an entry owned
// neither by this account nor by the directory's owner. Applied whatever the
// kernel's settings are.
bool PlantedByAnotherAccount(const struct stat& entry, const struct stat& dir);
