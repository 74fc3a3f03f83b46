// Fuzzes the credential file lookup on arbitrary file content.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "config/credential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = FuzzFile(data, size);
  for (const char* key : {"NET8", "LOGIN", "PASS", "DB_SYSTEM"}) {
    GetCredential("", key, 0, path.c_str());
  }
  GetCredential("A", "", 7, path.c_str());
  return 0;
}
