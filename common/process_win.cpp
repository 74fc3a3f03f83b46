#include "common/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

// A descriptor of the C library left free would be the next one opened, so
// a file could become standard output; NUL takes its place.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

}  // namespace

// Standard input and output in binary mode: the console's CR LF is our own
// rule (console.h), so text mode would double it, and a password read from
// standard input keeps its bytes. No error dialog ever waits for a user.
void PrepareProcess() {
  OpenClosedStandardDescriptors();
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

int ExitCodeFor(int status) {
  return status;
}

int StartHelperThread(pthread_t* thread, void* (*body)(void*), void* argument) {
  return pthread_create(thread, nullptr, body, argument);
}
