// The installation check as a Windows program: its real .exe in a throwaway
// installation against the suite's server on 127.0.0.1 (the port in
// MYSQL_TCP_PORT). Its lines end with CR LF; it changes no file.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, whose macros it needs
#include <sddl.h>

#include "common/test_support.h"

namespace {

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

// `out` with what depends on the machine replaced: the account's name and
// the server's version.
std::string Normalized(std::string out) {
  auto replaceBetween = [&out](const std::string& before, const std::string& after,
                               const std::string& with) {
    size_t start = out.find(before);
    if (start == std::string::npos) return;
    start += before.size();
    size_t end = out.find(after, start);
    if (end != std::string::npos) out.replace(start, end - start, with);
  };
  replaceBetween("judging permissions for ", "\r\n", "ACCOUNT");
  replaceBetween("connected to ", " as ", "VERSION");
  return out;
}

const char kHealthy[] =
    "ok   account            judging permissions for ACCOUNT\r\n"
    "ok   credential file    ../../Files/Brevalund.Ini, access list\r\n"
    "ok   credential records each lookup finds its own record\r\n"
    "ok   credentials        NET8 '127.0.0.1', LOGIN 'quelmar', PASS ********, DB_SYSTEM "
    "'MYSQL'\r\n"
    "ok   host               127.0.0.1 is used\r\n"
    "ok   server             connected to VERSION as quelmar@127.0.0.1, character set latin1\r\n"
    "ok   schema lookup      BRS112MND readable, 5 rows\r\n"
    "ok   schema lookup      BRS1140TRM readable, 8 rows\r\n"
    "ok   statement file     ./QUELMARDOSTINE.MYSQL.INI\r\n"
    "ok   section            [S]: 2 statement lines\r\n"
    "ok   statement          ' SELECT BEZEICHNUNG, ARTNR FROM MANDANT1.ARTIKEL WHERE TERMINAL = "
    "'TPORT01' '\r\n"
    "ok   prepare            prepared, 2 columns\r\n"
    "warn column             BEZEICHNUNG: held as utf8mb4 on the server; characters outside "
    "Windows-1252 arrive as '?' through the latin1 connection\r\n"
    "warn column             ARTNR: held as utf8mb4 on the server; characters outside "
    "Windows-1252 arrive as '?' through the latin1 connection\r\n"
    "ok   log                ..//..//Brevalund_php/log/log#vexlor.txt, 0 of 10485760 bytes "
    "before rotation\r\n"
    "ok   log backup         .//.//Brevalund_php/log/\r\n"
    "ok   export file        IDStamm.dta (new), replace: new file renamed into place (atomic)\r\n"
    "ok   download list      DNLLIST.TXT will be created\r\n"
    "16 ok, 2 warnings, 0 failed\r\n";

// The installation the credentials tool set up: the credential file private,
// the login taken by the server, the statement prepared for a terminal, the
// log and the export file writable. The fixture's client schemas are
// utf8mb4: its text columns are the only warnings.
TEST_F(CheckWinTest, HealthyInstallationFailsNothing) {
  WriteCredentials();
  ProgramResult r = Check({"S", "TPORT01", "IDStamm.dta"});
  EXPECT_EQ(Normalized(r.out), kHealthy);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

// Where the export file and the list exist and only the log cannot be
// written for a read-only file, the check says so; an existing export file
// is judged for the way its replace takes.
TEST_F(CheckWinTest, ReadOnlyLogAndExistingExportFile) {
  WriteCredentials();
  std::string log = root + "\\Brevalund_php\\log\\log#vexlor.txt";
  WriteBytes(log, "x\r\n");
  ASSERT_TRUE(SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_READONLY));
  WriteBytes(work + "\\IDStamm.dta", "old\r\n");
  WriteBytes(work + "\\DNLLIST.TXT", "");
  ProgramResult r = Check({"S", "TPORT01", "IDStamm.dta"});
  SetFileAttributesA(log.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(LinesStarting(r.out, "FAIL"),
            "FAIL log                ..//..//Brevalund_php/log/log#vexlor.txt cannot be written by "
            "this account (Permission denied): entries are lost\r\n");
  EXPECT_EQ(LinesStarting(r.out, "ok   export file"),
            "ok   export file        IDStamm.dta, replace: new file renamed into place "
            "(atomic)\r\n");
  EXPECT_EQ(LinesStarting(r.out, "ok   download list"),
            "ok   download list      DNLLIST.TXT can be appended\r\n");
  EXPECT_EQ(r.exitCode, 1);
}

// The way a replace would take, as the check predicts it: an export file
// another program holds open without sharing its deletion (as a plain
// C runtime reader does) is rewritten in place; a device is written straight.
TEST_F(CheckWinTest, PredictsTheWayOfTheReplace) {
  WriteCredentials();
  WriteBytes(work + "\\IDStamm.dta", "old\r\n");
  HANDLE reader = CreateFileA((work + "\\IDStamm.dta").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ProgramResult held = Check({"S", "TPORT01", "IDStamm.dta"});
  CloseHandle(reader);
  EXPECT_EQ(LinesStarting(held.out, "ok   export file"),
            "ok   export file        IDStamm.dta, replace: rewritten in place (not atomic)\r\n");
  EXPECT_EQ(held.exitCode, 0) << held.out;
  ProgramResult device = Check({"S", "TPORT01", "NUL"});
  EXPECT_EQ(LinesStarting(device.out, "ok   export file"),
            "ok   export file        NUL, replace: written straight through\r\n");
  EXPECT_EQ(device.exitCode, 0) << device.out;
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
