// Shared directories and the accounts in them: what another account planted
// is never written or followed, a replaced file carries exactly its old
// permissions and attributes, and a lock another process holds ends the wait
// as "cannot be opened" instead of stalling the run. The real binary, run as
// nobody, with daemon as the other account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/test_support.h"
#include "run/accounts_fixture.h"

namespace {

const int kDaemon = 1;
const char kOpenFailed[] = "Ausgabedatei konnte nicht geoeffnet werden\n0 Saetze";

class SharedDirectoryTest : public AccountsFixture {
 protected:
  // A directory of root's that every account may write, sticky as /tmp.
  std::string SharedDirectory(const std::string& name, mode_t mode = 01777) {
    std::string dir = Work(name);
    mkdir(dir.c_str(), 0755);
    Shell("chown 0:0 '" + dir + "'");
    chmod(dir.c_str(), mode);
    return dir;
  }
  std::string Acl(const std::string& path) {
    return Shell("getfacl --omit-header --absolute-names '" + path + "' | grep -v '^#'");
  }
  bool DaemonCanRead(const std::string& path) {
    return RunProgram(".", {"/usr/bin/setpriv", "--reuid=1", "--regid=1", "--clear-groups",
                            "/bin/cat", path})
               .exitCode == 0;
  }
};

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "(none)" : std::string(value, length);
}

}  // namespace

TEST_F(SharedDirectoryTest, WhatAnotherAccountPlantedIsNotWritten) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  std::string dir = SharedDirectory("drop");
  As(kDaemon,
     "sh -c 'umask 0; cd \"" + dir +
         "\" && printf planted > x.dta && printf planted > REPORT.DTA && : > DNLLIST.TXT'");
  for (const char* mode : {"1", "0"}) {
    ProgramResult r = Run("drop\\x.dta", mode);
    EXPECT_EQ(r.exitCode, 6) << mode;
    EXPECT_NE(r.out.find(ConsoleText(kOpenFailed)), std::string::npos) << r.out;
  }
  // A new name, spelled as another account's file in another case.
  ProgramResult r = Run("drop\\report.dta", "1");
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(ReadBytes(dir + "/x.dta"), "planted");
  EXPECT_EQ(ReadBytes(dir + "/REPORT.DTA"), "planted");
  EXPECT_FALSE(PathExists(dir + "/report.dta"));

  // The download list: not written, logged as one that cannot be opened.
  r = Run("drop\\mine.dta", "1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(dir + "/mine.dta"), kLines);
  EXPECT_EQ(ReadBytes(dir + "/DNLLIST.TXT"), "");
  EXPECT_EQ(ReadBytes(inst.logPath),
            "Datei drop\\DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
  // The log: another account's log in a shared log directory gets no entry.
  std::string logDir = inst.root + "/Brevalund_php/log";
  Shell("chown 0:0 '" + logDir + "' && chmod 1777 '" + logDir + "' && rm -f '" + inst.logPath +
        "'");
  As(kDaemon, "sh -c 'umask 0; : > \"" + inst.logPath + "\"'");
  EXPECT_EQ(Run("drop\\mine.dta", "1").exitCode, 0);
  EXPECT_EQ(ReadBytes(inst.logPath), "");
}

TEST_F(SharedDirectoryTest, LinksOfRootAreFollowedAndEveryLinkInThePathIsJudged) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  std::string victim = inst.root + "/victim";
  mkdir(victim.c_str(), 0700);
  WriteBytes(victim + "/x.dta", "precious\r\n");
  Shell("chown -R 65534:65534 '" + victim + "'");
  // A link root made in nobody's own directory: followed.
  WriteBytes(Work("real.dta"), "old\r\n");
  Shell("chown 65534:65534 '" + Work("real.dta") + "'");
  ASSERT_EQ(symlink(Work("real.dta").c_str(), Work("rootlink.dta").c_str()), 0);
  EXPECT_EQ(Run("rootlink.dta", "1").exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("real.dta")), kLines);

  // A link to a directory, inside the path, that another account made in a
  // directory it may write (not sticky): refused.
  std::string open = SharedDirectory("open", 0777);
  As(kDaemon, "ln -s '" + victim + "' '" + open + "/dl'");
  ProgramResult r = Run("open\\dl\\x.dta", "1");
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find(ConsoleText(kOpenFailed)), std::string::npos) << r.out;

  // A directory another account made to be taken for nobody's in another case.
  std::string sticky = SharedDirectory("sticky");
  As(kNobody, "mkdir '" + sticky + "/download'");
  As(kDaemon, "sh -c 'mkdir \"" + sticky + "/DOWNLOAd\" && ln -s \"" + victim + "/x.dta\" \"" +
                  sticky + "/DOWNLOAd/x.dta\"'");
  r = Run("sticky\\DOWNLOAD\\x.dta", "1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(sticky + "/download/x.dta"), kLines);
  EXPECT_EQ(ReadBytes(victim + "/x.dta"), "precious\r\n");
}

TEST_F(SharedDirectoryTest, ReplacedFileCarriesExactlyItsOldPermissionsAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to judge what another account may read";
  LetOthersIn();
  if (IsSkipped()) return;
  // Every new file in this directory would give daemon read and write access.
  std::string dir = Work("acl");
  mkdir(dir.c_str(), 0755);
  Shell("setfacl -d -m u:daemon:rw '" + dir + "'");
  std::string file = dir + "/x.dta";
  WriteBytes(file, "old\r\n");
  Shell("setfacl -b '" + file + "' && chmod 0640 '" + file + "'");
  ASSERT_EQ(setxattr(file.c_str(), "user.terminal", "T1", 2, 0), 0);
  ASSERT_EQ(setxattr(file.c_str(), "user.quelmardostine.append", "stale", 5, 0), 0);
  std::string before = Acl(file);
  ino_t inode = StatOf(file).st_ino;
  EXPECT_EQ(Run("acl\\x.dta", "1").exitCode, 0);
  EXPECT_NE(StatOf(file).st_ino, inode);  // a new file, renamed into place
  EXPECT_EQ(Acl(file), before);
  EXPECT_FALSE(DaemonCanRead(file));
  EXPECT_EQ(Attribute(file, "user.terminal"), "T1");
  EXPECT_EQ(Attribute(file, "user.quelmardostine.append"), "(none)");
  // An ACL of its own is carried as it is.
  Shell("setfacl -m u:nobody:r '" + file + "'");
  before = Acl(file);
  EXPECT_EQ(Run("acl\\x.dta", "1").exitCode, 0);
  EXPECT_EQ(Acl(file), before);

  // The credential file, new and replaced: nothing inherited.
  for (const char* mode : {"", "0640"}) {
    SCOPED_TRACE(mode);
    std::string ini = dir + "/Brevalund.Ini";
    if (mode[0] != '\0') Shell("setfacl -b '" + ini + "' && chmod " + mode + " '" + ini + "'");
    ProgramResult w =
        RunProgram(dir,
                   {QUELMARDOSTINE_CREDENTIALS_BIN, "write", "Brevalund.Ini", "--host", "h",
                    "--user", "u", "--password-stdin", "--db-system", "MYSQL"},
                   "geheim");
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(StatOf(ini).st_mode & 07777, mode[0] == '\0' ? 0600u : 0640u);
    EXPECT_FALSE(DaemonCanRead(ini));
    EXPECT_EQ(Acl(ini).find("daemon"), std::string::npos) << Acl(ini);
  }
}

TEST_F(SharedDirectoryTest, AnAttributeThatCannotBeCopiedKeepsTheFileInPlace) {
  GiveInstallationToNobody();
  if (IsSkipped()) return;
  // nobody may write its file but not read it, so not read its attributes either.
  std::string file = Work("x.dta");
  WriteBytes(file, "old\r\n");
  Shell("chown 65534:65534 '" + file + "' && chmod 0200 '" + file + "'");
  ASSERT_EQ(setxattr(file.c_str(), "user.terminal", "T1", 2, 0), 0);
  ino_t inode = StatOf(file).st_ino;
  EXPECT_EQ(Run("x.dta", "1").exitCode, 0);
  EXPECT_EQ(StatOf(file).st_ino, inode);
  EXPECT_EQ(ReadBytes(file), kLines);
  EXPECT_EQ(Attribute(file, "user.terminal"), "T1");
}

TEST_F(SharedDirectoryTest, ALockHeldElsewhereEndsTheWaitAsCannotBeOpened) {
  // The shim makes the two-minute bound pass in about a second.
  std::vector<std::string> env = {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/fast_sleep.so",
                                  ASAN_LINK_ORDER};
  struct Case {
    const char* what;
    const char* locked;  // in the working directory; "." is the directory
    const char* file;
    const char* mode;
    int exitCode;
  } cases[] = {
      {"the export file, replaced", "x.dta", "x.dta", "1", 6},
      {"the export file, appended to", "x.dta", "x.dta", "0", 6},
      {"the directory, for a new name", ".", "new.dta", "0", 6},
      // The replace writes its new file first and creates the name at the
      // end: still the export file that could not be opened.
      {"the directory, for a new name replaced", ".", "new.dta", "1", 6},
      {"the download list", "DNLLIST.TXT", "x.dta", "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Work("x.dta"), "old\r\n");
    WriteBytes(Work("DNLLIST.TXT"), "");
    unlink(inst.logPath.c_str());
    int held = open(Work(c.locked).c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_SH | LOCK_NB), 0);  // read access is enough for this
    ProgramResult r = Run(c.file, c.mode, env);
    close(held);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.exitCode != 0) {
      EXPECT_NE(r.out.find(ConsoleText(kOpenFailed)), std::string::npos) << r.out;
      EXPECT_EQ(ReadBytes(Work("x.dta")), "old\r\n");
      EXPECT_FALSE(PathExists(Work("new.dta")));
      EXPECT_EQ(TemporaryIn(inst.work), "");
    } else {
      EXPECT_EQ(ReadBytes(Work("x.dta")), kLines);
      EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "");
      EXPECT_EQ(ReadBytes(inst.logPath),
                "Datei DNLLIST.TXT konnte nicht ge\xf6"
                "ffnet werden\r\n\r\n");
    }
  }
}

TEST_F(SharedDirectoryTest, AllLockWaitsOfARunShareOneBound) {
  // The export file is held until the run has waited a minute for it (the
  // shim stops the run there until told), the download list for good: the
  // list's wait gets the minute left, not two minutes of its own. The waits
  // are counted in the sleeps the run asked for, never on a clock.
  std::string slept = inst.root + "/slept";
  std::vector<std::string> env = {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/fast_sleep.so",
                                  ASAN_LINK_ORDER, "QM_SLEPT=" + slept, "QM_PAUSE_AT=60000"};
  WriteBytes(Work("x.dta"), "old\r\n");
  WriteBytes(Work("DNLLIST.TXT"), "");
  int file = open(Work("x.dta").c_str(), O_RDONLY | O_CLOEXEC);
  int list = open(Work("DNLLIST.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(file, LOCK_SH | LOCK_NB), 0);
  ASSERT_EQ(flock(list, LOCK_SH | LOCK_NB), 0);
  Deadline deadline = DeadlineIn(kChildBoundSeconds);
  pid_t run = SpawnTool(inst.work, {"S", "T1", "x.dta", "1"}, env);
  EXPECT_TRUE(WaitUntil([&] { return PathExists(slept + ".paused"); }));
  close(file);
  WriteBytes(slept + ".resume", "");
  int status = WaitChild(run, "the run", deadline);
  close(list);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  long long waited = std::stoll(ReadBytes(slept));
  EXPECT_GE(waited, 60000);
  EXPECT_LE(waited, 120000);  // a bound per lock: 180 seconds
  EXPECT_EQ(ReadBytes(Work("x.dta")), kLines);
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "");
  EXPECT_EQ(ReadBytes(inst.logPath),
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
}

TEST_F(SharedDirectoryTest, RunsRotatingTheLogAtOnceKeepOneGeneration) {
  // A wrong password makes every run log one entry. The first run holds the
  // log open (the shim holds its write until told) while the second rotates
  // it, then finds the file it holds over the limit too.
  Installation broken = MakeInstallation("localhost", "falsch");
  std::string generation(10 * 1024 * 1024, 'g');
  WriteBytes(broken.logPath, generation);
  ProgramResult r = RunProgram(
      broken.work,
      {"/bin/sh", "-c",
       "LD_PRELOAD=\"$1\" QM_LOG_HELD=\"$2\" QM_LOG_RELEASE=\"$3\" \"$0\" S T1 x.dta 1 > "
       "/dev/null & for i in $(seq 1000); do [ -e \"$2\" ] && break; sleep 0.01; done; "
       "\"$0\" S T1 x.dta 1 > /dev/null; touch \"$3\"; wait",
       QUELMARDOSTINE_BIN, QUELMARDOSTINE_SHIM_DIR "/slow_log_write.so", broken.root + "/held",
       broken.root + "/release"},
      "", {ASAN_LINK_ORDER});
  EXPECT_EQ(r.exitCode, 0);
  std::string backup = ReadBytes(broken.backupPath);
  EXPECT_EQ(backup.compare(0, generation.size(), generation), 0)
      << "backup of " << backup.size() << " bytes";
}
