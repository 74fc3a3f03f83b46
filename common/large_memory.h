// Memory for large results: how much address space the process may still
// take, and pages mapped ahead of the thread that fills them (an optimisation
// only; without it the run does the same, slower).
#pragma once

#include <cstddef>

// The address space the process may still map under its limit (RLIMIT_AS,
// as `ulimit -v` or a service's limit sets it); SIZE_MAX without a limit.
size_t AddressSpaceLeft();

// Maps the pages of a fresh memory region on the other core while this one
// fills it: a helper thread keeps the pages up to `window` bytes ahead of the
// published fill position mapped (their content untouched), so the filling
// thread does not stop for a page fault per page. Without support in the
// kernel, or where no thread can be started, it does nothing: StartPrefault
// then returns null, which the other two accept.
struct Prefaulter;
Prefaulter* StartPrefault(char* base, size_t length, size_t window);
void AdvancePrefault(Prefaulter* prefaulter, size_t filled);
void StopPrefault(Prefaulter* prefaulter);  // null is accepted
