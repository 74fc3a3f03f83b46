/*
 * Turns each row into one line in currentLine (BuildLine) and copies it into a list of two
 * growable stores, the lines' bytes and their 8-byte offsets (LineListAdd), which hands each
 * completed run of lines to the sorter; LineListFree stops that sorter before releasing the
 * stores.
 */
#include "export/line_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/line_sort.h"

char currentLine[CURRENT_LINE_SIZE];
size_t currentLineLength = 0;
LineList* lineList = nullptr;

namespace {

LineList* CreateList() {
  // calloc leaves count, bytes, fullRunsSorted and sorted zero and sorter null.
  auto* list = static_cast<LineList*>(calloc(1, sizeof(LineList)));
  if (list == nullptr) return nullptr;
  // A small result fits its first steps; a large one gets its lines' pages
  // mapped ahead on the other core, 64 MiB at a time.
  if (!OpenLineStore(&list->lines, 1u << 20, 64u << 20, true) ||
      !OpenLineStore(&list->starts, 64u << 10, 8u << 20, false)) {
    CloseLineStore(&list->lines);
    free(list);
    return nullptr;
  }
  list->runLength = LINE_RUN_LENGTH;
  return list;
}

}  // namespace

void AppendField(const char* value, size_t length) {
  // No bounds check here: the widest row, 30 fields of 100 bytes, fills 3090 bytes with its
  // trailing comma, well under CURRENT_LINE_SIZE.
  char* out = currentLine + currentLineLength;
  *out++ = '"';
  memcpy(out, value, length);
  out += length;
  *out++ = '"';
  *out++ = ',';
  currentLineLength = out - currentLine;
}

void BuildLine(const RowBuffer* row) {
  currentLineLength = 0;
  // A negative columnCount gives no fields and so the empty line.
  int columns = std::clamp(row->columnCount, 0, ROW_SLOTS);
  for (int i = 0; i < columns; ++i) {
    AppendField(row->values[i], strnlen(row->values[i], SLOT_SIZE));
  }
  if (currentLineLength > 0) --currentLineLength;  // the comma behind the last field
  currentLine[currentLineLength] = '\0';
}

int LineListAdd(LineList** list) {
  if (*list == nullptr && (*list = CreateList()) == nullptr) return 0;
  LineList* l = *list;
  if (l->count == INT32_MAX) return 0;
  // Both rooms are had before either is written or used is raised, so a failure leaves the list as
  // it was.
  char* copy = LineStoreRoom(&l->lines, currentLineLength + 1);
  char* start = LineStoreRoom(&l->starts, sizeof(uint64_t));
  if (copy == nullptr || start == nullptr) return 0;
  memcpy(copy, currentLine, currentLineLength + 1);
  // Read before used grows, so it is the new line's own start.
  uint64_t offset = l->lines.used;
  memcpy(start, &offset, sizeof offset);
  l->lines.used += currentLineLength + 1;
  l->starts.used += sizeof offset;
  LineStoreFilled(&l->lines);
  l->count += 1;
  l->sorted = false;
  l->bytes += static_cast<int64_t>(currentLineLength);
  // With runLength 262144, the 262144th line completes run 0 and starts the sorter.
  if (l->count % l->runLength == 0) SortRunAside(l);
  return 1;
}

const char* LineAt(const LineList* list, int32_t index) {
  uint64_t offset;
  memcpy(&offset, list->starts.base + sizeof offset * index, sizeof offset);
  return list->lines.base + offset;
}

void LineListFree(LineList* list) {
  if (list == nullptr) return;
  StopSorting(list);
  CloseLineStore(&list->lines);
  CloseLineStore(&list->starts);
  free(list);
}
