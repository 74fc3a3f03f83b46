// The download list's tests work inside ROOT/a/b, with the log two levels up,
// as in an installation.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "export/download_list.h"

class DownloadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir();
    for (const char* d : {"/a", "/a/b", "/dnl", "/Brevalund_php", "/Brevalund_php/log"}) {
      std::filesystem::create_directory(root + d);
    }
    std::filesystem::current_path(root + "/a/b");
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
