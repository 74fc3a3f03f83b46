// Export lines: one row becomes "v1","v2",...,"vn" with no escaping of any
// kind (NULL and empty alike as ""), kept in a growable list that is sorted
// case-insensitively before it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/db.h"
#include "export/line_store.h"

constexpr size_t CURRENT_LINE_SIZE = 5050;

// The line of the current row, zero-terminated, and its length.
extern char currentLine[CURRENT_LINE_SIZE];
extern size_t currentLineLength;

struct LineSorter;

// The list: the lines one after the other in `lines`, each followed by its
// zero byte, and where each begins in `starts` (8 bytes a line), in the order
// the rows were fetched until the list is sorted. Neither moves as it grows.
// The list is sorted run by run: each full run of `runLength` lines on the
// other core while later rows arrive, the rest at the end; the runs are
// merged as the lines are read (LineCursor).
struct LineList {
  int32_t count;
  int64_t bytes;  // the lines' lengths, summed (what the export file needs before its CR LFs)
  LineStore lines;
  LineStore starts;
  int32_t runLength;       // lines per sorted run
  int32_t fullRunsSorted;  // leading full runs whose order is final
  bool sorted;             // every line is in a sorted run: read in sorted order
  LineSorter* sorter;      // sorts full runs on the other core; null where no thread could start
};

constexpr int32_t LINE_RUN_LENGTH = 1 << 18;

// The list's capacity as counted in items: its count rounded up to a step of
// 10. The storage itself grows in larger steps of its own.
inline int32_t LineListCapacity(const LineList* list) {
  return static_cast<int32_t>((int64_t{list->count} + 9) / 10 * 10);
}

// The run's list; absent (null) until the first line is added.
extern LineList* lineList;

// Builds currentLine from the row's columnCount slots, each taken up to its
// first zero byte and at most SLOT_SIZE bytes.
void BuildLine(const RowBuffer* row);

// Appends one field "value", to currentLine.
void AppendField(const char* value, size_t length);

// Appends a copy of currentLine to *list, creating the list when absent.
// Returns 1, or 0 when an allocation failed (the list is then unchanged).
int LineListAdd(LineList** list);

// The line at `index` in fetch order (before the list is sorted).
const char* LineAt(const LineList* list, int32_t index);

// Orders two list entries as if both lines were upper-cased (a..z only) and
// compared as unsigned bytes, a shorter line first. Returns -1, 0 or 1.
int CompareLines(const char* const* a, const char* const* b);

// Sorts the entries of `list` under CompareLines (not stable): after it, a
// LineCursor reads the lines in that order.
void SortLineList(LineList* list);

// The first unread line of one sorted run, with its sort key.
struct RunHead {
  uint64_t key;
  const char* line;
  int32_t next;  // the run's following entry
  int32_t end;
};

// Reads a list's lines in list order: sorted once SortLineList has run.
struct LineCursor {
  const LineList* list = nullptr;
  int32_t next = 0;            // an unsorted list: the next line
  std::vector<RunHead> heads;  // a sorted one: a heap of the runs' first unread lines
};
void OpenLineCursor(const LineList* list, LineCursor* cursor);
// The next line and its length; false after the last.
bool NextLine(LineCursor* cursor, const char** line, size_t* length);

// Releases every line, their offsets and the record; null is accepted.
void LineListFree(LineList* list);
