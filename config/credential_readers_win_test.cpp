#include "config/credential_readers_win.h"

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose macros it needs
#include <sddl.h>

#include <vector>

#include "common/file_security_win.h"

namespace {

// The readers the judge names for a descriptor written in SDDL, "" for none.
std::string ReadersOf(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    ADD_FAILURE() << "SDDL not taken, error " << GetLastError();
    return "?";
  }
  std::string text;
  for (const CredentialReader& r : CredentialReadersOfSecurity(sd, "F")) {
    EXPECT_EQ(r.exposure, CREDENTIAL_WORLD_READABLE);
    text += (text.empty() ? "" : ", ") + r.who;
  }
  LocalFree(sd);
  return text;
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  std::string narrow(text, text + wcslen(text));
  LocalFree(text);
  return narrow;
}

}  // namespace

// FR is FILE_GENERIC_READ, FA full access; WD Everyone, AU Authenticated
// Users, BU BUILTIN\Users, SY SYSTEM, BA Administrators. Flags: P protected,
// ID inherited, IO inherit-only.
TEST(CredentialReadersOfSecurity, NamesTheBroadGroupsThatMayReadTheData) {
  struct Case {
    const char* name;
    const wchar_t* sddl;
    const char* readers;
  } cases[] = {
      {"protected, owner only", L"D:P(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;FA;;;SY)(A;;FA;;;BA)", ""},
      {"Everyone reads", L"D:(A;;FA;;;SY)(A;;FR;;;WD)", "Everyone"},
      {"Users read", L"D:(A;;0x120089;;;BU)", "BUILTIN\\Users"},
      {"Authenticated Users read", L"D:(A;;FR;;;AU)", "NT AUTHORITY\\Authenticated Users"},
      {"inherited from the directory", L"D:(A;ID;FR;;;BU)", "BUILTIN\\Users"},
      {"generic read", L"D:(A;;GR;;;WD)", "Everyone"},
      {"generic all", L"D:(A;;GA;;;AU)", "NT AUTHORITY\\Authenticated Users"},
      {"reading the data alone", L"D:(A;;0x1;;;WD)", "Everyone"},
      {"a deny before the allow", L"D:(D;;FR;;;WD)(A;;FR;;;WD)", ""},
      {"a deny of Everyone before an allow of Users", L"D:(D;;0x1;;;WD)(A;;FR;;;BU)", ""},
      {"a deny after the allow comes too late", L"D:(A;;FR;;;WD)(D;;FR;;;WD)", "Everyone"},
      {"a deny of writing only", L"D:(D;;FW;;;WD)(A;;FR;;;WD)", "Everyone"},
      {"inherit-only: for new files, not this one", L"D:(A;OICIIO;FR;;;WD)", ""},
      {"write and attributes only", L"D:(A;;GW;;;WD)(A;;0x80;;;BU)", ""},
      {"another account", L"D:(A;;FR;;;S-1-5-21-1-2-3-1002)", ""},
      {"an empty access list: nobody", L"D:", ""},
      {"each group by its own entry", L"D:(A;;FR;;;BU)(A;;FR;;;WD)", "Everyone, BUILTIN\\Users"},
      {"Users through Authenticated Users", L"D:(A;;FR;;;AU)", "NT AUTHORITY\\Authenticated Users"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadersOf(c.sddl), c.readers) << c.name;
}

TEST(CredentialReadersOfSecurity, RemedyRemovesTheGrantOfThatGroup) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;ID;FR;;;BU)",
                                                                   SDDL_REVISION_1, &sd, nullptr));
  std::vector<CredentialReader> readers =
      CredentialReadersOfSecurity(sd, "../../Files/Brevalund.Ini");
  LocalFree(sd);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].remedy,
            "icacls \"../../Files/Brevalund.Ini\" /inheritance:d /remove:g *S-1-5-32-545");
}

// A NULL DACL lets everyone do anything. Built by hand: Wine's SDDL parser
// makes an empty list of "D:NO_ACCESS_CONTROL", which Windows does not.
TEST(CredentialReadersOfSecurity, NoAccessListLetsEveryoneRead) {
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  std::vector<CredentialReader> readers = CredentialReadersOfSecurity(&sd, "F");
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].who, "Everyone (the file has no access list)");
  EXPECT_EQ(readers[0].exposure, CREDENTIAL_WORLD_READABLE);
}

// The descriptor a new credential file gets: private by the judge's own
// rule, protected from the directory's entries, and exactly the writer,
// SYSTEM and the Administrators.
TEST(CredentialReadersOfSecurity, OwnerOnlySecurityIsPrivate) {
  std::vector<unsigned char> descriptor;
  ASSERT_TRUE(BuildOwnerOnlySecurity(&descriptor));
  EXPECT_TRUE(CredentialReadersOfSecurity(descriptor.data(), "F").empty());

  PSECURITY_DESCRIPTOR sd = descriptor.data();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
  CloseHandle(token);
  std::vector<std::string> expected = {SidText(reinterpret_cast<TOKEN_USER*>(user)->User.Sid),
                                       "S-1-5-18", "S-1-5-32-544"};

  std::vector<std::string> sids;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags & INHERIT_ONLY_ACE, 0);
    sids.push_back(SidText(&ace->SidStart));
  }
  EXPECT_EQ(sids, expected);
}

// A file whose access list this account cannot read: nothing tells who may
// read it, which is a warning, never "nobody".
TEST(CredentialFileReaders, AnAccessListThatCannotBeReadIsAWarning) {
  struct stat st = {};
  std::vector<CredentialReader> readers = CredentialFileReaders("no such dir\\Brevalund.Ini", st);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].exposure, CREDENTIAL_GROUP_READABLE);
  EXPECT_EQ(readers[0].who, "whom its access list names, which cannot be read here");
}
