// The launcher as the Windows side sees it: the whole exit code, in the file
// and as its own; standard output and error byte for byte; the command line
// handed on unchanged. And the version resource every program carries.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps the running executable's path up to and including its last backslash or slash, so helpers
// are found beside it. A path with no separator gives npos + 1, which is 0, leaving just the name.
std::wstring BesideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// With 0 as its third argument, GetTempFileNameW creates an empty file under a unique name, so the
// file already exists when this returns.
std::wstring TempName(const wchar_t* prefix) {
  wchar_t dir[MAX_PATH];
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  GetTempFileNameW(dir, prefix, 0, name);
  return name;
}

// Reads in binary so CR LF, zero and 0x1A bytes come back as written. A file that cannot be opened
// yields an empty string.
std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Ran {
  DWORD code = 0;
  std::string out;
  std::string err;
};

// The handle is made inheritable so a child started with inheritance on can write through it.
// CREATE_ALWAYS truncates the empty file TempName made.
HANDLE InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs a command line with standard output and error in files of its own.
Ran Run(const std::wstring& command_line) {
  std::wstring out_path = TempName(L"out");
  std::wstring err_path = TempName(L"err");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableFile(out_path);
  startup.hStdError = InheritableFile(err_path);
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process = {};
  Ran ran;
  BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  // The parent's copies are closed right after the start, whether it succeeded or not. The child
  // holds its own inherited copies, so the files can be read once it has exited.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  EXPECT_TRUE(started) << "error " << GetLastError();
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &ran.code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Read even when the start failed, which then gives empty output and error.
  ran.out = ReadAll(out_path);
  ran.err = ReadAll(err_path);
  DeleteFileW(out_path.c_str());
  DeleteFileW(err_path.c_str());
  return ran;
}

std::wstring Quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

// The launcher in front of exit_with, reporting into a file of its own.
struct Launched {
  Ran ran;
  bool reported = false;
  std::string report;
};

Launched Launch(const std::wstring& program_and_arguments) {
  std::wstring report_path = TempName(L"code");
  // Removes the file TempName just created, so afterwards its existence alone shows that the
  // launcher wrote a report.
  DeleteFileW(report_path.c_str());
  Launched launched;
  // The launcher receives the report path first, then the program and its arguments exactly as
  // given.
  launched.ran = Run(Quoted(BesideThisProgram(L"launcher.exe")) + L" " + Quoted(report_path) +
                     L" " + program_and_arguments);
  launched.reported = GetFileAttributesW(report_path.c_str()) != INVALID_FILE_ATTRIBUTES;
  launched.report = ReadAll(report_path);
  DeleteFileW(report_path.c_str());
  return launched;
}

std::wstring ExitWith() {
  return Quoted(BesideThisProgram(L"exit_with.exe"));
}

TEST(Launcher, ReportsTheWholeExitCode) {
  // What Wine would cut to 8 bits: a multiple of 256, a database error
  // number, Ctrl+C's status, and -1.
  const DWORD codes[] = {0, 1, 40, 256, 1064, 2005, 0xC000013A, 0xFFFFFFFF};
  // Each code goes out in decimal, for example 0xC000013A as 3221225786, and 0xFFFFFFFF as
  // 4294967295, which exit_with parses with strtoul.
  for (DWORD code : codes) {
    Launched launched = Launch(ExitWith() + L" " + std::to_wstring(code));
    EXPECT_EQ(launched.ran.code, code);
    // The report holds the unsigned decimal and a line feed, for example "1064\n" where the low 8
    // bits alone would be 40.
    EXPECT_EQ(launched.report, std::to_string(code) + "\n");
    EXPECT_EQ(launched.ran.out, "");
    EXPECT_EQ(launched.ran.err, "");
  }
}

TEST(Launcher, PassesStandardOutputAndErrorThroughByteForByte) {
  // CR LF, a lone LF, a zero byte, 0x1A and a byte above 0x7F: none is
  // translated or doubled on the way.
  Launched launched = Launch(ExitWith() + L" 3 410d0a0a001a42ff ff0d0a");
  EXPECT_EQ(launched.ran.code, 3u);
  // The length 8 is passed explicitly because of the embedded zero byte. The pairs 41 0d 0a 0a 00
  // 1a 42 ff map one to one.
  EXPECT_EQ(launched.ran.out, std::string("A\r\n\n\0\x1a\x42\xff", 8));
  EXPECT_EQ(launched.ran.err, "\xff\r\n");
}

TEST(Launcher, HandsTheCommandLineOnUnchanged) {
  Launched launched = Launch(ExitWith() + LR"( --echo ID-STAMM "a b.dta" "say \"hi\"" C:\dir\ "")");
  EXPECT_EQ(launched.ran.code, 0u);
  EXPECT_EQ(launched.ran.out, "ID-STAMM\na b.dta\nsay \"hi\"\nC:\\dir\\\n\n");
}

TEST(Launcher, ReportsNothingForAProgramThatCannotStart) {
  Launched launched = Launch(Quoted(BesideThisProgram(L"no_such_program.exe")));
  // 127 is the launcher's own exit when its program cannot be started, and then no report file is
  // written.
  EXPECT_EQ(launched.ran.code, 127u);
  EXPECT_FALSE(launched.reported);
  EXPECT_NE(launched.ran.err.find("cannot start"), std::string::npos) << launched.ran.err;
}

TEST(VersionResource, NamesTheProjectVersion) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
  wchar_t* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&value), &length));
  // Widens the narrow version string byte by byte, which matches the resource text only when the
  // version is ASCII.
  std::wstring expected(QUELMARDOSTINE_VERSION,
                        QUELMARDOSTINE_VERSION + std::strlen(QUELMARDOSTINE_VERSION));
  EXPECT_EQ(std::wstring(value), expected);
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Builds major.minor.patch from the high and low words of the most significant part and the high
  // word of the least significant part. The fourth number is not compared.
  std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, QUELMARDOSTINE_VERSION);
}

}  // namespace
