// The journal's owner rule on Windows, apart for its tests: Wine does not keep
// a file's owner as set.
#pragma once

#include <windows.h>

// True when a journal file owned by `owner` may be believed: the account the
// process runs as, or the owner its new files get (the Administrators for an
// elevated run, who may write any file anyway). A record another account
// could have planted never cuts a file.
bool JournalOwnerTrusted(PSID owner);
