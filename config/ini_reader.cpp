#include "config/ini_reader.h"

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

// Scans a section's body up to the first line that starts with '['.
void FindKey(PieceSource* source, const std::string& key, std::string* value, int valueSize) {
  std::string line;
  while (NextPiece(source, &line)) {
    // A line break at the end stays during Trim, so only leading blanks go.
    Trim(line);
    if (!line.empty() && line[0] == '[') return;
    size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string keyPart = line.substr(0, equals);
    if (TrimRight(keyPart) != key) continue;
    std::string found = line.substr(equals + 1, valueSize > 0 ? valueSize - 1 : 0);
    RemoveLineBreak(found);
    *value = Trim(found);
    return;
  }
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
                 int valueSize, const char* path) {
  TextFile file;
  if (!OpenTextFile(&file, path)) return static_cast<int>(value->size());
  if (FindSection(&file, "[" + section + "]")) {
    PieceSource source;
    source.file = &file;
    FindKey(&source, key, value, valueSize);
  }
  CloseTextFile(&file);
  return static_cast<int>(value->size());
}

bool LoadIniText(const char* path, IniText* text) {
  *text = IniText();
  TextFile file;
  if (!OpenTextFile(&file, path)) return false;
  std::string piece;
  while (ReadTextLine(&file, &piece, INI_PIECE_MAX)) {
    text->pieces.push_back(piece);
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
