// Windows text streams on both platforms: a text file is read with CR LF as
// one line break and 0x1A as its end, and written with every LF as CR LF. A
// line read is a text, so it ends at its first zero byte.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// A file read as a Windows text stream.
struct TextFile {
  int fd = -1;
  int error = 0;       // errno of a failure to read a file that is there (see OpenTextFile)
  bool owned = false;  // opened here, closed by CloseTextFile
  bool ended = false;
  size_t next = 0;
  size_t filled = 0;
  char buffer[4096];
};

// Opens `path` (mapped) for text reading. Returns false when it cannot be
// opened or is not a regular file: a named pipe, a device or a directory is
// never waited on and counts as a file that cannot be opened. A file that is
// missing or may not be read leaves `error` 0; a failure that says nothing of
// the file (no descriptor or memory left, EIO) sets it, as a failed read
// does later, so a caller never takes such a failure for a missing file or
// an early end.
bool OpenTextFile(TextFile* text, const char* path);

// True for an errno of open that says nothing of the file itself: the
// process or the system ran out of descriptors or memory, or the device failed.
bool ResourceFailure(int error);

// Reads the open descriptor `fd` from its current position, without taking
// another descriptor; CloseTextFile leaves `fd` open.
void ReadTextFrom(TextFile* text, int fd);

// Reads one piece of a line like fgets on a Windows text stream: at most
// `maxChars` characters, stopping after a line break, which is returned as a
// single '\n'. The piece is the text up to its first zero byte (the line break
// is then not part of it), though every byte read counts towards `maxChars`.
// Returns false when nothing is left to read. With `bytes`, also tells how
// many characters the piece read, and with `lineBreak`, whether it ended
// with a line break; a zero byte in the piece changes neither. A read that
// fails ends the text, with `error` set.
bool ReadTextLine(TextFile* text, std::string* piece, size_t maxChars, size_t* bytes = nullptr,
                  bool* lineBreak = nullptr);

void CloseTextFile(TextFile* text);

// `text` as a Windows text stream writes it: every LF as CR LF.
std::string WithCrLf(const std::string& text);

// The platform's part (text_stream_posix.cpp, text_stream_win.cpp): a
// descriptor of the C library on both. Opens the mapped `path` for reading
// when it is a regular file, never waiting on a pipe or device; -1 otherwise,
// with *error set to the errno of a failure ResourceFailure names.
int OpenRegularFileToRead(const std::string& path, int* error);

// Reads up to `size` bytes from `fd`; returns how many, 0 at the end or on an
// error, which sets *error to its errno.
size_t ReadFileBytes(int fd, char* buffer, size_t size, int* error);

void CloseFileDescriptor(int fd);
