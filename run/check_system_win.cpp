#include "run/check_system.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/wide_path_win.h"

namespace {

int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// The security descriptor of `wide` with its owner, group and access list,
// as AccessCheck needs it; empty when it cannot be read.
std::vector<unsigned char> SecurityOf(const std::wstring& wide) {
  SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(wide.c_str(), parts, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  if (size == 0 || !GetFileSecurityW(wide.c_str(), parts, descriptor.data(), size, &size)) {
    descriptor.clear();
  }
  return descriptor;
}

// Whether the access list grants this account `rights`; true when it cannot
// be judged, so the check never claims a refusal that a run would not meet.
bool Granted(const std::wstring& wide, DWORD rights) {
  std::vector<unsigned char> descriptor = SecurityOf(wide);
  if (descriptor.empty()) return true;
  HANDLE token = nullptr, impersonation = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token)) return true;
  bool duplicated = DuplicateToken(token, SecurityImpersonation, &impersonation) != 0;
  CloseHandle(token);
  if (!duplicated) return true;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  unsigned char privileges[256];
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  bool judged = AccessCheck(descriptor.data(), impersonation, rights, &mapping,
                            reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesSize, &granted,
                            &status) != 0;
  CloseHandle(impersonation);
  return !judged || status != FALSE;
}

std::string AccountName() {
  wchar_t name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size)) return "this account";
  std::string bytes(size * 3 + 1, '\0');
  int length = WideCharToMultiByte(CP_ACP, 0, name, -1, bytes.data(),
                                   static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return bytes;
}

}  // namespace

// Administrators get no access an access list does not grant them, so the
// account running the check is judged as it is.
int AccountFinding(std::string* detail) {
  *detail = "judging permissions for " + AccountName();
  return CHECK_OK;
}

// Read-only files refuse writing whatever the access list says.
bool MayAccess(const std::string& path, int what, int* error) {
  std::wstring wide = WidePath(path);
  DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = wide.empty() ? ENOENT : ErrnoFor(GetLastError());
    return false;
  }
  bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((what & MAY_WRITE) != 0 && !directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    *error = EACCES;
    return false;
  }
  DWORD rights = ((what & MAY_READ) != 0 ? FILE_READ_DATA : 0) |
                 ((what & MAY_WRITE) != 0 ? FILE_WRITE_DATA : 0) |
                 ((what & MAY_CREATE_IN) != 0 ? FILE_ADD_FILE | FILE_TRAVERSE : 0);
  if (Granted(wide, rights)) return true;
  *error = EACCES;
  return false;
}

// A rename takes the right to delete the entry, or to delete the directory's
// children.
std::string MoveRuleRefusal(const std::string& path, const std::string& dir) {
  std::wstring wide = WidePath(path);
  if (wide.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
  if (Granted(wide, DELETE) || Granted(WidePath(dir), FILE_DELETE_CHILD)) return "";
  return path + " may not be deleted or renamed by this account (its access list)";
}

namespace {

// The volume serial number of the directory `path`; false when it cannot
// be opened.
bool VolumeOf(const std::string& path, DWORD* serial) {
  std::wstring wide = WidePath(path);
  HANDLE handle =
      wide.empty()
          ? INVALID_HANDLE_VALUE
          : CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (ok) *serial = info.dwVolumeSerialNumber;
  return ok;
}

}  // namespace

bool OnOneFileSystem(const std::string& a, const std::string& b) {
  DWORD aSerial = 0, bSerial = 0;
  if (!VolumeOf(a, &aSerial) || !VolumeOf(b, &bSerial)) return true;
  return aSerial == bSerial;
}

std::string WriteTargetRefusal(const std::string&, int error) {
  return std::string(" cannot be opened for writing (") + strerror(error) + ")";
}

std::string UnopenableTargetText(int error) {
  return std::string("cannot be opened (empty, or refused by the file system: ") + strerror(error) +
         ")";
}

// A Windows named pipe lives outside the file system; its server decides who
// connects.
std::vector<std::string> PipeReaders(const WriteTarget&) {
  return {};
}
