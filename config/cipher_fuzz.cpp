// Fuzzes DecryptHex on arbitrary text, and the round trip through EncryptHex.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/blowfish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string hex = text.substr(0, text.find('\0'));
  std::vector<unsigned char> out(hex.size() / 2 + 1);
  DecryptHex(hex.c_str(), out.data(), PROGRAM_KEY);
  if (DecryptToText(EncryptHex(hex, PROGRAM_KEY), PROGRAM_KEY) != hex) abort();
  return 0;
}
