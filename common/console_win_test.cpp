#include "common/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/process.h"
#include "common/test_support.h"

// Standard output starts in text mode, which would turn our CR LF into
// CR CR LF; after PrepareProcess the bytes leave as the console writes them.
TEST(PrintText, WritesEachLineBreakOnceAsCrLf) {
  std::string path = MakeTempDir() + "\\out";
  fflush(stdout);
  int saved = _dup(1);
  int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
  ASSERT_GE(file, 0);
  _dup2(file, 1);
  _close(file);
  PrepareProcess();
  PrintText("a\nb");
  PrintText(std::string("\n\n"));
  PrintTextWithoutAllocating("c\n");
  fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n\r\nc\r\n");
}

// The companions put their C runtime streams in text mode for their own
// lines; the console's lines (the out-of-memory end) still leave once.
TEST(PrintText, CompanionLineEndsLeaveTheConsolesOwnLinesWhole) {
  std::string path = MakeTempDir() + "\\out";
  fflush(stdout);
  int saved = _dup(1);
  int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(file, 0);
  _dup2(file, 1);
  _close(file);
  PrepareProcess();
  UseCompanionLineEnds();
  printf("own\n");
  fflush(stdout);
  PrintTextWithoutAllocating("Nicht genug Speicher\n");
  _dup2(saved, 1);
  _close(saved);
  _setmode(1, _O_BINARY);
  EXPECT_EQ(ReadBytes(path), "own\r\nNicht genug Speicher\r\n");
}
