/*
 * Checks the output layer on any platform, each test in a fresh temporary directory. Replaces by
 * rename must leave exactly the new bytes, including an empty file, and an abandoned rename must
 * leave the old file and no temporary. Leftover temporaries that no live run holds locked are
 * removed. Appends land after the last byte and are taken back when abandoned, killed or left
 * uncommitted, unless the torn part can't be cut safely. Each test ends by checking that only the
 * expected names remain.
 */
#include "output/output_file.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "output/leftovers.h"
#include "output/open_for_writing.h"
#include "output/output_file_fixture.h"

TEST(Replace, NewAndExistingFilesGetExactlyTheNewBytesByRename) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  // The target does not exist yet; PredictReplaceWay creates nothing, so the Replace below still
  // meets a missing file and takes the rename way too.
  EXPECT_EQ(PredictReplaceWay(target.c_str()), WAY_RENAME);
  OutputFile out;
  ASSERT_EQ(Replace(target, "first\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "first\r\n");
  EXPECT_EQ(PredictReplaceWay(target.c_str()), WAY_RENAME);
  ASSERT_EQ(Replace(target, "second, longer\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "second, longer\r\n");
  // A replace of length 0 still succeeds and leaves an empty file, not the old bytes.
  ASSERT_EQ(Replace(target, "", &out), 0);
  EXPECT_EQ(ReadBytes(target), "");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Replace, AbandonedRenameLeavesTheOldFileAndNoTemporary) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old");
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 3, WAYS_ANY_REPLACE, 0666), 0);
  ASSERT_EQ(WriteOutput(&out, "new", 3), 0);
  // In the rename way the bytes go to the temporary beside the target, so the target reads as the
  // old bytes until FinishOutput renames.
  EXPECT_EQ(ReadBytes(target), "old");
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Replace, RemovesTemporariesThatNoRunHolds) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  // A name built from TEMPORARY_PREFIX that no run holds counts as a killed run's leftover; the
  // other name, not built that way, must survive the sweep.
  WriteBytes(dir + "/" + TEMPORARY_PREFIX + "abc123", "left by a killed run");
  WriteBytes(dir + "/.quelmardostine-other", "not ours to remove");
  // A temporary that a live run holds locked stays.
  OutputFile live;
  // live stays begun, so its temporary is held locked while the Replace below sweeps the
  // directory, and it must not be removed.
  ASSERT_EQ(BeginReplace(&live, (dir + "/live.dta").c_str(), 1, WAYS_ANY_REPLACE, 0666), 0);
  OutputFile out;
  ASSERT_EQ(Replace(target, "x", &out), 0);
  std::string listing = Listing(dir);
  EXPECT_EQ(listing.find("abc123"), std::string::npos) << listing;
  // The live temporary's name is its full path less the directory and the separator.
  EXPECT_NE(listing.find(live.temporary.substr(dir.size() + 1)), std::string::npos) << listing;
  EXPECT_NE(listing.find(".quelmardostine-other"), std::string::npos);
  AbandonOutput(&live);
}

TEST(Append, AddsAfterTheLastByteAndAbandonTakesTheRunsPartBack) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  OutputFile out;
  ASSERT_EQ(Append(target, "one\r\n", &out), 0);
  ASSERT_EQ(Append(target, "two\r\n", &out), 0);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\n");
  ASSERT_EQ(BeginAppend(&out, target.c_str(), 7), 0);
  // Two committed appends of 5 bytes each leave 10 bytes, so this run starts at 10.
  EXPECT_EQ(out.startLength, 10);
  ASSERT_EQ(WriteOutput(&out, "three\r\n", 7), 0);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\nthree\r\n");
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Append, ATornPartSomeoneElseWroteAfterIsLeftAndExplained) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile torn;
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 10), 0);
  ASSERT_EQ(WriteOutput(&torn, "torn l", 6), 0);
  KillOutput(&torn);
  // A line written after the torn part: cutting back to the recorded start would lose it, so the
  // next run must leave the file as it is.
  WriteBytes(target, ReadBytes(target) + "x\r\n");  // another program's line after it
  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 0), 0);
  EXPECT_NE(next.notice.find("nicht gekuerzt"), std::string::npos);
  ASSERT_EQ(FinishOutput(&next), 0);
  CommitOutput(&next);
  // The torn 6 bytes and the other line both stay; the empty append added nothing.
  EXPECT_EQ(ReadBytes(target), "old\r\ntorn lx\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Append, RecordStaysUntilCommittedAndAFinishedButUncommittedAppendIsTakenBack) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  WriteBytes(target, "old\r\n");
  OutputFile first;
  ASSERT_EQ(BeginAppend(&first, target.c_str(), 5), 0);
  ASSERT_EQ(WriteOutput(&first, "one\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&first), 0);
  // FinishOutput made the bytes durable, but with no CommitOutput the record of start 5 remains
  // for the next run to find.
  KillOutput(&first);  // before the download list entry: the record stays

  OutputFile second;
  ASSERT_EQ(BeginAppend(&second, target.c_str(), 5), 0);
  // The finished but uncommitted 5 bytes are cut off, so this run begins again at 5 and not at 10.
  EXPECT_EQ(second.startLength, 5);  // "one" taken back
  ASSERT_EQ(WriteOutput(&second, "two\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&second), 0);
  CommitOutput(&second);

  OutputFile third;
  ASSERT_EQ(BeginAppend(&third, target.c_str(), 0), 0);
  // The second run's commit removed its record, so the third finds nothing to take back or
  // explain, and the file keeps the second run's line.
  EXPECT_EQ(third.notice, "");
  ASSERT_EQ(FinishOutput(&third), 0);
  CommitOutput(&third);
  EXPECT_EQ(ReadBytes(target), "old\r\ntwo\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}
