// The helpers the logic's unit tests use on Windows: temporary directories
// and files. Running programs and the Linux accounts stay Linux's.
#include "common/test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

std::string MakeTempDir() {
  char base[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof base, base);
  // GetTempPathA returns 0 on failure, or the needed size when the buffer is too small; either
  // falls back to the current directory.
  std::string prefix = length > 0 && length <= MAX_PATH ? std::string(base, length) : ".\\";
  // The process id keeps concurrent test processes apart, and n counts past directories left by
  // earlier runs.
  prefix += "qmtest-" + std::to_string(GetCurrentProcessId()) + "-";
  for (unsigned int n = 0; n < 100000; ++n) {
    std::string dir = prefix + std::to_string(n);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
    // Any failure other than an existing name ends the search at once.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  ADD_FAILURE() << "no temporary directory under " << prefix;
  // The prefix is returned even though no such directory was made.
  return prefix;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

long long SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The size comes in two 32-bit halves, high and low, joined here.
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::string Listing(const std::string& dir) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
  std::vector<std::string> names;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      // The search also reports "." and "..", which are left out.
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  // std::string compares its chars as unsigned bytes, which gives the byte order.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + " ";
  return listing;
}

std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  // Everything after the last slash or backslash gives way to `name`.
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

std::string TemporaryIn(const std::string& dir) {
  WIN32_FIND_DATAA entry;
  // Only the first matching name is returned, joined to `dir` with '/'.
  HANDLE find = FindFirstFileA((dir + "\\.quelmardostine-tmp-*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return "";
  FindClose(find);
  return dir + "/" + entry.cFileName;
}
