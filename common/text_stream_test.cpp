#include "common/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/test_support.h"

namespace {

std::vector<std::string> ReadPieces(const std::string& bytes, size_t maxChars) {
  std::string dir = MakeTempDir();
  WriteBytes(dir + "/f", bytes);
  TextFile file;
  EXPECT_TRUE(OpenTextFile(&file, (dir + "/f").c_str()));
  std::vector<std::string> pieces;
  std::string piece;
  while (ReadTextLine(&file, &piece, maxChars)) pieces.push_back(piece);
  CloseTextFile(&file);
  return pieces;
}

// The lowest free descriptor number, which a descriptor left open would take.
int LowestFreeDescriptor() {
  int fd = dup(0);
  close(fd);
  return fd;
}

using Pieces = std::vector<std::string>;

}  // namespace

TEST(ReadTextLine, ReadsLikeAWindowsTextStream) {
  EXPECT_EQ(ReadPieces("ab\ncd", 10), (Pieces{"ab\n", "cd"}));
  EXPECT_EQ(ReadPieces("ab\r\ncd\r\n", 10), (Pieces{"ab\n", "cd\n"}));
  EXPECT_EQ(ReadPieces("a\rb\n", 10), (Pieces{"a\rb\n"}));  // a lone CR stays
  EXPECT_EQ(ReadPieces("ab\ncd\x1a"
                       "ef\n",
                       10),
            (Pieces{"ab\n", "cd"}));
  EXPECT_EQ(ReadPieces("\x1a"
                       "ab",
                       10),
            Pieces{});
  // A longer line comes in pieces; the line break counts as one character.
  EXPECT_EQ(ReadPieces("abcdefg\r\nh", 3), (Pieces{"abc", "def", "g\n", "h"}));
  EXPECT_EQ(ReadPieces("abc\r\n", 3), (Pieces{"abc", "\n"}));
}

TEST(OpenTextFile, TakesOnlyARegularFileAndReadsItBlocking) {
  std::string dir = MakeTempDir();
  WriteBytes(dir + "/regular", "a\n");
  TextFile file;
  ASSERT_TRUE(OpenTextFile(&file, (dir + "/regular").c_str()));
  EXPECT_EQ(fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0);
  CloseTextFile(&file);

  // A pipe without a writer held a blocking open for good; /dev/zero never ends.
  ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir + "/directory").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/device").c_str()), 0);
  int freeBefore = LowestFreeDescriptor();
  // Should an open wait on the pipe after all, the test ends at a bound.
  alarm(kChildBoundSeconds);
  for (const char* name : {"pipe", "directory", "device", "missing"}) {
    EXPECT_FALSE(OpenTextFile(&file, (dir + "/" + name).c_str())) << name;
    EXPECT_EQ(file.error, 0) << name << " is a missing file, not a failure";
    std::string piece;
    EXPECT_FALSE(ReadTextLine(&file, &piece, 10)) << name;
    CloseTextFile(&file);
    EXPECT_EQ(LowestFreeDescriptor(), freeBefore) << name << " left a descriptor open";
  }
  alarm(0);
}

TEST(ReadTextLine, AFailedReadEndsTheTextAndIsKept) {
  // A directory's descriptor fails every read (EISDIR), as a failing disk
  // fails it with EIO.
  std::string dir = MakeTempDir();
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TextFile file;
  ReadTextFrom(&file, fd);
  std::string piece;
  EXPECT_FALSE(ReadTextLine(&file, &piece, 10));
  EXPECT_EQ(file.error, EISDIR);
  close(fd);
}

TEST(WithCrLf, WritesEveryLineFeedAsCrLf) {
  EXPECT_EQ(WithCrLf("a\nb\n\n"), "a\r\nb\r\n\r\n");
  EXPECT_EQ(WithCrLf("x\r"), "x\r");
}
