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

std::string NoticeFor(const OutputFile* out, const char* what) {
  return "Datei " + out->target.path + ": " + what + ", nicht gekuerzt\n";
}

// Cuts the file back to where the recorded append began, when the record is
// this file's and nothing but the recorded run wrote the file since. Returns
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
  if (!OnlyTheRecordedRunWroteHere(fd, st.st_size, record)) {
    out->notice = NoticeFor(out, "Laenge passt nicht zum Journal eines abgebrochenen Laufs");
    return true;
  }
  if (ftruncate(fd, record.oldLength) != 0) return false;
  out->target.st.st_size = record.oldLength;
  return true;
}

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

AppendRecord RecordOf(const OutputFile* out) {
  AppendRecord record;
  record.file = out->identity;
  record.oldLength = out->startLength;
  record.plannedEnd = out->startLength + out->length;
  record.reached = out->startLength + out->written;
  record.reachedDigest = DigestValue(out->digest);
  return record;
}

}  // namespace

std::string FormatAppendRecord(const AppendRecord& r) {
  char text[APPEND_RECORD_LENGTH + 1];
  int used =
      snprintf(text, sizeof text, "3 %llx %llu %d %lld %u %d %u %lld %lld %lld %llx %lld %d",
               r.file.fileSystem, r.file.inode, r.file.birthKnown ? 1 : 0, r.file.birthSeconds,
               r.file.birthNanoseconds, r.file.generationKnown ? 1 : 0, r.file.generation,
               r.oldLength, r.plannedEnd, r.reached, r.reachedDigest, r.blockLength, r.proofCount);
  for (int i = 0; i < r.proofCount && i < APPEND_BLOCK_PAGES; ++i) {
    used += snprintf(text + used, sizeof text - used, " %llx", r.proof[i]);
  }
  std::string padded(text);
  padded.resize(APPEND_RECORD_LENGTH - 1, ' ');
  return padded + "\n";
}

namespace {

// The number of pieces a block of `length` bytes at `at` is cut into at page
// boundaries.
int PiecesOf(long long at, long long length) {
  if (length <= 0) return 0;
  return static_cast<int>((at + length - 1) / APPEND_PAGE - at / APPEND_PAGE + 1);
}

bool ParseProof(const std::string& text, int* at, AppendRecord* r) {
  if (r->proofCount != PiecesOf(r->reached, r->blockLength) || r->proofCount > APPEND_BLOCK_PAGES) {
    return false;
  }
  for (int i = 0; i < r->proofCount; ++i) {
    int used = 0;
    if (sscanf(text.c_str() + *at, " %llx%n", &r->proof[i], &used) != 1) return false;
    *at += used;
  }
  return true;
}

}  // namespace

bool ParseAppendRecord(const std::string& text, AppendRecord* r) {
  int version = 0, birthKnown = 0, generationKnown = 0, end = 0;
  *r = AppendRecord();
  if (text.size() != APPEND_RECORD_LENGTH || text.back() != '\n') return false;
  int fields =
      sscanf(text.c_str(), "%d %llx %llu %d %lld %u %d %u %lld %lld %lld %llx %lld %d%n", &version,
             &r->file.fileSystem, &r->file.inode, &birthKnown, &r->file.birthSeconds,
             &r->file.birthNanoseconds, &generationKnown, &r->file.generation, &r->oldLength,
             &r->plannedEnd, &r->reached, &r->reachedDigest, &r->blockLength, &r->proofCount, &end);
  r->file.birthKnown = birthKnown == 1;
  r->file.generationKnown = generationKnown == 1;
  if (fields != 14 || version != 3 || r->oldLength < 0 || r->reached < r->oldLength ||
      r->blockLength < 0 || r->reached + r->blockLength > r->plannedEnd ||
      !ParseProof(text, &end, r)) {
    return false;
  }
  // The padding and the line end prove the record whole: one cut short is not believed.
  return text.find_first_not_of(' ', end) == APPEND_RECORD_LENGTH - 1;
}

size_t RecordableBlock(long long at, size_t length) {
  long long limit = (at / APPEND_PAGE + APPEND_BLOCK_PAGES) * APPEND_PAGE - at;
  return length < static_cast<unsigned long long>(limit) ? length : static_cast<size_t>(limit);
}

void ProveBlock(AppendRecord* record, ContentDigest* digest, const char* data, size_t length) {
  record->blockLength = static_cast<long long>(length);
  record->proofCount = 0;
  long long at = record->reached;
  size_t done = 0;
  while (done < length && record->proofCount < APPEND_BLOCK_PAGES) {
    long long toBoundary = (at / APPEND_PAGE + 1) * APPEND_PAGE - at;
    size_t piece = length - done < static_cast<unsigned long long>(toBoundary)
                       ? length - done
                       : static_cast<size_t>(toBoundary);
    AddToDigest(digest, data + done, piece);
    record->proof[record->proofCount++] = DigestValue(*digest);
    done += piece;
    at += static_cast<long long>(piece);
  }
}

std::string JournalFilePath(const std::string& target, unsigned long long inode) {
  return DirectoryOf(target) + JOURNAL_FILE_PREFIX + std::to_string(inode) + "-";
}

bool OnlyTheRecordedRunWroteHere(int fd, long long size, const AppendRecord& record) {
  unsigned long long expected;
  if (size == record.reached) {
    expected = record.reachedDigest;
  } else if (size == record.reached + record.blockLength ||
             (size > record.reached && size < record.reached + record.blockLength &&
              size % APPEND_PAGE == 0)) {
    // The pieces up to `size`, the last of them ending there.
    expected = record.proof[PiecesOf(record.reached, size - record.reached) - 1];
  } else {
    return false;
  }
  uint64_t digest = 0;
  return DigestOfFile(fd, record.oldLength, size, &digest) && digest == expected;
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

size_t NextRecordedBlock(const OutputFile* out, size_t length) {
  if (out->journal == JOURNAL_NONE) return length;
  return RecordableBlock(out->startLength + out->written, length);
}

int RecordAppendProgress(OutputFile* out, const char* data, size_t length) {
  if (out->journal == JOURNAL_NONE) return 0;
  AppendRecord record = RecordOf(out);
  ProveBlock(&record, &out->digest, data, length);
  return StoreRecord(out, FormatAppendRecord(record));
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
