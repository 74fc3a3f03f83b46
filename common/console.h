// The console: every text the tool shows goes to standard output, byte for
// byte, nothing to standard error, and every LF goes out as CR LF, as a
// Windows console program's text stream writes it: a calling application
// reads the same bytes as from the legacy tool. The companion programs print
// with the platform's own line end instead (UseCompanionLineEnds).
#pragma once

#include <cstddef>
#include <string>

void PrintText(const std::string& text);
void PrintText(const char* text);

// For a process that can no longer allocate: writes what is pending, then
// `text` straight to standard output, with the same line ends.
void PrintTextWithoutAllocating(const char* text);

// The platform's part (console_posix.cpp, console_win.cpp): `length` bytes
// straight to standard output, past the stream's buffer; a failure is ignored.
void WriteStandardOutput(const char* data, size_t length);

// For the companion programs, after PrepareProcess: their lines end as the
// platform's console convention has it, LF on Linux and CR LF on Windows
// (there standard output and error go back to text mode, which writes each LF
// as CR LF; standard input stays binary).
void UseCompanionLineEnds();

// The line `--version` prints for `program`: its name and the project's
// version, on Windows followed by the client library's version (the DLL that
// ships beside it).
std::string VersionLine(const char* program);
