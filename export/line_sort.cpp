#include "export/line_sort.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/process.h"
#include "common/text.h"

namespace {

struct KeyedLine {
  uint64_t key;
  uint64_t offset;
};

}  // namespace

struct LineSorter {
  pthread_t thread;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  LineList* list = nullptr;
  KeyedLine* scratch = nullptr;  // room for a run's entries
  int32_t handed = 0;            // full runs handed over
  int32_t sorted = 0;            // runs sorted so far
  bool stop = false;
};

namespace {

// The first eight bytes of a line as CompareLines sees them, as one number:
// folded, most significant first, zero after the line's end.
uint64_t SortKey(const char* line) {
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && line[i] != '\0'; ++i)
    key = key << 8 | FoldByte(static_cast<unsigned char>(line[i]));
  return i == 0 ? 0 : key << (8 * (8 - i));  // an empty line: a shift by 64 is undefined
}

// Orders by the keys, and only where they tie and both lines go on beyond
// them, by the rest of the lines.
bool KeyedLess(uint64_t keyA, const char* a, uint64_t keyB, const char* b) {
  if (keyA != keyB) return keyA < keyB;
  if ((keyA & 0xFF) == 0) return false;  // both lines end within the key: equal
  return CompareFolded(a + 8, b + 8) < 0;
}

uint64_t* Starts(const LineList* list) {
  return reinterpret_cast<uint64_t*>(list->starts.base);
}

// Sorts the entries of run `run` in place. Only reads lines that are
// complete and writes only that run's entries, so another thread may go on
// appending meanwhile.
// `scratch` holds room for a run's entries.
void SortRun(const LineList* list, int32_t run, int32_t count, KeyedLine* scratch) {
  // In 64 bits: the last run of a list near INT32_MAX lines ends beyond it.
  int64_t first = int64_t{run} * list->runLength;
  auto begin = static_cast<int32_t>(first);
  auto end = static_cast<int32_t>(std::min<int64_t>(count, first + list->runLength));
  uint64_t* starts = Starts(list);
  const char* lines = list->lines.base;
  for (int32_t i = begin; i < end; ++i)
    scratch[i - begin] = {SortKey(lines + starts[i]), starts[i]};
  std::sort(scratch, scratch + (end - begin), [lines](const KeyedLine& a, const KeyedLine& b) {
    return KeyedLess(a.key, lines + a.offset, b.key, lines + b.offset);
  });
  for (int32_t i = begin; i < end; ++i) starts[i] = scratch[i - begin].offset;
}

// The sorter thread allocates nothing: operator new's handler would end the
// process from this thread, without the statement's echo and while the rows
// still arrive.
void* SortRunsAside(void* argument) {
  auto* sorter = static_cast<LineSorter*>(argument);
  pthread_mutex_lock(&sorter->mutex);
  while (!sorter->stop) {
    if (sorter->sorted == sorter->handed) {
      pthread_cond_wait(&sorter->changed, &sorter->mutex);
      continue;
    }
    int32_t run = sorter->sorted;
    int32_t count = sorter->handed * sorter->list->runLength;
    pthread_mutex_unlock(&sorter->mutex);
    SortRun(sorter->list, run, count, sorter->scratch);
    pthread_mutex_lock(&sorter->mutex);
    sorter->sorted = run + 1;
    pthread_cond_broadcast(&sorter->changed);
  }
  pthread_mutex_unlock(&sorter->mutex);
  return nullptr;
}

void DeleteSorter(LineSorter* sorter) {
  free(sorter->scratch);
  sorter->~LineSorter();
  free(sorter);
}

// A second thread where one can start; under a process limit there is none,
// and the runs wait for the end. Not through operator new: without memory
// for it there is just no sorter either.
LineSorter* StartSorter(LineList* list) {
  void* room = malloc(sizeof(LineSorter));
  if (room == nullptr) return nullptr;
  auto* sorter = new (room) LineSorter;
  sorter->list = list;
  sorter->scratch =
      static_cast<KeyedLine*>(malloc(sizeof(KeyedLine) * static_cast<size_t>(list->runLength)));
  if (sorter->scratch == nullptr ||
      StartHelperThread(&sorter->thread, SortRunsAside, sorter) != 0) {
    DeleteSorter(sorter);
    return nullptr;
  }
  return sorter;
}

// Stops the sorter once the run it is sorting, if any, is done, and releases it.
void EndSorter(LineSorter* sorter) {
  pthread_mutex_lock(&sorter->mutex);
  sorter->stop = true;
  pthread_cond_broadcast(&sorter->changed);
  pthread_mutex_unlock(&sorter->mutex);
  pthread_join(sorter->thread, nullptr);
  DeleteSorter(sorter);
}

// Waits until the sorter has sorted every run handed to it, then ends it.
// Returns how many runs it sorted.
int32_t FinishSorter(LineSorter* sorter) {
  pthread_mutex_lock(&sorter->mutex);
  while (sorter->sorted < sorter->handed) pthread_cond_wait(&sorter->changed, &sorter->mutex);
  int32_t sorted = sorter->sorted;
  pthread_mutex_unlock(&sorter->mutex);
  EndSorter(sorter);
  return sorted;
}

bool HeadAfter(const RunHead& a, const RunHead& b) {
  return KeyedLess(b.key, b.line, a.key, a.line);
}

// The run's line at `next` as its head. The line after it is fetched into
// the cache meanwhile: the lines of a sorted run lie anywhere in the store,
// and waiting for each would cost the merge most of its time.
RunHead HeadOf(const LineList* list, int32_t next, int32_t end) {
  const uint64_t* starts = Starts(list);
  const char* line = list->lines.base + starts[next];
  if (next + 1 < end) __builtin_prefetch(list->lines.base + starts[next + 1]);
  return {SortKey(line), line, next + 1, end};
}

// Puts `head` where the smallest head was and lets it sink to its place: one
// pass down the heap where taking the top and adding anew would take two.
void ReplaceSmallest(std::vector<RunHead>* heads, const RunHead& head) {
  size_t count = heads->size();
  RunHead* h = heads->data();
  size_t at = 0;
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && HeadAfter(h[child], h[child + 1])) ++child;
    if (!HeadAfter(head, h[child])) break;
    h[at] = h[child];
    at = child;
  }
  h[at] = head;
}

}  // namespace

void SortRunAside(LineList* list) {
  if (list->sorter == nullptr && list->count == list->runLength) list->sorter = StartSorter(list);
  if (list->sorter == nullptr) return;
  pthread_mutex_lock(&list->sorter->mutex);
  list->sorter->handed = list->count / list->runLength;
  pthread_cond_broadcast(&list->sorter->changed);
  pthread_mutex_unlock(&list->sorter->mutex);
}

void StopSorting(LineList* list) {
  if (list->sorter == nullptr) return;
  EndSorter(list->sorter);
  list->sorter = nullptr;
}

void SortLineList(LineList* list) {
  if (list == nullptr || list->sorted) return;
  LineStoreComplete(&list->lines);
  int32_t sorted = list->fullRunsSorted;
  if (list->sorter != nullptr) sorted = std::max(sorted, FinishSorter(list->sorter));
  list->sorter = nullptr;
  std::vector<KeyedLine> scratch;
  auto runs = static_cast<int32_t>((int64_t{list->count} + list->runLength - 1) / list->runLength);
  if (sorted < runs) scratch.resize(std::min(list->count, list->runLength));
  for (int32_t run = sorted; run < runs; ++run) SortRun(list, run, list->count, scratch.data());
  list->fullRunsSorted = list->count / list->runLength;
  list->sorted = true;
}

int CompareLines(const char* const* a, const char* const* b) {
  return CompareFolded(*a, *b);
}

void OpenLineCursor(const LineList* list, LineCursor* cursor) {
  cursor->list = list;
  cursor->next = 0;
  cursor->heads.clear();
  if (list == nullptr || !list->sorted) return;
  for (int64_t begin = 0; begin < list->count; begin += list->runLength) {
    int64_t end = std::min<int64_t>(list->count, begin + list->runLength);
    cursor->heads.push_back(HeadOf(list, static_cast<int32_t>(begin), static_cast<int32_t>(end)));
  }
  std::make_heap(cursor->heads.begin(), cursor->heads.end(), HeadAfter);
}

bool NextLine(LineCursor* cursor, const char** line, size_t* length) {
  const LineList* list = cursor->list;
  if (list == nullptr) return false;
  if (!list->sorted) {
    if (cursor->next >= list->count) return false;
    *line = LineAt(list, cursor->next++);
  } else {
    // The smallest of the runs' first lines; its run moves on by one.
    if (cursor->heads.empty()) return false;
    RunHead smallest = cursor->heads.front();
    *line = smallest.line;
    if (smallest.next < smallest.end) {
      ReplaceSmallest(&cursor->heads, HeadOf(list, smallest.next, smallest.end));
    } else {
      std::pop_heap(cursor->heads.begin(), cursor->heads.end(), HeadAfter);
      cursor->heads.pop_back();
    }
  }
  *length = strlen(*line);
  return true;
}
