// Storage that grows without moving: a region of address space reserved at
// once and committed as it fills, so that what is stored keeps its address
// (a line is found by its offset, and another thread may read what is
// complete while more is appended). Untouched pages cost no memory.
#pragma once

#include <cstddef>

struct Prefaulter;

struct LineStore {
  char* base = nullptr;
  size_t used = 0;
  size_t committed = 0;
  size_t reserved = 0;
  size_t firstStep = 0;  // committed first; later steps double up to `step`
  size_t step = 0;
  bool prefault = false;  // map pages ahead of the filling on the other core
  Prefaulter* prefaulter = nullptr;
  size_t prefaultFrom = 0;  // where the step being mapped ahead begins
  size_t published = 0;
};

// Reserves address space for `store`: up to a terabyte, but never more than
// half of what the process may still map, so a limit leaves room for the rest
// of the run. It is committed `firstStep` first, then in steps that double up
// to `step`. Returns 1 or 0.
int OpenLineStore(LineStore* store, size_t firstStep, size_t step, bool prefault);

// Room for `length` more bytes at base + used, committed; null when the
// memory cannot be had. The caller then raises `used`.
char* LineStoreRoom(LineStore* store, size_t length);

// Tells the page mapping ahead how far the store is filled.
void LineStoreFilled(LineStore* store);

// No more bytes come: the mapping ahead ends, so no helper thread outlives
// the filling (the file is written without one).
void LineStoreComplete(LineStore* store);

void CloseLineStore(LineStore* store);
