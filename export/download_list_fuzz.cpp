// Fuzzes the download list update: the first line is the export path (its
// directory part dropped), the rest the existing list.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "export/download_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = FuzzDirectory();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string name = FuzzTakeLine(&input);
  name = name.substr(0, name.find('\0'));
  // Only the file name: a path of its own would put the list (and its lock
  // and temporary files) outside the scratch directory.
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  FuzzWrite(dir + "/DNLLIST.TXT", input);
  int saldoListed = 0;
  std::string message;
  WriteDownloadList(dir + "\\" + name, 0, {dir + "/log.txt", dir + "/log_bak.txt"}, &saldoListed,
                    &message);
  return 0;
}
