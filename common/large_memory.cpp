#include "common/large_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

struct Prefaulter {
  char* base;
  size_t length;
  size_t window;
  std::atomic<size_t> filled{0};
  std::atomic<bool> stop{false};
  pthread_t helper;
};

namespace {

void* PrefaultAhead(void* argument) {
  auto* p = static_cast<Prefaulter*>(argument);
  constexpr size_t kStep = 2u << 20;
  size_t mapped = 0;
  while (!p->stop.load(std::memory_order_relaxed) && mapped < p->length) {
    size_t target = std::min(p->length, p->filled.load(std::memory_order_relaxed) + p->window);
    if (mapped >= target) {
      struct timespec pause = {0, 200000};
      nanosleep(&pause, nullptr);
      continue;
    }
    size_t step = std::min(kStep, p->length - mapped);
    if (madvise(p->base + mapped, step, MADV_POPULATE_WRITE) != 0) break;
    mapped += step;
  }
  return nullptr;
}

}  // namespace

Prefaulter* StartPrefault(char* base, size_t length, size_t window) {
  auto* p = new Prefaulter;
  p->base = base;
  p->length = length;
  p->window = window;
  // Under a process limit (systemd TasksMax, containers) there may be no
  // second thread: the lines are then stored without pages mapped ahead.
  if (pthread_create(&p->helper, nullptr, PrefaultAhead, p) != 0) {
    delete p;
    return nullptr;
  }
  return p;
}

void AdvancePrefault(Prefaulter* prefaulter, size_t filled) {
  if (prefaulter == nullptr) return;
  prefaulter->filled.store(filled, std::memory_order_relaxed);
}

void StopPrefault(Prefaulter* prefaulter) {
  if (prefaulter == nullptr) return;
  prefaulter->stop.store(true, std::memory_order_relaxed);
  pthread_join(prefaulter->helper, nullptr);
  delete prefaulter;
}

void PrepareHeapForLargeData(size_t bytes) {
  constexpr uintptr_t kHugePage = 2u << 20;
  // Never more than half the memory, so a small machine is not asked for
  // address space it would refuse.
  size_t half = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 2;
  int pad = static_cast<int>(std::min({bytes, half, static_cast<size_t>(INT_MAX)}));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, pad);
  mallopt(M_TOP_PAD, pad);
  // The heap grows by the pad at its next extension; make that happen now,
  // with a block larger than what is left at its top, so the new range can be
  // marked.
  uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  static void* volatile probe;  // volatile: the allocation must really happen
  probe = malloc(mallinfo2().keepcost + (64 << 10));
  uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
  free(probe);
  uintptr_t begin = (before + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = after & ~(kHugePage - 1);
  if (end > begin) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  } else {
    mallopt(M_TOP_PAD, 128 << 10);  // the heap could not grow: back to small steps
  }
}
