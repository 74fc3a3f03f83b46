// The platform layer: every file the system touches is opened here. It maps the
// conventions of the Windows installation the tool comes from onto Linux:
// backslash paths, case-insensitive names, text-mode line ends and 0x1A, and
// 8-bit exit codes. No other file needs to know about them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Turns a path written with backslashes and in any letter case into the Linux
// path to open. Backslashes become '/'. Where a component does not exist as
// spelled, an ASCII case-insensitive match in its directory is taken (the first
// in byte order); components that match nothing keep their spelling.
std::string MapPath(const char* path);

// fopen() on MapPath(path). Modes are the C library's; there is no text mode
// on Linux, so use the Text* functions below for text files.
FILE* OpenFile(const char* path, const char* mode);

// A file read as a Windows text stream: CR LF reads as LF, 0x1A ends the file.
struct TextFile {
  FILE* file = nullptr;
  bool ended = false;
};

// Opens `path` for text reading. Returns false when it cannot be opened.
bool OpenTextFile(TextFile* text, const char* path);

// Reads one piece of a line like fgets on a Windows text stream: at most
// `maxChars` characters, stopping after a line break, which is returned as a
// single '\n'. The piece is the text up to its first zero byte (the line break
// is then not part of it), though every byte read counts towards `maxChars`.
// Returns false when nothing is left to read.
bool ReadTextLine(TextFile* text, std::string* piece, size_t maxChars);

void CloseTextFile(TextFile* text);

// Writes `length` bytes as a Windows text stream writes them: every LF as
// CR LF. Returns 0, or -1 when the stream reported an error.
int WriteText(FILE* file, const char* data, size_t length);

// Renames `from` to `to` (both mapped); fails when `to` exists, as on Windows.
int RenameFile(const char* from, const char* to);

// Deletes a file (mapped path). Returns 0 or -1.
int DeleteFile(const char* path);

// Size of an open file in bytes, or -1.
long long FileSizeOf(FILE* file);

// open(2) on MapPath(path). Returns the descriptor or -1.
int OpenDescriptor(const char* path, int flags, int mode);

// Writes all `length` bytes to `fd`, retrying short writes. Returns 0 or -1.
int WriteAll(int fd, const char* data, size_t length);

