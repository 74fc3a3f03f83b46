#include "run/run_sequence.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/process.h"
#include "common/status.h"
#include "common/system_log.h"
#include "config/credential.h"
#include "config/statement.h"
#include "diag/log.h"
#include "export/download_list.h"
#include "export/export_file.h"
#include "export/line_list.h"
#include "run/run_state.h"

RowBuffer rowBuffer;

namespace {

// The steps the run's line in the system log names; a failure belongs to the
// step under way.
const char* const kStepNames[] = {"arguments", "connect", "statement", "execute",
                                  "read",      "write",   "list"};

void EnterStep(int step) {
  runState.step = step;
  systemLog.step = kStepNames[step];
}

// Plain words for the failure `status` of `step`; never the server's own
// text, which may quote the statement.
const char* FailureReason(int step, int status) {
  switch (step) {
    case STEP_ARGUMENTS:
      return status == STATUS_ARGUMENT_COUNT ? "fewer than four arguments"
                                             : "replace flag not 0 or 1";
    case STEP_CONNECT:
      if (status == STATUS_READ_FAILURE) return "credential file could not be read";
      return runState.dbUser.empty() ? "no login configured" : "connection failed";
    case STEP_STATEMENT:
      if (status == STATUS_READ_FAILURE) return "statement file could not be read";
      return "section yields no statement";
    case STEP_EXECUTE:
      return status == STATUS_DB_FAILURE ? "no result set, over 30 columns, or result not stored"
                                         : "statement rejected by the server";
    case STEP_READ:
      return "result broke off while read";
    default:
      return "export file cannot be opened or written";
  }
}

// A file that is there but could not be read (no descriptor or memory left,
// an I/O error) ends the run with its own status: taken for a missing file,
// it would give a login without credentials or a missing statement.
[[noreturn]] void FailRead(const std::string& path, int error) {
  runState.readError = error;
  std::string line = "Datei " + path + " konnte nicht gelesen werden: " + strerror(error) + "\n";
  PrintText(line);
  runState.message = "Quelmardostine Fehler: " + line;
  WriteLog(runState.logPaths, runState.message);
  EndRun(STATUS_READ_FAILURE);
}

std::string LookUpCredential(const char* key) {
  int error = GetCredential("", key, 0, CREDENTIAL_PATH);
  if (error != 0) FailRead(CREDENTIAL_PATH, error);
  return credentialEntry.value;
}

void ReadCredentials() {
  std::string host = LookUpCredential("NET8");
  if (!host.empty() && host.size() <= CREDENTIAL_HOST_MAX) runState.dbHost = host;
  runState.dbUser = LookUpCredential("LOGIN");
  runState.dbPassword = LookUpCredential("PASS");
  runState.dbSystem = LookUpCredential("DB_SYSTEM");
}

// A failed connection is reported with its status as exit code, so a caller
// never mistakes a stale download file for a fresh one.
[[noreturn]] void FailConnection(int status) {
  char text[96];
  snprintf(text, sizeof text, "Quelmardostine Fehler: dbConnect_Status: %d\n", status);
  runState.message = text;
  snprintf(text, sizeof text, "dbConnect_Status: %d\n", status);
  PrintText(text);
  WriteLog(runState.logPaths, runState.message);
  EndRun(status);
}

// Reads every row into the line list. Returns 0 when the rows ended normally,
// STATUS_OUT_OF_MEMORY when a line could not be kept, otherwise the status
// that broke off the reading.
int ReadRows() {
  int status;
  while ((status = dbReadRow(&rowBuffer)) == STATUS_OK) {
    BuildLine(&rowBuffer);
    if (!LineListAdd(&lineList)) return STATUS_OUT_OF_MEMORY;
    runState.recordCount += 1;
    systemLog.rows = runState.recordCount;  // what a signal or a failed allocation reports
  }
  return status == STATUS_NO_MORE_ROWS ? STATUS_OK : status;
}

void PrintFormatted(const char* format, int value) {
  char text[96];
  snprintf(text, sizeof text, format, value);
  PrintText(text);
}

// Without allocating: it comes after the export and its list entry are
// committed, where a failed allocation would report a done run as failed.
void PrintSummary() {
  char count[16];
  snprintf(count, sizeof count, "%i", runState.recordCount);
  PrintText(count);
  PrintText(" Saetze kopiert in Datei ");
  PrintText(runState.exportPath);
  PrintText(" \n\n");
}

}  // namespace

int ExecuteStatement() {
  EnterStep(STEP_EXECUTE);
  runState.recordCount = 0;
  int status = dbOpenTable(runState.statementCopy.c_str());
  if (status == STATUS_OK) {
    // The rows become lines as they arrive. A transfer that the server ends
    // with an error is a result that could not be had, as when it was
    // stored whole first: reported only once the transfer has ended, and
    // nothing of it is exported.
    EnterStep(STEP_READ);
    SetOutOfMemoryPreface(runState.statementCopy.c_str());
    int read = ReadRows();
    if (read == STATUS_OUT_OF_MEMORY) OutOfMemory();
    if (read != STATUS_OK) status = STATUS_DB_FAILURE;
    dbCloseTable();
  }
  SetOutOfMemoryPreface(nullptr);
  PrintText(runState.statementCopy);
  if (status != STATUS_OK) {
    PrintFormatted("DbTabelle kann nicht geoeffnet werden, Fehler : %d\n", status);
    runState.recordCount = 0;
    LineListFree(lineList);
    lineList = nullptr;
  }
  return status;
}

int ExportRows() {
  int status = STATUS_OK;
  SortLineList(lineList);
  if (runState.recordCount != 0) {
    EnterStep(STEP_WRITE);
    OutputFile written;
    status = WriteFile(lineList, runState.exportPath, runState.replaceFlag, runState.debugMode,
                       runState.logPaths, &written);
    if (status != STATUS_OK) {
      runState.recordCount = 0;
    } else {
      // An append and its list entry are one unit: the append's record of
      // its start stays until the list step has finished. An export file
      // that is the list itself is committed first: its lock would hold off
      // the list step for ever.
      if (OutputHolds(&written, DownloadListPathFor(runState.exportPath).c_str())) {
        CommitOutput(&written);
      }
      EnterStep(STEP_LIST);
      int listError = WriteDownloadList(runState.exportPath, runState.debugMode, runState.logPaths,
                                        &runState.saldoListed, &runState.message);
      // The run still succeeds; its line names the missing entry, which
      // otherwise only the diagnostic log would tell.
      if (listError != 0) NoteSystemLogFailure(listError, "no entry in the download list");
      CommitOutput(&written);
    }
  }
  PrintSummary();
  LineListFree(lineList);
  lineList = nullptr;
  return status;
}

void BeginRunLog(int argc, char** argv) {
  BeginSystemLog("quelmardostine");
  static const char* const kFields[] = {"section", "terminal", "file", "mode"};
  for (int i = 0; i < 4; ++i) {
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    AddSystemLogField(kFields[i], value, strlen(value));
  }
  systemLog.rows = 0;
  EnterStep(STEP_ARGUMENTS);
}

void RunSequence() {
  EnterStep(STEP_CONNECT);
  runState.logPaths = InstallationLogPaths();
  ReadCredentials();

  // Without a LOGIN the client library would log in as the operating-system
  // account that runs the tool: no login the administrator did not configure.
  runState.status = runState.dbUser.empty()
                        ? DB_ACCESS_DENIED
                        : dbConnect(runState.dbUser.c_str(), runState.dbPassword.c_str(),
                                    runState.dbHost.c_str(), "BRSYSTEM");
  if (runState.status != STATUS_OK) FailConnection(runState.status);

  EnterStep(STEP_STATEMENT);
  int readError = 0;
  runState.status =
      GetIniValues(runState.sectionName, runState.terminalName, runState.dbSystem,
                   runState.debugMode, runState.logPaths, &runState.statement, nullptr, &readError);
  if (runState.status == STATUS_READ_FAILURE)
    FailRead(StatementIniPath(runState.dbSystem), readError);
  if (runState.status != STATUS_OK) EndRun(runState.status);

  runState.statementCopy = runState.statement;
  runState.status = ExecuteStatement();
  if (runState.status == STATUS_OK) {
    runState.status = ExportRows();
  } else {
    PrintSummary();
  }
  runState.exportPath.clear();
  EndRun(runState.status);
}

void EndRun(int status) {
  dbDisconnect();
  systemLog.rows = runState.recordCount;
  // A read failure's number is the system's, as the console names it.
  int error = status == STATUS_READ_FAILURE ? runState.readError : status;
  if (status != STATUS_OK) NoteSystemLogFailure(error, FailureReason(runState.step, status));
  // The console first: a caller that reads it slowly may still end the run
  // with a signal, and the line must tell the end the caller saw.
  fflush(stdout);
  SendSystemLog(ExitCodeFor(status));
  ExitProcess(status);
}
