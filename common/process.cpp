#include "common/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/durable_write.h"
#include "common/status.h"

namespace {

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Takes back the file being written, then lets the signal end the process as
// it would have: the caller sees the run ended by that signal.
void EndBySignal(int signal) {
  UndoPendingOutput();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void UndoOnSignal(int signal) {
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = EndBySignal;
  sigemptyset(&action.sa_mask);
  for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  prctl(PR_SET_DUMPABLE, 0);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit must end in an error we can roll back, not a kill.
  signal(SIGXFSZ, SIG_IGN);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) UndoOnSignal(s);
}

int ExitCodeFor(int status) {
  int code = status & 0xFF;
  if (status != 0 && code == 0) return 255;
  return code;
}

void ExitProcess(int status) {
  fflush(nullptr);
  exit(ExitCodeFor(status));
}

void OutOfMemory() {
  static const char kMessage[] = "Nicht genug Speicher, Lauf abgebrochen\n";
  fflush(stdout);
  (void)!write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  _exit(ExitCodeFor(STATUS_OUT_OF_MEMORY));
}

void InstallOutOfMemoryHandler() {
  std::set_new_handler(OutOfMemory);
}
