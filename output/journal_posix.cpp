// Where the record is kept on Linux: an extended attribute on the file, else
// a journal file of this account beside it.
#include "output/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/paths.h"
#include "output/content_digest.h"
#include "output/lock_wait.h"
#include "output/output_file.h"

namespace {

// A record this account cannot read (a file it may write but not read) is
// left alone: it is neither taken back nor replaced.
void TakeBackByAttribute(int fd, OutputFile* out) {
  char text[APPEND_RECORD_LENGTH + 1];
  ssize_t got = fgetxattr(fd, JOURNAL_ATTRIBUTE_NAME, text, sizeof text);
  if (got < 0 && errno != ERANGE) return;  // no record, or none readable
  std::string record(text, got > 0 ? static_cast<size_t>(got) : 0);
  if (!TakeBackByRecord(fd, record, out)) return;
  // The cut and the removal become durable together, so a crash cannot
  // bring back a record that would cut the file again after later appends.
  fremovexattr(fd, JOURNAL_ATTRIBUTE_NAME);
  fsync(fd);
}

// The names of this file's journal files in its directory.
int JournalFilesOf(const OutputFile* out, std::vector<std::string>* paths) {
  std::string prefix = JournalFilePath(out->target.path, out->target.st.st_ino);
  std::string dir = DirectoryOf(prefix);
  std::string start = prefix.substr(dir.size());
  DIR* d = opendir(DirectoryToOpen(prefix).c_str());
  if (d == nullptr) return OutOfDescriptors(errno) ? -1 : 0;
  while (struct dirent* e = readdir(d)) {
    if (std::string(e->d_name).compare(0, start.size(), start) == 0)
      paths->push_back(dir + e->d_name);
  }
  closedir(d);
  return 0;
}

// Returns -1 only when a journal file could not be looked at for want of a
// descriptor.
int TakeBackByJournalFiles(int fd, OutputFile* out) {
  std::vector<std::string> paths;
  if (JournalFilesOf(out, &paths) != 0) return -1;
  for (const std::string& path : paths) {
    int jfd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (jfd < 0 && OutOfDescriptors(errno)) return -1;
    if (jfd < 0) continue;
    // Another account's file of that name is nothing of ours, and a journal
    // a live run holds belongs to an append through another name of the file.
    if (!JournalFileIsOurs(jfd) || flock(jfd, LOCK_EX | LOCK_NB) != 0) {
      close(jfd);
      continue;
    }
    char text[APPEND_RECORD_LENGTH + 1];
    ssize_t got = read(jfd, text, sizeof text);
    close(jfd);
    // An empty journal is one whose append was committed.
    if (got != 0 && !TakeBackByRecord(fd, std::string(text, got > 0 ? got : 0), out)) continue;
    fsync(fd);
    unlink(path.c_str());
  }
  return 0;
}

int RecordInAttribute(OutputFile* out, const std::string& text) {
  // Never over a record that could not be read: it is another run's.
  if (fsetxattr(out->fd, JOURNAL_ATTRIBUTE_NAME, text.data(), text.size(), XATTR_CREATE) != 0) {
    return errno == EEXIST ? 1 : -1;
  }
  out->journal = JOURNAL_ATTRIBUTE;
  return 0;
}

// Creates a journal file under a name nobody can take in advance, locked at
// once: a sweep that removed it before the lock leaves it without a name,
// and then another is made.
int CreateJournalFile(const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    *path = prefix + "XXXXXX";
    int jfd = mkostemp(path->data(), O_CLOEXEC);
    if (jfd < 0) return -1;
    struct stat st;
    if (fchmod(jfd, 0600) == 0 && LockWithinBound(jfd) == 0 && fstat(jfd, &st) == 0 &&
        st.st_nlink == 1) {
      return jfd;
    }
    close(jfd);
  }
  errno = EAGAIN;
  return -1;
}

int RecordInJournalFile(OutputFile* out, const std::string& text, unsigned long long inode) {
  std::string path;
  int jfd = CreateJournalFile(JournalFilePath(out->target.path, inode), &path);
  if (jfd < 0) return OutOfDescriptors(errno) ? OUTPUT_CANNOT_OPEN : 0;
  bool written = WriteAll(jfd, text.data(), text.size()) == 0 && fsync(jfd) == 0;
  int synced = written ? SyncDirectoryOf(path) : -1;
  if (synced != 0) {
    bool noDescriptor = written && OutOfDescriptors(errno);
    unlink(path.c_str());
    close(jfd);
    return noDescriptor ? OUTPUT_CANNOT_OPEN : OUTPUT_CANNOT_WRITE;
  }
  out->journal = JOURNAL_FILE;
  out->journalPath = path;
  out->journalFd = jfd;
  return 0;
}

}  // namespace

int StoreRecord(OutputFile* out, const std::string& text) {
  if (out->journal == JOURNAL_ATTRIBUTE) {
    return fsetxattr(out->fd, JOURNAL_ATTRIBUTE_NAME, text.data(), text.size(), XATTR_REPLACE);
  }
  if (out->journal == JOURNAL_FILE) {
    return pwrite(out->journalFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())
               ? 0
               : -1;
  }
  return 0;
}

bool JournalFileIsOurs(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
         (st.st_mode & 022) == 0;
}

int TakeBackTornAppend(int fd, OutputFile* out) {
  TakeBackByAttribute(fd, out);
  return TakeBackByJournalFiles(fd, out);
}

int RecordAppendStart(OutputFile* out) {
  out->journal = JOURNAL_NONE;
  out->digest = ContentDigest();
  // Without a birth time or generation a record could not be told from one
  // for a later file on the same inode: no record then.
  if (ReadFileIdentity(out->fd, &out->identity) != 0) return 0;
  std::string text = FormatAppendRecord(RecordOf(out));
  int inAttribute = RecordInAttribute(out, text);
  if (inAttribute == 1) return 0;
  if (inAttribute == 0) {
    if (fsync(out->fd) == 0) return 0;
    fremovexattr(out->fd, JOURNAL_ATTRIBUTE_NAME);
    out->journal = JOURNAL_NONE;
    return OUTPUT_CANNOT_WRITE;
  }
  // User attributes are missing here (or full): a journal file of this account.
  return RecordInJournalFile(out, text, out->identity.inode);
}

void RemoveAppendRecord(OutputFile* out) {
  if (out->journal == JOURNAL_ATTRIBUTE) {
    fremovexattr(out->fd, JOURNAL_ATTRIBUTE_NAME);
    fsync(out->fd);  // a record that came back after a crash would cut committed lines
  } else if (out->journal == JOURNAL_FILE) {
    // Emptied and synced first: an empty journal is harmless even if the
    // removal of its name is lost.
    if (ftruncate(out->journalFd, 0) == 0) fsync(out->journalFd);
    unlink(out->journalPath.c_str());
    close(out->journalFd);
    out->journalFd = -1;
  }
  out->journal = JOURNAL_NONE;
}
