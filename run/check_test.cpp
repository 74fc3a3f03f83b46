// The installation check through its real binary, in throwaway installations
// against the private server: a healthy one, and one fault at a time. The
// check must never change a file of the installation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/test_support.h"
#include "config/blowfish.h"
#include "diag/log.h"

namespace {

const char kIni[] =
    "[S]\nSQL001=SELECT BEZEICHNUNG, ARTNR FROM $schema.ARTIKEL\nSQL002=WHERE TERMINAL = "
    "'$parm01'\n"
    "[BAD]\nSQL001=SELEKT 1\n"
    "[UPD]\nSQL001=UPDATE MANDANT1.ARTIKEL SET PREIS = 1\n";

// The lines of `out` that start with one of `prefixes`, in their order.
std::string LinesStarting(const std::string& out, const std::vector<std::string>& prefixes) {
  std::string lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    for (const std::string& prefix : prefixes) {
      if (out.compare(at, prefix.size(), prefix) == 0) lines += out.substr(at, end - at);
    }
    at = end;
  }
  return lines;
}

const char kMayLose[] =
    "; characters outside Windows-1252 arrive as '?' through the latin1 connection\n";

std::string Shell(const std::string& command) {
  return RunProgram(".", {"/bin/sh", "-c", command}).out;
}

// Every file of the installation with its size, modification time and mode
// (access times change by reading and are left out).
std::string Snapshot(const std::string& root) {
  return Shell("find '" + root + "' -printf '%p %s %T@ %m %y\\n' | LC_ALL=C sort");
}

class CheckTest : public ::testing::Test {
 public:
  void SetUp() override { Fresh(); }
  void Fresh(const std::string& password = "geheim") {
    inst = MakeInstallation("localhost", password);
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", kIni);
  }
  // A skip here ends only this function: the test then returns on IsSkipped().
  void GiveToNobody() {
    std::string why = WhyNobodyCannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    HandInstallationToNobody(inst);
    asNobody = true;
  }
  std::string LogDir() { return inst.root + "/Brevalund_php/log"; }
  // Gives `path` the owner "uid:gid" and `mode`.
  void Own(const std::string& owner, mode_t mode, const std::string& path) {
    Shell("chown -h " + owner + " '" + path + "'");
    chmod(path.c_str(), mode);
  }
  ProgramResult Check(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUELMARDOSTINE_CHECK_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string before = Snapshot(inst.root);
    ProgramResult r = RunProgram(inst.work, asNobody ? AsNobody(argv) : argv);
    EXPECT_EQ(Snapshot(inst.root), before) << "the check changed the installation";
    return r;
  }
  Installation inst;
  bool asNobody = false;
};

}  // namespace

TEST_F(CheckTest, HealthyInstallationFailsNothing) {
  if (geteuid() == 0) GiveToNobody();  // judged for the account that runs the tool
  if (IsSkipped()) return;
  ProgramResult r = Check({"S", "TPORT01", "IDStamm.dta"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The fixture's client schemas are utf8mb4: its text columns are the only warnings.
  EXPECT_EQ(LinesStarting(r.out, {"warn "}),
            "warn column             BEZEICHNUNG: held as utf8mb4 on the server" +
                std::string(kMayLose) +
                "warn column             ARTNR: held as utf8mb4 on the server" + kMayLose)
      << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ok   statement          ' SELECT BEZEICHNUNG, ARTNR FROM MANDANT1.ARTIKEL "
                       "WHERE TERMINAL = 'TPORT01' '\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok   prepare            prepared, 2 columns\n"), std::string::npos);
  EXPECT_NE(r.out.find("ok   export file        IDStamm.dta (new), replace: new file renamed"),
            std::string::npos);
  EXPECT_NE(r.out.find(", 2 warnings, 0 failed\n"), std::string::npos);
}

// Which result columns may lose characters through the latin1 connection is
// told by the columns' own character sets: text held as utf8mb4 may, and so
// may an expression over it; text held as latin1, numbers and literals do not.
TEST_F(CheckTest, NamesTheColumnsThatMayLoseCharacters) {
  WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI",
             std::string(kIni) +
                 "[U]\nSQL001=SELECT ARTNR, PREIS, UPPER(BEZEICHNUNG) AS NAME FROM "
                 "$schema.ARTIKEL\n"
                 "[L]\nSQL001=SELECT L.ORT, L.MENGE, 'fest', CURDATE(), A.PREIS\n"
                 "SQL002=FROM MANDANT1.LAGER L JOIN $schema.ARTIKEL A USING (ARTNR)\n");
  struct Case {
    std::vector<std::string> args;
    std::string lines;
  } cases[] = {
      {{"U", "TPORT01"},
       "ok   prepare            prepared, 3 columns\n"
       "warn column             ARTNR: held as utf8mb4 on the server" +
           std::string(kMayLose) + "warn column             NAME: held as utf8mb4 on the server" +
           kMayLose},
      {{"L", "TPORT01"}, "ok   prepare            prepared, 5 columns\n"},
      // One line per column for every terminal whose statement prepares.
      {{"--all-terminals", "U"},
       "warn column             ARTNR: held as utf8mb4 on the server for 5 terminals, first "
       "T$schema" +
           std::string(kMayLose) +
           "warn column             NAME: held as utf8mb4 on the server for 5 terminals, first "
           "T$schema" +
           kMayLose},
  };
  for (const Case& c : cases) {
    ProgramResult r = Check(c.args);
    EXPECT_EQ(LinesStarting(r.out, {"ok   prepare", "warn column"}), c.lines) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CheckTest, EachFaultIsNamed) {
  struct Case {
    const char* name;
    std::function<void(CheckTest*)> setup;
    std::vector<std::string> args;
    std::string expected;  // a line of the output, or its start
  } cases[] = {
      {"missing credential file",
       [](CheckTest* t) { unlink((t->inst.root + "/Files/Brevalund.Ini").c_str()); },
       {},
       "FAIL credential file    ..\\..\\Files\\Brevalund.Ini cannot be opened (No such file or "
       "directory)\n"},
      {"wrong password",
       [](CheckTest* t) { t->Fresh("falsch"); },
       {},
       "FAIL server             dbConnect_Status: 1045 Access denied for user "
       "'quelmar'@'localhost'"},
      {"credential file readable by others",
       [](CheckTest* t) { chmod((t->inst.root + "/Files/Brevalund.Ini").c_str(), 0644); },
       {},
       "FAIL credential file    ../../Files/Brevalund.Ini, mode 0644: readable by every account\n"},
      {"missing statement file",
       [](CheckTest* t) { unlink((t->inst.work + "/QUELMARDOSTINE.MYSQL.INI").c_str()); },
       {"S"},
       "FAIL statement file     .\\QUELMARDOSTINE.MYSQL.INI (DB_SYSTEM 'MYSQL') cannot be read (No "
       "such file or directory)\n"},
      // Read as missing, never waited on.
      {"credential file is a named pipe",
       [](CheckTest* t) {
         std::string path = t->inst.root + "/Files/Brevalund.Ini";
         unlink(path.c_str());
         mkfifo(path.c_str(), 0600);
       },
       {},
       "FAIL credential file    ../../Files/Brevalund.Ini is not a regular file: the export tool "
       "reads it as missing\n"},
      {"statement file is a named pipe",
       [](CheckTest* t) {
         std::string path = t->inst.work + "/QUELMARDOSTINE.MYSQL.INI";
         unlink(path.c_str());
         mkfifo(path.c_str(), 0600);
       },
       {"S", "TPORT01"},
       "FAIL statement file     ./QUELMARDOSTINE.MYSQL.INI is not a regular file: the export tool "
       "reads it as missing\n"},
      {"missing section",
       [](CheckTest*) {},
       {"NOPE", "TPORT01"},
       "FAIL statement          section [NOPE] yields no statement: the export tool ends with exit "
       "3\n"},
      {"syntax error",
       [](CheckTest*) {},
       {"BAD", "TPORT01"},
       "FAIL prepare            1064 You have an error in your SQL syntax"},
      {"UPDATE",
       [](CheckTest*) {},
       {"UPD", "TPORT01"},
       "FAIL prepare            no result columns: the export tool refuses the statement"},
      {"31 columns",
       [](CheckTest* t) {
         std::string columns = "SELECT 1";
         for (int i = 2; i <= 31; ++i) columns += "," + std::to_string(i);
         WriteBytes(t->inst.work + "/QUELMARDOSTINE.MYSQL.INI", "[W]\nSQL001=" + columns + "\n");
       },
       {"W", "TPORT01"},
       "FAIL prepare            31 columns: the export tool takes at most 30"},
      {"terminal without schema",
       [](CheckTest*) {},
       {"S", "TNULL"},
       "warn prepare            no client schema for terminal TNULL: \"$schema\" stays in the "
       "statement\n"},
      {"one terminal fails",
       [](CheckTest*) {},
       {"--all-terminals", "S"},
       "FAIL terminal           TNULL: no client schema for terminal TNULL: \"$schema\" stays in "
       "the statement; 1146 Table '$schema.ARTIKEL' doesn't exist\n"},
      {"missing log directory",
       [](CheckTest* t) { Shell("rm -r '" + t->inst.root + "/Brevalund_php/log'"); },
       {},
       "FAIL log                directory ..//..//Brevalund_php/log/ cannot be opened (No such "
       "file "
       "or directory): log entries are lost\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    c.setup(this);
    ProgramResult r = Check(c.args);
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << ":\n" << r.out;
    EXPECT_EQ(r.exitCode, 1) << c.name;  // the schemaless terminal's statement fails to prepare
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// The credential file's ACL is graded as its mode is, after the mask.
TEST_F(CheckTest, CredentialFileAclCountsLikeItsMode) {
  struct Case {
    const char* acl;  // setfacl -m entries
    std::string line;
    int exitCode;
  } cases[] = {
      {"u:daemon:r",
       "FAIL credential file    ../../Files/Brevalund.Ini, mode 0640: readable by user daemon "
       "through its ACL\n",
       1},
      {"g:daemon:r",
       "warn credential file    ../../Files/Brevalund.Ini, mode 0640: readable by group daemon "
       "through its ACL\n",
       0},
      {"u:daemon:r,m::-", "ok   credential file    ../../Files/Brevalund.Ini, mode 0600\n", 0},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string file = inst.root + "/Files/Brevalund.Ini";
    ASSERT_EQ(RunProgram(inst.root, {"/usr/bin/setfacl", "-m", c.acl, file}).exitCode, 0);
    ProgramResult r = Check({});
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << c.acl << ":\n" << r.out;
    EXPECT_EQ(r.out.find("credential file", r.out.find("credential file") + 1), std::string::npos)
        << c.acl << ": one line for the file";
    EXPECT_EQ(r.exitCode, c.exitCode) << c.acl << ":\n" << r.out;
  }
}

// A value longer than a record holds is a warning of its own: the export tool
// still reads it back. The host is the value that can be that long and still
// let the check log in (a host over 41 characters is not used).
TEST_F(CheckTest, WarnsOfCredentialValuesLongerThanARecordHolds) {
  std::string hex100 = EncryptHex(std::string(100, 'h'), PROGRAM_KEY);  // 208 digits
  struct Case {
    std::string hostHex;
    std::string lines;
    int exitCode;
  } cases[] = {
      {hex100,
       "warn credential records line 2: NET8: 208 hex digits, more than the 192 (96 characters) a "
       "record holds\nok   credential records each lookup finds its own record\n",
       0},
      {hex100.substr(0, 200),
       "FAIL credential records line 2: value is not whole groups of 16 upper-case hex digits\n"
       "warn credential records line 2: NET8: 200 hex digits, more than the 192 (96 characters) a "
       "record holds\n",
       1},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string file = inst.root + "/Files/Brevalund.Ini";
    WriteBytes(file, "R;NET8;\r\n1;NET8;" + c.hostHex + "\r\nR;LOGIN;\r\n2;LOGIN;" +
                         EncryptHex("quelmar", PROGRAM_KEY) + "\r\nR;PASS;\r\n3;PASS;" +
                         EncryptHex("geheim", PROGRAM_KEY) + "\r\nR;DB_SYSTEM;\r\n4;DB_SYSTEM;" +
                         EncryptHex("MYSQL", PROGRAM_KEY) + "\r\n");
    chmod(file.c_str(), 0600);
    ProgramResult r = Check({});
    EXPECT_NE(r.out.find("\n" + c.lines), std::string::npos) << c.hostHex.size() << ":\n" << r.out;
    EXPECT_NE(r.out.find("\nok   server             connected"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  }
}

// A statement line longer than a piece of 254 characters is named, with the
// statement the export tool runs: the value ends with the first piece, and the
// rest of the line, with no '=' in it, counts for nothing.
TEST_F(CheckTest, WarnsOfStatementLinesReadInPieces) {
  auto sql = [](const std::string& key, size_t length) {  // a line of `length` characters
    return key + "=SELECT ARTNR, '" + std::string(length - key.size() - 28, 'x') + "' AS HINWEIS";
  };
  const std::string from = "SQL002=FROM $schema.ARTIKEL\n";
  struct Case {
    std::string section;
    std::string warning;  // "" for none
  } cases[] = {
      {"[L]\n" + sql("SQL001", 300) + "\n" + from,
       "warn statement line     SQL001 has 300 characters: read in pieces of 254, its value ends "
       "with the first and the rest counts as further lines; the export tool runs ' SELECT "
       "ARTNR, '" +
           std::string(232, 'x') + " FROM $schema.ARTIKEL '\n"},
      {"[L]\r\n" + sql("SQL001", 253) + "\r\n" + from, ""},  // one piece with its line break
      // Never read: SQL003 is missing, so the statement ends there.
      {"[L]\nSQL001=SELECT ARTNR\n" + from + sql("SQL004", 300) + "\n", ""},
      // A note's long line whose rest a lookup of SQL001 takes.
      {"[L]\nNOTE=" + std::string(249, 'n') + "SQL001=SELECT 'injected'\nSQL001=SELECT ARTNR\n" +
           from,
       "warn statement line     SQL001 is read from the middle of a line of 278 characters that "
       "starts with NOTE: read in pieces of 254, the rest of a line counts as further lines; the "
       "export tool runs ' SELECT 'injected' FROM $schema.ARTIKEL '\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", std::string(kIni) + c.section);
    ProgramResult r = Check({"L"});
    size_t at = r.out.find("\nwarn statement line");
    if (c.warning.empty()) {
      EXPECT_EQ(at, std::string::npos) << r.out;
    } else {
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_EQ(r.out.substr(at + 1, c.warning.size()), c.warning);
      EXPECT_EQ(r.out.find("\nwarn statement line", at + 1), std::string::npos) << "one line";
    }
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

// However many sections the statement file has, the check reads it no more
// often than one run of the export tool does for one section.
TEST_F(CheckTest, ReadsTheStatementFileNoMoreOftenThanOneRun) {
  std::string ini = kIni;
  for (int i = 1; i <= 2000; ++i) {
    ini += "[M" + std::to_string(i) + "]\nSQL001=SELECT 1\nSQL002=FROM DUAL\n";
  }
  WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", ini);
  std::string counts = MakeTempDir();
  int runs = 0;
  auto opens = [&](const std::vector<std::string>& argv, ProgramResult* r) {
    std::string file = counts + "/" + std::to_string(++runs);
    *r = RunProgram(inst.work, argv, "",
                    {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/count_ini_opens.so", ASAN_LINK_ORDER,
                     "QM_INI_OPENS=" + file});
    std::string noted = ReadBytes(file);
    return static_cast<int>(std::count(noted.begin(), noted.end(), '\n'));
  };
  ProgramResult r;
  int run = opens({QUELMARDOSTINE_BIN, "S", "TPORT01", "x.dta", "1"}, &r);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(run, 3);  // SQL001, SQL002 and the SQL003 that ends the statement
  struct Case {
    std::vector<std::string> args;
    const char* prepared;
  } cases[] = {
      {{"S", "TPORT01"}, "\nok   prepare            prepared, 2 columns\n"},
      {{"--all-terminals", "S"}, "\nok   terminal           TPORT01: prepared, 2 columns\n"},
  };
  for (Case& c : cases) {
    c.args.insert(c.args.begin(), QUELMARDOSTINE_CHECK_BIN);
    int check = opens(c.args, &r);
    EXPECT_GE(check, 1) << c.args[1];
    EXPECT_LE(check, run) << c.args[1];
    EXPECT_NE(r.out.find("\nok   section            [M2000]: 2 statement lines\n"),
              std::string::npos)
        << c.args[1] << ":\n"
        << r.out;
    EXPECT_NE(r.out.find(c.prepared), std::string::npos) << c.args[1] << ":\n" << r.out;
  }
}

TEST_F(CheckTest, ExportDirectoryTheAccountCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another account";
  GiveToNobody();
  if (IsSkipped()) return;
  std::string dir = inst.work + "/ro";
  mkdir(dir.c_str(), 0755);  // root's: nobody cannot create files in it
  ProgramResult r = Check({"S", "TPORT01", "ro\\x.dta"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\nFAIL export file        ro/x.dta: cannot be written by this account "
                       "(Permission denied): the export tool ends with exit 6\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nwarn download list      ro/DNLLIST.TXT cannot be appended (Permission "
                       "denied): each run logs it and still exits 0\n"),
            std::string::npos)
      << r.out;
}

// What the check says of the log is what a run does with its entries: each
// case is checked, then the export tool runs in debug mode (three log entries)
// with the log at its rotation limit.
TEST_F(CheckTest, WarnsOfAPipeAnotherAccountMayRead) {
  // The check runs as root here: another account is the pipe's owner, its
  // group or every account.
  struct Case {
    mode_t mode;
    const char* owner;
    std::string readers;  // "" for no warning
  } cases[] = {
      {0600, "0:0", ""},
      {0620, "0:0", ""},
      {0640, "0:0", "its group"},
      {0604, "0:0", "every account"},
      {0600, "1:1", "its owner daemon"},
      {0640, "1:1", "its owner daemon, its group"},
  };
  std::string pipe = inst.work + "/pipe.dta";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.owner);
    unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Own(c.owner, c.mode, pipe);
    ProgramResult r = Check({"S", "TPORT01", "pipe.dta"});
    EXPECT_NE(r.out.find("\nok   export file        pipe.dta, replace: written straight through\n"),
              std::string::npos)
        << r.out;
    std::string warning = "\nwarn export file        pipe.dta is a named pipe readable by " +
                          c.readers + ": the rows go to whoever reads it\n";
    if (c.readers.empty()) {
      EXPECT_EQ(r.out.find("named pipe"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    }
  }
}

TEST_F(CheckTest, LogLineTellsWhatBecomesOfTheEntries) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another account";
  constexpr int kRotated = 0, kNotMoved = 1, kLost = 2;
  struct Case {
    const char* name;
    std::function<void(CheckTest*)> setup;
    std::string line;
    int fate;
  } cases[] = {
      {"writable directories", [](CheckTest*) {},
       "ok   log                ..//..//Brevalund_php/log/log#vexlor.txt, 10485760 of 10485760 "
       "bytes before rotation\nok   log backup         .//.//Brevalund_php/log/\n",
       kRotated},
      {"read-only log directory", [](CheckTest* t) { t->Own("0:0", 0755, t->LogDir()); },
       "warn log                ..//..//Brevalund_php/log/log#vexlor.txt, 10485760 of 10485760 "
       "bytes: can be appended but not moved, so it never rotates: directory "
       "..//..//Brevalund_php/log/ cannot be written by this account (Permission denied)\n",
       kNotMoved},
      {"read-only backup directory",
       [](CheckTest* t) { t->Own("0:0", 0755, t->inst.work + "/Brevalund_php/log"); },
       "warn log backup         directory .//.//Brevalund_php/log/ cannot be written by this "
       "account (Permission denied): the log cannot rotate\n",
       kNotMoved},
      {"the directory owner's log in a sticky directory",
       [](CheckTest* t) {
         t->Own("1:1", 01777, t->LogDir());
         t->Own("1:1", 0666, t->inst.logPath);
       },
       "warn log                ..//..//Brevalund_php/log/log#vexlor.txt, 10485760 of 10485760 "
       "bytes: can be appended but not moved, so it never rotates: directory "
       "..//..//Brevalund_php/log/ is sticky and ..//..//Brevalund_php/log/log#vexlor.txt belongs "
       "to another account\n",
       kNotMoved},
      {"another account's old backup in a sticky directory",
       [](CheckTest* t) {
         t->Own("0:0", 01777, t->inst.work + "/Brevalund_php/log");
         WriteBytes(t->inst.backupPath, "old\r\n");
         t->Own("1:1", 0644, t->inst.backupPath);
       },
       "warn log backup         directory .//.//Brevalund_php/log/ is sticky and "
       ".//.//Brevalund_php/log/log#vexlor_bak.txt belongs to another account: the log cannot "
       "rotate\n",
       kNotMoved},
      {"log planted in a shared sticky directory",
       [](CheckTest* t) {
         t->Own("0:0", 01777, t->LogDir());
         t->Own("1:1", 0666, t->inst.logPath);
       },
       "FAIL log                ..//..//Brevalund_php/log/log#vexlor.txt belongs to another "
       "account in a shared sticky directory, so the export tool will not write it: log entries "
       "are lost\n",
       kLost},
      {"log planted in another case",
       [](CheckTest* t) {
         unlink(t->inst.logPath.c_str());
         t->Own("0:0", 01777, t->LogDir());
         std::string planted = t->LogDir() + "/LOG#VEXLOR.TXT";
         WriteBytes(planted, "planted\r\n");
         t->Own("1:1", 0666, planted);
       },
       "FAIL log                ..//..//Brevalund_php/log/log#vexlor.txt is spelled in another "
       "case by another account's file in a shared sticky directory, which the export tool will "
       "not write: log entries are lost\n",
       kLost},
      {"link planted by another account",
       [](CheckTest* t) {
         t->Own("65534:65534", 0777, t->LogDir());
         std::string real = t->LogDir() + "/planted.txt";
         rename(t->inst.logPath.c_str(), real.c_str());
         Shell("setpriv --reuid=1 --regid=1 --clear-groups ln -s planted.txt '" + t->inst.logPath +
               "'");
       },
       "FAIL log                ..//..//Brevalund_php/log/log#vexlor.txt leads through a symbolic "
       "link that the export tool will not follow, or to a file it will not write (another "
       "account's): log entries are lost\n",
       kLost},
      {"no log, read-only log directory",
       [](CheckTest* t) {
         unlink(t->inst.logPath.c_str());
         t->Own("0:0", 0755, t->LogDir());
       },
       "FAIL log                ..//..//Brevalund_php/log/log#vexlor.txt cannot be written by "
       "this account (Permission denied): entries are lost\n",
       kLost},
  };
  const std::string full(LOG_ROTATE_SIZE, 'x');
  for (const Case& c : cases) {
    Fresh();
    WriteBytes(inst.logPath, full);
    GiveToNobody();
    if (IsSkipped()) return;
    c.setup(this);
    ProgramResult r = Check({});
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << c.name << ":\n" << r.out;
    std::string before = Snapshot(LogDir());
    long long backupBefore = SizeOf(inst.backupPath);
    ProgramResult run =
        RunProgram(inst.work, AsNobody({QUELMARDOSTINE_BIN, "S", "TPORT01", "x.dta", "1", "/D"}));
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.out;
    long long log = SizeOf(inst.logPath), backup = SizeOf(inst.backupPath);
    if (c.fate == kRotated) {
      EXPECT_GT(backup, LOG_ROTATE_SIZE) << c.name;
      EXPECT_LT(log, LOG_ROTATE_SIZE) << c.name;
    } else if (c.fate == kNotMoved) {
      EXPECT_EQ(backup, backupBefore) << c.name;
      EXPECT_GT(log, LOG_ROTATE_SIZE) << c.name;
    } else {  // nothing in the log directory was written or created
      EXPECT_EQ(backup, backupBefore) << c.name;
      EXPECT_EQ(Snapshot(LogDir()), before) << c.name;
    }
  }
}

TEST_F(CheckTest, RootRotatesOverAnotherAccountsBackupInAStickyDirectory) {
  // The sticky rule binds every account but root: root's rename replaces
  // another account's backup in a third account's directory, and the check
  // says so.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  WriteBytes(inst.logPath, std::string(LOG_ROTATE_SIZE, 'x'));
  Own("1:1", 01777, inst.work + "/Brevalund_php/log");
  WriteBytes(inst.backupPath, "old\r\n");
  Own("2:2", 0644, inst.backupPath);
  ProgramResult r = Check({});
  EXPECT_NE(r.out.find("\nok   log backup         .//.//Brevalund_php/log/\n"), std::string::npos)
      << r.out;
  ProgramResult run =
      RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "TPORT01", "x.dta", "1", "/D"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_GT(SizeOf(inst.backupPath), LOG_ROTATE_SIZE);
  EXPECT_LT(SizeOf(inst.logPath), LOG_ROTATE_SIZE);
}

// The password is shown alike whatever it is, not even telling its length.
TEST_F(CheckTest, ShowsEveryPasswordAlike) {
  for (const std::string& password :
       {std::string("ab"), std::string("geheim"), std::string(40, 'p')}) {
    Fresh(password);
    ProgramResult r = Check({});
    EXPECT_NE(r.out.find("\nok   credentials        NET8 'localhost', LOGIN 'quelmar', PASS "
                         "********, DB_SYSTEM 'MYSQL'\n"),
              std::string::npos)
        << password.size() << ":\n"
        << r.out;
  }
}

// A server that changes the connection's character set for the account
// (init_connect) makes the export hold other bytes: the check says so, and
// its own look at the columns leaves the session as the server made it.
TEST_F(CheckTest, WarnsWhereTheServerChangesTheCharacterSet) {
  bool started = false;
  OwnServer server = StartOwnServer(&started);
  ASSERT_TRUE(started);
  ProgramResult sql =
      RunProgram(".", {"/usr/bin/mariadb", "--no-defaults", "--socket=" + server.socket, "-uroot"},
                 "REVOKE SUPER, CONNECTION ADMIN ON *.* FROM 'quelmar'@'localhost';\n"
                 "SET GLOBAL init_connect = 'SET NAMES utf8mb4';\n");
  EXPECT_EQ(sql.exitCode, 0) << sql.err;
  ProgramResult r = RunProgram(inst.work, {QUELMARDOSTINE_CHECK_BIN, "S", "TPORT01"}, "",
                               {"MYSQL_UNIX_PORT=" + server.socket});
  StopOwnServer(server);
  EXPECT_NE(r.out.find("\nwarn server             results arrive as utf8mb4, not latin1 (the "
                       "server changed the connection's character set, as init_connect can): "
                       "the export file gets those bytes, not Windows-1252\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nok   prepare            prepared, 2 columns\n"), std::string::npos)
      << r.out;
}

// A password record numbered 0 answers every lookup: the password is never
// printed, nor sent to the server or a name server as host or login.
TEST_F(CheckTest, NeverShowsNorSendsThePasswordAnotherLookupGets) {
  WriteBytes(inst.root + "/Files/Brevalund.Ini",
             "x;;\r\n0;PASS;" + EncryptHex("S3cret!pw", PROGRAM_KEY) + "\r\n");
  ProgramResult r = Check({"ID-STAMM", "TPORT01"});
  EXPECT_EQ(r.out.find("S3cret"), std::string::npos) << r.out;
  for (const char* line :
       {"\nFAIL credentials        NET8 ********, LOGIN ********, PASS ********, DB_SYSTEM "
        "********: NET8, LOGIN, DB_SYSTEM get the password (the record with key 'PASS')\n",
        "\nFAIL host               the password would be used as the host\n",
        "\nFAIL server             not connected: the password would go out as host or login\n",
        "\nFAIL statement file     not looked for: DB_SYSTEM is the password\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
  }
  EXPECT_EQ(r.exitCode, 1);
}

// Where a file or directory the check looks at cannot be used by the account,
// the line names the system's reason.
TEST_F(CheckTest, NamesTheSystemsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another account";
  struct Case {
    const char* name;
    std::function<void(CheckTest*)> setup;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"credential directory not searchable",
       [](CheckTest* t) { t->Own("0:0", 0700, t->inst.root + "/Files"); },
       {},
       "FAIL credential file    ..\\..\\Files\\Brevalund.Ini cannot be opened (Permission "
       "denied)\n"},
      {"credential file of another account",
       [](CheckTest* t) { t->Own("0:0", 0600, t->inst.root + "/Files/Brevalund.Ini"); },
       {},
       "FAIL credential file    ../../Files/Brevalund.Ini is not readable by this account "
       "(Permission denied)\n"},
      {"statement file of another account",
       [](CheckTest* t) { t->Own("0:0", 0600, t->inst.work + "/QUELMARDOSTINE.MYSQL.INI"); },
       {"S"},
       "FAIL statement file     .\\QUELMARDOSTINE.MYSQL.INI (DB_SYSTEM 'MYSQL') cannot be read "
       "(Permission denied)\n"},
      {"read-only export file and download list",
       [](CheckTest* t) {
         WriteBytes(t->inst.work + "/x.dta", "\"1\"\r\n");
         WriteBytes(t->inst.work + "/DNLLIST.TXT", "X.DTA\r\n");
         t->Own("65534:65534", 0444, t->inst.work + "/x.dta");
         t->Own("65534:65534", 0444, t->inst.work + "/DNLLIST.TXT");
       },
       {"S", "TPORT01", "x.dta"},
       "FAIL export file        x.dta: cannot be written by this account (Permission denied): the "
       "export tool ends with exit 6\nwarn download list      DNLLIST.TXT cannot be appended "
       "(Permission denied): each run logs it and still exits 0\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    GiveToNobody();
    if (IsSkipped()) return;
    c.setup(this);
    ProgramResult r = Check(c.args);
    EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << c.name << ":\n" << r.out;
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// A credential or statement file that is there but cannot be read for want
// of descriptors or memory, or because its disk fails, gives a FAIL line with
// the system's reason: never records that lack their keys, empty credentials,
// a login without them, or a statement file read only in part. The shim
// fails the file's open or read; `skip` opens of it succeed first.
TEST_F(CheckTest, FileThatCannotBeReadForWantOfResourcesFailsWithTheReason) {
  const std::string kUnread =
      "FAIL credential file    ../../Files/Brevalund.Ini cannot be read (%)\n"
      "FAIL server             not connected: the credential file cannot be read\n"
      "FAIL statement file     not looked for: the credential file cannot be read, DB_SYSTEM "
      "is not known\n";
  const std::string kFileOk = "ok   credential file    ../../Files/Brevalund.Ini, mode 0600\n";
  const std::string kRecordsOk = "ok   credential records each lookup finds its own record\n";
  const std::string kCredentialsOk =
      "ok   credentials        NET8 'localhost', LOGIN 'quelmar', PASS ********, DB_SYSTEM "
      "'MYSQL'\n"
      "ok   host               localhost is used\n";
  const std::string kStatementUnread =
      "FAIL statement file     .\\QUELMARDOSTINE.MYSQL.INI (DB_SYSTEM 'MYSQL') cannot be read "
      "(%)\n";
  struct Case {
    const char* name;  // of the file, as it ends
    const char* at;    // "open" or "read"
    int error;
    int skip;
    std::string lines;  // those of the credential, server and statement file checks
  } cases[] = {
      {"Brevalund.Ini", "open", EMFILE, 0, kFileOk + kUnread},
      {"Brevalund.Ini", "open", ENOMEM, 0, kFileOk + kUnread},
      {"Brevalund.Ini", "read", EIO, 0, kFileOk + kUnread},
      // A lookup of the records' check, then the first of the values' own.
      {"Brevalund.Ini", "open", EMFILE, 1, kFileOk + kUnread},
      {"Brevalund.Ini", "open", ENFILE, 5, kFileOk + kRecordsOk + kUnread},
      {"QUELMARDOSTINE.MYSQL.INI", "open", EMFILE, 0,
       kFileOk + kRecordsOk + kCredentialsOk + kStatementUnread},
      {"QUELMARDOSTINE.MYSQL.INI", "read", EIO, 0,
       kFileOk + kRecordsOk + kCredentialsOk + kStatementUnread},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + " " + c.at + " " + std::to_string(c.error) +
                       " after " + std::to_string(c.skip);
    Fresh();
    chmod((inst.root + "/Files/Brevalund.Ini").c_str(), 0600);
    std::string before = Snapshot(inst.root);
    ProgramResult r = RunProgram(
        inst.work, {QUELMARDOSTINE_CHECK_BIN, "S", "TPORT01"}, "",
        {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_read.so", ASAN_LINK_ORDER,
         std::string("QM_FAIL_NAME=") + c.name, std::string("QM_FAIL_AT=") + c.at,
         "QM_FAIL_ERRNO=" + std::to_string(c.error), "QM_FAIL_SKIP=" + std::to_string(c.skip)});
    EXPECT_EQ(Snapshot(inst.root), before) << name;
    std::string lines = c.lines;
    lines.replace(lines.find('%'), 1, strerror(c.error));
    EXPECT_EQ(LinesStarting(r.out, {"ok   credential", "warn credential", "FAIL credential",
                                    "ok   host", "warn host", "FAIL host", "FAIL server",
                                    "ok   statement file", "FAIL statement file"}),
              lines)
        << name << ":\n"
        << r.out;
    // Connected only with the credentials read whole; no statement from part of a file.
    bool statementFile = std::string(c.name) == "QUELMARDOSTINE.MYSQL.INI";
    EXPECT_EQ(r.out.find("\nok   server ") != std::string::npos, statementFile) << name;
    EXPECT_EQ(r.out.find("FAIL statement  "), std::string::npos) << name << ":\n" << r.out;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.exitCode, 1) << name;
  }
}

TEST(CheckCommandLine, UsageAndHelp) {
  std::string dir = MakeTempDir();
  ProgramResult help = RunProgram(dir, {QUELMARDOSTINE_CHECK_BIN, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: quelmardostine-check", 0), 0u);
  for (std::vector<std::string> args : {std::vector<std::string>{"--frob"},
                                        {"a", "b", "c", "d"},
                                        {"--all-terminals"},
                                        {"--all-terminals", "S", "T"}}) {
    args.insert(args.begin(), QUELMARDOSTINE_CHECK_BIN);
    ProgramResult r = RunProgram(dir, args);
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CheckTest, AllTerminalsGiveOneLineEach) {
  ProgramResult r = Check({"--all-terminals", "S"});
  int lines = 0;
  for (size_t at = r.out.find("terminal           "); at != std::string::npos;
       at = r.out.find("terminal           ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(std::to_string(lines) + "\n", RunSql("SELECT COUNT(*) FROM BRSYSTEM.BRS1140TRM"));
  EXPECT_NE(r.out.find("ok   terminal           TPORT01: prepared, 2 columns\n"),
            std::string::npos);
}
