// The installation check as a Windows program: its real .exe in a throwaway
// installation against the suite's server on 127.0.0.1 (the port in
// MYSQL_TCP_PORT). Its lines end with CR LF; it changes no file.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose macros it needs
#include <sddl.h>

#include "common/test_support.h"

namespace {

std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

const char kIni[] =
    "[S]\r\nSQL001=SELECT BEZEICHNUNG, ARTNR FROM $schema.ARTIKEL\r\n"
    "SQL002=WHERE TERMINAL = '$parm01'\r\n";

// Every file and directory under `dir` with its size and last write time.
std::string Snapshot(const std::string& dir) {
  std::string listing;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return listing;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    listing += dir + "\\" + name + " " + std::to_string(found.nFileSizeLow) + " " +
               std::to_string(found.ftLastWriteTime.dwLowDateTime) + "\n";
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      listing += Snapshot(dir + "\\" + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return listing;
}

// The lines of `out` that start with `prefix`, in their order.
std::string LinesStarting(const std::string& out, const std::string& prefix) {
  std::string lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, prefix.size(), prefix) == 0) lines += out.substr(at, end - at);
    at = end;
  }
  return lines;
}

class CheckWinTest : public ::testing::Test {
 public:
  void SetUp() override {
    root = MakeTempDir();
    work = root + "\\a\\b";
    for (const char* d : {"\\Files", "\\a", "\\a\\b", "\\Brevalund_php", "\\Brevalund_php\\log",
                          "\\a\\b\\Brevalund_php", "\\a\\b\\Brevalund_php\\log"}) {
      CreateDirectoryA((root + d).c_str(), nullptr);
    }
    WriteBytes(work + "\\QUELMARDOSTINE.MYSQL.INI", kIni);
  }
  void WriteCredentials() {
    ProgramResult r = RunProgram(
        root + "\\Files",
        {BesideThisProgram("quelmardostine-credentials.exe"), "write", "Brevalund.Ini", "--host",
         "127.0.0.1", "--user", "quelmar", "--password-stdin", "--db-system", "MYSQL"},
        "geheim\r\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  ProgramResult Check(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BesideThisProgram("quelmardostine-check.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string before = Snapshot(root);
    ProgramResult r = RunProgram(work, argv);
    EXPECT_EQ(Snapshot(root), before) << "the check changed the installation";
    return r;
  }
  std::string root, work;
};

}  // namespace

TEST_F(CheckWinTest, VersionNamesTheClientLibrary) {
  ProgramResult r = Check({"--version"});
  EXPECT_EQ(r.out, std::string("quelmardostine-check ") + QUELMARDOSTINE_VERSION +
                       ", client library " + QUELMARDOSTINE_CLIENT_VERSION + "\r\n");
  EXPECT_EQ(r.exitCode, 0);
}

// The installation the credentials tool set up: the credential file private,
// the login taken by the server, the statement prepared for a terminal, the
// log and the export file writable.
TEST_F(CheckWinTest, HealthyInstallationFailsNothing) {
  WriteCredentials();
  ProgramResult r = Check({"S", "TPORT01", "IDStamm.dta"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(LinesStarting(r.out, "FAIL"), "");
  EXPECT_EQ(LinesStarting(r.out, "ok   credential"),
            "ok   credential file    ../../Files/Brevalund.Ini, access list\r\n"
            "ok   credential records each lookup finds its own record\r\n");
  EXPECT_EQ(LinesStarting(r.out, "ok   credentials"),
            "ok   credentials        NET8 '127.0.0.1', LOGIN 'quelmar', PASS ********, "
            "DB_SYSTEM 'MYSQL'\r\n");
  EXPECT_NE(r.out.find(" as quelmar@127.0.0.1, character set latin1\r\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok   statement          ' SELECT BEZEICHNUNG, ARTNR FROM MANDANT1.ARTIKEL "
                       "WHERE TERMINAL = 'TPORT01' '\r\n"
                       "ok   prepare            prepared, 2 columns\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok   export file        IDStamm.dta (new), replace: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok   download list      "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 2 warnings, 0 failed\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\r\r"), std::string::npos);
}

// A credential file every account may read fails, as a world-readable one
// does on Linux.
TEST_F(CheckWinTest, CredentialFileEveryoneMayReadFails) {
  WriteCredentials();
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  BOOL set =
      SetFileSecurityA((root + "\\Files\\Brevalund.Ini").c_str(), DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  ASSERT_TRUE(set) << GetLastError();
  ProgramResult r = Check({});
  EXPECT_EQ(LinesStarting(r.out, "FAIL"),
            "FAIL credential file    ../../Files/Brevalund.Ini, access list: readable by "
            "Everyone\r\n");
  EXPECT_EQ(r.exitCode, 1);
}
