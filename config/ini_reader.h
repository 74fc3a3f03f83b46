// The statement INI reader: section headers and key lines, nothing else.
// Names compare byte for byte; the file is opened and scanned anew per lookup.
#pragma once

#include <string>

// Lines are read in pieces of at most this many characters, line break included.
constexpr size_t INI_PIECE_MAX = 254;

// Looks up `key` in the first section "[section]" of the file at `path`. When
// found, `value` is set to at most valueSize - 1 characters after the first
// '=' (cut before trimming), trimmed of blanks. Returns the length of `value`,
// which is left as the caller set it when the file, section or key is missing.
int ReadIniValue(const std::string& section, const std::string& key, std::string* value,
                 int valueSize, const char* path);

// Removes trailing blanks (space, tab) in place; returns `text`.
std::string& TrimRight(std::string& text);

// Removes trailing, then leading blanks in place; returns `text`.
std::string& Trim(std::string& text);
