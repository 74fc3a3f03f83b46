/*
 * Every LF in the text goes to standard output as CR LF. PrintText uses the buffered stdout
 * stream. PrintTextWithoutAllocating first flushes that stream and then writes through
 * WriteStandardOutput from a stack buffer, so the two kinds of output keep their order.
 */
#include "common/console.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintBytes(const char* data, size_t length) {
  while (length > 0) {
    const char* lineEnd = static_cast<const char*>(memchr(data, '\n', length));
    size_t before = lineEnd == nullptr ? length : static_cast<size_t>(lineEnd - data);
    fwrite(data, 1, before, stdout);
    if (lineEnd == nullptr) return;
    fwrite("\r\n", 1, 2, stdout);
    data += before + 1;
    length -= before + 1;
  }
}

}  // namespace

void PrintText(const std::string& text) {
  PrintBytes(text.data(), text.size());
}

void PrintText(const char* text) {
  PrintBytes(text, strlen(text));
}

void PrintTextWithoutAllocating(const char* text) {
  fflush(stdout);
  char buffer[256];
  size_t used = 0;
  for (const char* c = text;; ++c) {
    // The buffer is flushed once it cannot take two more bytes, room for a CR LF pair, so 256
    // bytes are never exceeded.
    if (*c == '\0' || used + 2 > sizeof buffer) {
      WriteStandardOutput(buffer, used);
      used = 0;
      if (*c == '\0') return;
    }
    if (*c == '\n') buffer[used++] = '\r';
    buffer[used++] = *c;
  }
}
