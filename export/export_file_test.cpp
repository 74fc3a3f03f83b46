#include "export/export_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/status.h"
#include "common/test_support.h"
#include "export/line_list.h"

namespace {

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    exportPath = "IDStamm.dta";
    path = dir + "/IDStamm.dta";
  }
  void TearDown() override {
    LineListFree(lineList);
    lineList = nullptr;
  }
  void Lines(std::initializer_list<std::string> lines) {
    LineListFree(lineList);
    lineList = nullptr;
    for (const std::string& l : lines) {
      memcpy(currentLine, l.c_str(), l.size() + 1);
      currentLineLength = l.size();
      ASSERT_EQ(LineListAdd(&lineList), 1);
    }
  }
  int Write(short replace) {
    OutputFile written;
    int status = WriteFile(lineList, exportPath, replace, debugMode, logPaths, &written);
    CommitOutput(&written);
    return status;
  }
  std::string exportPath;
  int debugMode = 0;
  LogPaths logPaths = {"log.txt", "log_bak.txt"};
  std::string dir, path;
};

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

TEST_F(ExportFileTest, ReplaceWritesExactlyTheLinesWithCrLf) {
  WriteBytes(path, "old content that is longer\r\n");
  Lines({"\"b\"", "\"a\",\"\xfc\""});
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(ReadBytes(path), "\"b\"\r\n\"a\",\"\xfc\"\r\n");
}

TEST_F(ExportFileTest, AppendAddsAfterTheLastByte) {
  Lines({"\"1\""});
  ASSERT_EQ(Write(0), 0);
  Lines({"\"2\""});
  ASSERT_EQ(Write(0), 0);
  EXPECT_EQ(ReadBytes(path), "\"1\"\r\n\"2\"\r\n");
  WriteBytes(path, "no line end");
  ASSERT_EQ(Write(0), 0);
  EXPECT_EQ(ReadBytes(path), "no line end\"2\"\r\n");
}

TEST_F(ExportFileTest, NoLinesTouchNothing) {
  ASSERT_EQ(Write(1), 0);
  EXPECT_FALSE(PathExists(path));
  Lines({});
  WriteBytes(path, "kept");
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(ReadBytes(path), "kept");
}

TEST_F(ExportFileTest, UnopenableFileIsStatusSix) {
  exportPath = "missing-dir\\x.dta";
  debugMode = 1;
  Lines({"\"x\""});
  for (short replace : {0, 1}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Write(replace), STATUS_EXPORT_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleText("Str WriteFile\nAusgabedatei konnte nicht geoeffnet werden\n"));
  }
  // A directory in the way cannot be replaced either.
  mkdir((dir + "/adir").c_str(), 0755);
  exportPath = "adir";
  debugMode = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Write(1), STATUS_EXPORT_FILE);
  testing::internal::GetCapturedStdout();
}

TEST_F(ExportFileTest, DebugTraces) {
  debugMode = 1;
  Lines({"\"x\""});
  testing::internal::CaptureStdout();
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleText("Str WriteFile\nEnd WriteFile\n"));
}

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
