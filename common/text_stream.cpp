#include "common/text_stream.h"

#include "common/paths.h"

namespace {

// The next byte without taking it, or EOF at the end or on a read error.
int PeekByte(TextFile* text) {
  if (text->next == text->filled) {
    text->next = 0;
    text->filled = ReadFileBytes(text->fd, text->buffer, sizeof text->buffer, &text->error);
    if (text->filled == 0) return EOF;
  }
  return static_cast<unsigned char>(text->buffer[text->next]);
}

int TakeByte(TextFile* text) {
  int c = PeekByte(text);
  if (c != EOF) ++text->next;
  return c;
}

}  // namespace

bool OpenTextFile(TextFile* text, const char* path) {
  // A directory that could not be searched may have hidden the file's name.
  int error = 0;
  std::string mapped = MapPath(path, &error);
  ReadTextFrom(text, error != 0 ? -1 : OpenRegularFileToRead(mapped, &error));
  text->error = error;
  text->owned = true;
  return text->fd >= 0;
}

void ReadTextFrom(TextFile* text, int fd) {
  text->fd = fd;
  text->error = 0;
  text->owned = false;
  text->ended = false;
  text->next = text->filled = 0;
}

bool ReadTextLine(TextFile* text, std::string* piece, size_t maxChars, size_t* bytes,
                  bool* lineBreak) {
  piece->clear();
  if (bytes != nullptr) *bytes = 0;
  if (lineBreak != nullptr) *lineBreak = false;
  if (text->fd < 0 || text->ended) return false;
  size_t read = 0;
  while (read < maxChars) {
    int c = TakeByte(text);
    if (c == EOF || c == 0x1A) {
      text->ended = true;
      break;
    }
    if (c == '\r' && PeekByte(text) == '\n') c = TakeByte(text);
    piece->push_back(static_cast<char>(c));
    ++read;
    if (c == '\n') break;
  }
  if (bytes != nullptr) *bytes = read;
  if (lineBreak != nullptr) *lineBreak = read > 0 && piece->back() == '\n';
  // A text ends at its first zero byte; the bytes after it were read (they
  // count towards the piece) but are not part of the line.
  size_t zero = piece->find('\0');
  if (zero != std::string::npos) piece->resize(zero);
  return read > 0;
}

void CloseTextFile(TextFile* text) {
  if (text->owned && text->fd >= 0) CloseFileDescriptor(text->fd);
  text->fd = -1;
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
