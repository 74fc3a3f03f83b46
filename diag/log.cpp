#include "diag/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_open.h"
#include "common/platform.h"
#include "run/run_state.h"

void WriteLog(const char* path, const std::string& entry) {
  WriteTarget log;
  int fd = OpenForWriting(path, O_WRONLY | O_APPEND, OPEN_REGULAR_ONLY, &log);
  if (fd < 0) return;
  std::string text;
  for (char c : entry + "\n") {
    if (c == '\n') text += '\r';
    text += c;
  }
  WriteAll(fd, text.data(), text.size());
  struct stat st;
  long long size = fstat(fd, &st) == 0 ? st.st_size : -1;
  close(fd);
  if (size > LOG_ROTATE_SIZE) {
    DeleteFile(runState.logBackupPath.c_str());
    RenameFile(runState.logPath.c_str(), runState.logBackupPath.c_str());
  }
}
