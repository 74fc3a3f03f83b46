/*
 * Sets up the process, its log line and undo handlers, checks the arguments, then runs the export
 * sequence.
 */
#include "common/process.h"
#include "output/signal_undo.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  PrepareProcess();
  BeginRunLog(argc, argv);
  InstallSignalUndo();
  InstallOutOfMemoryHandler(UndoPendingOutput);
  runState.saldoListed = 0;
  runState.status = CheckArguments(argc, argv);
  // EndRun exits the process, so bad arguments never reach RunSequence.
  if (runState.status != 0) EndRun(runState.status);
  RunSequence();
}
