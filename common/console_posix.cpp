/*
 * POSIX console part: raw writes to descriptor 1, LF kept for companions, and a version line
 * without the client library.
 */
#include "common/console.h"

#include <unistd.h>

void WriteStandardOutput(const char* data, size_t length) {
  (void)!write(STDOUT_FILENO, data, length);
}

void UseCompanionLineEnds() {}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + QUELMARDOSTINE_VERSION;
}
