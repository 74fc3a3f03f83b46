#include <csignal>

#include "common/platform.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

int main(int argc, char** argv) {
  InstallOutOfMemoryHandler();
  // A file-size limit must end in an error we can roll back, not a kill.
  signal(SIGXFSZ, SIG_IGN);
  runState.saldoListed = 0;
  runState.status = CheckArguments(argc, argv);
  if (runState.status != 0) ExitProcess(runState.status);
  RunSequence();
}
