#include "diag/log.h"

#include <fcntl.h>

#include <cstdint>

#include "common/paths.h"
#include "common/text_stream.h"
#include "output/open_for_writing.h"

namespace {

// Moves the log that `fd` holds, found over its limit, to the backup, once.
// Runs that find it so at the same moment go by the lock: the one that takes
// it renames the log if `fd` is still named so, the others leave it, so one
// generation is kept, always. Nobody waits: a lock held elsewhere (another
// account may hold one, or this run's own export file may be the log) only
// leaves the rotation to a later entry. The rename replaces the old backup
// in one step: a rename that fails leaves it.
void RotateLog(int fd, const WriteTarget& log, const LogPaths& paths) {
  if (!TryLockFile(fd)) return;
  if (StillNamed(fd, log.path)) (void)RenameOver(log.path, MapPath(paths.backup.c_str()));
}

}  // namespace

LogPaths InstallationLogPaths() {
  return {"..//..//Brevalund_php/log/log#vexlor.txt", ".//.//Brevalund_php/log/log#vexlor_bak.txt"};
}

void WriteLog(const LogPaths& paths, const std::string& entry) {
  WriteTarget log;
  int fd = OpenForWriting(paths.log.c_str(), O_WRONLY | O_APPEND, OPEN_REGULAR_ONLY, &log);
  if (fd < 0) return;
  std::string text = WithCrLf(entry + "\n");
  WriteAll(fd, text.data(), text.size());
  int64_t length = 0;
  if (FileLength(fd, &length) == 0 && length > LOG_ROTATE_SIZE) RotateLog(fd, log, paths);
  CloseFile(fd);
}
