#include "common/system_log.h"

// Windows keeps such lines in its event log, whose source needs an
// administrator's registration and a message resource: the line is not sent.
void SendSystemLog(int /*exitCode*/) {}
