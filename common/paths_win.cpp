/*
 * Here mapping is only the separator swap, since the file system matches names in any case.
 */
#include "common/paths.h"

std::string MapPath(const char* path, int* /*error*/) {
  std::string given(path);
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  return given;
}

bool PlantedInAnotherCase(const std::string& /*path*/) {
  return false;
}
