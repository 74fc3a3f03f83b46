/*
 * Tests WriteLog from the working directory ROOT/a/b, so the installation's relative paths put the
 * log two levels up and the backup below. Each test builds a fresh temporary root in SetUp. The
 * tests check appending with CR LF line ends, silence on a missing directory, and rotation.
 * Rotation happens only once the length after a write exceeds LOG_ROTATE_SIZE. It replaces any
 * earlier backup, and it is retried on the next entry when the rename fails.
 */
#include "diag/log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"

namespace {

// Works inside ROOT/a/b so that the log lies in ROOT/Brevalund_php/log and its
// backup in ROOT/a/b/Brevalund_php/log, as in an installation.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir();
    for (const char* d : {"/a", "/a/b", "/Brevalund_php", "/Brevalund_php/log"}) {
      std::filesystem::create_directory(root + d);
    }
    std::filesystem::current_path(root + "/a/b");
    paths = {"..//..//Brevalund_php/log/log#vexlor.txt",
             ".//.//Brevalund_php/log/log#vexlor_bak.txt"};
    log = root + "/Brevalund_php/log/log#vexlor.txt";
    backup = root + "/a/b/Brevalund_php/log/log#vexlor_bak.txt";
  }
  void MakeBackupDir() { std::filesystem::create_directories(root + "/a/b/Brevalund_php/log"); }
  void Write(const std::string& entry) { WriteLog(paths, entry); }
  LogPaths paths;

  std::string root, log, backup;
};

}  // namespace

TEST_F(LogTest, AppendsEntriesWithCrLf) {
  Write("Quelmardostine Fehler: dbConnect_Status: 2002\n");
  Write("");
  Write("a\nb");
  // The first entry already ends in LF, so with the added line end it gives two CR LF. The empty
  // entry gives one.
  EXPECT_EQ(ReadBytes(log), "Quelmardostine Fehler: dbConnect_Status: 2002\r\n\r\n\r\na\r\nb\r\n");
}

TEST_F(LogTest, MissingDirectoryIsSilent) {
  paths.log = "..//..//nowhere/log/x.txt";
  Write("lost");
  // The open fails and nothing is created along the way.
  EXPECT_FALSE(PathExists(root + "/nowhere"));
}

TEST_F(LogTest, RotatesOnlyAboveTenMebibytes) {
  MakeBackupDir();
  // An entry that brings the log to exactly the limit does not rotate it.
  WriteBytes(log, std::string(LOG_ROTATE_SIZE - 3, 'x'));
  // The log holds LOG_ROTATE_SIZE - 3 bytes, and "y" plus CR LF adds 3. The length equals the
  // limit but is not above it, so there is no rotation.
  Write("y");
  EXPECT_EQ(ReadBytes(log).size(), static_cast<size_t>(LOG_ROTATE_SIZE));
  EXPECT_FALSE(PathExists(backup));
  // The next one does: it is the last entry of the backup.
  Write("z");
  EXPECT_FALSE(PathExists(log));
  std::string rotated = ReadBytes(backup);
  // The 3 bytes of "z" CR LF make limit + 3, which is over the limit. The whole log, with this
  // last entry, becomes the backup.
  EXPECT_EQ(rotated.size(), static_cast<size_t>(LOG_ROTATE_SIZE + 3));
  EXPECT_EQ(rotated.substr(rotated.size() - 6), "y\r\nz\r\n");
  Write("fresh");
  EXPECT_EQ(ReadBytes(log), "fresh\r\n");
}

TEST_F(LogTest, LaterRotationReplacesTheBackup) {
  MakeBackupDir();
  WriteBytes(backup, "old backup");
  WriteBytes(log, std::string(LOG_ROTATE_SIZE, 'x'));
  Write("over");
  EXPECT_FALSE(PathExists(log));
  // The log holds limit + 6 bytes after "over" CR LF, so the old 10-byte backup is gone.
  EXPECT_EQ(ReadBytes(backup).size(), static_cast<size_t>(LOG_ROTATE_SIZE + 6));
}

TEST_F(LogTest, MissingBackupDirectoryKeepsTheLogAndRetries) {
  WriteBytes(log, std::string(LOG_ROTATE_SIZE, 'x'));
  // With no backup directory the rename fails, and the log keeps all limit + 3 bytes.
  Write("a");
  EXPECT_EQ(ReadBytes(log).size(), static_cast<size_t>(LOG_ROTATE_SIZE + 3));
  MakeBackupDir();
  // The log now holds limit + 6 bytes and is still over the limit, so this entry rotates it.
  Write("b");
  EXPECT_FALSE(PathExists(log));
  EXPECT_EQ(ReadBytes(backup).size(), static_cast<size_t>(LOG_ROTATE_SIZE + 6));
}
