#include "diag/log.h"

#include <cstdio>

#include "common/platform.h"
#include "run/run_state.h"

void WriteLog(const char* path, const std::string& entry) {
  FILE* file = OpenFile(path, "ab");
  if (file == nullptr) return;
  WriteText(file, entry.data(), entry.size());
  WriteText(file, "\n", 1);
  fflush(file);
  long long size = FileSizeOf(file);
  fclose(file);
  if (size > LOG_ROTATE_SIZE) {
    DeleteFile(runState.logBackupPath.c_str());
    RenameFile(runState.logPath.c_str(), runState.logBackupPath.c_str());
  }
}
