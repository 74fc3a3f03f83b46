// The run's process-wide record and the command line that fills it.
#pragma once

#include <string>

#include "diag/log.h"

// The steps of a run, in their order.
constexpr int STEP_ARGUMENTS = 0;
constexpr int STEP_CONNECT = 1;
constexpr int STEP_STATEMENT = 2;
constexpr int STEP_EXECUTE = 3;
constexpr int STEP_READ = 4;
constexpr int STEP_WRITE = 5;
constexpr int STEP_LIST = 6;

struct RunState {
  std::string sectionName;    // argument 1: INI section holding the statement
  std::string terminalName;   // argument 2: fills "$parm01", selects the schema
  std::string exportPath;     // argument 3: the export file
  short replaceFlag = 0;      // argument 4: 0 append, 1 replace
  int debugMode = 0;          // argument 5 "/D" in any case
  int status = 0;             // latest stage status; becomes the exit code
  int readError = 0;          // with STATUS_READ_FAILURE: the errno of the failed read
  int step = STEP_ARGUMENTS;  // the step under way, where a failure is reported
  int recordCount = 0;        // rows turned into export lines
  int saldoListed = 0;        // the download list holds SALDOWERT already
  std::string dbHost;         // credential NET8, kept only with 1 to 41 characters
  std::string dbUser;         // credential LOGIN
  std::string dbPassword;     // credential PASS
  std::string dbSystem;       // credential DB_SYSTEM: selects the statement INI file
  LogPaths logPaths;          // the diagnostic log and its backup
  std::string message;        // text handed to WriteLog
  std::string statement;      // the assembled statement
  std::string statementCopy;  // what is executed and echoed
};

extern RunState runState;

// Validates the command line (argc counts the program name) and fills the
// argument fields of runState. Returns 0, 1 (fewer than four arguments, banner
// and usage printed) or 2 (argument 4 not exactly "0" or "1").
int CheckArguments(int argc, char** argv);

void PrintBanner();
void PrintUsage();
