#include "common/text_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "common/wide_path_win.h"

namespace {

// The errno for a failure of Windows that says nothing of the file itself:
// no handle or memory left, or the device failed; 0 for any other.
int ErrnoOfResourceFailure(DWORD failure) {
  switch (failure) {
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ENOMEM;
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
      return EIO;
    default:
      return 0;
  }
}

}  // namespace

// Opening never waits (a pipe without a server fails at once); what is not
// a file on a disk, a pipe or a device such as CON, may never end and is
// not read. A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
// Other programs may go on reading, writing, renaming or deleting the file.
int OpenRegularFileToRead(const std::string& path, int* error) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int failure = ErrnoOfResourceFailure(GetLastError());
    if (failure != 0) *error = failure;
    return -1;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    *error = EMFILE;  // no descriptor of the C library left
    CloseHandle(handle);
  }
  return fd;
}

size_t ReadFileBytes(int fd, char* buffer, size_t size, int* error) {
  int got = _read(fd, buffer, static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX));
  if (got < 0) *error = errno;
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool ResourceFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
}

void CloseFileDescriptor(int fd) {
  _close(fd);
}
