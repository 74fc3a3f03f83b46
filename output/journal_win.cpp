// Where the record is kept on Windows: a journal file beside the file, made
// by this account with an access list for it alone, and believed only when
// its owner is the account that runs the process: a record another account
// could have planted never cuts a file. (Alternate data streams would die
// with the file, but Wine has none: the way kept here is the one its tests
// run.)
#include "output/journal.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <vector>

#include "common/file_security_win.h"
#include "common/paths.h"
#include "common/wide_path_win.h"
#include "output/journal_win.h"
#include "output/lock_wait.h"
#include "output/output_file.h"
#include "output/windows_file_win.h"

namespace {

// The paths of this file's journal files in its directory.
std::vector<std::string> JournalFilesOf(const std::string& prefix) {
  std::vector<std::string> paths;
  for (const std::string& name : NamesMatching(prefix + "*")) {
    paths.push_back(DirectoryOf(prefix) + name);
  }
  return paths;
}

// Takes back what the append recorded in the journal file at `path` left, when
// the journal is this account's and no live run holds it. Returns false when
// the journal must stay (the cut failed).
void TakeBackByJournalFile(int fd, const std::string& path, OutputFile* out) {
  HANDLE h = OpenPath(path, GENERIC_READ | DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return;
  int jfd = DescriptorOf(h, O_RDONLY);
  if (jfd < 0) return;
  // Another account's file of that name is nothing of ours. This run holds
  // the file's lock, so a journal still locked is a killed run's whose locks
  // Windows has not let go yet: it is waited for, within the run's bound.
  if (!JournalFileIsOurs(jfd) || LockWithinBound(jfd) != 0) {
    _close(jfd);
    return;
  }
  char text[APPEND_RECORD_LENGTH + 1];
  int64_t got = ReadAt(jfd, text, sizeof text, 0);
  // An empty journal is one whose append was committed.
  bool keep = got != 0 && !TakeBackByRecord(fd, std::string(text, got > 0 ? got : 0), out);
  if (!keep) {
    SyncFile(fd);
    std::wstring wide = WidePath(path);
    DeleteFileW(wide.c_str());
  }
  _close(jfd);
}

// Creates a journal file of this account alone, under a name nobody can take
// in advance, locked at once: a sweep that removed it before the lock leaves
// it unnamed, and then another is made.
int CreateJournalFile(const std::string& prefix, std::string* path) {
  std::vector<unsigned char> descriptor;
  if (!BuildOwnerOnlySecurity(&descriptor)) return FailWith(ERROR_ACCESS_DENIED);
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.data(), FALSE};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = prefix + RandomNamePart();
    std::wstring wide = WidePath(*path);
    if (wide.empty()) return FailWith(ERROR_INVALID_NAME);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ALL_SHARE,
                           &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (h == INVALID_HANDLE_VALUE) return FailWith(GetLastError());
    int jfd = DescriptorOf(h, O_RDWR);
    if (jfd < 0) return -1;
    if (LockWithinBound(jfd) == 0 && StillNamed(jfd, *path)) return jfd;
    _close(jfd);
  }
  errno = EAGAIN;
  return -1;
}

int WriteRecordAt0(int jfd, const std::string& text) {
  OVERLAPPED at = {};
  DWORD written = 0;
  return WriteFile(HandleOf(jfd), text.data(), static_cast<DWORD>(text.size()), &written, &at) &&
                 written == text.size()
             ? 0
             : -1;
}

}  // namespace

bool JournalOwnerTrusted(PSID owner) {
  return IsTokenSid(TokenUser, owner) || IsTokenSid(TokenOwner, owner);
}

int StoreRecord(OutputFile* out, const std::string& text) {
  if (out->journal != JOURNAL_FILE) return 0;
  return WriteRecordAt0(out->journalFd, text);
}

bool JournalFileIsOurs(int fd) {
  HANDLE h = HandleOf(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || info.nNumberOfLinks != 1 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool ours = owner != nullptr && JournalOwnerTrusted(owner);
  LocalFree(descriptor);
  return ours;
}

int TakeBackTornAppend(int fd, OutputFile* out) {
  FileIdentity identity;
  if (ReadFileIdentity(fd, &identity) != 0) return 0;
  for (const std::string& path :
       JournalFilesOf(JournalFilePath(out->target.path, identity.inode))) {
    TakeBackByJournalFile(fd, path, out);
  }
  return 0;
}

int RecordAppendStart(OutputFile* out) {
  out->journal = JOURNAL_NONE;
  out->digest = ContentDigest();
  // Without a creation time a record could not be told from one for a later
  // file on the same index: no record then.
  if (ReadFileIdentity(out->fd, &out->identity) != 0) return 0;
  std::string path;
  int jfd = CreateJournalFile(JournalFilePath(out->target.path, out->identity.inode), &path);
  if (jfd < 0) return OutOfDescriptors(errno) ? OUTPUT_CANNOT_OPEN : 0;
  std::string text = FormatAppendRecord(RecordOf(out));
  if (WriteRecordAt0(jfd, text) != 0 || SyncFile(jfd) != 0) {
    DeleteFileW(WidePath(path).c_str());
    _close(jfd);
    return OUTPUT_CANNOT_WRITE;
  }
  out->journal = JOURNAL_FILE;
  out->journalPath = path;
  out->journalFd = jfd;
  return 0;
}

void RemoveAppendRecord(OutputFile* out) {
  if (out->journal == JOURNAL_FILE) {
    // Emptied and flushed first: an empty journal is harmless even if the
    // removal of its name is lost.
    if (CutFile(out->journalFd, 0) == 0) SyncFile(out->journalFd);
    DeleteFileW(WidePath(out->journalPath).c_str());
    _close(out->journalFd);
    out->journalFd = -1;
  }
  out->journal = JOURNAL_NONE;
}
