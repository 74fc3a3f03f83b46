// Paths as the Windows installation writes them: backslashes separate
// directories and names are case-insensitive. Every path the tool opens or
// creates goes through MapPath first; nothing else needs to know.
#pragma once

#include <string>

// Turns a path written with backslashes and in any letter case into the Linux
// path to open. Backslashes become '/'. Where a component does not exist as
// spelled, an ASCII case-insensitive match in its directory is taken (the first
// in byte order); components that match nothing keep their spelling.
std::string MapPath(const char* path);

// Renames `from` to `to` (both mapped); fails when `to` exists, as on Windows,
// also on file systems that refuse the kernel's no-replace flag.
int RenameFile(const char* from, const char* to);

// Deletes a file (mapped path). Returns 0 or -1.
int DeleteFile(const char* path);
