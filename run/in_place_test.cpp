// Replaces that must keep the file itself (a second hard link here): a reader
// or a kill never sees a zero byte or an old line after a new one, and a file
// system without room keeps the old file byte-identical. The real binary; a
// small ext2 file system is loop-mounted where the machine allows, otherwise a
// shim plays one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/test_support.h"

namespace {

const char kTightSpace[] = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/tight_space.so";

// Every line of `content` is a line the big statement writes, except that the
// last may be cut short.
bool NewLinesWithAtMostOnePartialLast(const std::string& content) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    std::string line = content.substr(start, end == std::string::npos ? end : end - start);
    bool whole = line.size() >= 46 && line[0] == '"' &&
                 line.compare(line.size() - 44, 44, "\",\"" + std::string(40, 'x') + "\"") == 0;
    if (end == std::string::npos) return line[0] == '"';
    if (!whole) return false;
    start = end + 2;
  }
  return true;
}

class InPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst = MakeInstallation();
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI",
               "[BIG]\nSQL001=SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_200000\n"
               "[MID]\nSQL001=SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_2000\n");
  }
  void TearDown() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }
  std::string Work(const std::string& name) { return inst.work + "/" + name; }
  // A directory on a small file system without reservations, with
  // `freeBytes` free, holding x.dta: a loop-mounted ext2 where mounting
  // works, else an ordinary directory and the shim's figures. With
  // `inodesLeft` false no further file can be created there. Returns the
  // environment the tool needs there.
  std::vector<std::string> SmallFileSystem(const std::string& dir, unsigned long long freeBytes,
                                           bool inodesLeft = true) {
    mkdir(dir.c_str(), 0755);
    ProgramResult made = RunProgram(
        inst.root, {"/bin/sh", "-c",
                    "truncate -s 4M small.img && mkfs.ext2 -q -F -m 0 -b 1024 -N 64 small.img && "
                    "mount -o loop small.img '" +
                        dir + "'"});
    if (made.exitCode != 0) {
      WriteBytes(dir + "/x.dta", "old\r\n");
      std::vector<std::string> env = {kTightSpace, ASAN_LINK_ORDER,
                                      "QM_FREE_BYTES=" + std::to_string(freeBytes)};
      if (!inodesLeft) env.push_back("QM_NO_INODES=1");
      return env;
    }
    mounted = dir;
    WriteBytes(dir + "/x.dta", "old\r\n");
    for (int i = 0; !inodesLeft; ++i) {
      int fd = open((dir + "/i" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) break;
      close(fd);
    }
    // Filled until `freeBytes` are left.
    struct statvfs fs;
    statvfs(dir.c_str(), &fs);
    unsigned long long free = fs.f_bavail * fs.f_frsize;
    EXPECT_GT(free, freeBytes);
    WriteBytes(dir + "/filler", std::string(free - freeBytes, 'f'));
    return {};
  }
  Installation inst;
  std::string mounted;
};

}  // namespace

TEST_F(InPlaceTest, ReadersAndKillsNeverSeeZerosOrOldLinesAfterNewOnes) {
  std::string old;
  for (int i = 0; i < 300000; ++i) old += "old line\r\n";  // beyond the first block written
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    WriteBytes(Work("big.dta"), old);
    unlink(Work("second.dta").c_str());
    ASSERT_EQ(link(Work("big.dta").c_str(), Work("second.dta").c_str()), 0);
    pid_t pid =
        SpawnTool(inst.work, {"BIG", "T1", "big.dta", "1"}, {SLOW_WRITE_SHIM, ASAN_LINK_ORDER});
    // A reader samples the file while it is rewritten: the old file (cut
    // short where the emptying overtook the reading), or a beginning of the
    // new one.
    int samples = 0;
    bool grown = WaitUntil([&] {
      std::string seen = ReadBytes(Work("second.dta"));
      ++samples;
      bool oldPart = old.compare(0, seen.size(), seen) == 0;
      EXPECT_TRUE(oldPart || (seen.find('\0') == std::string::npos &&
                              seen.find("old line") == std::string::npos))
          << "sample " << samples << " of " << seen.size() << " bytes";
      // Killed once a first block is in, with nine still to come (the shim
      // holds each), so a slow reader still finds the run going.
      return seen.size() >= (1u << 20) && !oldPart;
    });
    kill(pid, signal);
    int status = WaitChild(pid, "the replace", DeadlineIn(kChildBoundSeconds));
    ASSERT_TRUE(grown);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    std::string left = ReadBytes(Work("second.dta"));
    EXPECT_EQ(left.find('\0'), std::string::npos);
    EXPECT_EQ(left.find("old line"), std::string::npos);
    EXPECT_TRUE(NewLinesWithAtMostOnePartialLast(left));
    // A signal takes the part back to its last whole line.
    if (signal == SIGTERM && !left.empty()) {
      EXPECT_EQ(left.substr(left.size() - 2), "\r\n");
    }
  }
}

TEST_F(InPlaceTest, SignalBeforeTheFirstBlockKeepsTheOldFileDuringItLeavesWholeLines) {
  const std::string old = "old line\r\n";
  std::vector<std::string> argv = {QUELMARDOSTINE_BIN, "BIG", "T1", "big.dta", "1"};
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "during the first block" : "before the first block");
    WriteBytes(Work("big.dta"), old);
    unlink(Work("second.dta").c_str());
    ASSERT_EQ(link(Work("big.dta").c_str(), Work("second.dta").c_str()), 0);
    if (!during) {
      // Held where the file is about to be emptied: nothing changed yet.
      bool reached;
      RunSignalledAtGate(inst.work, argv,
                         {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/sync_gate.so", ASAN_LINK_ORDER,
                          "QM_GATE_CALL=ftruncate", "QM_GATE_PATH=/big.dta"},
                         inst.root, SIGTERM, &reached);
      ASSERT_TRUE(reached);
    } else {
      // Three pages of the first block written, ending inside a line.
      argv.insert(argv.begin(), {"/bin/sh", "-c", "\"$@\"; echo $? > status", "sh"});
      RunProgram(inst.work, argv, "",
                 {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/torn_write.so", ASAN_LINK_ORDER,
                  "QM_TORN_PAGES=3", "QM_TORN_SIGNAL=15"});
    }
    EXPECT_EQ(ReadBytes(Work("status")), "143\n");
    std::string left = ReadBytes(Work("second.dta"));
    if (!during) {
      EXPECT_EQ(left, old);
    } else {
      EXPECT_TRUE(left.empty() || left.substr(left.size() - 2) == "\r\n") << left.size();
      EXPECT_TRUE(NewLinesWithAtMostOnePartialLast(left));
    }
    unlink(Work("status").c_str());
  }
}

TEST_F(InPlaceTest, WithoutRoomTheOldFileStaysAndWithRoomAndMarginItIsWritten) {
  const unsigned long long length = 100893;  // the 2000 lines of MID and their CR LF
  struct Case {
    const char* what;
    unsigned long long freeBytes;
    int exitCode;
  } cases[] = {
      // Enough for the bytes, not for the blocks that map them as well.
      {"the bytes fit, the margin does not", length + (200 << 10), 6},
      {"room with margin", length + length / 100 + (1 << 20) + (200 << 10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = Work("small");
    std::vector<std::string> env = SmallFileSystem(dir, c.freeBytes);
    ASSERT_EQ(link((dir + "/x.dta").c_str(), (dir + "/second").c_str()), 0);
    ProgramResult r =
        RunProgram(inst.work, {QUELMARDOSTINE_BIN, "MID", "T1", "small\\x.dta", "1"}, "", env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.exitCode != 0) {
      EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geschrieben werden\n0 Saetze")),
                std::string::npos)
          << r.out;
      EXPECT_EQ(ReadBytes(dir + "/second"), "old\r\n");
    } else {
      EXPECT_EQ(SizeOf(dir + "/second"), static_cast<long long>(length));
      EXPECT_TRUE(NewLinesWithAtMostOnePartialLast(ReadBytes(dir + "/second")));
    }
    if (!mounted.empty()) {
      ASSERT_EQ(umount2(mounted.c_str(), 0), 0);
    }
    mounted.clear();
    RunProgram(inst.work, {"/bin/rm", "-rf", dir});
  }
}

TEST_F(InPlaceTest, NoRoomForANewFileIsNoReasonToRewriteInPlace) {
  // A file with one name takes the rename way, which a kill cannot cost the
  // old file. Without an inode for the new file it is not written at all.
  std::string dir = Work("small");
  std::vector<std::string> env = SmallFileSystem(dir, 3 << 20, false);
  ProgramResult r =
      RunProgram(inst.work, {QUELMARDOSTINE_BIN, "MID", "T1", "small\\x.dta", "1"}, "", env);
  EXPECT_EQ(r.exitCode, 6) << r.out;
  EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geschrieben werden\n0 Saetze")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadBytes(dir + "/x.dta"), "old\r\n");
}
