// Fuzzes the placeholder replacement: the first line is the terminal name,
// the second the schema, the rest the statement.
#include <cstdint>
#include <string>

#include "common/fuzz_support.h"
#include "config/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string statement(reinterpret_cast<const char*>(data), size);
  std::string terminal = FuzzTakeLine(&statement);
  std::string schema = FuzzTakeLine(&statement);
  ReplacePlaceholder(&statement, PARAMETER_PLACEHOLDER, terminal);
  ReplacePlaceholder(&statement, SCHEMA_PLACEHOLDER, schema);
  return 0;
}
