// The console's stop events on Windows, for the tests that deliver the events
// Wine cannot (Ctrl+Break, closing the console, logoff, shutdown).
#pragma once

#include <windows.h>

// The handler InstallSignalUndo sets with SetConsoleCtrlHandler; Windows runs
// it on a thread of its own. Ctrl+C, Ctrl+Break, closing the console and
// shutdown stop the writing thread, undo the output in progress and end the
// process with STATUS_CONTROL_C_EXIT, unless the run's stops are held or its
// commit point is passed; logoff is ignored (a program a service starts
// receives it whenever any user logs off).
BOOL WINAPI UndoOnConsoleEvent(DWORD event);
