/*
 * Splits a mapped path at its last '/': "a/b/c.txt" gives "a/b/", while "c.txt" gives "", which
 * DirectoryToOpen turns into ".".
 */
#include "common/paths.h"

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DirectoryToOpen(const std::string& path) {
  std::string dir = DirectoryOf(path);
  return dir.empty() ? "." : dir;
}
