#include "common/console.h"

#include <fcntl.h>
#include <io.h>

// Standard output is in binary mode (PrepareProcess), so the bytes go out as
// they are: the CR LF is the console's own rule, never doubled.
void WriteStandardOutput(const char* data, size_t length) {
  (void)!_write(1, data, static_cast<unsigned int>(length));
}

void UseCompanionLineEnds() {
  _setmode(1, _O_TEXT);
  _setmode(2, _O_TEXT);
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + QUELMARDOSTINE_VERSION + ", client library " +
         QUELMARDOSTINE_CLIENT_VERSION;
}
