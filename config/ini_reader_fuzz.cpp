// Fuzzes ReadIniValue: the first line of the input gives the section, the
// second the key, the rest is the file content. The file read into memory
// must answer every lookup as the file itself does, and every key line it
// lists as read in several pieces is longer than a piece.
#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "config/ini_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string section = FuzzTakeLine(&input);
  std::string key = FuzzTakeLine(&input);
  std::string path = FuzzFile(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  IniText text;
  if (!LoadIniText(path.c_str(), &text)) __builtin_trap();
  for (int valueSize : {250, 1, 0}) {
    std::string value;
    int length = ReadIniValue(section, key, &value, valueSize, path.c_str());
    if (length != static_cast<int>(value.size())) __builtin_trap();
    std::string fromMemory;
    if (ReadIniTextValue(text, section, key, &fromMemory, valueSize) != length) __builtin_trap();
    if (fromMemory != value) __builtin_trap();
  }
  for (const IniSplitLine& line : SplitKeyLines(text, section)) {
    if (line.key.empty() || line.length < INI_PIECE_MAX) __builtin_trap();
  }
  return 0;
}
