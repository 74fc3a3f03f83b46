#include "common/wide_path_win.h"

#include <windows.h>

namespace {

// The plain functions take MAX_PATH characters with the terminating zero, and
// a directory to be created twelve fewer, room for an 8.3 name below it.
constexpr size_t kShortPathMax = MAX_PATH - 12;

std::wstring FromAnsiCodePage(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int size = static_cast<int>(bytes.size());
  int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring converted(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, converted.data(), wide);
  return converted;
}

// The full path, with '.' and '..' resolved and '/' turned into '\', as the
// "\\?\" form needs it; empty on failure.
std::wstring FullPath(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::wstring();
  full.resize(length);
  return full;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring LongPathForm(const std::wstring& full) {
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring WidePath(const std::string& path) {
  std::wstring wide = FromAnsiCodePage(path);
  if (wide.empty()) return wide;
  // A relative path is taken from the working directory, whose length
  // counts too: a short name in a deep directory is a long path.
  std::wstring full = FullPath(wide);
  if (full.size() < kShortPathMax && wide.size() < kShortPathMax) return wide;
  return full.empty() ? std::wstring() : LongPathForm(full);
}
