#include "common/text_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <climits>

#include "common/wide_path_win.h"

// Opening never waits (a pipe without a server fails at once); what is not
// a file on a disk, a pipe or a device such as CON, may never end and is
// not read. A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
// Other programs may go on reading, writing, renaming or deleting the file.
int OpenRegularFileToRead(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return -1;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

size_t ReadFileBytes(int fd, char* buffer, size_t size) {
  int got = _read(fd, buffer, static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void CloseFileDescriptor(int fd) {
  _close(fd);
}
