#include "config/ini_reader.h"

#include "common/text_stream.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void RemoveLineBreak(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

bool FindSection(TextFile* file, const std::string& header) {
  std::string line;
  while (ReadTextLine(file, &line, INI_PIECE_MAX)) {
    RemoveLineBreak(line);
    if (TrimRight(line) == header) return true;
  }
  return false;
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
    std::string line;
    while (ReadTextLine(&file, &line, INI_PIECE_MAX)) {
      // A line break at the end stays during Trim, so only leading blanks go.
      Trim(line);
      if (!line.empty() && line[0] == '[') break;
      size_t equals = line.find('=');
      if (equals == std::string::npos || equals == 0) continue;
      std::string keyPart = line.substr(0, equals);
      if (TrimRight(keyPart) != key) continue;
      std::string found = line.substr(equals + 1, valueSize > 0 ? valueSize - 1 : 0);
      RemoveLineBreak(found);
      *value = Trim(found);
      break;
    }
  }
  CloseTextFile(&file);
  return static_cast<int>(value->size());
}
