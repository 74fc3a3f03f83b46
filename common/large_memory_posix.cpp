#include "common/large_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/process.h"

struct Prefaulter {
  char* base;
  size_t length;
  size_t window;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  size_t filled = 0;
  bool stop = false;
  pthread_t helper;
};

namespace {

// Waits while it is far enough ahead: the rows may stall for as long as the
// server takes, and a helper polling meanwhile would cost a core's time.
void* PrefaultAhead(void* argument) {
  auto* p = static_cast<Prefaulter*>(argument);
  constexpr size_t kStep = 2u << 20;
  size_t mapped = 0;
  pthread_mutex_lock(&p->mutex);
  while (!p->stop && mapped < p->length) {
    size_t target = std::min(p->length, p->filled + p->window);
    if (mapped >= target) {
      pthread_cond_wait(&p->changed, &p->mutex);
      continue;
    }
    pthread_mutex_unlock(&p->mutex);
    size_t step = std::min(kStep, p->length - mapped);
    bool mappedStep = madvise(p->base + mapped, step, MADV_POPULATE_WRITE) == 0;
    mapped += step;
    pthread_mutex_lock(&p->mutex);
    if (!mappedStep) break;
  }
  pthread_mutex_unlock(&p->mutex);
  return nullptr;
}

void Notify(Prefaulter* p, size_t filled, bool stop) {
  pthread_mutex_lock(&p->mutex);
  p->filled = filled;
  p->stop = p->stop || stop;
  pthread_cond_signal(&p->changed);
  pthread_mutex_unlock(&p->mutex);
}

}  // namespace

Prefaulter* StartPrefault(char* base, size_t length, size_t window) {
  // Not through operator new: without memory for it there is just no helper.
  void* room = malloc(sizeof(Prefaulter));
  if (room == nullptr) return nullptr;
  auto* p = new (room) Prefaulter;
  p->base = base;
  p->length = length;
  p->window = window;
  // Under a process limit (systemd TasksMax, containers) there may be no
  // second thread: the lines are then stored without pages mapped ahead.
  if (StartHelperThread(&p->helper, PrefaultAhead, p) != 0) {
    p->~Prefaulter();
    free(p);
    return nullptr;
  }
  return p;
}

void AdvancePrefault(Prefaulter* prefaulter, size_t filled) {
  if (prefaulter == nullptr) return;
  Notify(prefaulter, filled, false);
}

void StopPrefault(Prefaulter* prefaulter) {
  if (prefaulter == nullptr) return;
  Notify(prefaulter, prefaulter->filled, true);
  pthread_join(prefaulter->helper, nullptr);
  prefaulter->~Prefaulter();
  free(prefaulter);
}

size_t AddressSpaceLeft() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // The mapped size is the first figure of statm, in pages.
  size_t mapped = 0;
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[64] = {};
    if (read(fd, text, sizeof text - 1) > 0) {
      mapped = strtoull(text, nullptr, 10) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }
    close(fd);
  }
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

char* ReserveAddressSpace(size_t size) {
  void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return region == MAP_FAILED ? nullptr : static_cast<char*>(region);
}

int CommitAddressSpace(char* begin, size_t length, bool large) {
  if (mprotect(begin, length, PROT_READ | PROT_WRITE) != 0) return 0;
  if (large) madvise(begin, length, MADV_HUGEPAGE);
  return 1;
}

void ReleaseAddressSpace(char* base, size_t size) {
  munmap(base, size);
}
