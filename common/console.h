// The console: every text the tool shows goes to standard output, byte for
// byte, nothing to standard error, and every LF goes out as CR LF, as a
// Windows console program's text stream writes it: a calling application
// reads the same bytes as from the legacy tool. The companion programs are
// Linux tools of their own and print with LF.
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
