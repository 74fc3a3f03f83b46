/*
 * Tests durable writes inside fresh temporary directories. They check that a replace takes the
 * rename way for a single link and the in-place way for more links, keeping mode and content. They
 * check that an abandoned replace leaves the old file untouched and that unlocked leftover
 * temporaries are removed while held ones stay. They also check that an append journal takes back
 * a killed run's torn bytes only while they fit the planned length.
 */
#include "common/durable_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"

namespace {

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Returns -3 for a failed write, so it stays apart from BeginReplace's -1 and -2 results.
int Replace(const std::string& path, const std::string& content, OutputFile* out) {
  int begun =
      BeginReplace(out, path.c_str(), static_cast<off_t>(content.size()), WAYS_ANY_REPLACE, 0666);
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  return FinishOutput(out);
}

// Includes dot files, sorted and joined by spaces, so any leftover temporary or journal shows up
// in the comparison.
std::string Listing(const std::string& dir) {
  return RunProgram(dir, {"/bin/sh", "-c", "ls -A | sort | tr '\\n' ' '"}).out;
}

}  // namespace

TEST(Replace, TakesTheRenameWayOnlyForASingleLinkAndKeepsTheMode) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old");
  chmod(target.c_str(), 0640);
  ino_t before = StatOf(target).st_ino;
  OutputFile out;
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
  // A new inode shows that the rename way wrote a new file, while the 0640 mode was carried over
  // from the old one.
  EXPECT_NE(StatOf(target).st_ino, before);

  // A second name for the file: rewritten in place, both names see it.
  ASSERT_EQ(link(target.c_str(), (dir + "/second").c_str()), 0);
  before = StatOf(target).st_ino;
  ASSERT_EQ(Replace(target, "newer\r\n", &out), 0);
  // With a second link, st_nlink is 2, so the rename way is passed over and the same inode is
  // rewritten.
  EXPECT_EQ(out.way, WAY_IN_PLACE);
  EXPECT_EQ(StatOf(target).st_ino, before);
  EXPECT_EQ(ReadBytes(dir + "/second"), "newer\r\n");
  // Shorter content is cut to its length.
  ASSERT_EQ(Replace(target, "n\r\n", &out), 0);
  // The 3 new bytes replace 7 old ones: FinishOutput truncates to the written length.
  EXPECT_EQ(ReadBytes(dir + "/second"), "n\r\n");
  EXPECT_EQ(Listing(dir), "export.dta second ");
}

TEST(Replace, AbandonedRenameLeavesTheOldFileAndNoTemporary) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old");
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 3, WAYS_ANY_REPLACE, 0666), 0);
  ASSERT_EQ(WriteOutput(&out, "new", 3), 0);
  EXPECT_EQ(ReadBytes(target), "old");
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Replace, RemovesTemporariesThatNoRunHolds) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(dir + "/" + TEMPORARY_PREFIX + "abc123", "left by a killed run");
  WriteBytes(dir + "/.quelmardostine-other", "not ours to remove");
  // A temporary that a live run holds locked stays.
  OutputFile live;
  // This run keeps its temporary open and locked, so the next replace's cleanup cannot lock it and
  // leaves it alone.
  ASSERT_EQ(BeginReplace(&live, (dir + "/live.dta").c_str(), 1, WAYS_ANY_REPLACE, 0666), 0);
  OutputFile out;
  ASSERT_EQ(Replace(target, "x", &out), 0);
  std::string listing = Listing(dir);
  EXPECT_EQ(listing.find("abc123"), std::string::npos) << listing;
  EXPECT_NE(listing.find(live.temporary.substr(dir.size() + 1)), std::string::npos) << listing;
  EXPECT_NE(listing.find(".quelmardostine-other"), std::string::npos);
  AbandonOutput(&live);
}

TEST(Append, AKilledAppendIsTakenBackByTheNextOne) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile torn;
  // The journal records start 5 and planned end 15; the torn length of 11 lies between them, so
  // the next append cuts the file back to 5.
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 10), 0);
  EXPECT_FALSE(torn.journal.empty());
  ASSERT_EQ(WriteOutput(&torn, "torn l", 6), 0);
  close(torn.fd);  // as if killed: the journal stays, the lines are half there
  EXPECT_EQ(ReadBytes(target), "old\r\ntorn l");

  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 5), 0);
  ASSERT_EQ(WriteOutput(&next, "new\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&next), 0);
  EXPECT_EQ(ReadBytes(target), "old\r\nnew\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

// The planned end is 5 + 2 = 7, but the file reaches 22, so recovery leaves the bytes, sets the
// notice and still removes the journal.
TEST(Append, ATornPartLongerThanPlannedIsLeftAndExplained) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile torn;
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 2), 0);
  ASSERT_EQ(WriteOutput(&torn, "more than planned", 17), 0);
  close(torn.fd);
  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 0), 0);
  EXPECT_NE(next.notice.find("nicht gekuerzt"), std::string::npos);
  ASSERT_EQ(FinishOutput(&next), 0);
  EXPECT_EQ(ReadBytes(target), "old\r\nmore than planned");
  EXPECT_EQ(Listing(dir), "export.dta ");
}
