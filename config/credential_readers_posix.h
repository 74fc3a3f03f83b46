// Who may read the credential file on Linux: its mode bits and access ACL.
#pragma once

#include <string>
#include <vector>

#include "config/credential.h"

// Who besides its owner may read a file of permission bits `mode` and owner
// `owner` whose access ACL is `acl` (the bytes of system.posix_acl_access,
// empty for none). ACL entries count after the mask, graded like the bits: a
// named user as every account, a named group as the file's group. A file
// every account may read gives that one reader alone; a private file none.
std::vector<CredentialReader> CredentialReadersOf(unsigned int mode, unsigned int owner,
                                                  const std::string& acl);
