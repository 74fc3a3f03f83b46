#include "export/export_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/console.h"
#include "common/status.h"
#include "diag/log.h"
#include "export/line_list.h"
#include "output/output_file.h"

namespace {

constexpr size_t kBlockSize = 1u << 20;

// The export file's length: every line and its CR LF.
int64_t TotalLength(const LineList* list) {
  return static_cast<int64_t>(list->bytes) + 2 * static_cast<int64_t>(list->count);
}

// Writes every line and its CR LF in large blocks of whole lines. Returns 0 or -1.
int WriteLines(OutputFile* out, const LineList* list) {
  // No larger than the file, and not cleared first: every page touched costs
  // a fault, which a small export would otherwise pay for a whole block.
  size_t capacity = std::min<size_t>(kBlockSize, static_cast<size_t>(TotalLength(list)));
  std::unique_ptr<char[]> block(new char[capacity]);
  size_t used = 0;
  LineCursor cursor;
  OpenLineCursor(list, &cursor);
  const char* line;
  size_t length;
  while (NextLine(&cursor, &line, &length)) {
    if (used + length + 2 > capacity) {
      if (WriteOutput(out, block.get(), used) != 0) return -1;
      used = 0;
      if (length + 2 > capacity) block.reset(new char[capacity = length + 2]);
    }
    memcpy(block.get() + used, line, length);
    block[used + length] = '\r';
    block[used + length + 1] = '\n';
    used += length + 2;
  }
  return WriteOutput(out, block.get(), used);
}

int FailOpen() {
  PrintText("Ausgabedatei konnte nicht geoeffnet werden\n");
  return STATUS_EXPORT_FILE;
}

int FailWrite() {
  PrintText("Ausgabedatei konnte nicht geschrieben werden\n");
  return STATUS_EXPORT_FILE;
}

int WriteExportFile(const LineList* list, const std::string& exportPath, short replaceFlag,
                    const LogPaths& logPaths, OutputFile* out) {
  int64_t length = TotalLength(list);
  int begun = replaceFlag == 1
                  ? BeginReplace(out, exportPath.c_str(), length, WAYS_ANY_REPLACE, 0666)
                  : BeginAppend(out, exportPath.c_str(), length);
  if (!out->notice.empty()) WriteLog(logPaths, out->notice);
  if (begun == OUTPUT_CANNOT_OPEN) return FailOpen();
  if (begun != 0) return FailWrite();
  if (WriteLines(out, list) != 0) {
    AbandonOutput(out);
    return FailWrite();
  }
  int finished = FinishOutput(out);
  if (finished == OUTPUT_CANNOT_OPEN) return FailOpen();
  if (finished != 0) return FailWrite();
  return STATUS_OK;
}

}  // namespace

int WriteFile(const LineList* list, const std::string& exportPath, short replaceFlag, int debugMode,
              const LogPaths& logPaths, OutputFile* written) {
  if (debugMode) PrintText("Str WriteFile\n");
  if (list != nullptr && list->count > 0) {
    int status = WriteExportFile(list, exportPath, replaceFlag, logPaths, written);
    if (status != STATUS_OK) return status;
  }
  if (debugMode) PrintText("End WriteFile\n");
  return STATUS_OK;
}
