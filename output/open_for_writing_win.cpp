// Opening files for writing on Windows: CreateFileW with every share mode, an
// existing file opened as it is, a new one created with CREATE_NEW (atomic,
// and the file system's names are case-insensitive, so runs that spell one
// new name differently make one file without a directory lock).
#include "output/open_for_writing.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "common/paths.h"
#include "common/wide_path_win.h"
#include "output/lock_wait.h"
#include "output/windows_file_win.h"

namespace {

constexpr int kPipeWaitMillis = 5000;

bool IsStream(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

bool KindAccepted(mode_t mode, int kinds) {
  return S_ISREG(mode) || (kinds == OPEN_STREAMS_TOO && IsStream(mode));
}

// A named pipe ("\\.\pipe\name", mapped to "//./pipe/name") is not opened to
// be looked at: opening it takes one of the server's instances.
bool IsPipeName(const std::string& path) {
  return _strnicmp(path.c_str(), "//./pipe/", 9) == 0;
}

// Opens a named pipe, waiting at most kPipeWaitMillis for a free instance.
// Its writes do not wait (PIPE_NOWAIT): WriteAll bounds the wait for a reader
// that stops reading.
HANDLE OpenPipe(const std::string& path) {
  std::wstring wide = WidePath(path);
  for (int waited = 0;; waited += 20) {
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
      SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
      return h;
    }
    if (GetLastError() != ERROR_PIPE_BUSY || waited >= kPipeWaitMillis) return h;
    SleepMillis(20);
  }
}

int FinishOpen(HANDLE h, int flags, int kinds, WriteTarget* target) {
  if (h == INVALID_HANDLE_VALUE) return FailWith(GetLastError());
  if (!DescribeHandle(h, &target->st) || !KindAccepted(target->st.st_mode, kinds)) {
    CloseHandle(h);
    errno = EINVAL;
    return -1;
  }
  target->exists = true;
  return DescriptorOf(h, flags);
}

int WriteOnly(int flags) {
  return (flags & ~O_ACCMODE) | O_WRONLY;
}

DWORD AccessFor(int flags) {
  return (flags & O_ACCMODE) == O_RDWR ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
}

int OpenExisting(int flags, int kinds, WriteTarget* target) {
  if (!KindAccepted(target->st.st_mode, kinds)) {
    errno = EINVAL;
    return -1;
  }
  if (S_ISFIFO(target->st.st_mode)) {
    return FinishOpen(OpenPipe(target->path), WriteOnly(flags), kinds, target);
  }
  // A stream is only written (CON opened for reading too is its input).
  if (IsStream(target->st.st_mode)) flags = WriteOnly(flags);
  HANDLE h = OpenPath(target->path, AccessFor(flags));
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED &&
      (flags & O_ACCMODE) == O_RDWR) {
    flags = WriteOnly(flags);
    h = OpenPath(target->path, AccessFor(flags));
  }
  return FinishOpen(h, flags, kinds, target);
}

int CreateNew(int flags, int kinds, WriteTarget* target) {
  std::wstring wide = WidePath(target->path);
  if (wide.empty()) return FailWith(ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(wide.c_str(), AccessFor(flags), ALL_SHARE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return FinishOpen(h, flags, kinds, target);
}

bool SameHandleFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

int FindWriteTarget(const char* path, WriteTarget* target) {
  target->exists = false;
  target->st = {};
  if (path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int mapError = 0;
  target->path = MapPath(path, &mapError);
  if (mapError != 0) {
    errno = mapError;
    return -1;
  }
  if (IsPipeName(target->path)) {
    target->st.st_mode = _S_IFIFO | 0666;
    target->exists = true;
    return 0;
  }
  HANDLE h = OpenPath(target->path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  // A device such as CON may refuse to be opened but for writing.
  if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND) {
    h = OpenPath(target->path, GENERIC_WRITE);
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return FailWith(error);
  }
  bool described = DescribeHandle(h, &target->st);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!described) return FailWith(error);
  target->exists = true;
  return 0;
}

int OpenForWriting(const char* path, int flags, int kinds, WriteTarget* target) {
  if (FindWriteTarget(path, target) != 0) return -1;
  // A file that vanishes or appears between the lookup and the open is
  // looked up again; a few rounds settle any real race.
  for (int round = 0; round < 8; ++round) {
    int fd = target->exists ? OpenExisting(flags, kinds, target) : CreateNew(flags, kinds, target);
    if (fd >= 0) return fd;
    if (errno != ENOENT && errno != EEXIST) return -1;
    if (FindWriteTarget(path, target) != 0) return -1;
  }
  return -1;
}

bool StillNamed(int fd, const std::string& path) {
  HANDLE named = OpenPath(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = SameHandleFile(HandleOf(fd), named);
  CloseHandle(named);
  return same;
}

int WriteAll(int fd, const char* data, size_t length) {
  constexpr long kStepMillis = 10;
  HANDLE h = HandleOf(fd);
  bool append = DescriptorAppends(fd);
  bool pipe = GetFileType(h) == FILE_TYPE_PIPE;
  long stalled = 0;  // since the pipe's reader last took a byte
  while (length > 0) {
    DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    // Offsets of all ones write at the file's end, as one step.
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    if (!WriteFile(h, data, chunk, &written, append ? &atEnd : nullptr)) {
      return FailWith(GetLastError());
    }
    // A pipe that does not wait takes nothing while its buffer is full.
    if (written == 0 && pipe) {
      if (stalled >= PIPE_STALL_MILLIS) {
        errno = ETIMEDOUT;
        return -1;
      }
      SleepMillis(kStepMillis);
      stalled += kStepMillis;
      continue;
    }
    stalled = 0;
    data += written;
    length -= written;
  }
  return 0;
}

int SyncDirectoryOf(const std::string&) {
  // Names are made durable by the rename itself (MOVEFILE_WRITE_THROUGH);
  // a directory cannot be flushed on Windows.
  return 0;
}

int FileLength(int fd, int64_t* length) {
  int64_t got = LengthOf(HandleOf(fd));
  if (got < 0) return FailWith(GetLastError());
  *length = got;
  return 0;
}

int SyncFile(int fd) {
  HANDLE h = HandleOf(fd);
  // A pipe or a device has nothing to flush (and FlushFileBuffers on a pipe
  // fails with ERROR_INVALID_PARAMETER).
  if (GetFileType(h) != FILE_TYPE_DISK) return 0;
  return FlushFileBuffers(h) ? 0 : FailWith(GetLastError());
}

int CutFile(int fd, int64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : FailWith(GetLastError());
}

bool OpenedForReading(int fd) {
  return DescriptorReads(fd);
}

bool TryLockFile(int fd) {
  return TryLockByte(HandleOf(fd)) == 0;
}

int CloseFile(int fd) {
  return _close(fd);
}

int RemoveFile(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return FailWith(ERROR_INVALID_NAME);
  return DeleteFileW(wide.c_str()) ? 0 : FailWith(GetLastError());
}

int64_t ReadAt(int fd, char* buffer, size_t length, int64_t offset) {
  HANDLE h = HandleOf(fd);
  // A read at an offset moves the file position of a synchronous handle: it
  // is put back.
  LARGE_INTEGER zero = {}, position;
  if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return FailWith(GetLastError());
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
  DWORD got = 0;
  BOOL read = ReadFile(h, buffer, chunk, &got, &at);
  DWORD error = GetLastError();
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  if (!read) return error == ERROR_HANDLE_EOF ? 0 : FailWith(error);
  return got;
}

int RenameOver(const std::string& from, const std::string& to) {
  std::wstring wideFrom = WidePath(from), wideTo = WidePath(to);
  if (wideFrom.empty() || wideTo.empty()) return FailWith(ERROR_INVALID_NAME);
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : FailWith(GetLastError());
}
