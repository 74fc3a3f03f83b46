/*
 * Gives fuzz targets a scratch directory under TMPDIR (or /tmp) that is made lazily on first use
 * and removed with its contents at exit. It also writes input bytes to a file there and splits
 * input into lines.
 */
#include "common/fuzz_support.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::string made;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

// A fuzzing run that ends normally leaves nothing in the temporary directory.
void RemoveFuzzDirectory() {
  // FTW_DEPTH visits children before their directory, so each directory is empty when removed;
  // FTW_PHYS removes links instead of following them.
  nftw(made.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string FuzzDirectory() {
  // The static initializer runs once per process, and `made` keeps a copy for the atexit handler,
  // which cannot capture.
  static std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qmfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    made = pattern;
    atexit(RemoveFuzzDirectory);
    return pattern;
  }();
  return dir;
}

void FuzzWrite(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::string FuzzFile(const uint8_t* data, size_t size) {
  std::string path = FuzzDirectory() + "/input";
  FuzzWrite(path, std::string(reinterpret_cast<const char*>(data), size));
  return path;
}

std::string FuzzTakeLine(std::string* input) {
  size_t end = input->find('\n');
  std::string line = input->substr(0, end);
  // Without a line feed the whole input is taken and `input` is left empty; with one, the feed
  // itself is dropped as well.
  input->erase(0, end == std::string::npos ? input->size() : end + 1);
  return line;
}
