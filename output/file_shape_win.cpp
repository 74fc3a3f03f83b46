#include "output/file_shape_win.h"

#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/wide_path_win.h"
#include "output/windows_file_win.h"

namespace {

// True when the file has a data stream besides its unnamed one. A system
// that cannot list streams (Wine) has none.
bool HasNamedStreams(const std::string& path) {
  std::wstring wide = WidePath(path);
  WIN32_FIND_STREAM_DATA stream;
  HANDLE find = wide.empty() ? INVALID_HANDLE_VALUE
                             : FindFirstStreamW(wide.c_str(), FindStreamInfoStandard, &stream, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool named = false;
  do {
    named = named || wcscmp(stream.cStreamName, L"::$DATA") != 0;
  } while (!named && FindNextStreamW(find, &stream));
  FindClose(find);
  return named;
}

bool ReadSecurity(HANDLE h, SECURITY_INFORMATION what, std::vector<unsigned char>* descriptor) {
  DWORD size = 0;
  GetKernelObjectSecurity(h, what, nullptr, 0, &size);
  if (size == 0) return false;
  descriptor->resize(size);
  return GetKernelObjectSecurity(h, what, descriptor->data(), size, &size) != 0;
}

// Gives `fresh` the owner of `old` where they differ (an administrator's
// file, say); only an account allowed to set that owner can.
bool TakeOwner(HANDLE fresh, HANDLE old) {
  std::vector<unsigned char> was, is;
  if (!ReadSecurity(old, OWNER_SECURITY_INFORMATION, &was) ||
      !ReadSecurity(fresh, OWNER_SECURITY_INFORMATION, &is)) {
    return false;
  }
  PSID wasOwner = nullptr, isOwner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(was.data(), &wasOwner, &defaulted) ||
      !GetSecurityDescriptorOwner(is.data(), &isOwner, &defaulted) || wasOwner == nullptr ||
      isOwner == nullptr) {
    return false;
  }
  if (EqualSid(wasOwner, isOwner)) return true;
  HANDLE owning =
      ReOpenFile(fresh, WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (owning == INVALID_HANDLE_VALUE) return false;
  bool set = SetKernelObjectSecurity(owning, OWNER_SECURITY_INFORMATION, was.data()) != 0;
  CloseHandle(owning);
  return set;
}

// The access list exactly as the old file has it: its entries, inherited
// ones included, and whether it is protected from inheritance.
bool TakeAccessList(HANDLE fresh, HANDLE old) {
  std::vector<unsigned char> descriptor;
  return ReadSecurity(old, DACL_SECURITY_INFORMATION, &descriptor) &&
         SetKernelObjectSecurity(fresh, DACL_SECURITY_INFORMATION, descriptor.data()) != 0;
}

// Attributes (hidden, system, archive, not indexed...) and the creation time;
// the times of writing are the new content's own.
bool TakeAttributes(HANDLE fresh, HANDLE old) {
  FILE_BASIC_INFO was;
  if (!GetFileInformationByHandleEx(old, FileBasicInfo, &was, sizeof was)) return false;
  FILE_BASIC_INFO now = {};
  now.CreationTime = was.CreationTime;
  now.FileAttributes = was.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (now.FileAttributes == 0) now.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(fresh, FileBasicInfo, &now, sizeof now) != 0;
}

}  // namespace

bool TakeOverIdentity(HANDLE fresh, HANDLE old, const std::string& oldPath) {
  if (!HasNamedStreams(oldPath) && TakeOwner(fresh, old) && TakeAccessList(fresh, old) &&
      TakeAttributes(fresh, old)) {
    return true;
  }
  errno = EACCES;
  return false;
}

bool IdentityCanBeTaken(HANDLE old, const std::string& oldPath) {
  std::vector<unsigned char> was;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (HasNamedStreams(oldPath) || !ReadSecurity(old, OWNER_SECURITY_INFORMATION, &was) ||
      !GetSecurityDescriptorOwner(was.data(), &owner, &defaulted) || owner == nullptr) {
    return false;
  }
  // A new file's owner is the token's default owner, and this account may
  // set it to its own user as well.
  return IsTokenSid(TokenOwner, owner) || IsTokenSid(TokenUser, owner);
}
