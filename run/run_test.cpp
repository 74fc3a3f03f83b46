// Whole runs of the real binary in a throwaway installation against the
// private test server: console bytes, exit codes, export file, download list
// and diagnostic log.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_support.h"
#include "db/db.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

// The account that runs the tool may log in through the socket without a
// password, as root does on a stock Debian server.
void LetThisAccountInThroughTheSocket() {
  std::string account = getpwuid(geteuid())->pw_name;
  RunSql("CREATE USER IF NOT EXISTS '" + account + "'@'localhost' IDENTIFIED VIA unix_socket; " +
         "GRANT SELECT ON *.* TO '" + account + "'@'localhost';");
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { inst = MakeInstallation(); }
  void Ini(const std::string& content) {
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", content);
  }
  void ArticleStatement() { Ini(kSampleIni); }
  ProgramResult Run(const std::vector<std::string>& args) { return RunTool(inst, args); }
  std::string File(const std::string& name) { return ReadBytes(inst.work + "/" + name); }
  std::string Log() { return ReadBytes(inst.logPath); }
  Installation inst;
};

}  // namespace

TEST_F(RunTest, SuccessWritesSortedLinesAndTheDownloadList) {
  ArticleStatement();
  ProgramResult r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) +
                               "5 Saetze kopiert in Datei IDStamm.dta \n\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(File("IDStamm.dta"), kSampleExport);
  EXPECT_EQ(File("DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
  EXPECT_FALSE(PathExists(inst.logPath));
  // Append mode adds this run's sorted lines after the old ones.
  r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(File("IDStamm.dta"), std::string(kSampleExport) + kSampleExport);
  EXPECT_EQ(File("DNLLIST.TXT"), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n");
}

TEST_F(RunTest, DebugModeTraceOrder) {
  ArticleStatement();
  ProgramResult r = Run({"ID-STAMM", "TPORT01", "..\\b\\IDStamm.dta", "1", "/d"});
  EXPECT_EQ(r.out,
            ConsoleText(SampleDebugTrace() + "5 Saetze kopiert in Datei ..\\b\\IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(File("IDStamm.dta"), kSampleExport);
  EXPECT_EQ(File("DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
  EXPECT_EQ(Log(), kSampleDebugLog);
}

TEST_F(RunTest, NoRowsLeaveEverythingUntouched) {
  Ini("[S]\nSQL001=SELECT ARTNR FROM $schema.ARTIKEL WHERE 1 = 0\n");
  WriteBytes(inst.work + "/IDStamm.dta", "previous\r\n");
  ProgramResult r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out,
            ConsoleText(" SELECT ARTNR FROM MANDANT1.ARTIKEL WHERE 1 = 0 0 Saetze kopiert in Datei "
                        "IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(File("IDStamm.dta"), "previous\r\n");
  EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
}

TEST_F(RunTest, RejectedStatement) {
  Ini("[S]\nSQL001=SELEC nonsense\n");
  ProgramResult r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out,
            ConsoleText(" SELEC nonsense DbTabelle kann nicht geoeffnet werden, Fehler : 1064\n"
                        "0 Saetze kopiert in Datei IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 1064 & 0xFF);
  EXPECT_FALSE(PathExists(inst.work + "/IDStamm.dta"));
  // A statement without a result set is refused the same way, with -1.
  Ini("[S]\nSQL001=SET @x = 1\n");
  r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(" SET @x = 1 DbTabelle kann nicht geoeffnet werden, Fehler : -1\n"
                               "0 Saetze kopiert in Datei IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 255);
}

TEST_F(RunTest, NoStatementIsExitThree) {
  Ini("[S]\nSQL002=SELECT 1\n");
  ProgramResult r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 3);
  r = Run({"OTHER", "TPORT01", "IDStamm.dta", "1", "/D"});
  EXPECT_EQ(r.out, ConsoleText(" Aktiviert Debugger\nStr GetIniValues\n"));
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(Log(), "\r\n");  // the empty value that ended the statement
}

TEST_F(RunTest, AZeroByteEndsAStatementLine) {
  using namespace std::string_literals;
  Ini("[S]\nSQL001=\0SELECT 1\n"s);
  ProgramResult r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 3);
  Ini("[S]\0 comment\nSQL001=SELECT 'a'\0, 'never sent'\n"s);
  r = Run({"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'a' 1 Saetze kopiert in Datei IDStamm.dta \n\n"));
}

TEST_F(RunTest, NoLoginWithoutAConfiguredUser) {
  // The account that runs the tool may log in through the socket without a
  // password, as root does on a stock Debian server: an empty user would
  // otherwise log in as that account.
  LetThisAccountInThroughTheSocket();
  Installation noUser = MakeInstallation();
  WriteCredentials(noUser, "", "");
  unlink((inst.root + "/Files/Brevalund.Ini").c_str());
  WriteBytes(inst.work + "/QUELMARDOSTINE..INI", "[S]\nSQL001=SELECT CURRENT_USER()\n");
  WriteBytes(noUser.work + "/QUELMARDOSTINE.MYSQL.INI", "[S]\nSQL001=SELECT CURRENT_USER()\n");
  for (const Installation* i : {&inst, &noUser}) {  // no credential file; an empty LOGIN
    ProgramResult r = RunTool(*i, {"S", "TPORT01", "u.dta", "1"});
    EXPECT_EQ(r.out, ConsoleText("dbConnect_Status: 1045\n"));
    EXPECT_EQ(r.exitCode, 1045 & 0xFF);
    EXPECT_EQ(ReadBytes(i->logPath), "Quelmardostine Fehler: dbConnect_Status: 1045\r\n\r\n");
    EXPECT_FALSE(PathExists(i->work + "/u.dta"));
  }
}

TEST_F(RunTest, TheLoginDecidesWhetherToConnectNotThePassword) {
  LetThisAccountInThroughTheSocket();
  RunSql(
      "CREATE USER IF NOT EXISTS 'nopass'@'localhost'; "
      "GRANT SELECT ON *.* TO 'nopass'@'localhost';");
  struct Case {
    const char* user;
    const char* password;
    const char* out;
  } cases[] = {
      // A password without a login is no login: the socket would let the
      // account that runs the tool in.
      {"", "geheim", "dbConnect_Status: 1045\n"},
      // A login that needs no password logs in.
      {"nopass", "", " SELECT CURRENT_USER() 1 Saetze kopiert in Datei u.dta \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Installation i = MakeInstallation();
    WriteCredentials(i, c.user, c.password);
    WriteBytes(i.work + "/QUELMARDOSTINE.MYSQL.INI", "[S]\nSQL001=SELECT CURRENT_USER()\n");
    ProgramResult r = RunTool(i, {"S", "TPORT01", "u.dta", "1"});
    EXPECT_EQ(r.out, ConsoleText(c.out));
    EXPECT_EQ(PathExists(i.work + "/u.dta"), c.user[0] != '\0');
    if (c.user[0] != '\0') {
      EXPECT_EQ(ReadBytes(i.work + "/u.dta"), "\"nopass@localhost\"\r\n");
    }
  }
}

TEST_F(RunTest, ConnectionFailureIsLoggedAndNotSuccess) {
  Installation wrong = MakeInstallation("localhost", "wrong password");
  ProgramResult r = RunTool(wrong, {"S", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText("dbConnect_Status: 1045\n"));
  EXPECT_EQ(r.exitCode, 1045 & 0xFF);
  EXPECT_EQ(ReadBytes(wrong.logPath), "Quelmardostine Fehler: dbConnect_Status: 1045\r\n\r\n");

  r = RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "TPORT01", "IDStamm.dta", "1"}, "",
                 {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"});
  EXPECT_EQ(r.out, ConsoleText("dbConnect_Status: 2002\n"));
  EXPECT_EQ(r.exitCode, 2002 & 0xFF);
  EXPECT_EQ(Log(), "Quelmardostine Fehler: dbConnect_Status: 2002\r\n\r\n");
}

TEST_F(RunTest, HostOfFortyTwoCharactersIsDropped) {
  Ini("[S]\nSQL001=SELECT 'ok'\n");
  Installation longHost = MakeInstallation(std::string(42, 'h'));
  WriteBytes(longHost.work + "/QUELMARDOSTINE.MYSQL.INI", "[S]\nSQL001=SELECT 'ok'\n");
  ProgramResult r = RunTool(longHost, {"S", "TPORT01", "x.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'ok' 1 Saetze kopiert in Datei x.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  // 41 characters are used as the host name, which does not resolve.
  Installation usedHost = MakeInstallation(std::string(41, 'h'));
  r = RunTool(usedHost, {"S", "TPORT01", "x.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText("dbConnect_Status: 2005\n"));
  EXPECT_EQ(r.exitCode, 2005 & 0xFF);
}

TEST_F(RunTest, UnopenableExportFileIsExitSix) {
  ArticleStatement();
  ProgramResult r = Run({"ID-STAMM", "TPORT01", "nodir\\IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) +
                               "Ausgabedatei konnte nicht geoeffnet werden\n"
                               "0 Saetze kopiert in Datei nodir\\IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_FALSE(PathExists(inst.work + "/nodir"));
  EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
}

TEST_F(RunTest, UnopenableDownloadListIsLoggedOnly) {
  ArticleStatement();
  mkdir((inst.work + "/DNLLIST.TXT").c_str(), 0755);
  ProgramResult r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) +
                               "5 Saetze kopiert in Datei IDStamm.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(File("IDStamm.dta"), kSampleExport);
  EXPECT_EQ(Log(),
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
}

TEST_F(RunTest, OutOfMemoryIsReportedAndNothingWritten) {
#ifdef QUELMARDOSTINE_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator is not the one the shim replaces";
#endif
  Ini("[S]\nSQL001=SELECT 'a'\n");
  ProgramResult r = RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"}, "",
                               {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_large_allocation.so"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'a' Nicht genug Speicher, Lauf abgebrochen\n"));
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_FALSE(PathExists(inst.work + "/x.dta"));
  EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
}

TEST_F(RunTest, PercentSignsAreEchoedVerbatim) {
  Ini("[S]\nSQL001=SELECT ARTNR, '%d%s%%' FROM $schema.ARTIKEL WHERE BEZEICHNUNG LIKE '%pfel%'\n");
  ProgramResult r = Run({"S", "TPORT01", "p.dta", "1"});
  EXPECT_EQ(
      r.out,
      ConsoleText(" SELECT ARTNR, '%d%s%%' FROM MANDANT1.ARTIKEL WHERE BEZEICHNUNG LIKE '%pfel%' "
                  "2 Saetze kopiert in Datei p.dta \n\n"));
  EXPECT_EQ(File("p.dta"), "\"1002\",\"%d%s%%\"\r\n\"1006\",\"%d%s%%\"\r\n");
}

TEST_F(RunTest, TerminalNameCannotInjectIntoTheStatement) {
  Ini("[S]\nSQL001=SELECT ARTNR FROM MANDANT1.ARTIKEL WHERE TERMINAL = '$parm01'\n");
  ProgramResult r = Run({"S", "X' OR '1'='1", "i.dta", "1"});
  EXPECT_EQ(
      r.out,
      ConsoleText(" SELECT ARTNR FROM MANDANT1.ARTIKEL WHERE TERMINAL = 'X\\' OR \\'1\\'=\\'1' "
                  "0 Saetze kopiert in Datei i.dta \n\n"));
  EXPECT_EQ(r.exitCode, 0);
}

// A result whose transfer breaks off after some rows: the reading fails, and
// nothing of it reaches the export file or the download list.
TEST_F(RunTest, ATransferTheServerEndsWithAnErrorIsNotExported) {
  // Both statements deliver rows before the server ends them with an error
  // (a value out of range, 1690; a subquery of two rows, 1242). The bytes are
  // those of a run that stored the whole result before reading a row.
  WriteBytes(inst.work + "/x.dta", "good old file\r\n");
  for (const char* statement :
       {"SELECT CAST(seq AS UNSIGNED) - 500000 FROM MANDANT1.seq_1_to_1000000 ORDER BY seq DESC",
        "SELECT seq, (SELECT 1 UNION SELECT 2 FROM DUAL WHERE seq > 3) FROM "
        "MANDANT1.seq_1_to_10"}) {
    for (const char* mode : {"0", "1"}) {
      SCOPED_TRACE(std::string(statement) + " mode " + mode);
      Ini(std::string("[S]\nSQL001=") + statement + "\n");
      ProgramResult r = Run({"S", "TPORT01", "x.dta", mode});
      EXPECT_EQ(r.out, ConsoleText(" " + std::string(statement) +
                                   " DbTabelle kann nicht geoeffnet werden, Fehler : -1\n"
                                   "0 Saetze kopiert in Datei x.dta \n\n"));
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_EQ(File("x.dta"), "good old file\r\n");
      EXPECT_FALSE(PathExists(inst.work + "/DNLLIST.TXT"));
    }
  }
}
