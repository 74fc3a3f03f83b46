// Memory for large results: how much address space the process may still
// take, a region reserved at once and made usable as it fills, and pages
// mapped ahead of the thread that fills them (an optimisation only; without
// it the run does the same, slower). The platform's: large_memory_posix.cpp,
// large_memory_win.cpp.
#pragma once

#include <cstddef>

// The address space the process may still map under its limit (RLIMIT_AS,
// as `ulimit -v` or a service's limit sets it); SIZE_MAX without a limit. On
// Windows the free part of the process's address space.
size_t AddressSpaceLeft();

// `size` bytes of address space, reserved but not usable yet, or null when
// they cannot be had. Untouched pages cost no memory.
char* ReserveAddressSpace(size_t size);

// Makes `length` bytes at `begin`, within a reservation, usable (readable and
// writable); `large` asks for huge pages where the kernel offers them.
// Returns 1, or 0 when the memory cannot be had.
int CommitAddressSpace(char* begin, size_t length, bool large);

// Gives back a whole reservation of `size` bytes at `base`.
void ReleaseAddressSpace(char* base, size_t size);

// Maps the pages of a fresh memory region on the other core while this one
// fills it: a helper thread keeps the pages up to `window` bytes ahead of the
// published fill position mapped (their content untouched), so the filling
// thread does not stop for a page fault per page. Without support in the
// kernel, where no thread can be started, or on Windows, it does nothing:
// StartPrefault then returns null, which the other two accept.
struct Prefaulter;
Prefaulter* StartPrefault(char* base, size_t length, size_t window);
void AdvancePrefault(Prefaulter* prefaulter, size_t filled);
void StopPrefault(Prefaulter* prefaulter);  // null is accepted
