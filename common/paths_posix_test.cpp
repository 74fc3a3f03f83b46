#include "common/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"

TEST(MapPath, TurnsBackslashesIntoSeparatorsAndResolvesCase) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(mkdir((dir + "/Files").c_str(), 0755), 0);
  WriteBytes(dir + "/Files/brevalund.ini", "x");
  WriteBytes(dir + "/Files/BREVALUND.INI", "y");
  WriteBytes(dir + "/Files/Exact.Ini", "e");
  WriteBytes(dir + "/Files/exact.ini", "f");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Several case-insensitive matches: the first in byte order wins.
  EXPECT_EQ(MapPath("files\\Brevalund.Ini"), "Files/BREVALUND.INI");
  // An exact match always wins.
  EXPECT_EQ(MapPath("Files\\exact.ini"), "Files/exact.ini");
  EXPECT_EQ(MapPath(".\\FILES\\EXACT.INI"), "./Files/Exact.Ini");
  // A file to be created keeps the spelling given, below a resolved directory.
  EXPECT_EQ(MapPath("FILES\\New.Txt"), "Files/New.Txt");
  EXPECT_EQ(MapPath("..//x/y"), "..//x/y");
  EXPECT_EQ(MapPath((dir + "/files/EXACT.ini").c_str()), dir + "/Files/Exact.Ini");
}
