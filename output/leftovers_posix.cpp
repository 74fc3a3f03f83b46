#include "output/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/paths.h"
#include "output/journal.h"
#include "output/open_for_writing.h"

namespace {

bool StartsWith(const std::string& name, const char* prefix) {
  return name.compare(0, strlen(prefix), prefix) == 0;
}

bool IsLeftoverName(const std::string& name) {
  return StartsWith(name, TEMPORARY_PREFIX) || StartsWith(name, JOURNAL_FILE_PREFIX);
}

// The directory's leftover names, read before any is opened, so that looking
// at one never needs a second descriptor while the directory is open.
int ReadLeftoverNames(const std::string& target, std::vector<std::string>* names) {
  DIR* d = opendir(DirectoryToOpen(target).c_str());
  if (d == nullptr) return OutOfDescriptors(errno) ? -1 : 0;
  while (struct dirent* e = readdir(d)) {
    if (IsLeftoverName(e->d_name)) names->push_back(e->d_name);
  }
  closedir(d);
  return 0;
}

// Opens a leftover candidate and locks it without waiting: a live run holds
// its temporary and its journal locked. Returns -1 when it is not to be touched.
int OpenUnlocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat open;
  if (fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      !StillNamed(fd, path)) {
    close(fd);
    return -1;
  }
  return fd;
}

void RemoveTemporary(const std::string& path) {
  int fd = OpenUnlocked(path);
  if (fd < 0) return;
  // A writer holds its lock until the rename: a file we can lock is left
  // over from a run that ended without finishing.
  unlink(path.c_str());
  close(fd);
}

// True when an entry of `dir` may be the very file `record` was made for; a
// file whose marks cannot be read, or a directory that cannot be read, counts
// as present: the next run that writes it decides.
bool RecordedFileMayBeHere(const std::string& dir, const AppendRecord& record) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return true;
  bool here = false;
  while (struct dirent* e = readdir(d)) {
    if (e->d_ino != record.file.inode || IsLeftoverName(e->d_name)) continue;
    FileIdentity now;
    if (ReadPathIdentity(dir + e->d_name, &now) != 0 || SameFile(record.file, now)) {
      here = true;
      break;
    }
  }
  closedir(d);
  return here;
}

void RemoveJournalWithoutFile(const std::string& dir, const std::string& path) {
  int fd = OpenUnlocked(path);
  if (fd < 0) return;
  if (!JournalFileIsOurs(fd)) {
    close(fd);
    return;
  }
  char text[APPEND_RECORD_LENGTH + 1];  // one byte more tells an overlong file
  ssize_t got = read(fd, text, sizeof text);
  AppendRecord record;
  bool readable = got > 0 && ParseAppendRecord(std::string(text, got), &record);
  // An unreadable or empty journal was never followed by a byte of its append.
  if (!readable || !RecordedFileMayBeHere(dir, record)) unlink(path.c_str());
  close(fd);
}

}  // namespace

int RemoveLeftovers(const std::string& target) {
  std::vector<std::string> names;
  if (ReadLeftoverNames(target, &names) != 0) return -1;
  std::string dir = DirectoryOf(target);
  for (const std::string& name : names) {
    if (StartsWith(name, TEMPORARY_PREFIX)) RemoveTemporary(dir + name);
    if (StartsWith(name, JOURNAL_FILE_PREFIX)) RemoveJournalWithoutFile(dir, dir + name);
  }
  return 0;
}
