// The replace on Windows. The rename way writes a temporary file beside the
// target, flushes it (FlushFileBuffers) and renames it over the target in one
// step, so a reader opening the name finds the old or the new content whole.
// The in-place way is taken where a rename cannot keep the file what it is
// (more than one link) or cannot be done (another program holds the file
// open without sharing its deletion): the file is emptied once the new length
// is known to fit and grows with the new lines.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_security_win.h"
#include "common/paths.h"
#include "common/wide_path_win.h"
#include "output/file_shape_win.h"
#include "output/journal.h"
#include "output/leftovers.h"
#include "output/lock_wait.h"
#include "output/signal_undo.h"
#include "output/ways.h"
#include "output/windows_file_win.h"

namespace {

constexpr unsigned long long kSpaceMargin = 1ULL << 20;
// The information class of a rename with flags (Windows 10 1709), which the
// headers offer only to builds for that version.
const auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// How long a file another program holds without sharing its deletion (a
// virus scanner, an indexer, a reader) is waited for before the in-place way.
constexpr long kSharingRetryMillis = 3000;
constexpr long kSharingStepMillis = 100;

// Creates and locks a temporary file in `dir`, made like the old file when
// there is one (`oldFd`); a private new file (`newMode` gives group and
// others nothing) gets the owner-only access list. Returns the descriptor
// with `name` set, or -1 with errno set (EACCES: it cannot be made like the
// old file).
int CreateTemporary(const std::string& dir, const WriteTarget& like, int oldFd, bool ownerOnly,
                    std::string* name) {
  std::vector<unsigned char> descriptor;
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  if (ownerOnly) {
    if (!BuildOwnerOnlySecurity(&descriptor)) return FailWith(ERROR_ACCESS_DENIED);
    security.lpSecurityDescriptor = descriptor.data();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = dir + TEMPORARY_PREFIX + RandomNamePart();
    std::wstring wide = WidePath(*name);
    if (wide.empty()) return FailWith(ERROR_INVALID_NAME);
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, ALL_SHARE,
                    ownerOnly ? &security : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return FailWith(GetLastError());
    int fd = DescriptorOf(h, O_RDWR);
    if (fd < 0) {
      DeleteFileW(wide.c_str());
      return -1;
    }
    // Another run's sweep may have taken the file before it was locked: it is
    // then no longer named.
    if (LockWithinBound(fd) != 0 || !StillNamed(fd, *name)) {
      _close(fd);
      continue;
    }
    if (oldFd < 0 || TakeOverIdentity(h, HandleOf(oldFd), like.path)) return fd;
    DeleteFileW(wide.c_str());
    _close(fd);
    errno = EACCES;
    return -1;
  }
  errno = EAGAIN;
  return -1;
}

// Renames the open temporary `from` over `to` while every handle stays open
// (the old file's lock included, and readers that share deletion): POSIX
// semantics, Windows 10 1709 and later. The name goes in the kernel's form
// ("\??\C:\..."), which needs no conversion.
bool RenameByHandle(HANDLE from, const std::string& to) {
  std::wstring wide = WidePath(to);
  std::vector<wchar_t> full(32768);
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (wide.empty() || length == 0 || length >= full.size()) return false;
  std::wstring target = LongPathForm(full.data());
  if (target.compare(0, 4, L"\\\\?\\") == 0) target.replace(0, 4, L"\\??\\");
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  memcpy(info->FileName, target.c_str(), target.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(from, kRenameInfoEx, info, static_cast<DWORD>(buffer.size())) !=
         0;
}

bool SharingRefused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Puts the temporary in place. Returns 0 or the Windows error of the rename.
DWORD RenameIntoPlace(OutputFile* out) {
  if (RenameByHandle(HandleOf(out->fd), out->target.path)) return 0;
  // Where a rename by handle is not offered, the old file is let go first:
  // a plain rename cannot replace a file that is open.
  if (out->targetFd >= 0) {
    _close(out->targetFd);
    out->targetFd = -1;
  }
  std::wstring from = WidePath(out->temporary), to = WidePath(out->target.path);
  for (long waited = 0;; waited += kSharingStepMillis) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    DWORD error = GetLastError();
    if (!SharingRefused(error) || waited >= kSharingRetryMillis ||
        !WaitWithinBound(kSharingStepMillis)) {
      return error;
    }
  }
}

// True when no rename can replace the file: this account may not delete it,
// or another program holds it open without sharing its deletion (a plain
// C runtime reader does), waited for a few seconds first.
bool RenameRefused(const std::string& path) {
  for (long waited = 0;; waited += kSharingStepMillis) {
    HANDLE probe = OpenPath(path, DELETE);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return false;
    }
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) return true;
    if (error != ERROR_SHARING_VIOLATION) return false;  // the rename itself will tell
    if (waited >= kSharingRetryMillis || !WaitWithinBound(kSharingStepMillis)) return true;
  }
}

bool FreeSpaceCovers(const std::string& path, int64_t oldLength, int64_t length) {
  ULARGE_INTEGER free;
  std::wstring dir = WidePath(DirectoryToOpen(path));
  if (dir.empty() || !GetDiskFreeSpaceExW(dir.c_str(), &free, nullptr, nullptr)) return false;
  unsigned long long wanted = static_cast<unsigned long long>(length);
  wanted += wanted / 100 + kSpaceMargin;
  unsigned long long held = static_cast<unsigned long long>(oldLength);
  return wanted <= held || wanted - held <= free.QuadPart;
}

}  // namespace

int BeginInPlace(OutputFile* out) {
  int64_t oldLength = LengthOf(HandleOf(out->fd));
  if (oldLength < 0 || !FreeSpaceCovers(out->target.path, oldLength, out->length)) {
    CloseOutput(out);
    return OUTPUT_CANNOT_WRITE;
  }
  out->way = WAY_IN_PLACE;
  ArmUndo(out);
  return 0;
}

namespace {

// Copies the complete temporary `source` into the emptied file, the undo
// keeping the whole lines copied so far.
bool CopyFrom(int source, OutputFile* out) {
  std::vector<char> buffer(1 << 20);
  while (out->written < out->length) {
    int64_t got = ReadAt(source, buffer.data(), buffer.size(), out->written);
    if (got <= 0 || WriteAll(out->fd, buffer.data(), static_cast<size_t>(got)) != 0) return false;
    out->written += got;
    for (int64_t at = got; at > 0; --at) {
      if (buffer[at - 1] == '\n') {
        SetUndoCut(out->written - got + at);
        break;
      }
    }
  }
  return true;
}

// Writes the complete temporary file over the old file in place, as the
// in-place way would have written it, then removes the temporary. Returns 0
// or OUTPUT_CANNOT_WRITE (the temporary is then removed by the caller's
// abandon, the old file whole or cut at its last whole new line).
int CopyInPlace(OutputFile* out) {
  int source = out->fd;
  std::string temporary = out->temporary;
  out->fd = OpenAndLock(out->requested.c_str(), O_RDWR, OPEN_REGULAR_ONLY, &out->target);
  if (out->fd < 0) {
    out->fd = source;
    return OUTPUT_CANNOT_WRITE;
  }
  out->spareFd = source;  // closed with the output
  int64_t oldLength = LengthOf(HandleOf(out->fd));
  if (oldLength < 0 || !FreeSpaceCovers(out->target.path, oldLength, out->length)) {
    return OUTPUT_CANNOT_WRITE;
  }
  out->way = WAY_IN_PLACE;
  out->temporary.clear();
  out->written = 0;
  ArmUndo(out);
  bool copied = EmptyForRewrite(out) == 0 && CopyFrom(source, out) && FinishInPlace(out) == 0;
  std::wstring wide = WidePath(temporary);
  if (!wide.empty()) DeleteFileW(wide.c_str());
  return copied ? 0 : OUTPUT_CANNOT_WRITE;
}

}  // namespace

int BeginRenameWay(OutputFile* out, mode_t newMode) {
  bool ownerOnly = !out->target.exists && (newMode & 077) == 0;
  int fd = CreateTemporary(DirectoryOf(out->target.path), out->target, out->targetFd, ownerOnly,
                           &out->temporary);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  out->way = WAY_RENAME;
  out->fd = fd;
  ArmUndo(out);
  return 0;
}

int FinishRenameWay(OutputFile* out) {
  if (!FlushFileBuffers(HandleOf(out->fd))) return OUTPUT_CANNOT_WRITE;
  // The commit point: held stops wait for the list entry.
  HoldStopSignals();
  DWORD error = RenameIntoPlace(out);
  if (error == 0) {
    PassCommitPoint();
    CloseOutput(out);
    return 0;
  }
  ReleaseStopSignals();
  // A program that opened the file meanwhile without sharing its deletion
  // keeps it from being replaced: the new content goes in place instead.
  if (!SharingRefused(error) || !out->target.exists) return OUTPUT_CANNOT_WRITE;
  return CopyInPlace(out);
}

void AbandonRenameWay(OutputFile* out) {
  DisarmUndo();
  // Deleted on its last handle's close.
  std::wstring wide = WidePath(out->temporary);
  if (!wide.empty()) DeleteFileW(wide.c_str());
  CloseOutput(out);
}

int EmptyForRewrite(OutputFile* out) {
  // The undo cuts to 0 only once the old bytes are gone.
  if (CutFile(out->fd, 0) != 0 || _lseeki64(out->fd, 0, SEEK_SET) != 0) return -1;
  SetUndoCut(0);
  out->emptied = true;
  return 0;
}

void AbandonInPlace(OutputFile* out) {
  DisarmUndo();
  // Not emptied: the old bytes are all there. Emptied: the file ends at the
  // last whole line written.
  if (out->emptied) CutFile(out->fd, out->written);
  CloseOutput(out);
}

bool RenameMayReplace(const OutputFile* out) {
  return !RenameRefused(out->target.path);
}

// Only a file this account may not delete goes in place; a full disk or no
// descriptor for the temporary file is no reason for a way that a kill can
// cost the old content.
bool RenameWayCannotKeepTheFile(int error) {
  return error == EACCES;
}

int PredictReplaceWay(const char* path) {
  WriteTarget target;
  if (FindWriteTarget(path, &target) != 0) return 0;
  if (!target.exists) return WAY_RENAME;
  if (S_ISFIFO(target.st.st_mode) || S_ISCHR(target.st.st_mode)) return WAY_STRAIGHT;
  if (!S_ISREG(target.st.st_mode)) return 0;
  HANDLE h = OpenPath(target.path, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return 0;
  bool keepable = IdentityCanBeTaken(h, target.path);
  CloseHandle(h);
  if (target.st.st_nlink != 1 || !keepable) return WAY_IN_PLACE;
  HANDLE probe = OpenPath(target.path, DELETE);
  if (probe == INVALID_HANDLE_VALUE) return WAY_IN_PLACE;
  CloseHandle(probe);
  return WAY_RENAME;
}
