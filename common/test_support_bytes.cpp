// The test helpers that are the same on every platform: whole-file bytes and
// the console's line ends.
#include <fstream>
#include <sstream>

#include "common/test_support.h"

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ConsoleText(const std::string& lines) {
  std::string bytes;
  for (char c : lines) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}
