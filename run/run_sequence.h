// One run from the accepted command line to the exit code: credentials,
// connection, statement, rows, sorted export file, download list, summary.
#pragma once

#include "db/db.h"

// The row buffer of the run; dbReadRow fills it, BuildLine reads it.
extern RowBuffer rowBuffer;

// Performs the run and ends the process with the run's status as exit code.
[[noreturn]] void RunSequence();
