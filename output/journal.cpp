#include "output/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/paths.h"
#include "output/output_file.h"

namespace {

constexpr size_t kRecordMax = 256;

std::string NoticeFor(const OutputFile* out, const char* what) {
  return "Datei " + out->target.path + ": " + what + ", nicht gekuerzt\n";
}

// Cuts the file back to where the recorded append began, when the record is
// this file's and the file lies between the recorded start and end. Returns
// false when the cut itself failed: the record must then stay for a retry.
bool TakeBackByRecord(int fd, const std::string& text, OutputFile* out) {
  AppendRecord record;
  FileIdentity now;
  struct stat st;
  if (!ParseAppendRecord(text, &record) || ReadFileIdentity(fd, &now) != 0 ||
      !SameFile(record.file, now)) {
    out->notice = NoticeFor(out, "Journal eines abgebrochenen Laufs passt nicht zur Datei");
    return true;
  }
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size > record.plannedEnd || st.st_size < record.oldLength) {
    out->notice = NoticeFor(out, "Laenge passt nicht zum Journal eines abgebrochenen Laufs");
    return true;
  }
  if (ftruncate(fd, record.oldLength) != 0) return false;
  out->target.st.st_size = record.oldLength;
  return true;
}

void TakeBackByAttribute(int fd, OutputFile* out) {
  char text[kRecordMax];
  ssize_t got = fgetxattr(fd, JOURNAL_ATTRIBUTE_NAME, text, sizeof text - 1);
  if (got < 0 && errno != ERANGE) return;  // no record (or no attributes here)
  std::string record(text, got > 0 ? static_cast<size_t>(got) : 0);
  if (!TakeBackByRecord(fd, record, out)) return;
  // The cut and the removal become durable together, so a crash cannot
  // bring back a record that would cut the file again after later appends.
  fremovexattr(fd, JOURNAL_ATTRIBUTE_NAME);
  fsync(fd);
}

// Returns -1 only when the journal file could not be opened for want of a
// descriptor.
int TakeBackByJournalFile(int fd, OutputFile* out) {
  std::string path = JournalFilePath(out->target.path, out->target.st.st_ino);
  int jfd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (jfd < 0) return OutOfDescriptors(errno) ? -1 : 0;
  if (!JournalFileIsOurs(jfd)) {
    close(jfd);
    return 0;  // another account's file at that name is nothing of ours
  }
  char text[kRecordMax];
  ssize_t got = read(jfd, text, sizeof text - 1);
  close(jfd);
  // An empty journal is one whose append was committed.
  if (got != 0 && !TakeBackByRecord(fd, std::string(text, got > 0 ? got : 0), out)) return 0;
  fsync(fd);
  unlink(path.c_str());
  return 0;
}

int RecordInAttribute(OutputFile* out, const std::string& text) {
  if (fsetxattr(out->fd, JOURNAL_ATTRIBUTE_NAME, text.data(), text.size(), 0) != 0) return -1;
  out->journal = JOURNAL_ATTRIBUTE;
  return 0;
}

int RecordInJournalFile(OutputFile* out, const std::string& text, unsigned long long inode) {
  std::string path = JournalFilePath(out->target.path, inode);
  int jfd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (jfd < 0) return OutOfDescriptors(errno) ? OUTPUT_CANNOT_OPEN : 0;
  // Held locked while the append lasts: a sweep leaves a locked journal alone.
  bool written =
      flock(jfd, LOCK_EX) == 0 && WriteAll(jfd, text.data(), text.size()) == 0 && fsync(jfd) == 0;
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

std::string FormatAppendRecord(const AppendRecord& r) {
  char text[kRecordMax];
  snprintf(text, sizeof text, "1 %llx %llu %d %lld %u %d %u %lld %lld\n", r.file.fileSystem,
           r.file.inode, r.file.birthKnown ? 1 : 0, r.file.birthSeconds, r.file.birthNanoseconds,
           r.file.generationKnown ? 1 : 0, r.file.generation, r.oldLength, r.plannedEnd);
  return text;
}

bool ParseAppendRecord(const std::string& text, AppendRecord* r) {
  int version = 0, birthKnown = 0, generationKnown = 0, end = 0;
  int fields = sscanf(text.c_str(), "%d %llx %llu %d %lld %u %d %u %lld %lld\n%n", &version,
                      &r->file.fileSystem, &r->file.inode, &birthKnown, &r->file.birthSeconds,
                      &r->file.birthNanoseconds, &generationKnown, &r->file.generation,
                      &r->oldLength, &r->plannedEnd, &end);
  r->file.birthKnown = birthKnown == 1;
  r->file.generationKnown = generationKnown == 1;
  // The line end proves the record whole: a record cut short is not believed.
  return fields == 10 && version == 1 && static_cast<size_t>(end) == text.size() && !text.empty() &&
         text.back() == '\n' && r->oldLength >= 0 && r->plannedEnd >= r->oldLength;
}

std::string JournalFilePath(const std::string& target, unsigned long long inode) {
  return DirectoryOf(target) + JOURNAL_FILE_PREFIX + std::to_string(inode);
}

bool JournalFileIsOurs(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
         (st.st_mode & 022) == 0;
}

int TakeBackTornAppend(int fd, OutputFile* out) {
  TakeBackByAttribute(fd, out);
  return TakeBackByJournalFile(fd, out);
}

int RecordAppendStart(OutputFile* out) {
  out->journal = JOURNAL_NONE;
  AppendRecord record;
  // Without a birth time or generation a record could not be told from one
  // for a later file on the same inode: no record then.
  if (ReadFileIdentity(out->fd, &record.file) != 0) return 0;
  record.oldLength = out->startLength;
  record.plannedEnd = out->startLength + out->length;
  std::string text = FormatAppendRecord(record);
  if (RecordInAttribute(out, text) == 0) {
    if (fsync(out->fd) == 0) return 0;
    fremovexattr(out->fd, JOURNAL_ATTRIBUTE_NAME);
    out->journal = JOURNAL_NONE;
    return OUTPUT_CANNOT_WRITE;
  }
  return RecordInJournalFile(out, text, record.file.inode);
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
