// The download list with runs in processes of their own, forked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "common/test_support.h"
#include "export/download_list_fixture.h"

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
