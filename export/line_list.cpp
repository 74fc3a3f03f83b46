#include "export/line_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/large_memory.h"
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
  char* bytes;             // the storage right behind this header
  Prefaulter* prefaulter;  // maps the chunk's pages ahead of `used`
  size_t published;        // `used` as last told to the prefaulter
};

namespace {

constexpr size_t kFirstChunkSize = 1u << 20;
constexpr size_t kLargestChunkSize = 64u << 20;
constexpr size_t kPrefaultWindow = 16u << 20;
constexpr size_t kPrefaultStep = 2u << 20;
constexpr int32_t kCapacityStep = 10;

// The first chunk takes 1 MiB from the heap, which is all a small run needs;
// the later ones take 64 MiB each, mapped directly, backed by huge pages where
// the system allows, and mapped page by page ahead of the lines on the other
// core, which saves most of the cost of filling hundreds of megabytes.
LineArenaChunk* NewChunk(size_t size) {
  size_t bytes = sizeof(LineArenaChunk) + size;
  void* memory;
  if (size >= kLargestChunkSize) {
    memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    madvise(memory, bytes, MADV_HUGEPAGE);
  } else {
    memory = malloc(bytes);
    if (memory == nullptr) return nullptr;
  }
  auto* chunk = static_cast<LineArenaChunk*>(memory);
  chunk->bytes = reinterpret_cast<char*>(chunk + 1);
  chunk->used = 0;
  chunk->size = size;
  chunk->published = 0;
  chunk->prefaulter = size >= kLargestChunkSize
                          ? StartPrefault(static_cast<char*>(memory), bytes, kPrefaultWindow)
                          : nullptr;
  return chunk;
}

void FreeChunk(LineArenaChunk* chunk) {
  StopPrefault(chunk->prefaulter);
  if (chunk->size >= kLargestChunkSize) {
    munmap(chunk, sizeof(LineArenaChunk) + chunk->size);
  } else {
    free(chunk);
  }
}

char* ArenaCopy(LineList* list, const char* text, size_t length) {
  LineArenaChunk* chunk = list->chunks;
  if (chunk == nullptr || chunk->size - chunk->used < length + 1) {
    size_t size = chunk == nullptr ? kFirstChunkSize : kLargestChunkSize;
    if (chunk != nullptr) {
      StopPrefault(chunk->prefaulter);
      chunk->prefaulter = nullptr;
    }
    LineArenaChunk* fresh = NewChunk(std::max(size, length + 1));
    if (fresh == nullptr) return nullptr;
    fresh->next = chunk;
    list->chunks = fresh;
    chunk = fresh;
  }
  char* copy = chunk->bytes + chunk->used;
  memcpy(copy, text, length + 1);
  chunk->used += length + 1;
  if (chunk->prefaulter != nullptr && chunk->used - chunk->published >= kPrefaultStep) {
    AdvancePrefault(chunk->prefaulter, chunk->used);
    chunk->published = chunk->used;
  }
  return copy;
}

// The first eight bytes of a line as CompareLines sees them, as one number:
// folded, most significant first, zero after the line's end.
uint64_t SortKey(const char* line) {
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && line[i] != '\0'; ++i)
    key = key << 8 | FoldByte(static_cast<unsigned char>(line[i]));
  return i == 0 ? 0 : key << (8 * (8 - i));  // an empty line: a shift by 64 is undefined
}

struct KeyedLine {
  uint64_t key;
  char* line;
};

bool KeyedLess(const KeyedLine& a, const KeyedLine& b) {
  if (a.key != b.key) return a.key < b.key;
  if ((a.key & 0xFF) == 0) return false;  // both lines end within the key: equal
  return CompareFolded(a.line + 8, b.line + 8) < 0;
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
  list->bytes = 0;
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
  l->bytes += static_cast<int64_t>(currentLineLength);
  return 1;
}

int CompareLines(const char* const* a, const char* const* b) {
  return CompareFolded(*a, *b);
}

void SortLineList(LineList* list) {
  if (list == nullptr || list->count < 2) return;
  // Sorting on the lines' first eight folded bytes as a number settles most
  // comparisons without touching the lines; ties go on byte by byte. The
  // order is exactly CompareLines'.
  std::vector<KeyedLine> keyed(list->count);
  for (int32_t i = 0; i < list->count; ++i) keyed[i] = {SortKey(list->items[i]), list->items[i]};
  std::sort(keyed.begin(), keyed.end(), KeyedLess);
  for (int32_t i = 0; i < list->count; ++i) list->items[i] = keyed[i].line;
}

void LineListFree(LineList* list) {
  if (list == nullptr) return;
  for (LineArenaChunk* chunk = list->chunks; chunk != nullptr;) {
    LineArenaChunk* next = chunk->next;
    FreeChunk(chunk);
    chunk = next;
  }
  free(list->items);
  free(list);
}
