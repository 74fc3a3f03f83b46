/*
 * Ends the process. A normal exit flushes every stdio stream first, while a failed allocation
 * reports without allocating and leaves through _Exit. InstallOutOfMemoryHandler stores the undo
 * hook and makes OutOfMemory the operator-new handler. SetOutOfMemoryPreface sets the text it
 * prints first.
 */
#include "common/process.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/console.h"
#include "common/status.h"
#include "common/system_log.h"

void ExitProcess(int status) {
  fflush(nullptr);
  exit(ExitCodeFor(status));
}

namespace {
void (*undoOnOutOfMemory)() = nullptr;
const char* volatile outOfMemoryPreface = nullptr;
}  // namespace

void OutOfMemory() {
  // The undo runs before anything is printed, so the output in progress is taken back first.
  if (undoOnOutOfMemory != nullptr) undoOnOutOfMemory();
  if (outOfMemoryPreface != nullptr) PrintTextWithoutAllocating(outOfMemoryPreface);
  PrintTextWithoutAllocating("Nicht genug Speicher, Lauf abgebrochen\n");
  NoteSystemLogFailure(STATUS_OUT_OF_MEMORY, "out of memory");
  SendSystemLog(ExitCodeFor(STATUS_OUT_OF_MEMORY));
  // Unlike exit, _Exit runs no atexit handlers.
  _Exit(ExitCodeFor(STATUS_OUT_OF_MEMORY));
}

void InstallOutOfMemoryHandler(void (*undo)()) {
  undoOnOutOfMemory = undo;
  std::set_new_handler(OutOfMemory);
}

void SetOutOfMemoryPreface(const char* text) {
  outOfMemoryPreface = text;
}
