#include "config/ini_reader.h"

#include <unordered_set>

#include "common/text_stream.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void RemoveLineBreak(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

// A piece as it is compared with a section header: without its line break and
// trailing blanks.
std::string HeaderOf(std::string piece) {
  RemoveLineBreak(piece);
  return TrimRight(piece);
}

bool LooksLikeHeader(const std::string& header) {
  return header.size() >= 2 && header.front() == '[' && header.back() == ']';
}

// Where a lookup reads a section's body from: the open file, read on, or the
// pieces kept in memory from `next` on.
struct PieceSource {
  TextFile* file = nullptr;
  const std::vector<std::string>* pieces = nullptr;
  size_t next = 0;
};

bool NextPiece(PieceSource* source, std::string* piece) {
  if (source->file != nullptr) return ReadTextLine(source->file, piece, INI_PIECE_MAX);
  if (source->next >= source->pieces->size()) return false;
  *piece = (*source->pieces)[source->next++];
  return true;
}

bool FindSection(TextFile* file, const std::string& header) {
  std::string line;
  while (ReadTextLine(file, &line, INI_PIECE_MAX)) {
    if (HeaderOf(line) == header) return true;
  }
  return false;
}

// A piece of a section's body as a lookup takes it.
struct BodyLine {
  bool endsSection = false;  // it starts with '['
  std::string key;           // "" when it holds no key
  std::string rest;          // what follows the first '=', line break included
};

BodyLine ReadBodyLine(std::string piece) {
  BodyLine line;
  // A line break at the end stays during Trim, so only leading blanks go.
  Trim(piece);
  if (!piece.empty() && piece[0] == '[') {
    line.endsSection = true;
    return line;
  }
  size_t equals = piece.find('=');
  if (equals == std::string::npos || equals == 0) return line;
  line.key = piece.substr(0, equals);
  TrimRight(line.key);
  line.rest = piece.substr(equals + 1);
  return line;
}

// Scans a section's body up to the first line that starts with '['.
void FindKey(PieceSource* source, const std::string& key, std::string* value, int valueSize) {
  std::string piece;
  while (NextPiece(source, &piece)) {
    BodyLine line = ReadBodyLine(piece);
    if (line.endsSection) return;
    if (line.key.empty() || line.key != key) continue;
    std::string found = line.rest.substr(0, valueSize > 0 ? valueSize - 1 : 0);
    RemoveLineBreak(found);
    *value = Trim(found);
    return;
  }
}

// Whether the line goes on after piece `i`: the reader stopped at a piece's
// length, and more than the line break follows. A zero byte shortens a
// piece's text, not what was read.
bool EndsMidLine(const IniText& text, size_t i) {
  return text.bytes[i] == INI_PIECE_MAX && !text.lineBreaks[i] && i + 1 < text.pieces.size() &&
         text.pieces[i + 1] != "\n";
}

// Characters of the line that starts with piece `i`, its line break not counted.
size_t LineLength(const IniText& text, size_t i) {
  size_t length = text.bytes[i];
  while (EndsMidLine(text, i)) length += text.bytes[++i];
  return text.lineBreaks[i] ? length - 1 : length;
}

}  // namespace

std::string& TrimRight(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  text.resize(end);
  return text;
}

std::string& Trim(std::string& text) {
  TrimRight(text);
  size_t begin = 0;
  while (begin < text.size() && IsBlank(text[begin])) ++begin;
  text.erase(0, begin);
  return text;
}

int ReadIniValue(const std::string& section, const std::string& key, std::string* value,
                 int valueSize, const char* path, int* error) {
  TextFile file;
  if (OpenTextFile(&file, path) && FindSection(&file, "[" + section + "]")) {
    PieceSource source;
    source.file = &file;
    FindKey(&source, key, value, valueSize);
  }
  if (error != nullptr) *error = file.error;
  CloseTextFile(&file);
  return static_cast<int>(value->size());
}

bool LoadIniText(const char* path, IniText* text) {
  *text = IniText();
  TextFile file;
  if (!OpenTextFile(&file, path)) return false;
  std::string piece;
  size_t bytes = 0;
  bool lineBreak = false;
  while (ReadTextLine(&file, &piece, INI_PIECE_MAX, &bytes, &lineBreak)) {
    text->pieces.push_back(piece);
    text->bytes.push_back(bytes);
    text->lineBreaks.push_back(lineBreak);
    // Every header a lookup can ask for ("[" + section + "]") looks like one,
    // so these are all the pieces FindSection could stop at; the first wins.
    std::string header = HeaderOf(piece);
    if (!LooksLikeHeader(header)) continue;
    bool first = text->bodies.emplace(header, text->pieces.size()).second;
    (first ? text->sections : text->repeated).push_back(header.substr(1, header.size() - 2));
  }
  CloseTextFile(&file);
  return true;
}

std::vector<IniSplitLine> SplitKeyLines(const IniText& text, const std::string& section) {
  std::vector<IniSplitLine> found;
  auto body = text.bodies.find("[" + section + "]");
  if (body == text.bodies.end()) return found;
  std::unordered_set<std::string> seen;  // a lookup takes a key's first line, whatever follows
  size_t lineStart = body->second;       // the piece the current line started with
  std::string lineKey;
  for (size_t i = body->second; i < text.pieces.size(); ++i) {
    BodyLine line = ReadBodyLine(text.pieces[i]);
    if (line.endsSection) break;
    bool starts = i == body->second || !EndsMidLine(text, i - 1);
    if (starts) {
      lineStart = i;
      lineKey = line.key;
    }
    bool first = !line.key.empty() && seen.insert(line.key).second;
    bool split = !starts || EndsMidLine(text, i);
    if (first && split) found.push_back({line.key, LineLength(text, lineStart), lineKey});
  }
  return found;
}

int ReadIniTextValue(const IniText& text, const std::string& section, const std::string& key,
                     std::string* value, int valueSize) {
  auto body = text.bodies.find("[" + section + "]");
  if (body != text.bodies.end()) {
    PieceSource source;
    source.pieces = &text.pieces;
    source.next = body->second;
    FindKey(&source, key, value, valueSize);
  }
  return static_cast<int>(value->size());
}
