// The statement INI reader: section headers and key lines, nothing else.
// Names compare byte for byte. ReadIniValue opens and scans the file anew per
// lookup, as the export tool always has; a caller that looks up much reads the
// file once into an IniText and asks that, with the same results.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Lines are read in pieces of at most this many characters, line break included.
constexpr size_t INI_PIECE_MAX = 254;

// Looks up `key` in the first section "[section]" of the file at `path`. When
// found, `value` is set to at most valueSize - 1 characters after the first
// '=' (cut before trimming), trimmed of blanks. Returns the length of `value`,
// which is left as the caller set it when the file, section or key is missing.
int ReadIniValue(const std::string& section, const std::string& key, std::string* value,
                 int valueSize, const char* path);

// A statement INI file as read once by LoadIniText.
struct IniText {
  std::vector<std::string> pieces;                 // as ReadIniValue reads them
  std::vector<std::string> sections;               // names of the sections read, in file order
  std::vector<std::string> repeated;               // names of later sections of a name, never read
  std::unordered_map<std::string, size_t> bodies;  // "[name]" -> first piece after its header
};

// Reads the whole file at `path` into `text`. Returns false, with `text`
// empty, when the file cannot be opened.
bool LoadIniText(const char* path, IniText* text);

// ReadIniValue answered from `text`: the same value and length as ReadIniValue
// gives for the file `text` was read from.
int ReadIniTextValue(const IniText& text, const std::string& section, const std::string& key,
                     std::string* value, int valueSize);

// A key line longer than a piece.
struct IniSplitLine {
  std::string key;    // as a lookup compares it
  size_t length = 0;  // characters of the whole line, its line break not counted
};

// The key lines of `section` in `text` that the reader takes in several
// pieces: a lookup gets the value of the first piece and reads the rest as
// further lines. Only a key's first line is listed, as only it is read.
std::vector<IniSplitLine> SplitKeyLines(const IniText& text, const std::string& section);

// Removes trailing blanks (space, tab) in place; returns `text`.
std::string& TrimRight(std::string& text);

// Removes trailing, then leading blanks in place; returns `text`.
std::string& Trim(std::string& text);
