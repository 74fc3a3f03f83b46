// The output layer's Windows cases: the ways a replace takes there.
#include "output/output_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/test_support.h"

namespace {

int Replace(const std::string& path, const std::string& content, OutputFile* out) {
  int begun =
      BeginReplace(out, path.c_str(), static_cast<int64_t>(content.size()), WAYS_ANY_REPLACE, 0666);
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  return FinishOutput(out);
}

}  // namespace

TEST(ReplaceWin, ASecondLinkIsRewrittenInPlaceAndDevicesStraight) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, std::string(100, 'o'));
  ASSERT_TRUE(CreateHardLinkA((dir + "\\second").c_str(), target.c_str(), nullptr));
  EXPECT_EQ(PredictReplaceWay(target.c_str()), WAY_IN_PLACE);
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 12, WAYS_ANY_REPLACE, 0666), 0);
  ASSERT_EQ(out.way, WAY_IN_PLACE);
  EXPECT_EQ(ReadBytes(target), std::string(100, 'o'));  // untouched until the first line
  ASSERT_EQ(WriteOutput(&out, "first\r\n", 7), 0);
  EXPECT_EQ(ReadBytes(dir + "\\second"), "first\r\n");
  ASSERT_EQ(WriteOutput(&out, "more\r\n", 6), 0);
  ASSERT_EQ(FinishOutput(&out), 0);
  EXPECT_EQ(ReadBytes(dir + "\\second"), "first\r\nmore\r\n");
  EXPECT_EQ(Listing(dir), "export.dta second ");

  for (const char* device : {"NUL", "nul"}) {
    EXPECT_EQ(PredictReplaceWay(device), WAY_STRAIGHT) << device;
    ASSERT_EQ(Replace(device, "gone\r\n", &out), 0) << device;
    EXPECT_EQ(out.way, WAY_STRAIGHT);
  }
}
