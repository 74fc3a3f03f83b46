#include "export/line_store.h"

#include <sys/mman.h>

#include <algorithm>

#include "common/large_memory.h"

namespace {

constexpr size_t kLargestReservation = size_t{1} << 40;
constexpr size_t kPrefaultWindow = 4u << 20;
constexpr size_t kPrefaultStep = 2u << 20;

// Maps the pages of a freshly committed step on the other core while this
// one fills them, as the lines of a large result would otherwise stop for a
// page fault each.
void PrefaultStep(LineStore* store, char* begin, size_t length) {
  StopPrefault(store->prefaulter);
  store->prefaulter = StartPrefault(begin, length, kPrefaultWindow);
  store->prefaultFrom = static_cast<size_t>(begin - store->base);
  store->published = store->used;
}

}  // namespace

int OpenLineStore(LineStore* store, size_t firstStep, size_t step, bool prefault) {
  *store = LineStore();
  // Address space, not memory: a machine or limit that grants less gets a
  // smaller reservation, and a result beyond it runs out of memory as it would.
  for (size_t size = kLargestReservation; size >= step; size /= 2) {
    void* region =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) continue;
    store->base = static_cast<char*>(region);
    store->reserved = size;
    store->firstStep = firstStep;
    store->step = step;
    store->prefault = prefault;
    return 1;
  }
  return 0;
}

char* LineStoreRoom(LineStore* store, size_t length) {
  if (store->used + length <= store->committed) return store->base + store->used;
  size_t wanted = store->committed == 0 ? store->firstStep : store->step;
  wanted = std::max(wanted, store->used + length - store->committed);
  if (store->committed + wanted > store->reserved) return nullptr;
  char* begin = store->base + store->committed;
  if (mprotect(begin, wanted, PROT_READ | PROT_WRITE) != 0) return nullptr;
  if (wanted >= store->step) madvise(begin, wanted, MADV_HUGEPAGE);
  store->committed += wanted;
  if (store->prefault && wanted >= store->step) PrefaultStep(store, begin, wanted);
  return store->base + store->used;
}

void LineStoreFilled(LineStore* store) {
  if (store->prefaulter == nullptr || store->used - store->published < kPrefaultStep) return;
  AdvancePrefault(store->prefaulter, store->used - store->prefaultFrom);
  store->published = store->used;
}

void LineStoreComplete(LineStore* store) {
  StopPrefault(store->prefaulter);
  store->prefaulter = nullptr;
}

void CloseLineStore(LineStore* store) {
  StopPrefault(store->prefaulter);
  if (store->base != nullptr) munmap(store->base, store->reserved);
  *store = LineStore();
}
