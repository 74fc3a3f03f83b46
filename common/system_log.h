// The one line a run leaves in the system log, as Debian's tools report
// (journalctl -t quelmardostine): a datagram of our own to /dev/log,
//   <PRI>IDENTIFIER[PID]: FIELDS[ rows=N] exit=CODE ms=N[ step=S error=N reason="..."]
// with facility user, severity info for exit 0 and err otherwise. The record
// is process-wide and of fixed size, so that a signal handler and the
// out-of-memory path can send the line too; nothing here allocates, and
// sending never waits: a missing or full /dev/log drops the line. Windows
// sends no line: SendSystemLog is the platform's (system_log_posix.cpp,
// system_log_win.cpp).
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>

constexpr const char SYSTEM_LOG_PATH[] = "/dev/log";
// Escaped bytes of one value at most; a longer value is cut and ends in "\...",
// which escaping never produces (a backslash of the value is "\x5c").
constexpr size_t SYSTEM_LOG_VALUE_MAX = 256;
// Room for four fields of the longest value each, so that no field a run
// adds is ever left out.
constexpr size_t SYSTEM_LOG_FIELDS_SIZE = 4 * (1 + 16 + 1 + SYSTEM_LOG_VALUE_MAX);
// Room for the whole line: the fields and what surrounds them.
constexpr size_t SYSTEM_LOG_LINE_SIZE = SYSTEM_LOG_FIELDS_SIZE + 512;

// What the line is made of; the program fills it as its run goes.
struct SystemLogRecord {
  const char* identifier = nullptr;          // none: this process sends no line
  struct timespec start = {};                // CLOCK_MONOTONIC when the run began
  char fields[SYSTEM_LOG_FIELDS_SIZE] = {};  // " name=value" pairs, escaped
  volatile sig_atomic_t fieldsLength = 0;    // bytes of `fields` complete
  volatile sig_atomic_t rows = -1;           // -1: the line has no rows field
  const char* volatile step = nullptr;       // the step under way
  volatile sig_atomic_t error = 0;           // the failure's number, with `reason`
  const char* volatile reason = nullptr;     // plain words; none: nothing failed
};

extern SystemLogRecord systemLog;

// Starts the record of this process's run under `identifier` (a string that
// lives as long as the process) and starts its clock. Before this no line is
// ever sent.
void BeginSystemLog(const char* identifier);

// Appends " name=value" to the fields: control bytes, bytes from 0x80, '"',
// '\' and blanks of the value as \xHH, cut as SYSTEM_LOG_VALUE_MAX says. A
// field that no longer fits is left out.
void AddSystemLogField(const char* name, const char* value, size_t length);

// Notes the failure the line reports in the step under way, in place of any
// noted before; `reason` must live as long as the process. Async-signal-safe.
void NoteSystemLogFailure(int error, const char* reason);

// Formats the line for `exitCode` and sends it, once per process: later calls
// do nothing. Opens its socket only now and closes it again. Async-signal-safe.
void SendSystemLog(int exitCode);

// The line SendSystemLog would send, without the "<PRI>IDENTIFIER[PID]: "
// in front, into `buffer`; returns its length.
size_t FormatSystemLogMessage(int exitCode, char* buffer, size_t size);

// The whole line for `exitCode` from process `pid`, "<PRI>IDENTIFIER[PID]: "
// and the message, into `buffer`; returns its length. Async-signal-safe.
size_t FormatSystemLogLine(int exitCode, long long pid, char* buffer, size_t size);
