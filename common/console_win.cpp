#include "common/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The bytes go to the handle itself, as they are: the CR LF is the console's
// own rule, never doubled, also in a companion whose C runtime streams are in
// text mode (its out-of-memory line comes this way).
void WriteStandardOutput(const char* data, size_t length) {
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  while (length > 0) {
    DWORD piece = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(out, data, piece, &written, nullptr) || written == 0) return;
    data += written;
    length -= written;
  }
}

void UseCompanionLineEnds() {
  _setmode(1, _O_TEXT);
  _setmode(2, _O_TEXT);
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + QUELMARDOSTINE_VERSION + ", client library " +
         QUELMARDOSTINE_CLIENT_VERSION;
}
