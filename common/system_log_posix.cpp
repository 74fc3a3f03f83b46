#include "common/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic_flag lineSent = ATOMIC_FLAG_INIT;

// Sends without waiting: a reader that does not keep up loses the line, the
// run never waits for it.
void SendDatagram(const char* data, size_t length) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, SYSTEM_LOG_PATH, sizeof SYSTEM_LOG_PATH);
  (void)!sendto(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  close(fd);
}

}  // namespace

void SendSystemLog(int exitCode) {
  if (systemLog.identifier == nullptr) return;
  // No handled signal may cut in between taking the one line and sending it:
  // its handler would find the line taken and the process would end unlogged.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  if (!lineSent.test_and_set()) {
    char buffer[SYSTEM_LOG_LINE_SIZE];
    SendDatagram(buffer, FormatSystemLogLine(exitCode, getpid(), buffer, sizeof buffer));
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}
