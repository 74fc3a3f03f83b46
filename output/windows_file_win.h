// The output layer's Windows helpers: C runtime descriptors over CreateFileW
// handles, Windows errors as errno values, the lock byte, and what a handle
// is (the counterpart of fstat).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/open_for_writing.h"

// Every handle the output layer opens shares reading, writing and deletion:
// a reader may open the file at any moment, and the file may be renamed
// over while it is open.
constexpr DWORD ALL_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte a run locks (LockFileEx): far past any file's end, since Windows
// locks keep other processes from reading locked bytes.
constexpr uint64_t LOCK_BYTE = 1ULL << 62;

// The handle behind the C runtime descriptor `fd`.
HANDLE HandleOf(int fd);

// Wraps `handle` in a C runtime descriptor; `flags` are O_RDWR or O_WRONLY,
// with O_APPEND for a descriptor whose writes all go to the file's end.
// Closes the handle and returns -1 (errno EMFILE) when none is left.
int DescriptorOf(HANDLE handle, int flags);

// Whether writes to `fd` go to the file's end, and whether it may be read.
bool DescriptorAppends(int fd);
bool DescriptorReads(int fd);

// Sets errno for the Windows error `error` and returns -1.
int FailWith(DWORD error);

// Fills `st` for the open `handle`: its kind, its number of links, its length
// (clipped where a 32-bit field cannot hold it). Returns false when it cannot
// be read.
bool DescribeHandle(HANDLE handle, struct stat* st);

// The length of the file behind `handle`, or -1.
int64_t LengthOf(HANDLE handle);

// Takes the lock byte of `handle`, exclusively, without waiting. Returns 0,
// or the Windows error (ERROR_LOCK_VIOLATION while another holds it).
DWORD TryLockByte(HANDLE handle);

// Opens `path` (mapped) with `access`, sharing everything, without creating
// it. Returns the handle or INVALID_HANDLE_VALUE with the error kept.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD flags = 0);

// True when `sid` is the process's TokenUser (the account it runs as) or its
// TokenOwner (the owner its new files get), as `which` says.
bool IsTokenSid(TOKEN_INFORMATION_CLASS which, PSID sid);

// A random part of a name for a file nobody may take in advance (CREATE_NEW
// retries on a name taken).
std::string RandomNamePart();

// The names in the directory of `pattern` (a mapped path whose last part may
// end in '*') that match it, as ANSI code page bytes.
std::vector<std::string> NamesMatching(const std::string& pattern);
