#include "common/text_stream.h"

#include "common/paths.h"

bool OpenTextFile(TextFile* text, const char* path) {
  text->file = fopen(MapPath(path).c_str(), "rb");
  text->ended = false;
  return text->file != nullptr;
}

bool ReadTextLine(TextFile* text, std::string* piece, size_t maxChars) {
  piece->clear();
  if (text->file == nullptr || text->ended) return false;
  size_t read = 0;
  while (read < maxChars) {
    int c = getc_unlocked(text->file);
    if (c == EOF || c == 0x1A) {
      text->ended = true;
      break;
    }
    if (c == '\r') {
      int next = getc_unlocked(text->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, text->file);
      }
    }
    piece->push_back(static_cast<char>(c));
    ++read;
    if (c == '\n') break;
  }
  // A text ends at its first zero byte; the bytes after it were read (they
  // count towards the piece) but are not part of the line.
  size_t zero = piece->find('\0');
  if (zero != std::string::npos) piece->resize(zero);
  return read > 0;
}

void CloseTextFile(TextFile* text) {
  if (text->file != nullptr) fclose(text->file);
  text->file = nullptr;
}

std::string WithCrLf(const std::string& text) {
  std::string written;
  written.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}
