#include "output/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "common/test_support.h"
#include "output/content_digest.h"
#include "output/file_identity.h"

namespace {

uint64_t DigestOf(const std::string& bytes) {
  ContentDigest digest;
  AddToDigest(&digest, bytes.data(), bytes.size());
  return DigestValue(digest);
}

}  // namespace

TEST(FileIdentity, OneFileOnlyWhereEveryKnownMarkAgrees) {
  FileIdentity a = {7, 42, true, 100, 5, true, 9};
  struct Case {
    const char* what;
    FileIdentity other;
    bool same;
  } cases[] = {
      {"the same", a, true},
      {"another file system", {8, 42, true, 100, 5, true, 9}, false},
      {"another inode", {7, 43, true, 100, 5, true, 9}, false},
      {"a reused inode, born later", {7, 42, true, 100, 6, true, 9}, false},
      {"a reused inode, another generation", {7, 42, true, 100, 5, true, 10}, false},
      {"birth time only, agreeing", {7, 42, true, 100, 5, false, 0}, true},
      {"generation only, agreeing", {7, 42, false, 0, 0, true, 9}, true},
      {"no mark to compare", {7, 42, false, 0, 0, false, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFile(a, c.other), c.same) << c.what;
}

TEST(AppendRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  AppendRecord record;
  record.file = {0xabcdef0123456789ULL, 1234567, true, 1797106288, 507917390, true, 3000000000u};
  record.oldLength = 10;
  record.plannedEnd = 5000000;
  record.reached = 1048586;
  record.reachedDigest = 0xfedcba9876543210ULL;
  record.blockLength = 1048000;
  record.blockDigest = 42;
  std::string text = FormatAppendRecord(record);
  AppendRecord back;
  ASSERT_TRUE(ParseAppendRecord(text, &back));
  EXPECT_TRUE(SameFile(record.file, back.file));
  EXPECT_EQ(FormatAppendRecord(back), text);
  for (const std::string& broken :
       {std::string(), text.substr(0, text.size() - 3), text + "x", "1" + text.substr(1),
        text.substr(0, 40) + "x" + text.substr(41)}) {
    EXPECT_FALSE(ParseAppendRecord(broken, &back)) << broken;
  }
  record.blockLength = 5000000;  // a block beyond the planned end
  EXPECT_FALSE(ParseAppendRecord(FormatAppendRecord(record), &back));
}

TEST(ContentDigest, DoesNotDependOnHowTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "\"line " + std::to_string(i) + "\"\r\n";
  for (size_t piece : {1u, 3u, 7u, 8u, 13u, 4096u}) {
    ContentDigest digest;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      AddToDigest(&digest, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(DigestValue(digest), DigestOf(bytes)) << piece;
  }
  EXPECT_NE(DigestOf(bytes), DigestOf(bytes + " "));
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
  record.reached = 5 + 5000;
  record.reachedDigest = DigestOf(done);
  record.blockLength = 9000;
  record.blockDigest = DigestOf(block);
  record.plannedEnd = 5 + 5000 + 9000 + 100;
  size_t toPage = 8192 - (5 + 5000);  // the block cut short at a page
  struct Case {
    const char* what;
    std::string after;
    bool taken;
  } cases[] = {
      {"killed between blocks", done, true},
      {"killed after the whole block", done + block, true},
      {"killed inside the block, at a page", done + block.substr(0, toPage), true},
      {"a line appended after the kill", done + "note\r\n", false},
      {"the block cut short, then a line", done + block.substr(0, toPage) + "n\r\n", false},
      {"the file rewritten", std::string(5000, 'r'), false},
      {"shortened", done.substr(0, 100), false},
  };
  for (const Case& c : cases) {
    WriteBytes(path, old + c.after);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(OnlyTheRecordedRunWroteHere(fd, static_cast<long long>(old.size() + c.after.size()),
                                          record),
              c.taken)
        << c.what;
    close(fd);
  }
}
