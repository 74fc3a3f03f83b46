// The command line as a caller sees it: console bytes and exit codes of the
// real binary.
#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

// Printed ahead of the reason line by both rejection tests below, so its bytes must match the
// binary's output exactly.
const char kBanner[] =
    "\n"
    "******************************************************\n"
    "** Projekt     : BREVALUND                          **\n"
    "** Tool        : QUELMARDOSTINE                     **\n"
    "** Beschreibung:  Ausfuehren einer SQL-Anweisung    **\n"
    "**                und erstellen einer Downloaddatei **\n"
    "**                aus den resultierenden Daten      **\n"
    "******************************************************\n"
    "\n";

// Follows the reason line and its blank line, ending the console text of a rejected command line.
const char kUsage[] =
    "Befehlsformat: \n"
    "QUELMARDOSTINE.EXE Sektionsname Terminalname Zieldatei 0/1 \n"
    "\n"
    "Sektionsname = Name der Sektion in der Ini-Datei     \n"
    "Terminalname = Parameter fuer das SQL-Statement      \n"
    "Zieldatei    = Dateiname der Ausgabedatei            \n"
    "RepaceFlag   = 0 = Anhaengen, 1 = Ersaetzen          \n"
    "\n"
    "Beispiel:\n"
    "QUELMARDOSTINE.EXE ID-STAMM TPORT01 IDStamm.dta 1\n"
    "\n";

// Runs the binary with `args` after its own path, in a fresh temporary directory, with empty
// standard input.
ProgramResult RunWith(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUELMARDOSTINE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  // No server on this socket: an accepted command line ends at the connection.
  return RunProgram(MakeTempDir(), argv, "", {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"});
}

}  // namespace

TEST(CommandLine, TooFewArguments) {
  std::string expected = std::string(kBanner) + "Falsche Anzahl Parameter\n\n" + kUsage;
  // Both no arguments and three arguments count as too few, and each ends with exit code 1.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"A", "B", "C"}}) {
    ProgramResult r = RunWith(args);
    EXPECT_EQ(r.out, ConsoleText(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST(CommandLine, ReplaceFlagMustBeExactlyZeroOrOne) {
  std::string expected =
      std::string(kBanner) + "Falsches ReplaceFlag, erlaubt: '0' oder '1'\n\n" + kUsage;
  // Only the single characters 0 and 1 pass: a leading zero, a space on either side, another digit
  // and the empty string each give exit code 2.
  for (const char* flag : {"01", " 0", "2", "", "1 "}) {
    ProgramResult r = RunWith({"ID-STAMM", "TPORT01", "x.dta", flag});
    EXPECT_EQ(r.out, ConsoleText(expected)) << "flag '" << flag << "'";
    EXPECT_EQ(r.exitCode, 2);
  }
}

TEST(CommandLine, DebugSwitchInAnyCase) {
  for (const char* sw : {"/D", "/d"}) {
    ProgramResult r = RunWith({"S", "T", "x.dta", "1", sw});
    // rfind at position 0 tests that the output starts with this prefix: the debug line comes
    // before the connect status.
    EXPECT_EQ(r.out.rfind(ConsoleText(" Aktiviert Debugger\ndbConnect_Status: "), 0), 0u) << r.out;
  }
  // These runs leave debug off: no fifth argument, a fifth argument other than /D or /d, or a /D
  // placed only sixth.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"S", "T", "x.dta", "0"},
                                             {"S", "T", "x.dta", "0", "/X"},
                                             {"S", "T", "x.dta", "0", "D"},
                                             {"S", "T", "x.dta", "0", "/DEBUG"},
                                             {"", "", "", "0", "/x", "/D"}}) {
    ProgramResult r = RunWith(args);
    EXPECT_EQ(r.out.rfind("dbConnect_Status: ", 0), 0u) << r.out;
    // The connection fails, because no server listens on the socket that RunWith sets.
    EXPECT_NE(r.exitCode, 0);
  }
}
