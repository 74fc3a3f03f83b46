#include "diag/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/text_stream.h"
#include "output/lock_wait.h"
#include "output/open_for_writing.h"

namespace {

// True while `fd` is still the file that `path` names.
bool StillNamed(int fd, const std::string& path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Moves the log that `fd` holds to the backup, once. Runs that find the log
// over its limit at the same moment take the lock in turn; only the first
// still finds `fd` named as the log, so one generation is kept, always. The
// rename replaces the old backup in one step: a rename that fails leaves it.
void RotateLog(int fd, const WriteTarget& log, const LogPaths& paths) {
  if (LockWithinBound(fd) != 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > LOG_ROTATE_SIZE && StillNamed(fd, log.path)) {
    (void)!rename(log.path.c_str(), MapPath(paths.backup.c_str()).c_str());
  }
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
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > LOG_ROTATE_SIZE) RotateLog(fd, log, paths);
  close(fd);
}
