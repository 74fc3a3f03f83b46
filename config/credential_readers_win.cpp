#include "config/credential_readers_win.h"

#include <windows.h>
// after windows.h, whose macros it needs
#include <aclapi.h>

#include "common/wide_path_win.h"

namespace {

// The broad groups, each with the groups an account in it holds as well:
// an authenticated account is also Everyone, a member of Users also both.
struct Audience {
  WELL_KNOWN_SID_TYPE type;
  const char* name;
  const char* sidText;
};
constexpr Audience kAudiences[] = {
    {WinWorldSid, "Everyone", "S-1-1-0"},
    {WinAuthenticatedUserSid, "NT AUTHORITY\\Authenticated Users", "S-1-5-11"},
    {WinBuiltinUsersSid, "BUILTIN\\Users", "S-1-5-32-545"},
};
constexpr int kAudienceCount = 3;

struct WellKnown {
  unsigned char sid[SECURITY_MAX_SID_SIZE];
};

bool MakeSid(WELL_KNOWN_SID_TYPE type, WellKnown* out) {
  DWORD size = sizeof out->sid;
  return CreateWellKnownSid(type, nullptr, out->sid, &size) != 0;
}

// The audience (index into kAudiences) whose SID `sid` is, or -1.
int AudienceOf(PSID sid, const WellKnown sids[kAudienceCount]) {
  for (int i = 0; i < kAudienceCount; ++i) {
    if (EqualSid(sid, const_cast<unsigned char*>(sids[i].sid))) return i;
  }
  return -1;
}

ACCESS_MASK FileRights(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

// Walks the access list as the access check does for an account holding the
// audiences 0..`holds`: returns the audience whose entry grants reading the
// data, or -1 when a deny comes first or nothing grants it.
int ReadGrantedBy(PACL dacl, int holds, const WellKnown sids[kAudienceCount]) {
  ACCESS_MASK granted = 0, denied = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return -1;
    ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    bool allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (!allow && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    // Allowed and denied entries share their layout: mask, then the SID.
    ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    int audience = AudienceOf(&ace->SidStart, sids);
    if (audience < 0 || audience > holds) continue;
    ACCESS_MASK rights = FileRights(ace->Mask);
    if (!allow) {
      denied |= rights & ~granted;
      continue;
    }
    ACCESS_MASK fresh = rights & ~granted & ~denied;
    if ((fresh & FILE_READ_DATA) != 0) return audience;
    granted |= fresh;
  }
  return -1;
}

std::string RemoveGrantLine(const std::string& path, const char* sidText) {
  return "icacls \"" + path + "\" /inheritance:d /remove:g *" + sidText;
}

}  // namespace

std::vector<CredentialReader> CredentialReadersOfSecurity(const void* descriptor,
                                                          const std::string& path) {
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return {};
  if (!present || dacl == nullptr) {
    return {{CREDENTIAL_WORLD_READABLE, "Everyone (the file has no access list)",
             "icacls \"" + path +
                 "\" /inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F %USERNAME%:F"}};
  }
  WellKnown sids[kAudienceCount];
  for (int i = 0; i < kAudienceCount; ++i) {
    if (!MakeSid(kAudiences[i].type, &sids[i])) return {};
  }
  bool named[kAudienceCount] = {false, false, false};
  for (int holds = 0; holds < kAudienceCount; ++holds) {
    int by = ReadGrantedBy(dacl, holds, sids);
    if (by >= 0) named[by] = true;
  }
  std::vector<CredentialReader> readers;
  for (int i = 0; i < kAudienceCount; ++i) {
    if (!named[i]) continue;
    readers.push_back({CREDENTIAL_WORLD_READABLE, kAudiences[i].name,
                       RemoveGrantLine(path, kAudiences[i].sidText)});
  }
  return readers;
}

// An access list that cannot be read (the account may read the file but not
// its access list) is a warning: unlike Linux, where the mode bits still
// tell, nothing else shows who may read the file.
std::vector<CredentialReader> CredentialFileReaders(const std::string& path, const struct stat&) {
  std::wstring wide = WidePath(path);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (wide.empty() ||
      GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return {{CREDENTIAL_GROUP_READABLE, "whom its access list names, which cannot be read here",
             "icacls \"" + path + "\""}};
  }
  std::vector<CredentialReader> readers = CredentialReadersOfSecurity(sd, path);
  LocalFree(sd);
  return readers;
}

std::string CredentialPermissionsText(const struct stat&) {
  return "access list";
}

const CredentialWording& CredentialFileWording() {
  static const CredentialWording wording = {
      "its owner, access list and attributes",
      "A new file\n"
      "may be read by its writer, SYSTEM and Administrators only (a protected access list);\n"
      "an existing one keeps its owner, access list and attributes, or is left as it is\n"
      "(exit 2).\n",
      "Lists Everyone, BUILTIN\\Users or NT AUTHORITY\\Authenticated Users where FILE's\n"
      "access list lets them read it, then problems of its records with their line numbers;\n"
      "exit 0 when clean, 1 when problems were found. A value longer than a record holds\n"
      "(more than %zu hex digits) is only a warning.\n"};
  return wording;
}
