// One run from the accepted command line to the exit code: credentials,
// connection, statement, rows, sorted export file, download list, summary.
#pragma once

#include "db/db.h"

// The row buffer of the run; dbReadRow fills it, BuildLine reads it.
extern RowBuffer rowBuffer;

// Starts the run's line in the system log with its command line as given:
// section, terminal, export file and mode, empty where missing.
void BeginRunLog(int argc, char** argv);

// Performs the run and ends the process with the run's status as exit code.
[[noreturn]] void RunSequence();

// Ends the run with `status`: the connection closed, the run's line sent to
// the system log with the failure of the step under way, the process ended
// as ExitProcess ends it.
[[noreturn]] void EndRun(int status);

// Executes runState.statementCopy, reads every row into the line list as it
// arrives, then echoes the statement; reports a rejected statement, or a
// transfer the server ended with an error (-1, nothing kept). Returns 0, or
// the status of dbOpenTable.
int ExecuteStatement();

// After a successful ExecuteStatement: sorts the lines, writes the export
// file and the download list, prints the summary and releases the list.
// Returns the run's final status.
int ExportRows();
