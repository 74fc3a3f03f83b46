// The diagnostic log: a text file with CR LF line ends that receives a failed
// connection, a download list that cannot be opened and, in debug mode, the
// statement lines. It is rotated into one backup once it exceeds 10 MiB.
#pragma once

#include <string>

constexpr long long LOG_ROTATE_SIZE = 10LL * 1024 * 1024;

// Appends `entry` and a line end to the file at `path`; every LF is written as
// CR LF. When the file has grown beyond LOG_ROTATE_SIZE, the backup at
// RunState.logBackupPath is deleted and RunState.logPath renamed to it.
// Every failure is silent: callers never learn whether the entry was written.
void WriteLog(const char* path, const std::string& entry);
