#include "output/output_file.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

int Replace(const std::string& path, const std::string& content, OutputFile* out) {
  int begun =
      BeginReplace(out, path.c_str(), static_cast<int64_t>(content.size()), WAYS_ANY_REPLACE, 0666);
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  return FinishOutput(out);
}

int Append(const std::string& path, const std::string& content, OutputFile* out) {
  int begun = BeginAppend(out, path.c_str(), static_cast<int64_t>(content.size()));
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  int finished = FinishOutput(out);
  if (finished == 0) CommitOutput(out);
  return finished;
}

}  // namespace

TEST(Replace, NewAndExistingFilesGetExactlyTheNewBytesByRename) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  OutputFile out;
  ASSERT_EQ(Replace(target, "first\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "first\r\n");
  ASSERT_EQ(Replace(target, "second, longer\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "second, longer\r\n");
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
  EXPECT_EQ(ReadBytes(target), "old");
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(Append, AddsAfterTheLastByteAndAbandonTakesTheRunsPartBack) {
  std::string dir = MakeTempDir();
  std::string target = dir + "/export.dta";
  OutputFile out;
  ASSERT_EQ(Append(target, "one\r\n", &out), 0);
  ASSERT_EQ(Append(target, "two\r\n", &out), 0);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\n");
  ASSERT_EQ(BeginAppend(&out, target.c_str(), 7), 0);
  EXPECT_EQ(out.startLength, 10);
  ASSERT_EQ(WriteOutput(&out, "three\r\n", 7), 0);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\nthree\r\n");
  AbandonOutput(&out);
  EXPECT_EQ(ReadBytes(target), "one\r\ntwo\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}
