// What runs ended by TerminateProcess or a power loss leave on Windows: the
// same names and the same rules as on Linux. A live run holds the lock byte of
// its temporary file and of its journal file, so only what nobody holds is
// removed, and of journals only this account's.
#include "output/leftovers.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

#include "common/paths.h"
#include "common/wide_path_win.h"
#include "output/journal.h"
#include "output/windows_file_win.h"

namespace {

// Opens a leftover candidate and takes its lock byte without waiting.
// Returns -1 when it is not to be touched.
int OpenUnlocked(const std::string& path) {
  HANDLE h = OpenPath(path, GENERIC_READ | DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      TryLockByte(h) != 0) {
    CloseHandle(h);
    return -1;
  }
  return DescriptorOf(h, O_RDONLY);
}

void Remove(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (!wide.empty()) DeleteFileW(wide.c_str());
}

// True when a file of `dir` may be the very file `record` was made for; a
// file whose marks cannot be read counts as present: the next run that
// writes it decides.
bool RecordedFileMayBeHere(const std::string& dir, const AppendRecord& record) {
  for (const std::string& name : NamesMatching(dir + "*")) {
    if (name.rfind(TEMPORARY_PREFIX, 0) == 0 || name.rfind(JOURNAL_FILE_PREFIX, 0) == 0) continue;
    FileIdentity now;
    if (ReadPathIdentity(dir + name, &now) != 0) {
      // A directory has no identity of a file; anything else unreadable stays.
      DWORD attributes = GetFileAttributesW(WidePath(dir + name).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return true;
      }
      continue;
    }
    if (SameFile(record.file, now)) return true;
  }
  return false;
}

void RemoveJournalWithoutFile(const std::string& dir, const std::string& path) {
  int fd = OpenUnlocked(path);
  if (fd < 0) return;
  if (!JournalFileIsOurs(fd)) {
    _close(fd);
    return;
  }
  char text[APPEND_RECORD_LENGTH + 1];  // one byte more tells an overlong file
  int64_t got = ReadAt(fd, text, sizeof text, 0);
  AppendRecord record;
  bool readable = got > 0 && ParseAppendRecord(std::string(text, got), &record);
  // An unreadable or empty journal was never followed by a byte of its append.
  if (!readable || !RecordedFileMayBeHere(dir, record)) Remove(path);
  _close(fd);
}

}  // namespace

int RemoveLeftovers(const std::string& target) {
  std::string dir = DirectoryOf(target);
  for (const std::string& name : NamesMatching(dir + TEMPORARY_PREFIX + "*")) {
    // A writer holds its lock until the rename: a temporary we can lock is
    // left over from a run that ended without finishing.
    int fd = OpenUnlocked(dir + name);
    if (fd < 0) continue;
    Remove(dir + name);
    _close(fd);
  }
  for (const std::string& name : NamesMatching(dir + JOURNAL_FILE_PREFIX + "*")) {
    RemoveJournalWithoutFile(dir, dir + name);
  }
  return 0;
}
