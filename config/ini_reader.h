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
// `error` (if given) is set to the errno of a failure to open or read a file
// that is there (TextFile's `error`), else to 0; `value` then tells nothing.
int ReadIniValue(const std::string& section, const std::string& key, std::string* value,
                 int valueSize, const char* path, int* error = nullptr);

// A statement INI file as read once by LoadIniText.
struct IniText {
  std::vector<std::string> pieces;                 // as ReadIniValue reads them
  std::vector<size_t> bytes;                       // per piece: characters read, zero bytes too
  std::vector<bool> lineBreaks;                    // per piece: whether it ended a line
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

// A key a lookup reads from a line longer than a piece.
struct IniSplitLine {
  std::string key;      // as a lookup compares it
  size_t length = 0;    // characters of the whole line, its line break not counted
  std::string lineKey;  // the key the line starts with ("" for none): `key` when the
                        // key starts the line, another when it comes from its middle
};

// The keys of `section` in `text` that a lookup reads from a line the reader
// takes in several pieces: from its first piece (the value ends with that
// piece) or from a later one, which is read as a line of its own. Only what a
// lookup gets is listed: a key's first appearance.
std::vector<IniSplitLine> SplitKeyLines(const IniText& text, const std::string& section);

// Removes trailing blanks (space, tab) in place; returns `text`.
std::string& TrimRight(std::string& text);

// Removes trailing, then leading blanks in place; returns `text`.
std::string& Trim(std::string& text);
