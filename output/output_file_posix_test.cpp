/*
 * Checks, on POSIX, which way a replace takes and what each way leaves on disk. A file with one
 * link is replaced by rename and keeps its mode; a file with a second link is rewritten in place,
 * and its old bytes stay until the first new line is written. The tests also check that an append
 * killed mid-line is taken back by the next append, with its start recorded as an extended
 * attribute, and that a torn part longer than planned is left alone with a notice. KillOutput
 * stands for a kill: it closes the descriptors and undoes nothing.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"
#include "output/output_file_fixture.h"

namespace {

// Fails the current test, naming the path, when stat fails; the zeroed struct is then returned, so
// callers compare zeros and not leftover stack bytes.
struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

TEST(Replace, TakesTheRenameWayOnlyForASingleLinkAndKeepsTheMode) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old");
  chmod(target.c_str(), 0640);
  // The inode before the replace, compared after it: a new inode shows the rename way put a new
  // file in place, and the 0640 mode was carried over to it.
  ino_t before = StatOf(target).st_ino;
  OutputFile out;
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
  EXPECT_NE(StatOf(target).st_ino, before);

  // A second name for the file: rewritten in place, both names see it.
  ASSERT_EQ(link(target.c_str(), (dir + "/second").c_str()), 0);
  // With two links a rename would split the names, so this replace must keep the inode and write
  // through it, which the second name then shows.
  before = StatOf(target).st_ino;
  ASSERT_EQ(Replace(target, "newer\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_IN_PLACE);
  EXPECT_EQ(StatOf(target).st_ino, before);
  EXPECT_EQ(ReadBytes(dir + "/second"), "newer\r\n");
  // Shorter content is cut to its length.
  ASSERT_EQ(Replace(target, "n\r\n", &out), 0);
  // The content went from 7 bytes to 3, and the second name reads exactly 3: the in-place way cut
  // the file at the new length.
  EXPECT_EQ(ReadBytes(dir + "/second"), "n\r\n");
  // Listing ends each name with a space; only the two links remain, with no temporary.
  EXPECT_EQ(Listing(dir), "export.dta second ");
}

TEST(Append, AKilledAppendIsTakenBackByTheNextOne) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile torn;
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 10), 0);
  // This append's start is kept as an extended attribute on the file, so no journal file appears
  // in the directory.
  EXPECT_EQ(torn.journal, JOURNAL_ATTRIBUTE);
  ASSERT_EQ(WriteOutput(&torn, "torn l", 6), 0);
  KillOutput(&torn);  // the journal stays, the lines are half there
  // 10 bytes were planned and 6 are on disk: the kill left a partial line after the 5 old bytes.
  EXPECT_EQ(ReadBytes(target), "old\r\ntorn l");

  OutputFile next;
  // This BeginAppend finds the record of start 5 and a torn part of 6 bytes, within the 10
  // planned, and cuts it off before writing.
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 5), 0);
  ASSERT_EQ(WriteOutput(&next, "new\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&next), 0);
  EXPECT_EQ(ReadBytes(target), "old\r\nnew\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Replace, InPlaceEmptiesTheFileOnlyOnceTheNewContentIsWritten) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, std::string(100, 'o'));
  ASSERT_EQ(link(target.c_str(), (dir + "/second").c_str()), 0);
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 12, WAYS_ANY_REPLACE, 0666), 0);
  ASSERT_EQ(out.way, WAY_IN_PLACE);
  // Reserved but untouched: the old bytes, no zeros and no new size.
  EXPECT_EQ(ReadBytes(target), std::string(100, 'o'));
  ASSERT_EQ(WriteOutput(&out, "first\r\n", 7), 0);
  // A reader sees the new lines so far and nothing else.
  EXPECT_EQ(ReadBytes(target), "first\r\n");
  // The file was emptied, so abandoning cuts it to its last whole line, here all 7 bytes written.
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(dir + "/second"), "first\r\n");

  // Abandoned before the first new byte: the old file as it was.
  WriteBytes(target, std::string(100, 'o'));
  // Begun again on 100 fresh bytes and abandoned before any write: nothing was emptied, so the old
  // bytes and size must be unchanged.
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 12, WAYS_ANY_REPLACE, 0666), 0);
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(dir + "/second"), std::string(100, 'o'));
  EXPECT_EQ(StatOf(target).st_size, 100);
}

TEST(Append, ATornPartLongerThanPlannedIsLeftAndExplained) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile torn;
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 2), 0);
  ASSERT_EQ(WriteOutput(&torn, "more than planned", 17), 0);
  KillOutput(&torn);
  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 0), 0);
  // 17 bytes exceed the 2 planned, so the next run leaves them and explains why in its notice; the
  // test looks for the notice's expected wording.
  EXPECT_NE(next.notice.find("nicht gekuerzt"), std::string::npos);
  ASSERT_EQ(FinishOutput(&next), 0);
  EXPECT_EQ(ReadBytes(target), "old\r\nmore than planned");
  EXPECT_EQ(Listing(dir), "export.dta ");
}
