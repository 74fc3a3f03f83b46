/*
 * A polling version of the prefault helper. StartPrefault starts a thread that asks the kernel to
 * populate writable pages in 2 MiB steps, staying up to `window` bytes ahead of the fill position
 * published through AdvancePrefault. StopPrefault raises the stop flag, joins the thread and frees
 * the record. The two threads share state only through the atomics `filled` and `stop`.
 */
#include "common/large_memory.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <ctime>

#include "common/process.h"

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
  // For example, with filled at 10 MiB and a window of 8 MiB, the target is 18 MiB: the helper
  // maps up to there, then sleeps 0.2 ms between checks.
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
    // A failed madvise ends the helper for good, and pages past `mapped` are then faulted in by
    // the filling thread itself.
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
  if (StartHelperThread(&p->helper, PrefaultAhead, p) != 0) {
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
  // Joining before the delete keeps the helper from reading a freed Prefaulter.
  pthread_join(prefaulter->helper, nullptr);
  delete prefaulter;
}
