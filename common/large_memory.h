// Memory for large results: the heap made ready for a stored result of
// hundreds of megabytes, and pages mapped ahead of the thread that fills them.
// Both are optimisations only; without them the run does the same, slower.
#pragma once

#include <cstddef>

// Lets the heap grow by up to `bytes` in one step, backed by huge pages where
// the system allows. The client library stores a whole result in many small
// heap blocks; filling hundreds of megabytes of them in 4 KiB pages costs a
// page fault each. Only address space is taken: untouched pages cost nothing.
void PrepareHeapForLargeData(size_t bytes);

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
