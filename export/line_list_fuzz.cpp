// Fuzzes BuildLine and CompareLines on arbitrary row buffers, and checks the
// sort against the plain comparison.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "export/line_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LineList* list = nullptr;
  while (size > 0) {
    RowBuffer row;
    size_t take = std::min(size, sizeof row.values);
    memset(&row, 0, sizeof row);
    memcpy(row.values, data, take);
    row.columnCount = static_cast<int>(data[0] % (ROW_SLOTS + 3)) - 1;  // -1 .. 31
    data += take;
    size -= take;
    BuildLine(&row);
    if (strlen(currentLine) != currentLineLength) abort();
    if (!LineListAdd(&list)) abort();
    // Short rows too, so that lines share prefixes.
    row.columnCount = 1;
    row.values[0][data[-1] % SLOT_SIZE] = '\0';
    BuildLine(&row);
    if (!LineListAdd(&list)) abort();
  }
  if (list != nullptr) list->runLength = 5;  // many runs, merged as they are read
  SortLineList(list);
  LineCursor cursor;
  OpenLineCursor(list, &cursor);
  const char* previous = nullptr;
  const char* line;
  size_t length;
  int32_t read = 0;
  while (NextLine(&cursor, &line, &length)) {
    if (previous != nullptr && CompareLines(&previous, &line) > 0) abort();
    previous = line;
    ++read;
  }
  if (list != nullptr && read != list->count) abort();
  LineListFree(list);
  return 0;
}
