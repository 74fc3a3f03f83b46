// The export file's tests write IDStamm.dta in a directory of their own,
// their working directory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/test_support.h"
#include "export/export_file.h"
#include "export/line_list.h"

// Each test works in a fresh temporary directory that is also its working directory, so the
// relative exportPath and logPaths land there.
class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    std::filesystem::current_path(dir);
    exportPath = "IDStamm.dta";
    path = dir + "/IDStamm.dta";
  }
  void TearDown() override {
    LineListFree(lineList);
    lineList = nullptr;
  }
  // LineListAdd is fed through the shared currentLine and currentLineLength, which are filled with
  // each string and its terminator before the call.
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
    // Committing at once keeps an appended part, which would otherwise be taken back.
    CommitOutput(&written);
    return status;
  }
  std::string exportPath;
  int debugMode = 0;
  LogPaths logPaths = {"log.txt", "log_bak.txt"};
  std::string dir, path;
};
