// The run's line in the system log, received where /dev/log is a socket of
// the test's own (a private mount namespace, tests/log_catcher.c): priority,
// identifier, process id and fields for each way a run ends, the check's line,
// and a missing or full /dev/log that changes nothing a caller sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "common/test_support.h"

namespace {

// Four sections, each driving one kind of run: ID-STAMM spreads its statement over three SQL
// lines, BAD holds a statement the server rejects, A holds a one-line statement, and BIG selects
// 100000 rows so an export is still being written when a test signals it.
const char kIni[] =
    "[ID-STAMM]\nSQL001=SELECT BEZEICHNUNG, ARTNR, PREIS\nSQL002=FROM $schema.ARTIKEL\n"
    "SQL003=WHERE TERMINAL = '$parm01'\n"
    "[BAD]\nSQL001=SELEC nonsense\n"
    "[A]\nSQL001=SELECT 'a'\n"
    "[BIG]\nSQL001=SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_100000\n";

// One run under the catcher: the program's result, and the lines it left in the received file.
struct Received {
  ProgramResult result;
  std::vector<std::string> lines;  // "PID DATAGRAM", the sender's id as the kernel told it
};

// Splits at each '\n' and drops any text after the last one, so "a\nb\n" gives {"a", "b"}, "a\nb"
// gives {"a"}, and an empty file gives no lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The one datagram received as "<PRI>IDENTIFIER: MESSAGE" with the wall time
// as "ms=N", after checking that its "[PID]" names the process that sent it.
std::string TheLine(const Received& caught) {
  // Exactly one datagram per run is the rule under test; zero or two fail here, and the empty
  // result then also mismatches any expected line.
  if (caught.lines.size() != 1) {
    ADD_FAILURE() << caught.lines.size() << " datagrams received";
    return "";
  }
  std::smatch m;
  // Groups: 1 is the sender's pid from the kernel, 2 the "<PRI>identifier", 3 the pid in brackets,
  // 4 the message before " ms=", 5 what follows the digits. "812 <14>quelmardostine[812]: exit=0
  // ms=37" becomes "<14>quelmardostine: exit=0 ms=N". The identifier class [a-z-] also admits
  // "quelmardostine-check".
  static const std::regex kForm("([0-9]+) (<[0-9]+>[a-z-]+)\\[([0-9]+)\\]: (.*) ms=[0-9]+(.*)");
  if (!std::regex_match(caught.lines[0], m, kForm)) {
    ADD_FAILURE() << "not a line of ours: " << caught.lines[0];
    return "";
  }
  EXPECT_EQ(m[1], m[3]) << "the process id is not the sender's";
  return m[2].str() + ": " + m[4].str() + " ms=N" + m[5].str();
}

class SystemLogTest : public ::testing::Test {
 protected:
  // Runs before each test body, and again per case in the table-driven tests, so every case starts
  // from a fresh installation and a new received file.
  void SetUp() override {
    // CI runs as root; a private /dev needs it.
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    // A chroot may offer no mount the catcher can make private: a machine's
    // shape, not a fault of the tool.
    ProgramResult probe = RunProgram(".", {QUELMARDOSTINE_LOG_CATCHER, "probe"});
    // The catcher exits 124 only where it cannot make /dev private; any other nonzero probe result
    // fails the test.
    if (probe.exitCode == 124) GTEST_SKIP() << probe.err;
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    inst = MakeInstallation();
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", kIni);
    received = inst.root + "/received";
  }
  // Builds "catcher MODE RECEIVED PROGRAM ARGS...", the order log_catcher expects.
  std::vector<std::string> UnderCatcher(const char* mode, const std::vector<std::string>& argv) {
    std::vector<std::string> caught{QUELMARDOSTINE_LOG_CATCHER, mode, received};
    caught.insert(caught.end(), argv.begin(), argv.end());
    return caught;
  }
  // Runs to completion in the work directory, then reads the received file, which the catcher
  // writes only after the program has ended.
  Received Run(const char* mode, const std::vector<std::string>& argv,
               const std::vector<std::string>& env = {}) {
    Received c;
    c.result = RunProgram(inst.work, UnderCatcher(mode, argv), "", env);
    // The catcher reports setup failures on stderr, so an empty stderr also confirms it set up its
    // /dev.
    EXPECT_EQ(c.result.err, "");
    c.lines = LinesOf(ReadBytes(received));
    return c;
  }
  std::vector<std::string> Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUELMARDOSTINE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::string Work(const std::string& name) { return inst.work + "/" + name; }
  Installation inst;
  std::string received;
};

// An empty login with a password, for the connect failure case.
void WithoutLogin(const Installation& inst) {
  WriteCredentials(inst, "", "geheim");
}

}  // namespace

TEST_F(SystemLogTest, OneLinePerRunOnEveryWayItEnds) {
  struct Case {
    const char* name;
    std::function<void(const Installation&)> setup;
    std::vector<std::string> args;
    std::string out;
    // A process exit status keeps only 8 bits, so server codes are given by their low byte: 1064 &
    // 0xFF is 40 (1064 = 4*256 + 40) and 1045 & 0xFF is 21, matching exit=40 and exit=21 in the
    // lines, while error= keeps the full code.
    int exitCode;
    // The line after TheLine: in these cases <14> goes with exit 0 and <11> with every other end.
    // In the escaped case, space, quote, backslash and the bytes 0xfc and 0x01 are written as
    // \x20, \x22, \x5c, \xfc and \x01.
    std::string line;
  } cases[] = {
      {"success",
       nullptr,
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       std::string(kSampleStatement) + "5 Saetze kopiert in Datei IDStamm.dta \n\n",
       0,
       "<14>quelmardostine: section=ID-STAMM terminal=TPORT01 file=IDStamm.dta mode=1 rows=5 "
       "exit=0 ms=N"},
      {"missing section, values escaped",
       nullptr,
       {"NOPE", "T \"1\\\xfc\x01", "out dir\\x.dta", "0"},
       "",
       3,
       "<11>quelmardostine: section=NOPE terminal=T\\x20\\x221\\x5c\\xfc\\x01 "
       "file=out\\x20dir\\x5cx.dta mode=0 rows=0 exit=3 ms=N step=statement error=3 "
       "reason=\"section yields no statement\""},
      {"rejected statement",
       nullptr,
       {"BAD", "TPORT01", "IDStamm.dta", "1"},
       " SELEC nonsense DbTabelle kann nicht geoeffnet werden, Fehler : 1064\n"
       "0 Saetze kopiert in Datei IDStamm.dta \n\n",
       1064 & 0xFF,
       "<11>quelmardostine: section=BAD terminal=TPORT01 file=IDStamm.dta mode=1 rows=0 exit=40 "
       "ms=N step=execute error=1064 reason=\"statement rejected by the server\""},
      {"export file cannot be opened",
       nullptr,
       {"ID-STAMM", "TPORT01", "nodir\\IDStamm.dta", "1"},
       std::string(kSampleStatement) + "Ausgabedatei konnte nicht geoeffnet werden\n"
                                       "0 Saetze kopiert in Datei nodir\\IDStamm.dta \n\n",
       6,
       "<11>quelmardostine: section=ID-STAMM terminal=TPORT01 file=nodir\\x5cIDStamm.dta mode=1 "
       "rows=0 exit=6 ms=N step=write error=6 reason=\"export file cannot be opened or written\""},
      {"no LOGIN",
       WithoutLogin,
       {"A", "TPORT01", "a.dta", "1"},
       "dbConnect_Status: 1045\n",
       1045 & 0xFF,
       "<11>quelmardostine: section=A terminal=TPORT01 file=a.dta mode=1 rows=0 exit=21 ms=N "
       "step=connect error=1045 reason=\"no login configured\""},
      // The run still succeeds; its line names the entry the list lacks
      // (EINVAL: not a regular file).
      {"download list cannot be opened",
       [](const Installation& i) { mkdir((i.work + "/DNLLIST.TXT").c_str(), 0755); },
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       std::string(kSampleStatement) + "5 Saetze kopiert in Datei IDStamm.dta \n\n",
       0,
       "<14>quelmardostine: section=ID-STAMM terminal=TPORT01 file=IDStamm.dta mode=1 rows=5 "
       "exit=0 ms=N step=list error=22 reason=\"no entry in the download list\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Applied to the fresh installation, before the run.
    if (c.setup) c.setup(inst);
    Received caught = Run("listen", Tool(c.args));
    EXPECT_EQ(caught.result.out, ConsoleText(c.out));
    EXPECT_EQ(caught.result.exitCode, c.exitCode);
    EXPECT_EQ(TheLine(caught), c.line);
  }
}

TEST_F(SystemLogTest, AnInputFileThatCannotBeReadIsNamed) {
  // The shim fails the file's open as a lack of descriptors does.
  struct Case {
    const char* file;
    std::string line;
  } cases[] = {
      {"Brevalund.Ini",
       "<11>quelmardostine: section=A terminal=TPORT01 file=a.dta mode=1 rows=0 exit=5 ms=N "
       "step=connect error=24 reason=\"credential file could not be read\""},
      {"QUELMARDOSTINE.MYSQL.INI",
       "<11>quelmardostine: section=A terminal=TPORT01 file=a.dta mode=1 rows=0 exit=5 ms=N "
       "step=statement error=24 reason=\"statement file could not be read\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    // The shim fails the open of the path ending in the case's file name with errno 24; the
    // expected lines differ only in the step and reason for that file.
    Received caught =
        Run("listen", Tool({"A", "TPORT01", "a.dta", "1"}),
            {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_read.so", ASAN_LINK_ORDER,
             std::string("QM_FAIL_NAME=") + c.file, "QM_FAIL_AT=open", "QM_FAIL_ERRNO=24"});
    EXPECT_EQ(caught.result.exitCode, 5);
    EXPECT_EQ(TheLine(caught), c.line);
  }
}

TEST_F(SystemLogTest, ACommandLineRefusedIsARunToo) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"S", "T1"},
       "<11>quelmardostine: section=S terminal=T1 file= mode= rows=0 exit=1 ms=N step=arguments "
       "error=1 reason=\"fewer than four arguments\""},
      {{"S", "T1", "x.dta", "1 "},
       "<11>quelmardostine: section=S terminal=T1 file=x.dta mode=1\\x20 rows=0 exit=2 ms=N "
       "step=arguments error=2 reason=\"replace flag not 0 or 1\""},
  };
  // No SetUp per case: both command lines are refused, and each is compared with a run of its own
  // below.
  for (const Case& c : cases) {
    Received caught = Run("listen", Tool(c.args));
    // The same arguments run without the catcher, so its console and exit code must equal those of
    // the caught run.
    ProgramResult plain = RunTool(inst, c.args);
    EXPECT_EQ(caught.result.out, plain.out);
    EXPECT_EQ(caught.result.exitCode, plain.exitCode);
    EXPECT_EQ(TheLine(caught), c.line);
  }
}

TEST_F(SystemLogTest, OutOfMemoryIsReported) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator is not the one the shim replaces";
#endif
  Received caught = Run("listen", Tool({"A", "T1", "x.dta", "1"}),
                        {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_large_allocation.so"});
  // The statement is echoed before the failure, and the line reports step=read with exit 7.
  EXPECT_EQ(caught.result.out, ConsoleText(" SELECT 'a' Nicht genug Speicher, Lauf abgebrochen\n"));
  EXPECT_EQ(caught.result.exitCode, 7);
  EXPECT_EQ(TheLine(caught),
            "<11>quelmardostine: section=A terminal=T1 file=x.dta mode=1 rows=0 exit=7 ms=N "
            "step=read error=7 reason=\"out of memory\"");
}

TEST_F(SystemLogTest, ASignalThatEndsTheRunIsReported) {
  // Started without waiting, so the test can signal it while the export file is still being
  // written.
  pid_t pid = SpawnProgram(inst.work, UnderCatcher("listen", Tool({"BIG", "T1", "big.dta", "1"})),
                           {SLOW_WRITE_SHIM, ASAN_LINK_ORDER});
  bool writing = WaitUntil([&] {
    std::string temporary = TemporaryIn(inst.work);
    return !temporary.empty() && SizeOf(temporary) > 0;
  });
  // SIGKILL only when writing never began, so no process outlives the test; the ASSERT comes after
  // the wait for the same reason.
  kill(pid, writing ? SIGTERM : SIGKILL);
  int status = WaitChild(pid, "the caught export", DeadlineIn(kChildBoundSeconds));
  ASSERT_TRUE(writing);
  // The catcher re-raises the signal the program died of, so its own status shows SIGTERM; the
  // line gives exit=143 (128 + 15) and error=15.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(PathExists(Work("big.dta")));
  // Filled by hand because SpawnProgram yields no ProgramResult; the catcher drains the socket
  // before re-raising, so the file is complete.
  Received caught;
  caught.lines = LinesOf(ReadBytes(received));
  EXPECT_EQ(TheLine(caught),
            "<11>quelmardostine: section=BIG terminal=T1 file=big.dta mode=1 rows=100000 exit=143 "
            "ms=N step=write error=15 reason=\"ended by SIGTERM\"");
}

// The run's process as the catcher started it; 0 until it has one.
pid_t ChildOf(pid_t parent) {
  // Lists the children of the process's main thread, separated by spaces; atoi takes the first
  // pid, and an empty list gives 0.
  std::string children = ReadBytes("/proc/" + std::to_string(parent) + "/task/" +
                                   std::to_string(parent) + "/children");
  return static_cast<pid_t>(atoi(children.c_str()));
}

// Whether `pid` is waiting in a write to its standard output.
bool WritesItsConsole(pid_t pid) {
  if (pid <= 0) return false;
  std::string call = ReadBytes("/proc/" + std::to_string(pid) + "/syscall");
  // /proc/PID/syscall begins with the call number and its first argument in hex; on x86-64 write
  // is number 1, so the prefix "1 0x1 " means blocked writing to descriptor 1.
  return call.rfind("1 0x1 ", 0) == 0;
}

// A caller that reads the console slowly may signal a run whose export and
// list entry are committed while it still writes the console: the run ends
// as done, and its line tells the end the caller saw.
TEST_F(SystemLogTest, ASignalWhileTheConsoleIsWrittenLeavesTheCommittedRunDone) {
  std::string console = inst.root + "/console";
  // O_RDWR keeps a reader on the fifo, so the open does not block and writes see a full pipe
  // rather than a broken one.
  ASSERT_EQ(mkfifo(console.c_str(), 0600), 0);
  int held = open(console.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  char block[4096] = {};
  while (write(held, block, sizeof block) > 0) {
  }
  // A 4096-byte write is refused whole when less space is free, so single bytes fill the rest;
  // afterwards the tool's first console write blocks.
  while (write(held, block, 1) > 0) {
  }
  // The shell sends its standard output to the fifo ($0) and then execs the catcher with the
  // remaining arguments, so pid becomes the catcher, and ChildOf(pid) the tool.
  std::vector<std::string> argv{"/bin/sh", "-c", "exec >\"$0\" && exec \"$@\"", console};
  for (const std::string& a :
       UnderCatcher("listen", Tool({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"})))
    argv.push_back(a);
  pid_t pid = SpawnProgram(inst.work, argv, {});
  bool blocked = WaitUntil([&] { return WritesItsConsole(ChildOf(pid)); });
  kill(pid, blocked ? SIGTERM : SIGKILL);
  int status = WaitChild(pid, "the caught export", DeadlineIn(kChildBoundSeconds));
  // Held open until the child has ended, so the console never drains and the run has to end
  // without a reader.
  close(held);
  ASSERT_TRUE(blocked);
  // The catcher passed SIGTERM on, yet the status is a normal exit 0: the tool finished the
  // committed run.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadBytes(Work("IDStamm.dta")), kSampleExport);
  EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "IDSTAMM.DTA\r\n");
  Received caught;
  caught.lines = LinesOf(ReadBytes(received));
  EXPECT_EQ(TheLine(caught),
            "<14>quelmardostine: section=ID-STAMM terminal=TPORT01 file=IDStamm.dta mode=1 rows=5 "
            "exit=0 ms=N");
}

TEST_F(SystemLogTest, TheCheckReportsItsCounts) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* priority;
  } cases[] = {{{"ID-STAMM", "TPORT01", "IDStamm.dta"}, 0, "<14>"},
               {{"NOPE", "TPORT01"}, 1, "<11>"}};
  for (const Case& c : cases) {
    std::vector<std::string> argv{QUELMARDOSTINE_CHECK_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Received caught = Run("listen", argv);
    EXPECT_EQ(caught.result.exitCode, c.exitCode) << caught.result.out;
    std::smatch m;
    // Matches the summary at the very end of the output; "warnings?" accepts the singular.
    std::regex summary("\n([0-9]+) ok, ([0-9]+) warnings?, ([0-9]+) failed\n$");
    ASSERT_TRUE(std::regex_search(caught.result.out, m, summary)) << caught.result.out;
    // The expected line is built from the counts the check printed, so console and log must agree.
    EXPECT_EQ(TheLine(caught),
              std::string(c.priority) + "quelmardostine-check: checks=" + m[1].str() + "/" +
                  m[2].str() + "/" + m[3].str() + " exit=" + std::to_string(c.exitCode) + " ms=N");
  }
}

// Without a reader, or with one that does not keep up, the line is dropped
// and the run goes on as if there were no system log: same console, exit
// code and files, and no wait (the harness bounds the run).
TEST_F(SystemLogTest, AMissingOrFullLogChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
    bool exported;
  } cases[] = {
      {{"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       std::string(kSampleStatement) + "5 Saetze kopiert in Datei IDStamm.dta \n\n",
       0,
       true},
      {{"BAD", "TPORT01", "IDStamm.dta", "1"},
       " SELEC nonsense DbTabelle kann nicht geoeffnet werden, Fehler : 1064\n"
       "0 Saetze kopiert in Datei IDStamm.dta \n\n",
       1064 & 0xFF,
       false},
  };
  for (const char* mode : {"absent", "full"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.args[0]);
      SetUp();
      Received caught = Run(mode, Tool(c.args));
      EXPECT_EQ(caught.result.out, ConsoleText(c.out));
      EXPECT_EQ(caught.result.exitCode, c.exitCode);
      // Empty in both modes: with absent the catcher writes an empty file, and with full it skips
      // the filler datagrams it sent itself, leaving only a datagram from the tool, which must not
      // arrive.
      EXPECT_EQ(caught.lines, std::vector<std::string>{});
      // Only the successful case leaves an export file and a download list entry.
      EXPECT_EQ(PathExists(Work("IDStamm.dta")), c.exported);
      if (c.exported) {
        EXPECT_EQ(ReadBytes(Work("IDStamm.dta")), kSampleExport);
        EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "IDSTAMM.DTA\r\n");
      }
    }
  }
}
