// Statement assembly against the private test server: the lines of a section,
// the placeholders and the terminal's schema.
#include "config/statement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/status.h"
#include "common/test_support.h"
#include "db/db.h"

namespace {

// Each test works in a fresh temporary directory as its working directory, so the relative
// statement file path resolves there.
class StatementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One connection serves the suite. GetIniValues needs it for dbEscape and the schema lookup.
    ASSERT_EQ(dbConnect("quelmar", "geheim", "localhost", "BRSYSTEM"), 0);
  }
  void SetUp() override {
    dir = MakeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    logPaths = {dir + "/log.txt", dir + "/log_bak.txt"};
  }
  // Assembles section S of an INI file with `lines` for `terminal`.
  int Assemble(const std::string& body, const std::string& terminal = "TPORT01") {
    // Rewriting the file replaces whatever an earlier case of the same test wrote.
    WriteBytes(dir + "/QUELMARDOSTINE.MYSQL.INI", "[S]\n" + body);
    terminalName = terminal;
    return Get();
  }
  // No IniText is passed, so every line is read from the file.
  int Get() { return GetIniValues("S", terminalName, dbSystem, debugMode, logPaths, &statement); }
  std::string dir;
  std::string dbSystem = "MYSQL";
  std::string terminalName;
  int debugMode = 0;
  LogPaths logPaths;
  std::string statement;
};

}  // namespace

TEST_F(StatementTest, JoinsLinesUpToTheFirstGap) {
  ASSERT_EQ(Assemble("SQL001=A\nSQL002=B\nSQL004=D\n"), 0);
  // SQL003 is missing, so the statement ends after B and SQL004 is never read.
  EXPECT_EQ(statement, " A B ");
  ASSERT_EQ(Assemble("SQL001=select\nSQL002=   \nSQL003=x\n"), 0);
  // A value of blanks counts as empty and ends the statement.
  EXPECT_EQ(statement, " select ");
}

TEST_F(StatementTest, NoFirstLineIsStatusThree) {
  // In each body SQL001 is missing, empty or blank, including a section with no keys at all.
  for (const char* body : {"SQL002=x\n", "SQL001=\nSQL002=x\n", "SQL001=  \t\n", ""}) {
    EXPECT_EQ(Assemble(body), STATUS_NO_STATEMENT) << body;
  }
  dbSystem = "OTHER";
  // No file exists for "OTHER". That gives status 3, not STATUS_READ_FAILURE.
  EXPECT_EQ(Assemble("SQL001=x\n"), STATUS_NO_STATEMENT);
}

TEST_F(StatementTest, FileNameFollowsTheDatabaseSystem) {
  EXPECT_EQ(StatementIniPath(""), ".\\QUELMARDOSTINE..INI");
  dbSystem = "";
  WriteBytes(dir + "/QUELMARDOSTINE..INI", "[S]\nSQL001=empty system\n");
  terminalName = "T";
  ASSERT_EQ(Get(), 0);
  EXPECT_EQ(statement, " empty system ");
  // Names copied over from Windows may differ in case.
  dbSystem = "lower";
  WriteBytes(dir + "/quelmardostine.LOWER.ini", "[S]\nSQL001=found\n");
  ASSERT_EQ(Get(), 0);
  EXPECT_EQ(statement, " found ");
}

TEST_F(StatementTest, KeysGoOnPastNineHundredNinetyNine) {
  std::string body;
  for (int i = 1; i <= 1001; ++i) {
    char key[16];
    // The keys are formatted as StatementKey formats them, so 1000 and 1001 get four digits.
    snprintf(key, sizeof key, "SQL%03d", i);
    body += std::string(key) + "=" + std::to_string(i % 10) + "\n";
  }
  ASSERT_EQ(Assemble(body), 0);
  // Each of the 1001 lines adds a space and one digit, and the closing empty read adds one space:
  // 2 × 1001 + 1 = 2003.
  EXPECT_EQ(statement.size(), 2u * 1001 + 1);
  EXPECT_EQ(statement.substr(statement.size() - 5), " 0 1 ");
}

TEST_F(StatementTest, ReplacesPlaceholders) {
  struct Case {
    std::string body, terminal, expected;
  } cases[] = {
      {"SQL001=$parm01-$parm01\n", "TPORT01", " TPORT01-TPORT01 "},
      {"SQL001=$parm01-$parm01\n", "", " - "},
      {"SQL001=$PARM01 $Schema\n", "TPORT01", " $PARM01 $Schema "},
      {"SQL001=$schema.ARTIKEL '$parm01'\n", "TPORT01", " MANDANT1.ARTIKEL 'TPORT01' "},
      {"SQL001=$schema.ARTIKEL\n", "TPORT10", " MANDANT2.ARTIKEL "},
      // No schema row, a NULL or an empty schema: "$schema" stays.
      {"SQL001=$schema.ARTIKEL\n", "TNOBODY", " $schema.ARTIKEL "},
      {"SQL001=$schema.ARTIKEL\n", "TNULL", " $schema.ARTIKEL "},
      {"SQL001=$schema.ARTIKEL\n", "TEMPTY", " $schema.ARTIKEL "},
      {"SQL001=$schema.ARTIKEL\n", "TWRONGLIZ", " $schema.ARTIKEL "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Assemble(c.body, c.terminal), 0);
    EXPECT_EQ(statement, c.expected) << c.body << " / " << c.terminal;
  }
}

// The second call shows the search resuming at the removal point: both adjacent "$schema"
// occurrences vanish.
TEST(ReplacePlaceholder, NeverRescansInsertedText) {
  // A replacement that searched its own text again would never end: the
  // child gets one second.
  EXPECT_EXIT(
      {
        alarm(1);
        std::string s = " a $parm01 b $parm01 ";
        ReplacePlaceholder(&s, "$parm01", "x$parm01y");
        std::string t = "$schema$schema";
        ReplacePlaceholder(&t, "$schema", "");
        _exit(s == " a x$parm01y b x$parm01y " && t.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StatementTest, InsertedTerminalNameSeesTheSchemaPass) {
  // The name goes in through "$parm01"; the "$schema" inside it is replaced
  // only when the terminal itself has a schema, so it stays here.
  ASSERT_EQ(Assemble("SQL001='$parm01'\n", "X$schema"), 0);
  EXPECT_EQ(statement, " 'X$schema' ");
  ASSERT_EQ(Assemble("SQL001='$parm01'\n", "T$schema"), 0);
  // The lookup uses the unreplaced name "T$schema". The test data gives that terminal MANDANT1, so
  // the inserted name becomes 'TMANDANT1'.
  EXPECT_EQ(statement, " 'TMANDANT1' ");
}

TEST_F(StatementTest, QuotesInTheTerminalNameCannotChangeTheStatement) {
  std::string schema = "unchanged";
  // The escaped quotes leave the name matching no row, and *schema keeps its old value.
  EXPECT_EQ(GetTerminalSchema("X' OR '1'='1", &schema), STATUS_NO_MORE_ROWS);
  EXPECT_EQ(schema, "unchanged");
  EXPECT_EQ(GetTerminalSchema("TPORT01", &schema), 0);
  EXPECT_EQ(schema, "MANDANT1");
  ASSERT_EQ(Assemble("SQL001=SELECT '$parm01'\n", "X' OR '1'='1"), 0);
  // dbEscape puts a backslash before each quote.
  EXPECT_EQ(statement, " SELECT 'X\\' OR \\'1\\'=\\'1' ");
}

TEST_F(StatementTest, DebugModeTracesAndLogsEveryLine) {
  debugMode = 1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Assemble("SQL001=A $parm01\nSQL002=B\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            ConsoleText("Str GetIniValues\nSQL-Statement :\n' A $parm01 B '\nEnd GetIniValues\n"));
  // Each logged line ends in CRLF, and the closing empty read is logged as an empty line.
  EXPECT_EQ(ReadBytes(dir + "/log.txt"), "A $parm01\r\nB\r\n\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Assemble("SQL002=B\n"), STATUS_NO_STATEMENT);
  // A failed read returns before the statement trace and the closing message.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleText("Str GetIniValues\n"));
}
