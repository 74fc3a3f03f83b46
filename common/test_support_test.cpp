#include "common/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Whether `pid` still runs: a zombie waiting for its reaper does not.
bool Running(const std::string& pid) {
  std::string stat = ReadBytes("/proc/" + pid + "/stat");
  size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

}  // namespace

TEST(RunProgram, KillsAChildThatOverrunsItsBoundWithItsBackgroundJobs) {
  std::string dir = MakeTempDir();
  ProgramResult r;
  EXPECT_NONFATAL_FAILURE(
      r = RunProgram(dir, {"/bin/sh", "-c", "sleep 1000 & echo $! > background; sleep 1000"}, "",
                     {}, 2),
      "still running after 2 s, killed with its process group: /bin/sh -c sleep 1000 &");
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  std::string background = ReadBytes(dir + "/background");
  background = background.substr(0, background.find('\n'));
  ASSERT_NE(background, "");
  // The kill is sent; the background job's end follows within moments.
  for (int i = 0; i < 500 && Running(background); ++i) usleep(10000);
  EXPECT_FALSE(Running(background)) << background;
}
