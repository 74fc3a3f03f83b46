// Runs that are interrupted or starved: signals and kills while a large export
// is written, a download list that cannot take its entry, no second thread, a
// server that stops answering, pipes where text files belong, standard output
// closed. Nothing may be left torn, behind, or hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/test_support.h"

namespace {

int WaitStatus(pid_t pid) {
  return WaitChild(pid, "the export " + std::to_string(pid), DeadlineIn(kChildBoundSeconds));
}

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst = MakeInstallation();
    // About 5 MB: five blocks, each slowed by the shim.
    Ini("[S]\nSQL001=SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_100000\n");
  }
  void Ini(const std::string& content) {
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", content);
  }
  std::string Work(const std::string& name) { return inst.work + "/" + name; }
  ProgramResult Run(const std::vector<std::string>& argv,
                    const std::vector<std::string>& env = {}) {
    return RunProgram(inst.work, argv, "", env);
  }
  // Starts a slowed export into big.dta (mode "0" append, "1" replace) and
  // returns its process id once its output has started to grow: the file
  // itself beyond `oldSize` when appending, its temporary file when
  // replacing; -1 (the run killed) when it never does.
  pid_t StartGrowingExport(const char* mode, size_t oldSize) {
    pid_t pid =
        SpawnTool(inst.work, {"S", "T1", "big.dta", mode}, {SLOW_WRITE_SHIM, ASAN_LINK_ORDER});
    bool grown = WaitUntil([&] {
      if (mode[0] == '0') return SizeOf(Work("big.dta")) > static_cast<long long>(oldSize);
      std::string temporary = TemporaryIn(inst.work);
      return !temporary.empty() && SizeOf(temporary) > 0;
    });
    if (grown) return pid;
    kill(pid, SIGKILL);
    WaitStatus(pid);
    return -1;
  }
  Installation inst;
};

}  // namespace

TEST_F(InterruptionTest, SignalDuringAppendCutsTheFileBackAndEndsByTheSignal) {
  const std::string old = "old line\r\n";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    WriteBytes(Work("big.dta"), old);
    pid_t pid = StartGrowingExport("0", old.size());
    ASSERT_GT(pid, 0);
    kill(pid, signal);
    int status = WaitStatus(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_EQ(ReadBytes(Work("big.dta")), old) << signal;
    EXPECT_EQ(Listing(inst.work), "Brevalund_php QUELMARDOSTINE.MYSQL.INI big.dta ") << signal;
  }
}

TEST_F(InterruptionTest, TheFileIsWrittenByTheMainThreadAlone) {
  // A process-wide signal is handled on any thread that does not block it; a
  // helper thread still running would undo the file while the main thread
  // goes on writing it. The rows filled more than one storage step, so pages
  // were mapped ahead by a helper while they arrived.
  WriteBytes(Work("big.dta"), "old line\r\n");
  pid_t pid = StartGrowingExport("0", 10);
  ASSERT_GT(pid, 0);
  std::string threads = Listing("/proc/" + std::to_string(pid) + "/task");
  kill(pid, SIGKILL);
  WaitStatus(pid);
  EXPECT_EQ(threads, std::to_string(pid) + " ");
}

TEST_F(InterruptionTest, SignalIgnoredAtStartStaysIgnored) {
  ProgramResult r = Run({"/bin/sh", "-c",
                         "trap '' TERM; \"$0\" S T1 big.dta 1 > out & "
                         "while [ ! -s big.dta ] && ! ls -A | grep -q quelmardostine-tmp; do "
                         "sleep 0.01; done; kill -TERM $!; wait $!",
                         QUELMARDOSTINE_BIN},
                        {SLOW_WRITE_SHIM, ASAN_LINK_ORDER});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadBytes(Work("out")).find("100000 Saetze kopiert in Datei big.dta"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "BIG.DTA\r\n");
}

TEST_F(InterruptionTest, SignalDuringReplaceRemovesTheTemporaryFile) {
  WriteBytes(Work("big.dta"), "old line\r\n");
  pid_t pid = StartGrowingExport("1", 0);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  int status = WaitStatus(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(ReadBytes(Work("big.dta")), "old line\r\n");
  EXPECT_EQ(Listing(inst.work), "Brevalund_php QUELMARDOSTINE.MYSQL.INI big.dta ");
}

TEST_F(InterruptionTest, ASignalBeforeTheCommitTakesTheRunBackAfterItTheRunEndsNormally) {
  // The run is held at an fsync and sent SIGTERM there: before its commit
  // point (the new file's sync before the rename, the appended lines' sync
  // before the record goes) or after it (the list entry's sync).
  Ini("[S]\nSQL001=SELECT 'next'\n");
  const std::string old = "old line\r\n";
  struct Case {
    const char* what;
    const char* mode;
    const char* gatePath;
    const char* skip;
    bool committed;
  } cases[] = {
      {"replace, before its rename", "1", "/.quelmardostine-tmp-", "0", false},
      {"append, its lines written, before its record goes", "0", "/big.dta", "1", false},
      {"replace, at its list entry", "1", "/DNLLIST.TXT", "0", true},
      {"append, at its list entry", "0", "/DNLLIST.TXT", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Work("big.dta"), old);
    unlink(Work("DNLLIST.TXT").c_str());
    bool reached;
    ProgramResult r = RunSignalledAtGate(
        inst.work, {QUELMARDOSTINE_BIN, "S", "T1", "big.dta", c.mode},
        {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/sync_gate.so", ASAN_LINK_ORDER,
         std::string("QM_GATE_PATH=") + c.gatePath, std::string("QM_GATE_SKIP=") + c.skip},
        inst.root, SIGTERM, &reached);
    ASSERT_TRUE(reached);
    std::string exported = c.mode[0] == '1' ? "\"next\"\r\n" : old + "\"next\"\r\n";
    if (c.committed) {
      EXPECT_EQ(ReadBytes(Work("status")), "0\n");
      EXPECT_EQ(r.out, ConsoleText(" SELECT 'next' 1 Saetze kopiert in Datei big.dta \n\n"));
      EXPECT_EQ(ReadBytes(Work("big.dta")), exported);
      EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "BIG.DTA\r\n");
    } else {
      EXPECT_EQ(ReadBytes(Work("status")), "143\n");
      EXPECT_EQ(ReadBytes(Work("big.dta")), old);
      EXPECT_FALSE(PathExists(Work("DNLLIST.TXT")));
    }
    EXPECT_EQ(Listing(inst.work).find(".quelmardostine"), std::string::npos);
    unlink(Work("status").c_str());
  }
}

TEST_F(InterruptionTest, KilledAppendIsTakenBackByTheNextRun) {
  const std::string old = "old line\r\n";
  WriteBytes(Work("big.dta"), old);
  pid_t pid = StartGrowingExport("0", old.size());
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  WaitStatus(pid);
  ASSERT_GT(SizeOf(Work("big.dta")), static_cast<long long>(old.size()));  // the torn part

  Ini("[S]\nSQL001=SELECT 'next'\n");
  ProgramResult r = Run({QUELMARDOSTINE_BIN, "S", "T1", "big.dta", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(Work("big.dta")), old + "\"next\"\r\n");
  EXPECT_EQ(Listing(inst.work), "Brevalund_php DNLLIST.TXT QUELMARDOSTINE.MYSQL.INI big.dta ");
}

TEST_F(InterruptionTest, KilledReplaceLeavesATemporaryThatTheNextReplaceRemoves) {
  WriteBytes(Work("big.dta"), "old line\r\n");
  pid_t pid = StartGrowingExport("1", 0);
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  WaitStatus(pid);
  EXPECT_EQ(ReadBytes(Work("big.dta")), "old line\r\n");
  EXPECT_NE(TemporaryIn(inst.work), "");

  Ini("[S]\nSQL001=SELECT 'next'\n");
  ProgramResult r = Run({QUELMARDOSTINE_BIN, "S", "T1", "other.dta", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(TemporaryIn(inst.work), "");
  EXPECT_EQ(ReadBytes(Work("big.dta")), "old line\r\n");
}

TEST_F(InterruptionTest, DownloadListThatCannotTakeItsEntryIsCutBackAndLogged) {
  Ini("[S]\nSQL001=SELECT 'a'\n");
  std::string list(4000, 'L');
  list += "\r\n";
  WriteBytes(Work("DNLLIST.TXT"), list);
  ProgramResult r =
      Run({"/usr/bin/prlimit", "--fsize=4005", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'a' 1 Saetze kopiert in Datei x.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "\"a\"\r\n");
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), list);
  EXPECT_EQ(ReadBytes(inst.logPath), "Datei DNLLIST.TXT konnte nicht geschrieben werden\r\n\r\n");
}

TEST_F(InterruptionTest, NoSecondThreadIsNoFailure) {
  std::string why = WhyNobodyCannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  HandInstallationToNobody(inst);
  ProgramResult r = Run(AsNobody({"/usr/bin/prlimit", "--nproc=1", "--core=unlimited",
                                  QUELMARDOSTINE_BIN, "S", "T1", "big.dta", "1"}),
                        {"ASAN_OPTIONS=detect_leaks=0"});  // the leak checker needs a thread
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(ConsoleText("100000 Saetze kopiert in Datei big.dta \n\n")),
            std::string::npos);
  EXPECT_EQ(SizeOf(Work("big.dta")), 488895 + 100000LL * 47);  // digits of 1..100000, and the rest
  EXPECT_EQ(Listing(inst.work), "Brevalund_php DNLLIST.TXT QUELMARDOSTINE.MYSQL.INI big.dta ");
}

TEST_F(InterruptionTest, HelpersWithoutMemoryOrThreadLeaveTheirWorkToTheMainThread) {
  // Enough rows for the sorting to start on a second thread while they
  // arrive. Without memory for its work (a shim refusing large allocations
  // off the main thread) or without a thread at all, the result is the same
  // file, sorted on the one thread.
  Ini("[S]\nSQL001=SELECT seq * 7919 % 600011, 'x' FROM MANDANT1.seq_1_to_600000\n");
  ProgramResult r = Run({QUELMARDOSTINE_BIN, "S", "T1", "ref.dta", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string reference = ReadBytes(Work("ref.dta"));
  ASSERT_EQ(reference.substr(0, 19), "\"1\",\"x\"\r\n\"10\",\"x\"\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> argv, env;
    bool needsRoot, needsOwnAllocator;
  } cases[] = {
      {"no memory for helpers",
       {QUELMARDOSTINE_BIN, "S", "T1", "a.dta", "1"},
       {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_helper_allocation.so"},
       false,
       true},
      {"no second thread",
       AsNobody({"/usr/bin/prlimit", "--nproc=1", QUELMARDOSTINE_BIN, "S", "T1", "a.dta", "1"}),
       {"ASAN_OPTIONS=detect_leaks=0"},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef QUELMARDOSTINE_SANITIZED
    if (c.needsOwnAllocator) continue;  // the sanitizer's allocator is not the shim's
#endif
    if (c.needsRoot && !WhyNobodyCannotRun().empty()) continue;
    if (c.needsRoot) HandInstallationToNobody(inst);
    unlink(Work("a.dta").c_str());
    r = Run(c.argv, c.env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(ConsoleText("600000 Saetze kopiert in Datei a.dta \n\n")),
              std::string::npos);
    EXPECT_TRUE(ReadBytes(Work("a.dta")) == reference);
  }
}

TEST_F(InterruptionTest, OutOfMemoryWhileWritingTakesBackWhatWasWritten) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator is not the one the shim replaces";
#endif
  // Every allocation fails from a given write of an append on: the run ends
  // as out of memory, and the file holds what it held before, as after a
  // signal: no lines of this run, no record.
  const std::string old = "old line\r\n";
  struct Case {
    const char* mode;
    const char* watched;
    const char* writes;
  } cases[] = {{"0", "big.dta", "1"}, {"0", "big.dta", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode + " after write " + c.writes);
    WriteBytes(Work("big.dta"), old);
    ProgramResult r = Run({QUELMARDOSTINE_BIN, "S", "T1", "big.dta", c.mode},
                          {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_allocation_after_write.so",
                           std::string("NO_ALLOCATION_AFTER_WRITES_TO=") + c.watched,
                           std::string("NO_ALLOCATION_AFTER_WRITES=") + c.writes});
    EXPECT_EQ(r.out, ConsoleText(" SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_100000 "
                                 "Nicht genug Speicher, Lauf abgebrochen\n"));
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(ReadBytes(Work("big.dta")) == old);
    EXPECT_LT(getxattr(Work("big.dta").c_str(), "user.quelmardostine.append", nullptr, 0), 0);
    EXPECT_EQ(Listing(inst.work), "Brevalund_php QUELMARDOSTINE.MYSQL.INI big.dta ");
  }
}

TEST_F(InterruptionTest, OutOfMemoryAfterTheListEntryLeavesTheRunDone) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator is not the one the shim replaces";
#endif
  // The export and its entry are committed: what follows may not turn the
  // run into a failure, or the caller's retry appends the lines again.
  Ini("[S]\nSQL001=SELECT 'a'\n");
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    unlink(Work("x.dta").c_str());
    unlink(Work("DNLLIST.TXT").c_str());
    ProgramResult r = Run({QUELMARDOSTINE_BIN, "S", "T1", "x.dta", mode},
                          {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_allocation_after_write.so",
                           "NO_ALLOCATION_AFTER_WRITES_TO=DNLLIST.TXT"});
    EXPECT_EQ(r.out, ConsoleText(" SELECT 'a' 1 Saetze kopiert in Datei x.dta \n\n"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadBytes(Work("x.dta")), "\"a\"\r\n");
    EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "X.DTA\r\n");
    EXPECT_LT(getxattr(Work("x.dta").c_str(), "user.quelmardostine.append", nullptr, 0), 0);
  }
}

TEST_F(InterruptionTest, PipesWhereTheListAndTheLogBelongAreNotWaitedOn) {
  Ini("[S]\nSQL001=SELECT 'a'\n");
  ASSERT_EQ(mkfifo(Work("DNLLIST.TXT").c_str(), 0644), 0);
  unlink(inst.logPath.c_str());
  ASSERT_EQ(mkfifo(inst.logPath.c_str(), 0644), 0);
  ProgramResult r = Run({"/usr/bin/timeout", "20", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'a' 1 Saetze kopiert in Datei x.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "\"a\"\r\n");
  // With a reader on the list: still not a text file the tool appends to.
  r = Run({"/bin/sh", "-c",
           "cat DNLLIST.TXT > got & /usr/bin/timeout 20 \"$0\" S T1 y.dta 1; s=$?; "
           "exec 3>DNLLIST.TXT; exec 3>&-; wait; exit $s",
           QUELMARDOSTINE_BIN});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("got")), "");
}

TEST_F(InterruptionTest, ClosedStandardOutputNeverReachesTheConnection) {
  std::string ini = "[S]\nSQL001=SELECT 'a'\n";
  for (int i = 2; i <= 40; ++i) {
    char key[16];
    snprintf(key, sizeof key, "SQL%03d=", i);
    ini += key + std::string("/*") + std::string(230, 'c') + "*/\n";
  }
  Ini(ini);
  ProgramResult r = Run({"/bin/sh", "-c", "exec \"$0\" S T1 x.dta 1 /D >&-", QUELMARDOSTINE_BIN});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "\"a\"\r\n");
}

TEST_F(InterruptionTest, StalledServerEndsTheRunInsteadOfHangingIt) {
  // A server of its own, since this test stops it.
  bool started = false;
  OwnServer server = StartOwnServer(&started);
  ASSERT_TRUE(started);
  std::string socket = server.socket;
  std::string pid = server.pid;
  std::vector<std::string> env = {"MYSQL_UNIX_PORT=" + socket,
                                  "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/short_timeouts.so",
                                  ASAN_LINK_ORDER};
  WriteBytes(Work("x.dta"), "good old file\r\n");

  // Stopped before the connection: a failed connection.
  kill(std::stoi(pid), SIGSTOP);
  ProgramResult r =
      Run({"/usr/bin/timeout", "60", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"}, env);
  kill(std::stoi(pid), SIGCONT);
  EXPECT_EQ(r.out.rfind("dbConnect_Status: 2", 0), 0u) << r.out;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, 124);  // not ended by the timeout command

  // Stopped while the result streams in: the statement failed, nothing written.
  // The server is stopped once it runs the statement, not after a fixed pause:
  // on a busy machine the connection alone may take longer than any pause.
  Ini("[S]\nSQL001=SELECT seq, SLEEP(0.0001) FROM MANDANT1.seq_1_to_100000\n");
  r = Run({"/bin/sh", "-c",
           "/usr/bin/timeout 60 \"$0\" S T1 x.dta 1 & for i in $(seq 600); do "
           "/usr/bin/mariadb --no-defaults -B -N --socket=\"$1\" -uroot -e \"SELECT COUNT(*) "
           "FROM information_schema.PROCESSLIST WHERE INFO LIKE '%seq_1_to_100000%' AND "
           "ID <> CONNECTION_ID()\" | grep -qx 1 && break; sleep 0.05; done; kill -STOP " +
               pid + "; wait $!; s=$?; kill -CONT " + pid + "; exit $s",
           QUELMARDOSTINE_BIN, socket},
          env);
  StopOwnServer(server);
  EXPECT_NE(r.out.find("DbTabelle kann nicht geoeffnet werden, Fehler : "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(ConsoleText("0 Saetze kopiert in Datei x.dta \n\n")), std::string::npos);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.exitCode, 124);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "good old file\r\n");
  EXPECT_FALSE(PathExists(Work("DNLLIST.TXT")));
}

TEST_F(InterruptionTest, FirstRowLaterThanTheConnectTimeoutIsExported) {
  // Under the shim the connect timeout is 1 second and the read timeout 4: a
  // statement that takes 2 seconds to its first row is well within the read
  // timeout, and fails only if the read timeout took the connect timeout's value.
  Ini("[S]\nSQL001=SELECT SLEEP(2), 'x'\n");
  ProgramResult r =
      Run({QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"},
          {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/short_timeouts.so", ASAN_LINK_ORDER});
  EXPECT_EQ(r.out, ConsoleText(" SELECT SLEEP(2), 'x' 1 Saetze kopiert in Datei x.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), "\"0\",\"x\"\r\n");
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "X.DTA\r\n");
}

TEST_F(InterruptionTest, AFailedSyncLeavesTheOldFileInBothModes) {
  Ini("[S]\nSQL001=SELECT 'new'\n");
  for (const char* mode : {"1", "0"}) {
    WriteBytes(Work("x.dta"), "old line\r\n");
    ProgramResult r =
        Run({QUELMARDOSTINE_BIN, "S", "T1", "x.dta", mode},
            {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_fsync.so", ASAN_LINK_ORDER});
    EXPECT_EQ(r.out, ConsoleText(" SELECT 'new' Ausgabedatei konnte nicht geschrieben werden\n"
                                 "0 Saetze kopiert in Datei x.dta \n\n"))
        << mode;
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(ReadBytes(Work("x.dta")), "old line\r\n") << mode;
    EXPECT_EQ(Listing(inst.work), "Brevalund_php QUELMARDOSTINE.MYSQL.INI x.dta ") << mode;
  }
}
