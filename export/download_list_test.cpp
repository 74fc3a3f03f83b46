#include "export/download_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/test_support.h"

namespace {

class DownloadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir();
    for (const char* d : {"/a", "/a/b", "/dnl", "/Brevalund_php", "/Brevalund_php/log"}) {
      mkdir((root + d).c_str(), 0755);
    }
    ASSERT_EQ(chdir((root + "/a/b").c_str()), 0);
    logPaths = {"..//..//Brevalund_php/log/log#vexlor.txt",
                ".//.//Brevalund_php/log/log#vexlor_bak.txt"};
  }
  // `failure`: the errno the list step is expected to report.
  void Record(const std::string& exportPath, int failure = 0) {
    EXPECT_EQ(WriteDownloadList(exportPath, debugMode, logPaths, &saldoListed, &message), failure);
  }
  LogPaths logPaths;
  int debugMode = 0;
  int saldoListed = 0;  // 0 at the start of each run
  std::string message;
  std::string List() { return ReadBytes(root + "/a/b/DNLLIST.TXT"); }
  std::string root;
};

}  // namespace

TEST_F(DownloadListTest, ListLiesBesideTheExportFileSplitAtBackslashes) {
  Record("..\\..\\dnl\\IDStamm.dta");
  EXPECT_EQ(ReadBytes(root + "/dnl/DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
  Record("IDStamm.dta");
  Record("IDStamm.dta");
  EXPECT_EQ(List(), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n");
  Record("../dnl/IDStamm.dta");  // forward slashes do not separate
  EXPECT_EQ(List(), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n../DNL/IDSTAMM.DTA\r\n");
  EXPECT_EQ(DownloadListPathFor("a\\b\\c.dta"), "a\\b\\DNLLIST.TXT");
  EXPECT_EQ(DownloadEntryFor("a\\b\\c\xfc.dta"), "C\xfc.DTA");
}

TEST_F(DownloadListTest, SaldowertIsListedOnce) {
  Record("saldowert.dta");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\n");
  saldoListed = 0;  // a new run
  Record("SaldoWert.Dta");
  Record("saldowert2.dta");
  Record("saldowert2.dta");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\nSALDOWERT2.DTA\r\nSALDOWERT2.DTA\r\n");
}

TEST_F(DownloadListTest, SaldowertAnywhereInALineBlocksIt) {
  for (const char* content : {"x\r\nsaldowert_alt.dta\r\n", "old saldoWERT\n"}) {
    WriteBytes(root + "/a/b/DNLLIST.TXT", content);
    saldoListed = 0;
    Record("SALDOWERT.DTA");
    EXPECT_EQ(List(), content);
  }
  // Seen only within one 49-character piece: a straddling name is missed.
  std::string straddling = std::string(45, 'x') + "SALDOWERT\r\n";
  WriteBytes(root + "/a/b/DNLLIST.TXT", straddling);
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), straddling + "SALDOWERT.DTA\r\n");
  // A piece ends at its first zero byte: a name after it is not seen.
  std::string hidden = std::string("x\0SALDOWERT\r\n", 13);
  WriteBytes(root + "/a/b/DNLLIST.TXT", hidden);
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), hidden + "SALDOWERT.DTA\r\n");
  // An empty list lets it in.
  WriteBytes(root + "/a/b/DNLLIST.TXT", "");
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\n");
}

TEST_F(DownloadListTest, UnopenableListGoesToTheLogOnly) {
  mkdir((root + "/a/b/DNLLIST.TXT").c_str(), 0755);
  testing::internal::CaptureStdout();
  Record("IDStamm.dta", EINVAL);  // not a regular file
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadBytes(root + "/Brevalund_php/log/log#vexlor.txt"),
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
  EXPECT_EQ(message,
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\n");
  // A long directory part is reported whole.
  std::string longDir(120, 'd');
  Record(longDir + "\\x.dta", ENOENT);
  std::string log = ReadBytes(root + "/Brevalund_php/log/log#vexlor.txt");
  EXPECT_NE(log.find("Datei " + longDir +
                     "\\DNLLIST.TXT konnte nicht ge\xf6"
                     "ffnet werden\r\n"),
            std::string::npos);
}

TEST_F(DownloadListTest, DebugTrace) {
  debugMode = 1;
  testing::internal::CaptureStdout();
  Record("x.dta");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleText("Schreibt Download Filename \n"));
}

// Runs that overlap keep every entry a whole line and SALDOWERT.DTA single.
TEST_F(DownloadListTest, ParallelRunsKeepWholeLines) {
  constexpr int kRuns = 40;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      Record(i % 2 == 0 ? "saldowert.dta" : "FILE" + std::to_string(i) + ".DTA");
      _exit(0);
    }
    children.push_back(pid);
  }
  Deadline deadline = DeadlineIn(kChildBoundSeconds);  // one for all: they run together
  for (pid_t pid : children) WaitChild(pid, "a run " + std::to_string(pid), deadline);
  std::string list = List();
  int saldo = 0, lines = 0;
  size_t start = 0;
  for (size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = list.substr(start, end - start);
    ++lines;
    if (line == "SALDOWERT.DTA") {
      ++saldo;
    } else {
      EXPECT_EQ(line.rfind("FILE", 0), 0u) << line;
    }
  }
  EXPECT_EQ(start, list.size());
  EXPECT_EQ(saldo, 1);
  EXPECT_EQ(lines, kRuns / 2 + 1);
}
