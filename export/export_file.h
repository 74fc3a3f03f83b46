// The export file: the run's sorted lines, each followed by CR LF, as raw
// bytes. Replace mode swaps in a complete new file; append mode adds after the
// last byte and takes its addition back when any write fails, or when the run
// ends before its download list entry is written.
#pragma once

#include <string>

#include "diag/log.h"
#include "export/line_list.h"
#include "output/output_file.h"

// Writes `list` to `exportPath`, replacing the file (`replaceFlag` 1) or
// appending to it (0); traces in debug mode. A torn part that a killed run
// left is taken back first, or, where it cannot be, the reason logged.
// Returns 0 (also when there is no line), or 6 when the file cannot be opened
// or not be written whole; the old file is then byte-identical. A replace is
// committed at its rename, with the stop signals held from there on (see
// signal_undo.h); an append is left uncommitted in *written: the caller
// commits it (CommitOutput) once the download list is open and locked, so a
// run killed before then has its lines taken back.
int WriteFile(const LineList* list, const std::string& exportPath, short replaceFlag, int debugMode,
              const LogPaths& logPaths, OutputFile* written);
