// Who may read a file on Windows: the counterpart of a file's mode bits. A
// new credential file is made readable by its writer, SYSTEM and the
// Administrators only; the installation check reads an existing file's
// access list to see whether everybody may read it.
#pragma once

#include <vector>

// A self-relative security descriptor with a protected access list (nothing
// inherited from the directory) granting full access to the account that runs
// the process, SYSTEM and the Administrators group, and nobody else. Returns
// false when the process's account cannot be read.
bool BuildOwnerOnlySecurity(std::vector<unsigned char>* descriptor);
