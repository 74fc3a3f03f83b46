// quelmardostine-check: tells an administrator whether an installation will
// export, before a terminal finds out. Run in the export tool's working
// directory; it writes nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/process.h"
#include "common/system_log.h"
#include "db/db.h"
#include "run/installation_check.h"

namespace {

// Printed to stdout for --help and after the message on stderr for a usage error.
const char kUsage[] =
    "Usage: quelmardostine-check [--all-terminals] [Sektionsname [Terminalname [Zieldatei]]]\n"
    "\n"
    "Run in the export tool's working directory. Checks the credential file and who may read\n"
    "it, the server login, the statement INI file and its sections, the log and its rotation\n"
    "and, with arguments, the statement of a section for a terminal (prepared by the server,\n"
    "never run) and the export file and download list. Prints one line per check (ok, warn,\n"
    "FAIL) and a summary.\n"
    "Writes no file and changes nothing on the server.\n"
    "\n"
    "  --all-terminals   with a section: check its statement for every terminal of BRS1140TRM\n"
    "  --version         print the version\n"
    "\n"
    "Exit status: 0 nothing failed, 1 something failed, 2 usage error.\n";

// Returns 2, the usage-error exit status, which main hands back at once without running the check.
int UsageError(const char* message) {
  fprintf(stderr, "quelmardostine-check: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  UseCompanionLineEnds();
  BeginSystemLog("quelmardostine-check");
  CheckRequest request;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    // Help and version end the program before any argument counts are checked, so "a b c d --help"
    // still prints the usage and exits 0.
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      puts(VersionLine("quelmardostine-check").c_str());
      return 0;
    }
    if (strcmp(argv[i], "--all-terminals") == 0) {
      request.allTerminals = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return UsageError((std::string("unknown option ") + argv[i]).c_str());
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() > 3) return UsageError("at most three arguments");
  // With --all-terminals exactly one positional argument is allowed: "--all-terminals S" is
  // accepted, "--all-terminals S T" exits 2.
  if (request.allTerminals && (positional.empty() || positional.size() > 1)) {
    return UsageError("--all-terminals needs a section and no terminal");
  }
  // Positional arguments fill section, terminal and target in that order; any left out keep the
  // request's defaults.
  if (positional.size() > 0) request.section = positional[0];
  if (positional.size() > 1) request.terminal = positional[1];
  if (positional.size() > 2) request.target = positional[2];
  // The check's status becomes the exit status; the disconnect, the flush and the system log entry
  // follow it whatever that status is.
  int status = RunInstallationCheck(request);
  dbDisconnect();
  fflush(stdout);
  SendSystemLog(status);
  return status;
}
