#include "output/journal.h"

#include <gtest/gtest.h>

TEST(AppendRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  AppendRecord record;
  record.file = {0xabcdef0123456789ULL, 1234567, true, 1797106288, 507917390, true, 3000000000u};
  record.oldLength = 10;
  record.plannedEnd = 5000000;
  AppendRecord back;
  ASSERT_TRUE(ParseAppendRecord(FormatAppendRecord(record), &back));
  EXPECT_TRUE(SameFile(record.file, back.file));
  EXPECT_EQ(back.oldLength, 10);
  EXPECT_EQ(back.plannedEnd, 5000000);
  std::string text = FormatAppendRecord(record);
  for (const std::string& broken : {std::string(), text.substr(0, text.size() - 3), text + "x",
                                    "2" + text.substr(1), std::string("1 0 0 0 0 0 0 0 10 5\n")}) {
    EXPECT_FALSE(ParseAppendRecord(broken, &back)) << broken;
  }
}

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
