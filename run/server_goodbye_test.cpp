// Every run that connected says goodbye to the server: the server counts no
// aborted client. The counter is the server's, global: this suite runs alone
// (RUN_SERIAL), so no other test's client can move it meanwhile.
#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

long long AbortedClients() {
  std::string row = RunSql("SHOW GLOBAL STATUS LIKE 'Aborted_clients'");  // "Aborted_clients\tN\n"
  size_t tab = row.find('\t');
  if (tab == std::string::npos) {
    ADD_FAILURE() << "no counter: " << row;
    return -1;
  }
  return std::stoll(row.substr(tab + 1));
}

}  // namespace

TEST(ServerGoodbyeTest, NoRunLeavesAnAbortedClient) {
  Installation inst = MakeInstallation();
  WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI",
             "[A]\nSQL001=SELECT 'a'\n[BAD]\nSQL001=SELEC nonsense\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {{"A", "T1", "a.dta", "1"}, " SELECT 'a' 1 Saetze kopiert in Datei a.dta \n\n", 0},
      {{"BAD", "T1", "a.dta", "1"},
       " SELEC nonsense DbTabelle kann nicht geoeffnet werden, Fehler : 1064\n"
       "0 Saetze kopiert in Datei a.dta \n\n",
       1064 & 0xFF},
      {{"NOPE", "T1", "a.dta", "1"}, "", 3},
  };
  long long before = AbortedClients();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramResult r = RunTool(inst, c.args);
    EXPECT_EQ(r.out, ConsoleText(c.out));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(AbortedClients(), before);
  }
  ProgramResult check = RunProgram(inst.work, {QUELMARDOSTINE_CHECK_BIN, "A", "T1"});
  EXPECT_NE(check.out.find("\nok   server             connected to "), std::string::npos)
      << check.out;
  EXPECT_EQ(AbortedClients(), before);
}
