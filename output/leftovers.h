// What runs killed by SIGKILL or a power loss leave beside the files they
// wrote: temporary files of a replace, and journal files of an append whose
// file is gone. Each run that writes into a directory removes them first;
// nothing of another account and nothing a live run holds is touched.
#pragma once

#include <string>

// Temporary files of a replace start with this name.
constexpr const char TEMPORARY_PREFIX[] = ".quelmardostine-tmp-";

// Removes, in the directory that holds `target`, the temporary files that no
// run holds locked and this account's journal files whose file no longer
// exists there. Returns 0, or -1 when the directory could not be read for
// want of a descriptor.
int RemoveLeftovers(const std::string& target);
