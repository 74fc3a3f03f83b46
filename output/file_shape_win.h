// What a replaced file keeps on Windows: the rename way's new file is given
// the old one's owner, access list (its protection from inheritance too),
// attributes and creation time before it takes the old one's name.
#pragma once

#include <windows.h>

#include <string>

// Makes the new file `fresh` (open with WRITE_DAC and READ_CONTROL) what the
// file `old` at `oldPath` is. Returns false, with errno EACCES, where it cannot:
// another owner this account cannot give, an access list it cannot copy, or
// alternate data streams, which a rename would lose.
bool TakeOverIdentity(HANDLE fresh, HANDLE old, const std::string& oldPath);

// Whether TakeOverIdentity can be expected to succeed for the file open as
// `old` at `oldPath`, judged without creating anything: new files of this
// process get its owner, and it has no alternate data streams.
bool IdentityCanBeTaken(HANDLE old, const std::string& oldPath);
