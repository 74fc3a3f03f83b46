/*
 * Builds an owner-only security descriptor for new files. It collects three SIDs: the process's
 * user from its token, LocalSystem and Administrators. It sizes an ACL to hold one allow entry per
 * SID with full file access, then puts that list into a protected DACL so the directory's
 * inheritable entries are not added. The absolute descriptor points at buffers local to the
 * function, so it is converted into a self-relative copy in the caller's vector before they go out
 * of scope.
 */
#include "common/file_security_win.h"

#include <windows.h>

namespace {

// The SID of the account the process runs as, copied out of its token.
bool ProcessAccountSid(std::vector<unsigned char>* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // This first call only reports the needed size in `size`. It fails by design, so its result is
  // ignored and a zero size counts as failure below.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  bool ok = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  // The SID lies inside `buffer`, which dies on return, so it is copied into the caller's vector.
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  sid->resize(GetLengthSid(user));
  return CopySid(static_cast<DWORD>(sid->size()), sid->data(), user) != 0;
}

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, std::vector<unsigned char>* sid) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  sid->resize(size);
  if (!CreateWellKnownSid(type, nullptr, sid->data(), &size)) return false;
  sid->resize(size);
  return true;
}

}  // namespace

bool BuildOwnerOnlySecurity(std::vector<unsigned char>* descriptor) {
  std::vector<unsigned char> sids[3];
  if (!ProcessAccountSid(&sids[0]) || !WellKnownSid(WinLocalSystemSid, &sids[1]) ||
      !WellKnownSid(WinBuiltinAdministratorsSid, &sids[2])) {
    return false;
  }
  DWORD aclSize = sizeof(ACL);
  // Each entry takes the fixed ACE structure plus its SID's length, and the ACL header is counted
  // once.
  for (const auto& sid : sids) aclSize += sizeof(ACCESS_ALLOWED_ACE) + sid.size();
  std::vector<unsigned char> aclBuffer(aclSize);
  PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
  if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return false;
  for (auto& sid : sids) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data())) return false;
  }
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  DWORD size = 0;
  // This is the same two-call pattern: ask for the size, then convert into a buffer of that size.
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  descriptor->resize(size);
  return size != 0 && MakeSelfRelativeSD(&absolute, descriptor->data(), &size);
}
