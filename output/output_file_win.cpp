// The output's descriptors on Windows: a lock's file described again, the
// spare descriptor, which file an output holds.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "output/ways.h"
#include "output/windows_file_win.h"

void DescribeAgain(int fd, WriteTarget* target) {
  DescribeHandle(HandleOf(fd), &target->st);
}

int HoldSpareDescriptor(OutputFile* out) {
  out->spareFd = _dup(out->fd);
  return out->spareFd >= 0 ? 0 : -1;
}

void StartWriteback(OutputFile*, size_t) {
  // Windows writes back on its own; FlushFileBuffers at the end waits for it.
}

bool OutputHolds(const OutputFile* out, const char* path) {
  WriteTarget other;
  return out->fd >= 0 && FindWriteTarget(path, &other) == 0 && other.exists &&
         S_ISREG(other.st.st_mode) && StillNamed(out->fd, other.path);
}
