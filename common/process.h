// The process: how it starts (standard descriptors, core dumps, signals) and
// how it ends (exit codes, an allocation that fails). What a signal undoes
// while a file is written belongs to the output layer. PrepareProcess,
// ExitCodeFor and StartHelperThread are the platform's (process_posix.cpp,
// process_win.cpp).
#pragma once

#include <pthread.h>

// Makes the process safe to run anywhere before it opens anything: closed
// standard descriptors are opened on /dev/null or NUL (so no connection or
// file lands on descriptor 1). On Linux the process is not dumpable (no core
// file may hold the credentials), and SIGPIPE and SIGXFSZ become write
// errors; on Windows standard input and output are binary and no error
// dialog waits for a user.
void PrepareProcess();

// The exit code for a status. Linux: status & 0xFF, but 255 for a non-zero
// status whose low byte is 0, so no failure reads as success. Windows: the
// status itself, all 32 bits (-1 is 0xFFFFFFFF).
int ExitCodeFor(int status);

// Flushes every stream and ends the process with ExitCodeFor(status).
[[noreturn]] void ExitProcess(int status);

// Reports a failed allocation on standard output and in the run's line of
// the system log, and ends the process with STATUS_OUT_OF_MEMORY. Installed
// as the operator-new handler by the program, with `undo` (may be null; must
// not allocate) taking back the output in progress first, as a signal does.
[[noreturn]] void OutOfMemory();
void InstallOutOfMemoryHandler(void (*undo)());

// A text that a failed allocation shows before its message (the statement's
// echo while the rows arrive, as it is due before any report about them), or
// null. Borrowed: it must stay valid until replaced.
void SetOutOfMemoryPreface(const char* text);

// Starts a helper thread, on Linux with every signal blocked, so a signal
// meant for the process is always handled on the main thread: what a signal
// undoes is the main thread's file, and nothing may write to it while the
// undo runs. Windows delivers no signals to threads.
// Returns 0 or pthread_create's error (no thread then).
int StartHelperThread(pthread_t* thread, void* (*body)(void*), void* argument);
