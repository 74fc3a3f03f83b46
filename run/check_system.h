// What the installation check asks of the system, the same questions on both
// platforms: whom it judges for, whether this account may read or write a
// file or create one in a directory, and why a file cannot be moved or
// written. On Linux the answers come from modes, owners and the sticky
// directory's rules (check_system_posix.cpp), on Windows from access lists
// (check_system_win.cpp).
#pragma once

#include <string>
#include <vector>

#include "output/open_for_writing.h"

constexpr int CHECK_OK = 0;
constexpr int CHECK_WARN = 1;
constexpr int CHECK_FAIL = 2;

// The account line: CHECK_OK naming the account the permissions are judged
// for, or CHECK_WARN when that account's judgement says little of another's
// (root, whom Linux lets read and write anything). The text goes to *detail.
int AccountFinding(std::string* detail);

// Rights asked of an existing file or directory by MayAccess.
constexpr int MAY_READ = 1;
constexpr int MAY_WRITE = 2;
constexpr int MAY_CREATE_IN = 4;  // a directory: a new name may be made in it

// Whether this account may do `what` with the mapped `path`. False with
// *error an errno value when it may not or the path is missing.
bool MayAccess(const std::string& path, int what, int* error);

// Why this account cannot rename or delete the existing entry `path` (mapped)
// of the directory `dir`, which it may write, or "": on Linux a sticky
// directory lets only the owner of the entry or the directory do it.
std::string MoveRuleRefusal(const std::string& path, const std::string& dir);

// True when the directories `a` and `b` lie on one file system (volume), so a
// file can be renamed from one to the other.
bool OnOneFileSystem(const std::string& a, const std::string& b);

// Why FindWriteTarget refused the mapped `path` with `error`: the export
// tool's rules for links and for what other accounts made, told apart for
// the reader; a text that follows the path.
std::string WriteTargetRefusal(const std::string& path, int error);

// Why FindWriteTarget could not find what the export path `error` (errno)
// leads to, for the export file's line.
std::string UnopenableTargetText(int error);

// Who besides this account may read the named pipe `pipe` (its owner, its
// group, every account, ...), none where the system keeps no such pipes in
// the file system.
std::vector<std::string> PipeReaders(const WriteTarget& pipe);
