// Who may read the credential file on Windows: its access list, judged as
// Windows' access check judges it for an account that holds only the groups
// every account holds. A pure function over a security descriptor, so the
// judging is tested with descriptors as Windows keeps them (Wine does not).
#pragma once

#include <string>
#include <vector>

#include "config/credential.h"

// The readers among Everyone, BUILTIN\Users and NT AUTHORITY\Authenticated
// Users that the self-relative security descriptor `descriptor` lets read the
// file's data (FILE_READ_DATA, also through GENERIC_READ or GENERIC_ALL), each
// named once by the access entry that grants it, all CREDENTIAL_WORLD_READABLE
// with an icacls line for `path` as remedy. Entries apply in their order (a
// deny before an allow wins); inherit-only entries do not apply to the file;
// no access list at all (a NULL DACL) lets Everyone read.
std::vector<CredentialReader> CredentialReadersOfSecurity(const void* descriptor,
                                                          const std::string& path);
