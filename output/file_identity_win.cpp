// A file's identity on Windows: the volume serial number, the file index and
// the creation time (a file index is reused once its file is deleted; a
// later file on it is born later).
#include "output/file_identity.h"

#include <windows.h>

#include "output/windows_file_win.h"

namespace {

constexpr unsigned long long kTicksPerSecond = 10000000ULL;  // FILETIME counts 100 ns

int IdentityOfHandle(HANDLE h, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  identity->fileSystem = info.dwVolumeSerialNumber;
  identity->inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  unsigned long long born = static_cast<unsigned long long>(info.ftCreationTime.dwHighDateTime)
                                << 32 |
                            info.ftCreationTime.dwLowDateTime;
  identity->birthKnown = born != 0;
  identity->birthSeconds = static_cast<long long>(born / kTicksPerSecond);
  identity->birthNanoseconds = static_cast<unsigned>(born % kTicksPerSecond * 100);
  return IdentityKnown(*identity) ? 0 : -1;
}

}  // namespace

int ReadFileIdentity(int fd, FileIdentity* identity) {
  *identity = FileIdentity();
  return IdentityOfHandle(HandleOf(fd), identity);
}

int ReadPathIdentity(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  // The link itself, not what it leads to.
  HANDLE h = OpenPath(path, FILE_READ_ATTRIBUTES,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int read = IdentityOfHandle(h, identity);
  CloseHandle(h);
  return read;
}
