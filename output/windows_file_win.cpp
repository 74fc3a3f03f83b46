/*
 * Wraps CreateFileW handles as C runtime descriptors for the output layer, keeps a side table of
 * what each wrapped descriptor was opened for, maps Windows errors to errno values, fills a struct
 * stat from a handle, takes the lock byte and lists directory entries. DescriptorOf is the only
 * writer of descriptorFlags; DescriptorAppends and DescriptorReads read it back and answer false
 * for any number it never wrapped. OpenPath and NamesMatching both go through WidePath and treat
 * its empty result as a name that cannot be opened.
 */
#include "output/windows_file_win.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/wide_path_win.h"

namespace {

// Bits of a descriptorFlags entry, combined with OR: O_RDWR | O_APPEND gives 3, O_WRONLY alone
// gives 0.
constexpr unsigned char kAppends = 1;
constexpr unsigned char kReads = 2;

// What each descriptor the layer opened was opened for, by its number: the C
// runtime's own flags cannot be read back.
std::vector<unsigned char> descriptorFlags;

}  // namespace

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Any access mode other than O_RDWR becomes _O_WRONLY. On failure the handle is closed here, so
// the caller never closes it, and errno is EMFILE whatever the cause.
int DescriptorOf(HANDLE handle, int flags) {
  int crtFlags = _O_BINARY | ((flags & O_ACCMODE) == O_RDWR ? _O_RDWR : _O_WRONLY);
  if ((flags & O_APPEND) != 0) crtFlags |= _O_APPEND;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), crtFlags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return -1;
  }
  // Grows the table to reach `fd`; numbers never wrapped stay 0, and a number wrapped again
  // overwrites its old entry.
  if (descriptorFlags.size() <= static_cast<size_t>(fd)) descriptorFlags.resize(fd + 1);
  descriptorFlags[fd] = static_cast<unsigned char>(((flags & O_APPEND) != 0 ? kAppends : 0) |
                                                   ((flags & O_ACCMODE) == O_RDWR ? kReads : 0));
  return fd;
}

// A negative number or one past the table's end answers false rather than indexing out of range.
bool DescriptorAppends(int fd) {
  return fd >= 0 && static_cast<size_t>(fd) < descriptorFlags.size() &&
         (descriptorFlags[fd] & kAppends) != 0;
}

bool DescriptorReads(int fd) {
  return fd >= 0 && static_cast<size_t>(fd) < descriptorFlags.size() &&
         (descriptorFlags[fd] & kReads) != 0;
}

// Returns -1 in every case, so a caller can write `return FailWith(GetLastError());`.
// ERROR_LOCK_VIOLATION maps to EWOULDBLOCK, the same error TryLockByte reports while another holds
// the lock.
int FailWith(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      errno = EMFILE;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_LOCK_VIOLATION:
      errno = EWOULDBLOCK;
      break;
    case ERROR_SHARING_VIOLATION:
      errno = EBUSY;
      break;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
      errno = EPIPE;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      errno = EINVAL;
      break;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_CRC:
      errno = EIO;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      errno = EACCES;
      break;
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER:
      errno = EPERM;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_NOT_ENOUGH_QUOTA:
      errno = ENOSPC;
      break;
    default:
      // Anything else (a network that went away, a device not ready) is a
      // failure of the file system, never a refusal that would send a
      // replace the in-place way.
      errno = EIO;
      break;
  }
  return -1;
}

// Consoles and pipes are answered from GetFileType alone, with no file information to read;
// everything else needs GetFileInformationByHandle, and its read-only attribute decides between
// 0444 and 0666.
bool DescribeHandle(HANDLE handle, struct stat* st) {
  *st = {};
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    st->st_mode = (type == FILE_TYPE_CHAR ? _S_IFCHR : _S_IFIFO) | 0666;
    st->st_nlink = 1;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  st->st_mode = directory ? _S_IFDIR | 0777 : _S_IFREG | (readOnly ? 0444 : 0666);
  st->st_nlink = static_cast<short>(info.nNumberOfLinks);
  st->st_dev = info.dwVolumeSerialNumber;
  int64_t length = static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  // On Windows long is 32 bits, so a 3 GiB file reads here as 2147483647; LengthOf gives the full
  // length.
  st->st_size = static_cast<_off_t>(length > LONG_MAX ? LONG_MAX : length);
  return true;
}

int64_t LengthOf(HANDLE handle) {
  LARGE_INTEGER size;
  return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
}

DWORD TryLockByte(HANDLE handle) {
  OVERLAPPED at = {};
  // Splits the 64-bit offset into two halves: 1 << 62 gives Offset 0 and OffsetHigh 0x40000000.
  at.Offset = static_cast<DWORD>(LOCK_BYTE);
  at.OffsetHigh = static_cast<DWORD>(LOCK_BYTE >> 32);
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return 0;
  }
  DWORD error = GetLastError();
  // ERROR_IO_PENDING is reported as ERROR_LOCK_VIOLATION, so callers need test for one error only.
  return error == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : error;
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD flags) {
  std::wstring wide = WidePath(path);
  // An unmappable path yields ERROR_INVALID_NAME, which FailWith turns into ENOENT.
  if (wide.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), access, ALL_SHARE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool IsTokenSid(TOKEN_INFORMATION_CLASS which, PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // This first call only learns the buffer size; a size of 0 means the token could not be read.
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  bool read = size != 0 && GetTokenInformation(token, which, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return false;
  // The token is already closed here, but the SID lives in `buffer`, which stays alive until
  // return.
  PSID own = which == TokenOwner ? reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner
                                 : reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  return EqualSid(own, sid) != 0;
}

std::string RandomNamePart() {
  static unsigned counter = 0;
  // The per-process counter makes two calls within the same tick differ.
  unsigned long long value = GetTickCount64() * 2654435761ULL ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                             ++counter * 0x9e3779b97f4a7c15ULL;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string part;
  // Takes six base-36 digits from the low end of `value`, one per step of mod 36 then divide by
  // 36.
  for (int i = 0; i < 6; ++i, value /= 36) part += digits[value % 36];
  return part;
}

std::vector<std::string> NamesMatching(const std::string& pattern) {
  std::vector<std::string> names;
  std::wstring wide = WidePath(pattern);
  WIN32_FIND_DATAW entry;
  HANDLE find = wide.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(wide.c_str(), &entry);
  // An empty pattern or no match returns an empty vector.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    char name[MAX_PATH * 2];
    int length =
        WideCharToMultiByte(CP_ACP, 0, entry.cFileName, -1, name, sizeof name, nullptr, nullptr);
    std::string found = length > 0 ? name : "";
    // Names that do not convert to the ANSI code page (length 0) are skipped, as are "." and "..".
    if (!found.empty() && found != "." && found != "..") names.push_back(found);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}
