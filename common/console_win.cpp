#include "common/console.h"

#include <io.h>

// Standard output is in binary mode (PrepareProcess), so the bytes go out as
// they are: the CR LF is the console's own rule, never doubled.
void WriteStandardOutput(const char* data, size_t length) {
  (void)!_write(1, data, static_cast<unsigned int>(length));
}
