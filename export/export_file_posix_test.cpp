// The export file under a file-size limit and with permission bits: POSIX's own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "common/status.h"
#include "common/test_support.h"
#include "export/export_file_fixture.h"

namespace {

// Runs `body` under a file-size limit, with SIGXFSZ ignored so writes fail
// with an error instead of killing the process.
template <typename F>
void WithFileSizeLimit(rlim_t bytes, F body) {
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  auto old = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, saved.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  body();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
}

}  // namespace

// A disk that fills up midway: the old file stays byte for byte, and no
// temporary file is left behind.
TEST_F(ExportFileTest, FailedWritesLeaveTheOldFileIntact) {
  std::string old = "\"old\"\r\n\"file\"\r\n";
  std::string big(3000, 'b');
  for (short replace : {1, 0}) {
    WriteBytes(path, old);
    Lines({big, big, big, big});
    int status = 0;
    testing::internal::CaptureStdout();
    WithFileSizeLimit(5000, [&] { status = Write(replace); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleText("Ausgabedatei konnte nicht geschrieben werden\n"));
    EXPECT_EQ(status, STATUS_EXPORT_FILE) << "replace " << replace;
    EXPECT_EQ(ReadBytes(path), old) << "replace " << replace;
  }
  EXPECT_EQ(RunProgram(dir, {"/bin/sh", "-c", "ls -A"}).out, "IDStamm.dta\n");
}

TEST_F(ExportFileTest, ReplaceKeepsPermissionsAndFollowsCase) {
  WriteBytes(dir + "/idstamm.DTA", "old");
  chmod((dir + "/idstamm.DTA").c_str(), 0640);
  Lines({"\"x\""});
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(ReadBytes(dir + "/idstamm.DTA"), "\"x\"\r\n");
  EXPECT_FALSE(PathExists(path));
  struct stat st;
  ASSERT_EQ(stat((dir + "/idstamm.DTA").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
