#include "common/large_memory.h"

#include <windows.h>

#include <cstdint>

size_t AddressSpaceLeft() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
  return static_cast<size_t>(status.ullAvailVirtual);
}

char* ReserveAddressSpace(size_t size) {
  return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
}

// Large pages need a privilege an export tool does not hold: `large` is moot.
int CommitAddressSpace(char* begin, size_t length, bool /*large*/) {
  return VirtualAlloc(begin, length, MEM_COMMIT, PAGE_READWRITE) != nullptr ? 1 : 0;
}

void ReleaseAddressSpace(char* base, size_t /*size*/) {
  VirtualFree(base, 0, MEM_RELEASE);
}

// Windows commits pages at a page fault's cost too, but mapping them ahead
// gains little against the rows' own pace; the lines are stored without it.
Prefaulter* StartPrefault(char* /*base*/, size_t /*length*/, size_t /*window*/) {
  return nullptr;
}

void AdvancePrefault(Prefaulter* /*prefaulter*/, size_t /*filled*/) {}

void StopPrefault(Prefaulter* /*prefaulter*/) {}
