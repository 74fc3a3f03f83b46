// Memory for large results: pages mapped ahead of the thread that fills them.
// An optimisation only; without it the run does the same, slower.
#pragma once

#include <cstddef>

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
