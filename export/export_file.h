// The export file: the run's sorted lines, each followed by CR LF, as raw
// bytes. Replace mode swaps in a complete new file; append mode adds after the
// last byte and takes its addition back when any write fails.
#pragma once

// Writes lineList to runState.exportPath as runState.replaceFlag says.
// Returns 0 (also when there is no line), or 6 when the file cannot be opened
// or not be written whole; the old file is then byte-identical.
int WriteFile();
