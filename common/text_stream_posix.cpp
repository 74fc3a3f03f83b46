#include "common/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// A named pipe without a writer would hold a blocking open for good, and a
// pipe or device may never deliver an end; only a regular file is read as
// text, so the open must not wait before fstat can tell. Back in blocking
// mode, a read is never cut short for want of data.
int OpenRegularFileToRead(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (ResourceFailure(errno)) *error = errno;
    return -1;
  }
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

size_t ReadFileBytes(int fd, char* buffer, size_t size, int* error) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) *error = errno;
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool ResourceFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS || error == EIO;
}

void CloseFileDescriptor(int fd) {
  close(fd);
}
