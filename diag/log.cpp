#include "diag/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/text_stream.h"
#include "output/open_for_writing.h"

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
  long long size = fstat(fd, &st) == 0 ? st.st_size : -1;
  close(fd);
  if (size > LOG_ROTATE_SIZE) {
    DeleteFile(paths.backup.c_str());
    RenameFile(paths.log.c_str(), paths.backup.c_str());
  }
}
