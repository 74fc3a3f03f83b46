// Faults from outside, with the real binary and a real server: a server that
// dies mid-result, damaged input files, a full disk, a read-only directory,
// overlapping runs and hostile terminal names. Each has a defined outcome; no
// crash, no sanitizer report (those go to standard error), no lost byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "common/test_support.h"

namespace {

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { inst = MakeInstallation(); }
  void Ini(const std::string& content) {
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", content);
  }
  std::string File(const std::string& name) { return ReadBytes(inst.work + "/" + name); }
  ProgramResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(QUELMARDOSTINE_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(inst.work, argv, "", env);
  }
  Installation inst;
};

std::string Shell(const std::string& command) {
  return RunProgram(".", {"/bin/sh", "-c", command}).out;
}

// What a file the tool reads can be instead of a regular file. A named pipe
// without a writer held the open for good; /dev/zero never ends.
const char* const kNotRegular[] = {"missing", "named pipe", "directory", "device"};

// Puts `kind` (one of kNotRegular) at `path` in place of the file there;
// false when it cannot.
bool PutInPlace(const std::string& path, const std::string& kind) {
  unlink(path.c_str());
  if (kind == "named pipe") return mkfifo(path.c_str(), 0600) == 0;
  if (kind == "directory") return mkdir(path.c_str(), 0700) == 0;
  if (kind == "device") return symlink("/dev/zero", path.c_str()) == 0;
  return true;
}

}  // namespace

TEST_F(FaultTest, ServerDyingMidResultChangesNothing) {
  // A server of its own, since this test kills it.
  bool started = false;
  OwnServer server = StartOwnServer(&started);
  ASSERT_TRUE(started);
  std::string socket = server.socket;
  std::string pid = server.pid;
  Ini("[S]\nSQL001=SELECT seq, REPEAT('x', 200), SLEEP(0.0001) FROM MANDANT1.seq_1_to_100000\n");
  WriteBytes(inst.work + "/big.dta", "good old file\r\n");
  ProgramResult r = RunProgram(
      inst.work,
      {"/bin/sh", "-c",
       std::string("\"$0\" S TPORT01 big.dta 1 & sleep 1.5; kill -9 ") + pid + "; wait $!",
       QUELMARDOSTINE_BIN},
      "", {"MYSQL_UNIX_PORT=" + socket});
  StopOwnServer(server);
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("DbTabelle kann nicht"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(ConsoleText("0 Saetze kopiert in Datei big.dta \n\n")), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(File("big.dta"), "good old file\r\n");
  EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
}

TEST_F(FaultTest, DamagedCredentialFilesHaveDefinedOutcomes) {
  Ini("[S]\nSQL001=SELECT 1\n");
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 251 + 1);
  struct Case {
    const char* name;
    std::string content;  // absent file when "MISSING"
  } cases[] = {{"missing", "MISSING"},
               {"empty", ""},
               {"garbage", garbage},
               {"long line", std::string(10000, ';') + "\n1;NET8;ABC\n"}};
  for (const Case& c : cases) {
    std::string path = inst.root + "/Files/Brevalund.Ini";
    unlink(path.c_str());
    if (c.content != "MISSING") WriteBytes(path, c.content);
    ProgramResult r = Run({"S", "TPORT01", "x.dta", "1"});
    EXPECT_EQ(r.err, "") << c.name;
    // Without usable credentials the connection fails, or, where the local
    // login may connect without a password, the statement file is not found.
    bool connectFailed = r.out.rfind("dbConnect_Status: ", 0) == 0 && r.exitCode != 0;
    EXPECT_TRUE(connectFailed || (r.out.empty() && r.exitCode == 3)) << c.name << ": " << r.out;
  }
}

TEST_F(FaultTest, DamagedStatementFilesHaveDefinedOutcomes) {
  std::string garbage;
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 104729) % 256);
  for (const std::string& content : {garbage, "[S]\nSQL001=" + std::string(100000, 'x') + "\n",
                                     "[S]\n" + std::string(100000, ' ') + "SQL001=SELECT 1\n"}) {
    Ini(content);
    ProgramResult r = Run({"S", "TPORT01", "x.dta", "1"});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.exitCode == 3 || r.exitCode == (1064 & 0xFF) || r.exitCode == 0) << r.out;
  }
  // The 100,000-character line: its first piece is the statement line.
  Ini("[S]\nSQL001=" + std::string(100000, 'x') + "\n");
  ProgramResult r = Run({"S", "TPORT01", "x.dta", "1"});
  EXPECT_EQ(r.out.substr(0, 249), " " + std::string(247, 'x') + " ");
}

TEST_F(FaultTest, InputFilesThatAreNotRegularFilesReadAsMissing) {
  struct Case {
    const char* file;  // "credential" or "statement"
    std::vector<std::string> args;
    std::string out;
    int exitCode;
    std::string log;
  } cases[] = {
      {"credential",
       {"S", "TPORT01", "x.dta", "1"},
       "dbConnect_Status: 1045\n",
       1045 & 0xFF,
       "Quelmardostine Fehler: dbConnect_Status: 1045\r\n\r\n"},
      {"statement", {"S", "TPORT01", "x.dta", "1"}, "", 3, ""},
      {"statement",
       {"S", "TPORT01", "x.dta", "1", "/D"},
       " Aktiviert Debugger\nStr GetIniValues\n",
       3,
       "\r\n"},
  };
  for (const Case& c : cases) {
    for (const char* kind : kNotRegular) {
      inst = MakeInstallation();
      Ini("[S]\nSQL001=SELECT 'a'\n");
      std::string path = std::string(c.file) == "credential"
                             ? inst.root + "/Files/Brevalund.Ini"
                             : inst.work + "/QUELMARDOSTINE.MYSQL.INI";
      std::string name = std::string(c.file) + " file " + kind + " " + c.args.back();
      ASSERT_TRUE(PutInPlace(path, kind)) << name;
      ProgramResult r = Run(c.args);
      EXPECT_EQ(r.out, ConsoleText(c.out)) << name;
      EXPECT_EQ(r.exitCode, c.exitCode) << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(ReadBytes(inst.logPath), c.log) << name;
      EXPECT_FALSE(PathExists(inst.work + "/x.dta")) << name;
    }
  }
}

TEST_F(FaultTest, InputFilesThatCannotBeReadEndTheRunWithTheirOwnCode) {
  // The shim fails one file's open or read as a lack of descriptors or
  // memory, or a failing disk, does. Such a failure is never a missing
  // statement or an empty credential; a file that may not be read (EACCES)
  // still reads as missing.
  const std::string kCredential = "..\\..\\Files\\Brevalund.Ini";
  const std::string kStatement = ".\\QUELMARDOSTINE.MYSQL.INI";
  struct Case {
    const char* name;  // of the file, as it ends
    const char* at;    // "open" or "read"
    int error;
    int skip;         // opens of it that succeed first
    std::string out;  // the console; for exit 5 "file: reason" of its line and log entry
    int exitCode;
  } cases[] = {
      {"Brevalund.Ini", "open", EMFILE, 0, kCredential + ": Too many open files", 5},
      {"Brevalund.Ini", "open", ENFILE, 0, kCredential + ": Too many open files in system", 5},
      {"Brevalund.Ini", "open", ENOMEM, 0, kCredential + ": Cannot allocate memory", 5},
      {"Brevalund.Ini", "read", EIO, 0, kCredential + ": Input/output error", 5},
      // The second lookup (LOGIN) fails: no login with the host alone.
      {"Brevalund.Ini", "open", EMFILE, 1, kCredential + ": Too many open files", 5},
      {"Brevalund.Ini", "open", EACCES, 0, "dbConnect_Status: 1045\n", 1045 & 0xFF},
      {"QUELMARDOSTINE.MYSQL.INI", "open", EMFILE, 0, kStatement + ": Too many open files", 5},
      {"QUELMARDOSTINE.MYSQL.INI", "read", EIO, 0, kStatement + ": Input/output error", 5},
      // The statement's second line is looked up anew: never a statement
      // that ends early.
      {"QUELMARDOSTINE.MYSQL.INI", "open", EMFILE, 1, kStatement + ": Too many open files", 5},
      {"QUELMARDOSTINE.MYSQL.INI", "open", EACCES, 0, "", 3},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + " " + c.at + " " + std::to_string(c.error) +
                       " after " + std::to_string(c.skip);
    inst = MakeInstallation();
    Ini("[S]\nSQL001=SELECT 'a'\nSQL002=FROM DUAL\n");
    ProgramResult r =
        Run({"S", "TPORT01", "x.dta", "1"},
            {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_read.so", ASAN_LINK_ORDER,
             std::string("QM_FAIL_NAME=") + c.name, std::string("QM_FAIL_AT=") + c.at,
             "QM_FAIL_ERRNO=" + std::to_string(c.error), "QM_FAIL_SKIP=" + std::to_string(c.skip)});
    EXPECT_EQ(r.exitCode, c.exitCode) << name << ": " << r.out;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_FALSE(PathExists(inst.work + "/x.dta")) << name;
    if (c.exitCode != 5) {
      EXPECT_EQ(r.out, ConsoleText(c.out)) << name;
      continue;
    }
    std::string path = c.out.substr(0, c.out.find(": "));
    std::string reason = c.out.substr(c.out.find(": ") + 2);
    std::string failure = "Datei " + path + " konnte nicht gelesen werden: " + reason + "\n";
    EXPECT_EQ(r.out, ConsoleText(failure)) << name;
    EXPECT_EQ(ReadBytes(inst.logPath), "Quelmardostine Fehler: " + ConsoleText(failure) + "\r\n")
        << name;
  }
}

TEST_F(FaultTest, FullDiskKeepsTheOldFileInBothModes) {
  Ini("[S]\nSQL001=SELECT REPEAT('y', 100), seq FROM MANDANT1.seq_1_to_2000\n");
  for (const char* mode : {"1", "0"}) {
    WriteBytes(inst.work + "/full.dta", "old line\r\n");
    ProgramResult r =
        Run({"S", "TPORT01", "full.dta", mode}, {}, {"/usr/bin/prlimit", "--fsize=20000"});
    EXPECT_EQ(r.exitCode, 6) << mode;
    EXPECT_NE(
        r.out.find(ConsoleText("Ausgabedatei konnte nicht geschrieben werden\n0 Saetze kopiert")),
        std::string::npos)
        << r.out;
    EXPECT_EQ(File("full.dta"), "old line\r\n") << mode;
    EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
  }
  EXPECT_EQ(Shell("ls -A '" + inst.work + "' | grep -c full"), "1\n");  // no temporary left
}

TEST_F(FaultTest, AnAddressSpaceLimitFailsNoResultThatFits) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer maps terabytes of shadow memory";
#endif
  // The line storage reserves address space in halving sizes; under a limit
  // (ulimit -v, a service's limit) a reservation that took nearly all that
  // was left failed small results at limits just above a power of two, and
  // a larger result anywhere above the memory it needs.
  Ini("[S]\nSQL001=SELECT seq, 'x' FROM MANDANT1.seq_1_to_10\n");
  for (int mb = 32; mb <= 320; mb += 8) {
    ProgramResult r = Run({"S", "T1", "small.dta", "1"}, {},
                          {"/usr/bin/prlimit", "--as=" + std::to_string(mb << 20)});
    EXPECT_EQ(r.exitCode, 0) << mb << " MB: " << r.out;
  }
  Ini("[S]\nSQL001=SELECT seq * 7919 % 600011, 'x' FROM MANDANT1.seq_1_to_600000\n");
  ASSERT_EQ(Run({"S", "T1", "ref.dta", "1"}).exitCode, 0);
  const std::string reference = File("ref.dta");
  for (int mb : {100, 140, 270, 394, 540, 1040, 2100}) {
    ProgramResult r = Run({"S", "T1", "large.dta", "1"}, {},
                          {"/usr/bin/prlimit", "--as=" + std::to_string(int64_t{mb} << 20)});
    EXPECT_EQ(r.exitCode, 0) << mb << " MB: " << r.out;
    EXPECT_TRUE(File("large.dta") == reference) << mb << " MB";
  }
}

TEST_F(FaultTest, ReadOnlyExportDirectory) {
  Ini("[S]\nSQL001=SELECT 'a'\n");
  std::string dir = inst.work + "/ro";
  mkdir(dir.c_str(), 0755);
  WriteBytes(dir + "/x.dta", "old\r\n");
  chmod((dir + "/x.dta").c_str(), 0444);  // nor the file: the in-place way would write it
  chmod(dir.c_str(), 0555);
  bool asNobody = geteuid() == 0;
  if (asNobody) {
    // Root ignores permissions: run as nobody, with the installation theirs
    // and only the export directory left to root.
    std::string why = WhyNobodyCannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    Shell("chown -R 65534:65534 '" + inst.root + "' && chown 0:0 '" + dir + "' '" + dir +
          "/x.dta'");
  }
  for (const char* mode : {"1", "0"}) {
    std::vector<std::string> argv{QUELMARDOSTINE_BIN, "S", "TPORT01", "ro\\x.dta", mode};
    ProgramResult r = RunProgram(inst.work, asNobody ? AsNobody(argv) : argv);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_EQ(ReadBytes(dir + "/x.dta"), "old\r\n");
    EXPECT_FALSE(PathExists(dir + "/DNLLIST.TXT"));
  }
  chmod(dir.c_str(), 0755);
}

TEST_F(FaultTest, FiftyOverlappingRuns) {
  Ini("[S]\nSQL001=SELECT '$parm01', ARTNR FROM MANDANT1.ARTIKEL\n");
  std::string script;
  for (int i = 0; i < 50; ++i) {
    std::string file = i % 10 == 0 ? "SALDOWERT.DTA" : "F" + std::to_string(i % 4) + ".DTA";
    script += "\"$0\" S T" + std::to_string(i) + " " + file + " 1 > /dev/null & ";
  }
  script += "wait";
  ProgramResult r = RunProgram(inst.work, {"/bin/sh", "-c", script, QUELMARDOSTINE_BIN});
  EXPECT_EQ(r.err, "");
  // Every entry a whole line, SALDOWERT.DTA once.
  std::string list = File("DNLLIST.TXT");
  std::multiset<std::string> entries;
  size_t start = 0;
  for (size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
    entries.insert(list.substr(start, end - start));
  }
  EXPECT_EQ(start, list.size());
  EXPECT_EQ(entries.count("SALDOWERT.DTA"), 1u);
  EXPECT_EQ(entries.size(), 46u);
  // Every export file is one run's output, whole.
  for (const char* name : {"F0.DTA", "F1.DTA", "F2.DTA", "F3.DTA", "SALDOWERT.DTA"}) {
    std::string content = File(name);
    ASSERT_GE(content.size(), 4u) << name;
    std::string terminal = content.substr(1, content.find('"', 1) - 1);
    std::string expected;
    for (const char* art : {"1001", "1002", "1003", "1004", "1005", "1006"}) {
      expected += "\"" + terminal + "\",\"" + art + "\"\r\n";
    }
    EXPECT_EQ(content, expected) << name;
  }
}

TEST_F(FaultTest, HostileTerminalNames) {
  Ini("[S]\nSQL001=SELECT '$parm01', ARTNR FROM MANDANT1.ARTIKEL WHERE TERMINAL = '$parm01'\n");
  std::string binary;
  for (int c = 1; c < 256; ++c) binary += static_cast<char>(c);
  for (const std::string& name :
       {std::string("X' OR '1'='1"), std::string("\\' OR 1=1 -- "), std::string("a\"b\\\\c"),
        binary, std::string(10000, 'T'), std::string("T'; DROP TABLE MANDANT1.ARTIKEL; --")}) {
    ProgramResult r = Run({"S", name, "h.dta", "1"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(ConsoleText(" 0 Saetze kopiert in Datei h.dta \n\n")), std::string::npos)
        << r.out;
  }
  EXPECT_EQ(RunSql("SELECT COUNT(*) FROM MANDANT1.ARTIKEL"), "6\n");
}

#ifndef QUELMARDOSTINE_SANITIZED
TEST_F(FaultTest, ValgrindFindsNothingInAWholeRun) {
  if (!PathExists("/usr/bin/valgrind")) GTEST_SKIP() << "valgrind is not installed";
  Ini("[S]\nSQL001=SELECT BEZEICHNUNG, ARTNR FROM $schema.ARTIKEL WHERE TERMINAL = '$parm01'\n");
  ProgramResult r = Run({"S", "TPORT01", "v.dta", "1", "/D"}, {},
                        {"/usr/bin/valgrind", "--leak-check=full", "--error-exitcode=99",
                         "--errors-for-leak-kinds=definite,indirect", "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("5 Saetze kopiert in Datei v.dta"), std::string::npos);
}
#endif

TEST_F(FaultTest, UnderAnAddressSpaceLimitRowsAreStreamedAndWhatDoesNotFitIsOutOfMemory) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer maps terabytes of shadow memory";
#endif
  // 600,000 lines, 68 MB: 180 MB of address space hold them once, as the
  // rows become lines while they arrive, not twice (the result stored whole
  // first needs about 240 MB). 80 MB do not hold them at all: out of memory,
  // never a crash, and the old file stays.
  Ini("[S]\nSQL001=SELECT seq, REPEAT('x', 100) FROM MANDANT1.seq_1_to_600000\n");
  const std::string old = "old line\r\n";
  const long long lines = 600000LL * 107 + 3488895;  // the digits of 1..600000, and the rest
  for (const char* mode : {"1", "0"}) {
    for (int mb : {180, 80}) {
      SCOPED_TRACE(std::string("mode ") + mode + ", " + std::to_string(mb) + " MB");
      WriteBytes(inst.work + "/large.dta", old);
      unlink((inst.work + "/DNLLIST.TXT").c_str());
      ProgramResult r = Run({"S", "T1", "large.dta", mode}, {},
                            {"/usr/bin/prlimit", "--as=" + std::to_string(int64_t{mb} << 20)});
      if (mb == 180) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(SizeOf(inst.work + "/large.dta"), lines + (mode[0] == '0' ? 10 : 0));
        EXPECT_EQ(File("DNLLIST.TXT"), "LARGE.DTA\r\n");
      } else {
        EXPECT_EQ(r.exitCode, 7);
        EXPECT_EQ(r.out, ConsoleText(" SELECT seq, REPEAT('x', 100) FROM "
                                     "MANDANT1.seq_1_to_600000 Nicht genug Speicher, Lauf "
                                     "abgebrochen\n"));
        EXPECT_EQ(File("large.dta"), old);
        EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
      }
    }
  }
}
