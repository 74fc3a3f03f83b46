#include "common/console.h"

#include <cstdio>

void PrintText(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
}
void PrintText(const char* text) {
  fputs(text, stdout);
}
