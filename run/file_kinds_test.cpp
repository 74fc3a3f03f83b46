// The export file, the download list and the log as installations have them:
// owned by other accounts, in directories the run may not write, with second
// names, as pipes and devices, behind links, created by overlapping runs, on
// file systems that refuse rename flags. The real binary, run as an
// unprivileged account where the case needs one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "common/test_support.h"
#include "output/journal.h"
#include "run/accounts_fixture.h"

namespace {

class FileKindsTest : public AccountsFixture {};

}  // namespace

TEST_F(FileKindsTest, WritableFileInADirectoryTheRunCannotWrite) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  std::string dir = Work("rootdir");
  mkdir(dir.c_str(), 0755);
  WriteBytes(dir + "/x.dta", "old\r\n");
  WriteBytes(dir + "/DNLLIST.TXT", "");
  Shell("chown 65534:65534 '" + dir + "/x.dta' '" + dir + "/DNLLIST.TXT' && chown 0:0 '" + dir +
        "'");
  ProgramResult r = Run("rootdir\\x.dta", "1");
  EXPECT_EQ(r.out, Summary("rootdir\\x.dta"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir + "/x.dta"), kLines);
  EXPECT_EQ(ReadBytes(dir + "/DNLLIST.TXT"), "X.DTA\r\n");
}

TEST_F(FileKindsTest, OwnerGroupModeAndInodeStayWhenTheGroupIsForeign) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  std::string file = Work("shared.dta");
  WriteBytes(file, "old\r\n");
  Shell("chown 65534:1 '" + file + "' && chmod 0640 '" + file + "'");  // nobody:daemon
  ino_t inode = StatOf(file).st_ino;
  ProgramResult r = Run("shared.dta", "1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  struct stat st = StatOf(file);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_gid, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(ReadBytes(file), kLines);
}

TEST_F(FileKindsTest, StickyDirectoryAndAnotherAccountsWritableFile) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  // Debian's default; where the machine lets us, show that no existing file
  // is opened with O_CREAT.
  std::string saved = ReadBytes("/proc/sys/fs/protected_regular");
  { std::ofstream("/proc/sys/fs/protected_regular") << "2"; }
  std::string dir = Work("sticky");
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 01777);
  WriteBytes(dir + "/x.dta", "old\r\n");
  WriteBytes(dir + "/DNLLIST.TXT", "");
  chmod((dir + "/x.dta").c_str(), 0666);
  chmod((dir + "/DNLLIST.TXT").c_str(), 0666);
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = Run("sticky\\x.dta", mode);
    EXPECT_EQ(r.exitCode, 0) << mode << r.out;
  }
  if (!saved.empty()) std::ofstream("/proc/sys/fs/protected_regular") << saved;
  EXPECT_EQ(ReadBytes(dir + "/x.dta"), std::string(kLines) + kLines);
  EXPECT_EQ(StatOf(dir + "/x.dta").st_uid, 0u);
  EXPECT_EQ(ReadBytes(dir + "/DNLLIST.TXT"), "X.DTA\r\nX.DTA\r\n");
}

TEST_F(FileKindsTest, SecondHardLinkSeesTheNewContent) {
  WriteBytes(Work("x.dta"), "old\r\n");
  ASSERT_EQ(link(Work("x.dta").c_str(), Work("second.dta").c_str()), 0);
  ProgramResult r = Run("x.dta", "1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), kLines);
  EXPECT_EQ(ReadBytes(Work("second.dta")), kLines);
}

TEST_F(FileKindsTest, LongestNamesAreReplaced) {
  std::string name = std::string(251, 'n') + ".dta";
  WriteBytes(Work(name), "old\r\n");
  ProgramResult r = Run(name, "1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(Work(name)), kLines);
}

TEST_F(FileKindsTest, NamedPipeGetsTheLinesInBothModes) {
  std::string fifo = Work("pipe.dta");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = RunProgram(
        inst.work, {"/bin/sh", "-c",
                    "cat pipe.dta > got & \"$0\" S T1 pipe.dta " + std::string(mode) + "; wait",
                    QUELMARDOSTINE_BIN});
    EXPECT_EQ(r.out, Summary("pipe.dta")) << mode;
    EXPECT_EQ(ReadBytes(Work("got")), kLines) << mode;
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  }
}

TEST_F(FileKindsTest, NamedPipeWithoutReaderIsNotOpenedAfterFiveSeconds) {
  ASSERT_EQ(mkfifo(Work("pipe.dta").c_str(), 0644), 0);
  ProgramResult r = Run("pipe.dta", "0");
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geoeffnet werden\n0 Saetze")),
            std::string::npos);
}

TEST_F(FileKindsTest, NamedPipeWhoseReaderStopsReadingFailsTheWrite) {
  // The shell holds the pipe open for reading and never reads; the rows are
  // more than the pipe holds. The shim makes the two-minute bound pass in
  // about a second.
  WriteBytes(Work("QUELMARDOSTINE.MYSQL.INI"),
             "[S]\nSQL001=SELECT seq, REPEAT('x', 100) FROM MANDANT1.seq_1_to_2000\n");
  ASSERT_EQ(mkfifo(Work("pipe.dta").c_str(), 0600), 0);
  WriteBytes(Work("DNLLIST.TXT"), "");
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = RunProgram(
        inst.work,
        {"/bin/sh", "-c", "exec 3<> pipe.dta; exec \"$0\" S T1 pipe.dta " + std::string(mode),
         QUELMARDOSTINE_BIN},
        "", {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/fast_sleep.so", ASAN_LINK_ORDER});
    EXPECT_EQ(r.out, ConsoleText(" SELECT seq, REPEAT('x', 100) FROM MANDANT1.seq_1_to_2000 "
                                 "Ausgabedatei konnte nicht geschrieben werden\n"
                                 "0 Saetze kopiert in Datei pipe.dta \n\n"))
        << mode;
    EXPECT_EQ(r.exitCode, 6) << mode;
    EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "") << mode;
  }
}

TEST_F(FileKindsTest, FileMountedOverTheExportFileIsRewrittenInPlace) {
  // A container's single file mount: nothing can be renamed over it (EBUSY).
  // The mount lives in a private mount namespace that ends with the run.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  WriteBytes(Work("x.dta"), "under the mount\r\n");
  WriteBytes(Work("mounted.dta"), "old\r\n");
  WriteBytes(Work("DNLLIST.TXT"), "");
  ino_t inode = StatOf(Work("mounted.dta")).st_ino;
  auto mounted = [&](const std::string& command, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/unshare",
                                     "--mount",
                                     "--propagation",
                                     "private",
                                     "/bin/sh",
                                     "-c",
                                     "mount --bind mounted.dta x.dta && " + command};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(inst.work, argv);
  };
  ProgramResult probe = mounted("true", {});
  if (probe.exitCode != 0) GTEST_SKIP() << "this machine refuses the mount: " << probe.err;
  ProgramResult check = mounted("exec \"$0\" S T1 x.dta", {QUELMARDOSTINE_CHECK_BIN});
  EXPECT_NE(check.out.find("\nok   export file        x.dta, replace: rewritten in place (not "
                           "atomic)\n"),
            std::string::npos)
      << check.out;
  ProgramResult r = mounted("exec \"$0\" S T1 x.dta 1", {QUELMARDOSTINE_BIN});
  EXPECT_EQ(r.out, Summary("x.dta"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("mounted.dta")), kLines);
  EXPECT_EQ(StatOf(Work("mounted.dta")).st_ino, inode);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "under the mount\r\n");
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "X.DTA\r\n");
  EXPECT_EQ(TemporaryIn(inst.work), "");
}

TEST_F(FileKindsTest, CharacterDeviceInBothModes) {
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = Run("/dev/null", mode);
    EXPECT_EQ(r.out, Summary("/dev/null")) << mode;
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

TEST_F(FileKindsTest, EmptyPathCannotBeOpenedInEitherMode) {
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = Run("", mode);
    EXPECT_EQ(
        r.out,
        ConsoleText(
            " SELECT 'T1', ARTNR FROM MANDANT1.ARTIKEL Ausgabedatei konnte nicht geoeffnet werden\n"
            "0 Saetze kopiert in Datei  \n\n"))
        << mode;
    EXPECT_EQ(r.exitCode, 6);
  }
}

TEST_F(FileKindsTest, LinksAreFollowedOnlyWhenTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another account";
  LetOthersIn();
  if (IsSkipped()) return;
  std::string dir = Work("drop");
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 0777);
  std::string victim = inst.root + "/victim";
  WriteBytes(victim, "precious\r\n");
  // Planted by another account in a directory it may write: refused.
  As(kNobody, "ln -s '" + victim + "' '" + dir + "/x.dta'");
  As(kNobody, "ln -s '" + victim + "' '" + dir + "/DNLLIST.TXT'");
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = Run("drop\\x.dta", mode);
    EXPECT_EQ(r.exitCode, 6) << mode;
    EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geoeffnet werden\n")),
              std::string::npos);
  }
  WriteBytes(dir + "/ok.dta", "");
  EXPECT_EQ(Run("drop\\ok.dta", "1").exitCode, 0);
  EXPECT_EQ(ReadBytes(victim), "precious\r\n");
  EXPECT_NE(ReadBytes(inst.logPath)
                .find("DNLLIST.TXT konnte nicht ge\xf6"
                      "ffnet werden"),
            std::string::npos);
  // A link of the account itself is followed: the target is replaced, the
  // link stays a link.
  ASSERT_EQ(symlink(victim.c_str(), Work("mine.dta").c_str()), 0);
  EXPECT_EQ(Run("mine.dta", "1").exitCode, 0);
  EXPECT_EQ(ReadBytes(victim), kLines);
  struct stat st;
  ASSERT_EQ(lstat(Work("mine.dta").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileKindsTest, NewNameSpelledTwoWaysAtOnceIsOneFile) {
  // The shim pauses every run between its lookup of a new name and its
  // creation, so without the directory lock both runs create their own.
  std::string env = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/creation_gate.so";
  ProgramResult r = RunProgram(
      inst.work,
      {"/bin/sh", "-c",
       "\"$0\" S T1 saldowert.dta 0 > a.out & \"$0\" S T1 SALDOWERT.DTA 0 > b.out & wait",
       QUELMARDOSTINE_BIN},
      "", {env, "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(r.err, "");
  bool lower = PathExists(Work("saldowert.dta"));
  bool upper = PathExists(Work("SALDOWERT.DTA"));
  ASSERT_TRUE(lower != upper) << Shell("ls -A '" + inst.work + "'");
  EXPECT_EQ(ReadBytes(Work(lower ? "saldowert.dta" : "SALDOWERT.DTA")),
            std::string(kLines) + kLines);
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "SALDOWERT.DTA\r\n");
}

TEST_F(FileKindsTest, LogRotatesWhereRenameFlagsAreRefused) {
  // A wrong password makes the run log one entry.
  Installation broken = MakeInstallation("localhost", "falsch");
  WriteBytes(broken.logPath, std::string(10 * 1024 * 1024, 'x'));
  ProgramResult r = RunProgram(broken.work, {QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"}, "",
                               {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_rename_flags.so",
                                "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(r.out, ConsoleText("dbConnect_Status: 1045\n"));
  EXPECT_FALSE(PathExists(broken.logPath));
  EXPECT_EQ(ReadBytes(broken.backupPath).size(), 10u * 1024 * 1024 + 49);
}

TEST_F(FileKindsTest, InPlaceRewriteFindsAFullDiskBeforeTouchingTheFile) {
  WriteBytes(Work("x.dta"), "old\r\n");
  ASSERT_EQ(link(Work("x.dta").c_str(), Work("second.dta").c_str()), 0);
  ProgramResult r = RunProgram(
      inst.work, {"/usr/bin/prlimit", "--fsize=50", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geschrieben werden\n0 Saetze")),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadBytes(Work("x.dta")), "old\r\n");
  EXPECT_FALSE(PathExists(Work("DNLLIST.TXT")));
}

TEST_F(FileKindsTest, CreatingNeverFollowsALinkPlacedAtTheNameMeanwhile) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  // Not sticky, so the kernel's own rule for links cannot hide a creating
  // open that follows what it finds: only O_EXCL keeps the target safe.
  std::string dir = Work("drop");
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 0777);
  chmod((inst.root + "/Brevalund_php/log").c_str(), 0777);
  std::string victim = inst.root + "/victim";
  WriteBytes(victim, "precious\r\n");
  Shell("chown 65534:65534 '" + victim + "'");
  std::string gate = MakeTempDir();
  chmod(gate.c_str(), 0777);
  std::vector<std::string> env = {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/creation_gate.so",
                                  ASAN_LINK_ORDER, "QM_GATE=" + gate};
  // At each creation the tool holds at, another account (daemon) places a
  // link to the victim at the name, then lets the creation go on.
  int opened = 0;
  auto placeLinks = [&](int gates) {
    for (int n = opened + 1; n <= opened + gates; ++n) {
      std::string ready = gate + "/ready-" + std::to_string(n);
      if (!WaitUntil([&] { return SizeOf(ready) > 0; }, 10)) return;
      std::string name = ReadBytes(ready);
      if (name[0] != '/') name = inst.work + "/" + name;
      As(1, "ln -s '" + victim + "' '" + name + "'");
      WriteBytes(gate + "/go-" + std::to_string(n), "");
    }
  };
  // The export file, appended to under a new name.
  std::thread planter(placeLinks, 1);
  ProgramResult r = Run("drop\\x.dta", "0", env);
  planter.join();
  EXPECT_EQ(r.exitCode, 6) << r.out;
  // The download list and then the log, created for the entry about it.
  RunProgram(gate, {"/bin/sh", "-c", "rm -f ready-* go-*"});
  WriteBytes(dir + "/y.dta", "");
  Shell("chown 65534:65534 '" + dir + "/y.dta'");
  unlink(inst.logPath.c_str());
  planter = std::thread(placeLinks, 2);
  r = Run("drop\\y.dta", "1", env);
  planter.join();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(dir + "/y.dta"), kLines);
  EXPECT_EQ(ReadBytes(victim), "precious\r\n");
}

TEST_F(FileKindsTest, JournalPlantedByAnotherAccountIsNeverBelieved) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  std::string dir = Work("shared");
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 01777);
  std::string file = dir + "/x.dta";
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "\"line " + std::to_string(i) + "\"\r\n";
  WriteBytes(file, lines);
  Shell("chown 65534:65534 '" + file + "'");
  // Daemon plants a perfect record for the victim's file: right file system,
  // inode and birth, an old length of 10 bytes.
  int fd = open(file.c_str(), O_RDONLY);
  AppendRecord record;
  ASSERT_EQ(ReadFileIdentity(fd, &record.file), 0);
  close(fd);
  record.oldLength = 10;
  record.plannedEnd = 1 << 30;
  std::string planted = JournalFilePath(file, record.file.inode);
  std::string text = FormatAppendRecord(record);
  As(1, "sh -c 'umask 022; printf \"%s\" \"" + text.substr(0, text.size() - 1) + "\n\" > " +
            planted + "'");
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{},
        {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_user_attributes.so", ASAN_LINK_ORDER}}) {
    ProgramResult r = Run("shared\\x.dta", "0", env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    lines += kLines;
    EXPECT_EQ(ReadBytes(file), lines);
  }
  EXPECT_TRUE(PathExists(planted));  // not ours to remove either
}
