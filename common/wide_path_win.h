// Paths for Windows' wide-character file functions. The tool's names are the
// bytes of the process's ANSI code page, as a calling application passes
// them; a path longer than the plain functions take (MAX_PATH) goes through
// its "\\?\" form, which takes neither '/' nor a relative part.
#pragma once

#include <string>

// `path` (ANSI code page bytes, '/' or '\' between names) as the path to hand
// CreateFileW and its kin: as given while it is short, else the full path in
// its "\\?\" form. Empty when the bytes do not convert.
std::wstring WidePath(const std::string& path);

// The "\\?\" form of the full path `full` ('\' between names): "C:\x" gives
// "\\?\C:\x", "\\server\share\x" gives "\\?\UNC\server\share\x"; a path in the
// "\\?\" or "\\.\" form already stays as it is.
std::wstring LongPathForm(const std::wstring& full);
