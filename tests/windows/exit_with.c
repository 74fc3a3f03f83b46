/* exit_with: a stand-in program for the launcher's tests.
 *
 *   exit_with CODE [STDOUT-HEX [STDERR-HEX]]
 *   exit_with --echo [ARGUMENTS...]
 *
 * Writes the bytes given in hexadecimal to standard output and error in
 * binary mode, then exits with CODE (decimal, or 0x... for all 32 bits).
 * With --echo, writes each argument as the C runtime split it, each followed
 * by a line feed, and exits 0. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int write_hex(FILE* stream, const char* hex) {
  _setmode(_fileno(stream), _O_BINARY);
  for (; hex[0] && hex[1]; hex += 2) {
    char pair[3] = {hex[0], hex[1], 0};
    if (fputc((int)strtoul(pair, NULL, 16), stream) == EOF) return 1;
  }
  return fflush(stream) != 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (strcmp(argv[1], "--echo") == 0) {
    _setmode(_fileno(stdout), _O_BINARY);
    for (int i = 2; i < argc; i++) printf("%s\n", argv[i]);
    return fflush(stdout) != 0;
  }
  if (argc > 2 && write_hex(stdout, argv[2]) != 0) return 3;
  if (argc > 3 && write_hex(stderr, argv[3]) != 0) return 3;
  ExitProcess((UINT)strtoul(argv[1], NULL, 0));
}
