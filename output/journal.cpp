// The record's logic, the same on every platform: its text, its proof, and
// the judgement whether a torn part is the recorded run's own. Where the
// record is kept is the platform's (journal_posix.cpp, journal_win.cpp).
#include "output/journal.h"

#include <cstdio>

#include "common/paths.h"
#include "output/content_digest.h"
#include "output/open_for_writing.h"
#include "output/output_file.h"

namespace {

// Builds a one-line notice naming the target's path and the reason.
std::string NoticeFor(const OutputFile* out, const char* what) {
  return "Datei " + out->target.path + ": " + what + ", nicht gekuerzt\n";
}

// The number of pieces a block of `length` bytes at `at` is cut into at page
// boundaries.
int PiecesOf(long long at, long long length) {
  if (length <= 0) return 0;
  // Counts the pages from the first byte to the last: with pages of P bytes, at = P-10 and length
  // 20 give (P+9)/P - (P-10)/P + 1 = 2 pieces.
  return static_cast<int>((at + length - 1) / APPEND_PAGE - at / APPEND_PAGE + 1);
}

bool ParseProof(const std::string& text, int* at, AppendRecord* r) {
  // The proof count must equal the block's pieces at `reached` and fit the array; then that many
  // hex digests are read, moving *at past each one.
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

// Writes the version 3 fields, then one hex digest per piece, padded with spaces and a newline so
// every record is exactly APPEND_RECORD_LENGTH bytes.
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

bool ParseAppendRecord(const std::string& text, AppendRecord* r) {
  int version = 0, birthKnown = 0, generationKnown = 0, end = 0;
  *r = AppendRecord();
  if (text.size() != APPEND_RECORD_LENGTH || text.back() != '\n') return false;
  int fields =
      sscanf(text.c_str(), "%d %llx %llu %d %lld %u %d %u %lld %lld %lld %llx %lld %d%n", &version,
             &r->file.fileSystem, &r->file.inode, &birthKnown, &r->file.birthSeconds,
             &r->file.birthNanoseconds, &generationKnown, &r->file.generation, &r->oldLength,
             &r->plannedEnd, &r->reached, &r->reachedDigest, &r->blockLength, &r->proofCount, &end);
  // Only 1 counts as a known mark; the numbers must also keep oldLength <= reached and reached +
  // blockLength <= plannedEnd.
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
  // Allows bytes up to the end of the APPEND_BLOCK_PAGES-th page counted from at's own page, so a
  // block never needs more proofs than the array holds.
  long long limit = (at / APPEND_PAGE + APPEND_BLOCK_PAGES) * APPEND_PAGE - at;
  return length < static_cast<unsigned long long>(limit) ? length : static_cast<size_t>(limit);
}

void ProveBlock(AppendRecord* record, ContentDigest* digest, const char* data, size_t length) {
  record->blockLength = static_cast<long long>(length);
  record->proofCount = 0;
  long long at = record->reached;
  size_t done = 0;
  // Each piece ends at a page boundary or at the block's end. proof[i] is the running digest
  // through piece i, and `digest` is left advanced over the whole block.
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
  // Only three sizes are believed: nothing of the block landed, all of it landed, or the write
  // tore at a page boundary inside it. For example, reached = 2P+100, blockLength = 3P and size =
  // 3P give one piece, so proof[0] is expected.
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

bool TakeBackByRecord(int fd, const std::string& text, OutputFile* out) {
  AppendRecord record;
  FileIdentity now;
  // Returns false only when the length cannot be read or the cut fails. A record that does not
  // parse, does not match the file or does not match its bytes leaves the file uncut with a
  // notice.
  if (!ParseAppendRecord(text, &record) || ReadFileIdentity(fd, &now) != 0 ||
      !SameFile(record.file, now)) {
    out->notice = NoticeFor(out, "Journal eines abgebrochenen Laufs passt nicht zur Datei");
    return true;
  }
  int64_t size = 0;
  if (FileLength(fd, &size) != 0) return false;
  if (!OnlyTheRecordedRunWroteHere(fd, size, record)) {
    out->notice = NoticeFor(out, "Laenge passt nicht zum Journal eines abgebrochenen Laufs");
    return true;
  }
  if (CutFile(fd, record.oldLength) != 0) return false;
  out->target.st.st_size = static_cast<decltype(out->target.st.st_size)>(record.oldLength);
  return true;
}

AppendRecord RecordOf(const OutputFile* out) {
  AppendRecord record;
  record.file = out->identity;
  record.oldLength = out->startLength;
  // `reached` and `reachedDigest` cover exactly what this run wrote after the old length; the
  // block fields are left to ProveBlock.
  record.plannedEnd = out->startLength + out->length;
  record.reached = out->startLength + out->written;
  record.reachedDigest = DigestValue(out->digest);
  return record;
}

size_t NextRecordedBlock(const OutputFile* out, size_t length) {
  // Without a journal, the whole length goes in one piece.
  if (out->journal == JOURNAL_NONE) return length;
  return RecordableBlock(out->startLength + out->written, length);
}

int RecordAppendProgress(OutputFile* out, const char* data, size_t length) {
  if (out->journal == JOURNAL_NONE) return 0;
  AppendRecord record = RecordOf(out);
  ProveBlock(&record, &out->digest, data, length);
  return StoreRecord(out, FormatAppendRecord(record));
}
