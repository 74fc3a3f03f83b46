/*
 * Tests the journal's pure pieces: whether two file identities name one file, how a record is
 * formatted and parsed, the content digest, and the check that only the recorded run wrote past a
 * record's start. The last test writes real files and reads them back through a descriptor; the
 * others work in memory only.
 */
#include "output/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/test_support.h"
#include "output/content_digest.h"
#include "output/file_identity.h"
#include "output/open_for_writing.h"

namespace {

// The digest of `bytes` added in one piece, the reference the cut-up digests are compared against.
uint64_t DigestOf(const std::string& bytes) {
  ContentDigest digest;
  AddToDigest(&digest, bytes.data(), bytes.size());
  return DigestValue(digest);
}

}  // namespace

// Fields in the order the cases vary them: file system, inode, birth-time flag and two birth
// values, generation flag and generation.
TEST(FileIdentity, OneFileOnlyWhereTheSameMarksAreKnownAndAgree) {
  FileIdentity a = {7, 42, true, 100, 5, true, 9};
  FileIdentity birthOnly = {7, 42, true, 100, 5, false, 0};
  FileIdentity generationOnly = {7, 42, false, 0, 0, true, 9};
  struct Case {
    const char* what;
    FileIdentity recorded, now;
    bool same;
  } cases[] = {
      {"the same", a, a, true},
      {"another file system", a, {8, 42, true, 100, 5, true, 9}, false},
      {"another inode", a, {7, 43, true, 100, 5, true, 9}, false},
      {"a reused inode, born later", a, {7, 42, true, 100, 6, true, 9}, false},
      {"a reused inode, another generation", a, {7, 42, true, 100, 5, true, 10}, false},
      {"birth time only, agreeing", birthOnly, birthOnly, true},
      {"generation only, agreeing", generationOnly, generationOnly, true},
      {"birth time only, a generation recorded", a, birthOnly, false},
      {"birth time only, another generation recorded",
       {7, 42, true, 100, 5, true, 10},
       birthOnly,
       false},
      {"generation only, a birth time recorded", a, generationOnly, false},
      {"both known, one recorded", birthOnly, a, false},
      {"no mark to compare", {7, 42, false, 0, 0, false, 0}, {7, 42, false, 0, 0, false, 0}, false},
  };
  // Two identities are one file only when both know the same marks and those agree; with no mark
  // known at all, nothing is believed.
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.recorded, c.now), c.same) << c.what;
}

TEST(AppendRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  AppendRecord record;
  record.file = {0xabcdef0123456789ULL, 1234567, true, 1797106288, 507917390, true, 3000000000u};
  record.oldLength = 10;
  record.plannedEnd = 5000000;
  record.reached = 1048586;
  record.reachedDigest = 0xfedcba9876543210ULL;
  // The block in progress starts inside a page and spans its whole allowance.
  std::string block(RecordableBlock(record.reached, 5000000), 'b');
  // reached is 1048586, ten bytes into page 256, so the block of 262134 bytes crosses boundaries
  // 257 to 320 and ends exactly on the 64th, 1310720.
  ASSERT_EQ(record.reached + static_cast<long long>(block.size()), 64 * APPEND_PAGE * 5);
  ContentDigest digest;
  ProveBlock(&record, &digest, block.data(), block.size());
  // One digest per piece of the block cut at page boundaries; with the block ending on a boundary,
  // that gives 64.
  ASSERT_EQ(record.proofCount, APPEND_BLOCK_PAGES);
  std::string text = FormatAppendRecord(record);
  AppendRecord back;
  ASSERT_TRUE(ParseAppendRecord(text, &back));
  EXPECT_TRUE(SameFile(record.file, back.file));
  EXPECT_EQ(FormatAppendRecord(back), text);
  // Each broken text changes the length or the leading version, or alters one byte at offset 40;
  // none of them may parse.
  for (const std::string& broken :
       {std::string(), text.substr(0, text.size() - 3), text + "x", "1" + text.substr(1),
        text.substr(0, 40) + "x" + text.substr(41)}) {
    EXPECT_FALSE(ParseAppendRecord(broken, &back)) << broken;
  }
  AppendRecord wrong = record;
  wrong.proofCount -= 1;  // a proof that does not cover the block
  EXPECT_FALSE(ParseAppendRecord(FormatAppendRecord(wrong), &back));
  // The block would run from 1048586 to past plannedEnd 5000000, so the record is refused.
  record.blockLength = 5000000;  // a block beyond the planned end
  EXPECT_FALSE(ParseAppendRecord(FormatAppendRecord(record), &back));
  // A record of the earlier layout: 255 bytes, version 2.
  std::string earlier =
      "2 abcdef0123456789 1234567 1 1797106288 507917390 1 3000000000 10 5000000 "
      "1048586 fedcba9876543210 1048000 2a";
  // 254 blanks-padded bytes plus the newline make 255, not APPEND_RECORD_LENGTH, so the length
  // alone rules it out.
  earlier.resize(254, ' ');
  EXPECT_FALSE(ParseAppendRecord(earlier + "\n", &back));
}

TEST(ContentDigest, DoesNotDependOnHowTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "\"line " + std::to_string(i) + "\"\r\n";
  // Piece sizes that are not multiples of one another, and one as large as a page, must all give
  // the same value.
  for (size_t piece : {1u, 3u, 7u, 8u, 13u, 4096u}) {
    ContentDigest digest;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      AddToDigest(&digest, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(DigestValue(digest), DigestOf(bytes)) << piece;
  }
  EXPECT_NE(DigestOf(bytes), DigestOf(bytes + " "));
  // Eight and nine zero bytes must differ: the digest must count length, not only content.
  EXPECT_NE(DigestOf(std::string(8, '\0')), DigestOf(std::string(9, '\0')));
}

TEST(AppendRecord, TornPartIsTakenOnlyWhenNothingElseWroteThere) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/x.dta";
  std::string old = "old\r\n";
  std::string done(5000, 'd');   // blocks the run completed
  std::string block(9000, 'b');  // the block it was writing when killed
  AppendRecord record;
  record.oldLength = 5;
  // The run's part starts after the five old bytes, so reached is 5005.
  record.reached = 5 + 5000;
  ContentDigest digest;
  AddToDigest(&digest, done.data(), done.size());
  record.reachedDigest = DigestValue(digest);
  // digest already holds `done`, so the proofs run from oldLength across the block, whose
  // boundaries fall at 8192 and 12288 before it ends at 14005.
  ProveBlock(&record, &digest, block.data(), block.size());
  record.plannedEnd = 5 + 5000 + 9000 + 100;
  // 3187 bytes take the file from 5005 to the page boundary at 8192.
  size_t toPage = 8192 - (5 + 5000);  // the block cut short at a page
  std::string others(toPage, 'o');    // another program's bytes, ending at that page
  struct Case {
    const char* what;
    std::string after;
    bool taken;
  } cases[] = {
      {"killed between blocks", done, true},
      {"killed after the whole block", done + block, true},
      {"killed inside the block, at a page", done + block.substr(0, toPage), true},
      {"killed inside the block, at its last page", done + block.substr(0, toPage + 4096), true},
      {"killed before the block, then others' bytes ending at a page", done + others, false},
      {"others' bytes ending at the block's end", done + std::string(9000, 'o'), false},
      {"killed inside the block, not at a page", done + block.substr(0, toPage - 1), false},
      {"a line appended after the kill", done + "note\r\n", false},
      {"the block cut short, then a line", done + block.substr(0, toPage) + "n\r\n", false},
      {"the file rewritten", std::string(5000, 'r'), false},
      {"shortened", done.substr(0, 100), false},
  };
  for (const Case& c : cases) {
    // Each case rewrites the file whole, so no case sees what an earlier one left.
    WriteBytes(path, old + c.after);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(OnlyTheRecordedRunWroteHere(fd, static_cast<long long>(old.size() + c.after.size()),
                                          record),
              c.taken)
        << c.what;
    CloseFile(fd);
  }
}
