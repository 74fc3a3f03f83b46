#include "export/line_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/text.h"

char currentLine[CURRENT_LINE_SIZE];
size_t currentLineLength = 0;
LineList* lineList = nullptr;

// Lines live in large chunks instead of one heap block each: a million lines
// then cost a few allocations, and freeing the list is cheap.
struct LineArenaChunk {
  LineArenaChunk* next;
  size_t used;
  size_t size;
  char* bytes;  // the storage right behind this header
};

namespace {

constexpr size_t kChunkSize = 4u << 20;
constexpr int32_t kCapacityStep = 10;

char* ArenaCopy(LineList* list, const char* text, size_t length) {
  LineArenaChunk* chunk = list->chunks;
  if (chunk == nullptr || chunk->size - chunk->used < length + 1) {
    size_t size = std::max(kChunkSize, length + 1);
    auto* fresh = static_cast<LineArenaChunk*>(malloc(sizeof(LineArenaChunk) + size));
    if (fresh == nullptr) return nullptr;
    fresh->bytes = reinterpret_cast<char*>(fresh + 1);
    fresh->next = chunk;
    fresh->used = 0;
    fresh->size = size;
    list->chunks = fresh;
    chunk = fresh;
  }
  char* copy = chunk->bytes + chunk->used;
  memcpy(copy, text, length + 1);
  chunk->used += length + 1;
  return copy;
}

LineList* CreateList() {
  auto* list = static_cast<LineList*>(malloc(sizeof(LineList)));
  if (list == nullptr) return nullptr;
  list->items = static_cast<char**>(malloc(kCapacityStep * sizeof(char*)));
  if (list->items == nullptr) {
    free(list);
    return nullptr;
  }
  list->count = 0;
  list->capacity = kCapacityStep;
  list->chunks = nullptr;
  return list;
}

int GrowItems(LineList* list, int64_t capacity) {
  if (capacity > INT32_MAX) return 0;
  auto* items = static_cast<char**>(realloc(list->items, capacity * sizeof(char*)));
  if (items == nullptr) return 0;
  list->items = items;
  list->capacity = static_cast<int32_t>(capacity);
  return 1;
}

}  // namespace

void AppendField(const char* value, size_t length) {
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
  int columns = std::clamp(row->columnCount, 0, ROW_SLOTS);
  for (int i = 0; i < columns; ++i) {
    AppendField(row->values[i], strnlen(row->values[i], SLOT_SIZE));
  }
  if (currentLineLength > 0) --currentLineLength;  // the comma behind the last field
  currentLine[currentLineLength] = '\0';
}

int LineListReserve(LineList** list, int64_t lines) {
  if (*list == nullptr && (*list = CreateList()) == nullptr) return 0;
  int64_t wanted = (lines + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
  if (wanted <= (*list)->capacity) return 1;
  return GrowItems(*list, wanted);
}

int LineListAdd(LineList** list) {
  if (*list == nullptr && (*list = CreateList()) == nullptr) return 0;
  LineList* l = *list;
  if (l->count == l->capacity && !GrowItems(l, static_cast<int64_t>(l->capacity) + kCapacityStep)) {
    return 0;
  }
  char* copy = ArenaCopy(l, currentLine, currentLineLength);
  if (copy == nullptr) return 0;
  l->items[l->count++] = copy;
  return 1;
}

int CompareLines(const char* const* a, const char* const* b) { return CompareFolded(*a, *b); }

void SortLineList(LineList* list) {
  if (list == nullptr || list->count < 2) return;
  std::sort(list->items, list->items + list->count,
            [](const char* a, const char* b) { return CompareLines(&a, &b) < 0; });
}

void LineListFree(LineList* list) {
  if (list == nullptr) return;
  for (LineArenaChunk* chunk = list->chunks; chunk != nullptr;) {
    LineArenaChunk* next = chunk->next;
    free(chunk);
    chunk = next;
  }
  free(list->items);
  free(list);
}
