// The installation check: everything a run would meet, checked with the
// export tool's own code and reported line by line, without writing, renaming
// or deleting a file and without changing anything on the server.
#pragma once

#include <string>

struct CheckRequest {
  std::string section;   // empty: no statement is assembled
  std::string terminal;  // empty: the placeholders stay, nothing is prepared
  std::string target;    // empty: no export file is judged
  bool allTerminals = false;
};

// Prints one line per check ("ok", "warn" or "FAIL", a short name, the
// detail) and a summary line, whose counts also go to the system log's line.
// Returns 0 when nothing failed, else 1.
int RunInstallationCheck(const CheckRequest& request);
