// Paths as the Windows installation writes them: backslashes separate
// directories and names are case-insensitive. Every path the tool opens or
// creates goes through MapPath first; nothing else needs to know. MapPath and
// PlantedInAnotherCase are the platform's (paths_posix.cpp, paths_win.cpp).
#pragma once

#include <string>

// Turns a path written with backslashes and in any letter case into the path
// to open. Backslashes become '/'. On Windows that is all: the file system
// itself takes either separator and finds a name in any case. On Linux, where
// a component does not exist as spelled, an ASCII case-insensitive match in
// its directory is taken (the first in byte order), but never one that
// another account planted in a shared sticky directory (file_trust.h);
// components that match nothing keep their spelling. When a directory could
// not be searched for want of a descriptor or memory, *error (if given) is set
// to that errno: the mapping may then miss an existing name.
std::string MapPath(const char* path, int* error = nullptr);

// True when the directory of the mapped `path`, which does not exist as
// spelled, holds an entry equal to its last component ignoring ASCII case
// that another account planted: a name nobody may create beside it. Never on
// Windows, whose directories have no such entries.
bool PlantedInAnotherCase(const std::string& path);

// The directory part of a mapped path, up to and including its last '/'; ""
// for the working directory.
std::string DirectoryOf(const std::string& path);

// The directory that holds `path`, as a path that can be opened ("." for the
// working directory).
std::string DirectoryToOpen(const std::string& path);
