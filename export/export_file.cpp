#include "export/export_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/platform.h"
#include "common/status.h"
#include "export/line_list.h"
#include "run/run_state.h"

namespace {

constexpr size_t kBlockSize = 1u << 20;
constexpr off_t kWritebackStep = 16 << 20;

// Starts writing the blocks written so far to disk while the next ones are
// formatted, so the final sync waits only for the last of them.
void StartWriteback(int fd, size_t justWritten) {
  static off_t pending = 0;
  pending += static_cast<off_t>(justWritten);
  if (pending < kWritebackStep) return;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  pending = 0;
}

// Writes every line and its CR LF to `fd` in large blocks. Returns 0 or -1.
int WriteLines(int fd, const LineList* list) {
  std::vector<char> block(kBlockSize);
  size_t used = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const char* line = list->items[i];
    size_t length = strlen(line);
    if (used + length + 2 > block.size()) {
      if (WriteAll(fd, block.data(), used) != 0) return -1;
      StartWriteback(fd, used);
      used = 0;
      if (length + 2 > block.size()) block.resize(length + 2);
    }
    memcpy(block.data() + used, line, length);
    block[used + length] = '\r';
    block[used + length + 1] = '\n';
    used += length + 2;
  }
  return WriteAll(fd, block.data(), used);
}

int FailOpen() {
  PrintText("Ausgabedatei konnte nicht geoeffnet werden\n");
  return STATUS_EXPORT_FILE;
}

int FailWrite() {
  PrintText("Ausgabedatei konnte nicht geschrieben werden\n");
  return STATUS_EXPORT_FILE;
}

int ReplaceExportFile(const LineList* list) {
  ReplacementFile file;
  if (BeginReplacement(&file, runState.exportPath.c_str()) != 0) return FailOpen();
  if (WriteLines(file.fd, list) != 0) {
    AbandonReplacement(&file);
    return FailWrite();
  }
  if (CommitReplacement(&file) != 0) return FailWrite();
  return STATUS_OK;
}

int AppendExportFile(const LineList* list) {
  int fd = OpenDescriptor(runState.exportPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return FailOpen();
  // Another run appending to the same file waits, so the additions neither
  // interleave nor get cut off by the other's rollback.
  flock(fd, LOCK_EX);
  struct stat st;
  off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  bool ok = before >= 0 && WriteLines(fd, list) == 0 && fsync(fd) == 0;
  if (!ok && before >= 0) (void)!ftruncate(fd, before);  // take this run's part back
  close(fd);  // after fsync succeeded, closing cannot lose the data any more
  return ok ? STATUS_OK : FailWrite();
}

}  // namespace

int WriteFile() {
  if (runState.debugMode) PrintText("Str WriteFile\n");
  if (lineList != nullptr && lineList->count > 0) {
    int status = runState.replaceFlag == 1 ? ReplaceExportFile(lineList) : AppendExportFile(lineList);
    if (status != STATUS_OK) return status;
  }
  if (runState.debugMode) PrintText("End WriteFile\n");
  return STATUS_OK;
}
