#include "common/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/process.h"
#include "common/test_support.h"

namespace {

// Runs `write` with standard output sent to a new file opened in `mode`
// (_O_TEXT or _O_BINARY), and returns the file's bytes.
template <typename F>
std::string CapturedStandardOutput(int mode, F write) {
  std::string path = MakeTempDir() + "\\out";
  fflush(stdout);
  int saved = _dup(1);
  int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | mode, _S_IREAD | _S_IWRITE);
  EXPECT_GE(file, 0);
  if (file < 0) return "";
  _dup2(file, 1);
  _close(file);
  write();
  fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  _setmode(1, _O_BINARY);
  return ReadBytes(path);
}

}  // namespace

// Standard output starts in text mode, which would turn our CR LF into
// CR CR LF; after PrepareProcess the bytes leave as the console writes them.
TEST(PrintText, WritesEachLineBreakOnceAsCrLf) {
  EXPECT_EQ(CapturedStandardOutput(_O_TEXT,
                                   [] {
                                     PrepareProcess();
                                     PrintText("a\nb");
                                     PrintText(std::string("\n\n"));
                                     PrintTextWithoutAllocating("c\n");
                                   }),
            "a\r\nb\r\n\r\nc\r\n");
}

// The companions put their C runtime streams in text mode for their own
// lines; the console's lines (the out-of-memory end) still leave once.
TEST(PrintText, CompanionLineEndsLeaveTheConsolesOwnLinesWhole) {
  EXPECT_EQ(CapturedStandardOutput(_O_BINARY,
                                   [] {
                                     PrepareProcess();
                                     UseCompanionLineEnds();
                                     printf("own\n");
                                     fflush(stdout);
                                     PrintTextWithoutAllocating("Nicht genug Speicher\n");
                                   }),
            "own\r\nNicht genug Speicher\r\n");
}
