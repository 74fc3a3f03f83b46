/*
 * Linux side of the process layer. PrepareProcess puts /dev/null on closed standard descriptors,
 * turns off core dumps and ignores SIGPIPE and SIGXFSZ. ExitCodeFor folds a status into one byte,
 * and StartHelperThread starts threads with every signal blocked.
 */
#include "common/process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace {

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD fails with EBADF on a descriptor that is not open; open takes the lowest free
    // number, and dup2 covers any other case.
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  prctl(PR_SET_DUMPABLE, 0);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit must end in an error we can roll back, not a kill.
  signal(SIGXFSZ, SIG_IGN);
}

int ExitCodeFor(int status) {
  int code = status & 0xFF;
  // For 512 (0x200) the low byte is 0, so 255 keeps the failure from reading as success.
  if (status != 0 && code == 0) return 255;
  return code;
}

int StartHelperThread(pthread_t* thread, void* (*body)(void*), void* argument) {
  sigset_t all, old;
  sigfillset(&all);
  // The new thread inherits the mask in force at pthread_create, and the caller's old mask is
  // restored right after.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int started = pthread_create(thread, nullptr, body, argument);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}
