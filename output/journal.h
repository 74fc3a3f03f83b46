// The journal of an append: a record, made durable before the first byte is
// appended, of which file is extended, where it ended before and where this
// run's part will end. A run killed before its commit leaves the record, and
// the next run that writes the file cuts the file back to where it ended.
//
// A record is believed only when nobody who could not already write the file
// could have made it, and only for the very file it was made for: it names the
// file system, the inode and the inode's birth time or generation. It lives
// as an extended attribute on the file itself (it dies with the inode, and
// only a writer of the file can set it); where user attributes are missing, in
// a file of this account beside it, believed only when this account owns it.
// On Windows the record is always such a file (journal_win.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "output/content_digest.h"
#include "output/file_identity.h"

struct OutputFile;

constexpr const char JOURNAL_ATTRIBUTE_NAME[] = "user.quelmardostine.append";
constexpr const char JOURNAL_FILE_PREFIX[] = ".quelmardostine-journal-";

// A write cut short by a kill ends where the kernel stopped copying, at a
// page boundary of the file (pages of 4096 bytes or a multiple). The block in
// progress carries the digest of the run's bytes up to each such boundary
// inside it, so that a file ending there is taken back only when its bytes
// are the run's own; a block spans at most APPEND_BLOCK_PAGES of them.
constexpr long long APPEND_PAGE = 4096;
constexpr int APPEND_BLOCK_PAGES = 64;

// Where the append starts and will end, and how far it had got: the part
// before the block being written, and that block. Updated before each block.
struct AppendRecord {
  FileIdentity file;
  long long oldLength = 0;
  long long plannedEnd = 0;
  long long reached = 0;                 // this run's bytes end here, bar the block in progress
  unsigned long long reachedDigest = 0;  // digest of the bytes from oldLength to reached
  long long blockLength = 0;             // the block in progress, from reached on
  // Digests of the bytes from oldLength to each page boundary inside the
  // block, then to its end: one per piece of the block cut at those boundaries.
  int proofCount = 0;
  unsigned long long proof[APPEND_BLOCK_PAGES] = {};
};

// Every record has this length, padded with blanks, so that an update is one
// write within one page and a kill never leaves half of it. A record of an
// earlier layout differs in length or version and is never believed.
constexpr size_t APPEND_RECORD_LENGTH = 1536;

// How many bytes of `length` the block starting at file offset `at` may hold
// for its proof to fit in the record.
size_t RecordableBlock(long long at, size_t length);

// Sets the record's block to `data` (at most RecordableBlock bytes, starting
// at record->reached) and its proof; `digest` holds the bytes from oldLength
// to reached and goes on to the block's end.
void ProveBlock(AppendRecord* record, ContentDigest* digest, const char* data, size_t length);

std::string FormatAppendRecord(const AppendRecord& record);
bool ParseAppendRecord(const std::string& text, AppendRecord* record);

// The start of the names of the journal files of the file `target` (its
// mapped path) with inode `inode`; each journal file adds a random part.
std::string JournalFilePath(const std::string& target, unsigned long long inode);

// True when the file's bytes from the record's start are exactly what the
// recorded run wrote (read back and compared): its part up to `reached`, then
// nothing, the whole block in progress, or a beginning of it that ends at a
// page boundary (where a write cut short by a kill stops). Anything else means
// someone else has written the file since.
bool OnlyTheRecordedRunWroteHere(int fd, long long size, const AppendRecord& record);

// Takes back the part an earlier append left on the open, locked file `fd`
// when it was killed: only when the record names this very file and nothing
// but that run wrote the file since its start; otherwise the reason is left
// in out->notice. The record is removed either way. out->target.st
// follows the file's new length. Returns 0, or -1 when a journal file could
// not be looked at for want of a descriptor.
int TakeBackTornAppend(int fd, OutputFile* out);

// Cuts the open, locked file `fd` back to where the append recorded in `text`
// began, when the record names this very file and nothing but the recorded
// run wrote the file since; otherwise the reason is left in out->notice.
// Returns false when the cut itself failed: the record must then stay.
bool TakeBackByRecord(int fd, const std::string& text, OutputFile* out);

// The record of `out` as it stands before its next block.
AppendRecord RecordOf(const OutputFile* out);

// Overwrites the record kept for `out` with `text` (where it is kept is the
// platform's). Returns 0 or -1.
int StoreRecord(OutputFile* out, const std::string& text);

// Records out->startLength and out->startLength + out->length for the file
// out->fd, durably. Returns 0 (recorded, or no record possible: on this file
// system, or beside a record this account cannot read; out->journal says
// which), OUTPUT_CANNOT_OPEN when a descriptor it needs cannot be had, or
// OUTPUT_CANNOT_WRITE when it cannot be made durable.
int RecordAppendStart(OutputFile* out);

// The length of the next block of the `length` bytes still to be written
// whose proof fits in the record (all of them when no record is kept).
size_t NextRecordedBlock(const OutputFile* out, size_t length);

// Notes in the record, before the block `data` (at most NextRecordedBlock
// bytes) is written, how far the append has got and what the block holds.
// Returns 0 or -1.
int RecordAppendProgress(OutputFile* out, const char* data, size_t length);

// Removes this run's record (its part is committed or undone).
void RemoveAppendRecord(OutputFile* out);

// True when the journal file at `path` is one this account made: owned by
// it, a regular file with one name that no other account may write.
bool JournalFileIsOurs(int fd);
