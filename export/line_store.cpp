#include "export/line_store.h"

#include <algorithm>

#include "common/large_memory.h"

namespace {

constexpr size_t kLargestReservation = size_t{1} << 40;
constexpr size_t kPrefaultWindow = 4u << 20;
constexpr size_t kPrefaultStep = 2u << 20;
constexpr size_t kLargeStep = 8u << 20;  // backed by huge pages, mapped ahead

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
  // Under a limit, half of what is left at most: the lines' offsets, the
  // client library, the threads and the sort need the rest.
  size_t share = AddressSpaceLeft() / 2;
  for (size_t size = kLargestReservation; size >= firstStep; size /= 2) {
    if (size > share) continue;
    char* region = ReserveAddressSpace(size);
    if (region == nullptr) continue;
    store->base = region;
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
  // Doubling steps: a small result commits little more than it holds, which
  // a data limit or strict overcommit would otherwise refuse.
  size_t needed = store->used + length - store->committed;
  size_t wanted = store->committed == 0
                      ? store->firstStep
                      : std::clamp(store->committed, store->firstStep, store->step);
  wanted = std::min(std::max(wanted, needed), store->reserved - store->committed);
  if (wanted < needed) return nullptr;
  char* begin = store->base + store->committed;
  bool large = wanted >= kLargeStep;
  if (!CommitAddressSpace(begin, wanted, large)) return nullptr;
  store->committed += wanted;
  if (store->prefault && large) PrefaultStep(store, begin, wanted);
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
  if (store->base != nullptr) ReleaseAddressSpace(store->base, store->reserved);
  *store = LineStore();
}
