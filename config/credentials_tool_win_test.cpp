// The credentials tool as a Windows program: its real .exe run in a
// directory of the test's own. Its lines end with CR LF, the console
// convention there; a file it writes is readable by its writer alone.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose macros it needs
#include <sddl.h>

#include "common/test_support.h"

namespace {

ProgramResult Credentials(const std::string& cwd, const std::vector<std::string>& args,
                          const std::string& input = "") {
  std::vector<std::string> argv{BesideThisProgram("quelmardostine-credentials.exe")};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(cwd, argv, input);
}

const char kShown[] =
    "NET8       127.0.0.1\r\n"
    "LOGIN      quelmar\r\n"
    "PASS       geheim \xfc\r\n"
    "DB_SYSTEM  MYSQL\r\n";

const char kWritten[] =
    "REC1;NET8;\r\n1;NET8;357AC3757CD4DBF38F841CE9306222CA\r\n"
    "REC2;LOGIN;\r\n2;LOGIN;421EF6ED8B3845FF\r\n"
    "REC3;PASS;\r\n3;PASS;2256C1617FB9B3EE\r\n"
    "REC4;DB_SYSTEM;\r\n4;DB_SYSTEM;87B784D522C2D568\r\n";

// An empty file whose access list is `sddl`.
void WriteWithSecurity(const std::string& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, sd, FALSE};
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(sd);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

}  // namespace

TEST(CredentialsToolWin, VersionNamesTheClientLibrary) {
  ProgramResult r = Credentials(".", {"--version"});
  EXPECT_EQ(r.out, std::string("quelmardostine-credentials ") + QUELMARDOSTINE_VERSION +
                       ", client library " + QUELMARDOSTINE_CLIENT_VERSION + "\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// Standard output and error alike: every line ends with CR LF, once.
TEST(CredentialsToolWin, LinesEndWithCrLf) {
  ProgramResult help = Credentials(".", {"decrypt", "--help"});
  EXPECT_EQ(help.out,
            "Usage: quelmardostine-credentials decrypt HEX\r\nPrints the plain value of HEX.\r\n");
  EXPECT_EQ(help.exitCode, 0);
  ProgramResult wrong = Credentials(".", {"decrypt"});
  EXPECT_EQ(wrong.out, "");
  std::string start =
      "quelmardostine-credentials: decrypt takes one hex text\r\n"
      "Usage: quelmardostine-credentials COMMAND [ARGS]\r\n\r\nCommands:\r\n";
  EXPECT_EQ(wrong.err.substr(0, start.size()), start);
  EXPECT_EQ(wrong.err.find("\n\n"), std::string::npos);
  EXPECT_EQ(wrong.err.find("\r\r"), std::string::npos);
  EXPECT_EQ(wrong.exitCode, 2);
}

// What `write` stores comes back through the export tool's own lookup; the
// password keeps its bytes (a non-ASCII one too) and loses its CR LF.
TEST(CredentialsToolWin, WriteThenShowAndCheck) {
  std::string dir = MakeTempDir();
  ProgramResult w = Credentials(dir,
                                {"write", "Brevalund.Ini", "--host", "127.0.0.1", "--user",
                                 "quelmar", "--password-stdin", "--db-system", "MYSQL"},
                                "geheim \xfc\r\n");
  EXPECT_EQ(w.out + w.err, "");
  ASSERT_EQ(w.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir + "\\Brevalund.Ini"), kWritten);
  ProgramResult shown = Credentials(dir, {"show", "Brevalund.Ini", "--reveal"});
  EXPECT_EQ(shown.out, kShown);
  EXPECT_EQ(shown.exitCode, 0);
  ProgramResult checked = Credentials(dir, {"check", "Brevalund.Ini"});
  EXPECT_EQ(checked.out + checked.err, "");
  EXPECT_EQ(checked.exitCode, 0);
}

// A file every account may read fails the check, naming Everyone and the
// icacls line that takes it away. (Wine keeps an access list as the file's
// mode bits, so of the broad groups only Everyone is seen through a real file.)
TEST(CredentialsToolWin, CheckFailsWhereEveryoneMayRead) {
  std::string dir = MakeTempDir();
  WriteWithSecurity(dir + "\\Brevalund.Ini", L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)");
  WriteBytes(dir + "\\Brevalund.Ini", kWritten);
  EXPECT_EQ(Credentials(dir, {"show", "Brevalund.Ini", "--reveal"}).out, kShown);
  ProgramResult checked = Credentials(dir, {"check", "Brevalund.Ini"});
  EXPECT_EQ(checked.out,
            "file: readable by Everyone (access list): the cipher only hides the values from a "
            "casual look; icacls \"Brevalund.Ini\" /inheritance:d /remove:g *S-1-1-0\r\n");
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.exitCode, 1);
}

// Writing over an existing file keeps its access list: a private one stays
// private whatever a new file in its directory would get.
TEST(CredentialsToolWin, RewriteKeepsTheAccessList) {
  std::string dir = MakeTempDir();
  WriteWithSecurity(dir + "\\Brevalund.Ini", L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)");
  ProgramResult w = Credentials(dir,
                                {"write", "Brevalund.Ini", "--host", "127.0.0.1", "--user",
                                 "quelmar", "--password-stdin", "--db-system", "MYSQL"},
                                "geheim \xfc");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  EXPECT_EQ(ReadBytes(dir + "\\Brevalund.Ini"), kWritten);
  ProgramResult checked = Credentials(dir, {"check", "Brevalund.Ini"});
  EXPECT_EQ(checked.out, "");
  EXPECT_EQ(checked.exitCode, 0);
}
