// A file's identity on Windows: the volume serial number and the 64-bit file
// index. On NTFS the index's top 16 bits count how often its record was
// reused, so a later file on a deleted file's record has another index; they
// stand as the generation. The creation time is no mark: it can be set by
// anyone who may write the file's attributes, and Wine reports the inode's
// change time there, which every write moves.
#include "output/file_identity.h"

#include <windows.h>

#include "output/windows_file_win.h"

namespace {

int IdentityOfHandle(HANDLE h, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  identity->fileSystem = info.dwVolumeSerialNumber;
  identity->inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->generationKnown = true;
  identity->generation = info.nFileIndexHigh >> 16;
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
