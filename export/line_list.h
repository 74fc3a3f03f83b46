// Export lines: one row becomes "v1","v2",...,"vn" with no escaping of any
// kind (NULL and empty alike as ""), kept in a growable list that is sorted
// case-insensitively before it is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db.h"

constexpr size_t CURRENT_LINE_SIZE = 5050;

// The line of the current row, zero-terminated, and its length.
extern char currentLine[CURRENT_LINE_SIZE];
extern size_t currentLineLength;

struct LineArenaChunk;

struct LineList {
  int32_t count;
  int32_t capacity;  // starts at 10, grows in steps of 10
  char** items;      // entries 0..count-1 each point to one line
  int64_t bytes;     // the lines' lengths, summed (what the export file needs before its CR LFs)
  LineArenaChunk* chunks;  // the lines' storage, owned by the list
};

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

// Makes room for `lines` entries in total (rounded up to a multiple of 10) so
// that adding them needs no further growth. Returns 1, or 0 on failure.
int LineListReserve(LineList** list, int64_t lines);

// Orders two list entries as if both lines were upper-cased (a..z only) and
// compared as unsigned bytes, a shorter line first. Returns -1, 0 or 1.
int CompareLines(const char* const* a, const char* const* b);

// Sorts the entries of `list` under CompareLines (not stable).
void SortLineList(LineList* list);

// Releases every line, the item array and the record; null is accepted.
void LineListFree(LineList* list);
