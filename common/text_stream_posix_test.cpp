#include "common/text_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/test_support.h"

namespace {

// The lowest free descriptor number, which a descriptor left open would take.
int LowestFreeDescriptor() {
  int fd = dup(0);
  close(fd);
  return fd;
}

}  // namespace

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
