// The diagnostic log: a text file with CR LF line ends that receives a failed
// connection, a download list that cannot be opened and, in debug mode, the
// statement lines. It is rotated into one backup once it exceeds 10 MiB.
#pragma once

#include <string>

constexpr long long LOG_ROTATE_SIZE = 10LL * 1024 * 1024;

// The log and the backup it is rotated into, both relative to the working directory.
struct LogPaths {
  std::string log;
  std::string backup;
};

// The installation's log and backup, relative to the working directory: the
// log two levels up, the backup below the working directory itself.
LogPaths InstallationLogPaths();

// Appends `entry` and a line end to paths.log; every LF is written as CR LF.
// When the log has grown beyond LOG_ROTATE_SIZE, it is renamed over
// paths.backup, under a lock so that runs rotating at once keep one
// generation. Every failure is silent: callers never learn whether the entry
// was written.
void WriteLog(const LogPaths& paths, const std::string& entry);
