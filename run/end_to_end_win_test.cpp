// Whole runs of quelmardostine.exe under Windows (Wine in the suite), in an
// installation the test lays out, against the suite's server on 127.0.0.1
// (its port in MYSQL_TCP_PORT): console bytes, full 32-bit exit codes, the
// export file, the download list and the diagnostic log, byte for byte. The
// expected bytes are those the Linux build gives for the same inputs (the
// Linux suite's run_test.cpp asserts them there). The test program itself
// holds files open and ends runs, in the same prefix as the tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/test_support.h"
#include "config/blowfish.h"
#include "config/credential_check.h"
#include "diag/log.h"

namespace {

constexpr DWORD kBoundMillis = 60 * 1000;

// The file's bytes, through a wide name: ReadBytes takes the ANSI code page's.
std::string ReadWide(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return bytes;
}

// What an open handle reads from its start.
std::string ReadThrough(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  return bytes;
}

// The command line that hands each argument over unchanged (none holds a quote).
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    bool plain = !arg.empty() && arg.find_first_of(" \t") == std::string::npos;
    line += plain ? arg : "\"" + arg + "\"";
  }
  return line;
}

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Ran {
  std::string out;
  std::string err;
  DWORD code = 0;
};

// A run under way: its process and the files its output goes to.
struct Started {
  PROCESS_INFORMATION process = {};
  std::string outPath;
  std::string errPath;
  bool started = false;
};

// Starts `argv` in `cwd`, standard input on NUL, standard output and error in
// files beside `cwd`'s installation root (`scratch`). `port` replaces the
// suite's MYSQL_TCP_PORT for this run when given.
Started Start(const std::string& cwd, const std::string& scratch,
              const std::vector<std::string>& argv, const char* port = nullptr) {
  Started run;
  run.outPath = scratch + "\\stdout.bin";
  run.errPath = scratch + "\\stderr.bin";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = InheritableFile(run.outPath, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = InheritableFile(run.errPath, GENERIC_WRITE, CREATE_ALWAYS);
  std::string suitePort;
  if (port != nullptr) {
    char saved[32] = "";
    GetEnvironmentVariableA("MYSQL_TCP_PORT", saved, sizeof saved);
    suitePort = saved;
    SetEnvironmentVariableA("MYSQL_TCP_PORT", port);
  }
  std::string line = CommandLine(argv);
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  run.started = CreateProcessA(argv[0].c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               cwd.c_str(), &startup, &run.process);
  EXPECT_TRUE(run.started) << "error " << GetLastError() << " starting " << line;
  if (port != nullptr) SetEnvironmentVariableA("MYSQL_TCP_PORT", suitePort.c_str());
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  return run;
}

// Waits for the run to end (a run still going after the bound is ended and
// fails the test) and collects what it wrote.
Ran Finish(Started* run) {
  Ran ran;
  if (run->started) {
    if (WaitForSingleObject(run->process.hProcess, kBoundMillis) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the run did not end within " << kBoundMillis << " ms";
      TerminateProcess(run->process.hProcess, 1);
      WaitForSingleObject(run->process.hProcess, INFINITE);
    }
    GetExitCodeProcess(run->process.hProcess, &ran.code);
    CloseHandle(run->process.hProcess);
    CloseHandle(run->process.hThread);
    run->started = false;
  }
  ran.out = ReadBytes(run->outPath);
  ran.err = ReadBytes(run->errPath);
  DeleteFileA(run->outPath.c_str());
  DeleteFileA(run->errPath.c_str());
  return ran;
}

std::string Summary(int rows, const std::string& exportPath) {
  return std::to_string(rows) + " Saetze kopiert in Datei " + exportPath + " \n\n";
}

// An installation as the tool expects one: ROOT\Files\Brevalund.Ini, the
// working directory ROOT\a\b, the log in ROOT\Brevalund_php\log, its backup
// in ROOT\a\b\Brevalund_php\log. Removed with everything in it at the end.
class EndToEnd : public ::testing::Test {
 public:
  void SetUp() override {
    inst.root = MakeTempDir();
    inst.work = inst.root + "\\a\\b";
    for (const char* d : {"\\Files", "\\a", "\\a\\b", "\\Brevalund_php", "\\Brevalund_php\\log",
                          "\\a\\b\\Brevalund_php", "\\a\\b\\Brevalund_php\\log"}) {
      ASSERT_TRUE(CreateDirectoryA((inst.root + d).c_str(), nullptr)) << d;
    }
    inst.logPath = inst.root + "\\Brevalund_php\\log\\log#vexlor.txt";
    inst.backupPath = inst.work + "\\Brevalund_php\\log\\log#vexlor_bak.txt";
    Credentials("geheim");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(inst.root), ignored);
  }
  // The credential file as the credentials tool writes it: the same bytes on
  // both platforms.
  void Credentials(const std::string& password, const std::string& host = "127.0.0.1") {
    const std::string values[4] = {host, "quelmar", password, "MYSQL"};
    std::string content;
    for (int k = 0; k < 4; ++k) {
      std::string number = std::to_string(k + 1);
      content += "REC" + number + ";" + CREDENTIAL_KEYS[k] + ";\r\n" + number + ";" +
                 CREDENTIAL_KEYS[k] + ";" + EncryptHex(values[k], PROGRAM_KEY) + "\r\n";
    }
    WriteBytes(inst.root + "\\Files\\Brevalund.Ini", content);
  }
  void Ini(const std::string& content) {
    WriteBytes(inst.work + "\\QUELMARDOSTINE.MYSQL.INI", content);
  }
  Started StartTool(const std::vector<std::string>& args, const char* port = nullptr) {
    std::vector<std::string> argv{BesideThisProgram("quelmardostine.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(inst.work, inst.root, argv, port);
  }
  Ran Run(const std::vector<std::string>& args, const char* port = nullptr) {
    Started run = StartTool(args, port);
    return Finish(&run);
  }
  std::string File(const std::string& name) { return ReadBytes(inst.work + "\\" + name); }
  const std::string& Work() const { return inst.work; }
  Installation inst;
};

}  // namespace

TEST_F(EndToEnd, ProgramCarriesTheProjectsVersion) {
  std::string program = BesideThisProgram("quelmardostine.exe");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, info.data()));
  char* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&value), &length));
  EXPECT_STREQ(value, QUELMARDOSTINE_VERSION);
}

// One run each: what it prints, its full exit code, and the files it leaves.
TEST_F(EndToEnd, SingleRuns) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> args;
    const char* password;
    const char* port;  // MYSQL_TCP_PORT of the run; null: the suite's server
    std::string out;
    DWORD code;
    // Files under the working directory and their bytes; null bytes: absent.
    std::vector<std::pair<std::string, const char*>> files;
    const char* log;  // the diagnostic log's bytes; null: absent
    std::string host = "127.0.0.1";
  } cases[] = {
      {"replace",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       "geheim",
       nullptr,
       std::string(kSampleStatement) + Summary(5, "IDStamm.dta"),
       0,
       {{"IDStamm.dta", kSampleExport}, {"DNLLIST.TXT", "IDSTAMM.DTA\r\n"}},
       nullptr},
      {"debug mode",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "..\\b\\IDStamm.dta", "1", "/d"},
       "geheim",
       nullptr,
       SampleDebugTrace() + Summary(5, "..\\b\\IDStamm.dta"),
       0,
       {{"IDStamm.dta", kSampleExport}, {"DNLLIST.TXT", "IDSTAMM.DTA\r\n"}},
       kSampleDebugLog},
      {"statement the server rejects",
       "[S]\r\nSQL001=SELEC nonsense\r\n",
       {"S", "TPORT01", "IDStamm.dta", "1"},
       "geheim",
       nullptr,
       " SELEC nonsense DbTabelle kann nicht geoeffnet werden, Fehler : 1064\n" +
           Summary(0, "IDStamm.dta"),
       1064,
       {{"IDStamm.dta", nullptr}, {"DNLLIST.TXT", nullptr}},
       nullptr},
      {"table that does not exist",
       "[S]\r\nSQL001=SELECT ARTNR FROM $schema.NICHTDA\r\n",
       {"S", "TPORT01", "IDStamm.dta", "0"},
       "geheim",
       nullptr,
       " SELECT ARTNR FROM MANDANT1.NICHTDA DbTabelle kann nicht geoeffnet werden, Fehler : "
       "1146\n" +
           Summary(0, "IDStamm.dta"),
       1146,
       {{"IDStamm.dta", nullptr}, {"DNLLIST.TXT", nullptr}},
       nullptr},
      {"statement without a result set",
       "[S]\r\nSQL001=SET @x = 1\r\n",
       {"S", "TPORT01", "IDStamm.dta", "1"},
       "geheim",
       nullptr,
       " SET @x = 1 DbTabelle kann nicht geoeffnet werden, Fehler : -1\n" +
           Summary(0, "IDStamm.dta"),
       0xFFFFFFFF,
       {{"IDStamm.dta", nullptr}},
       nullptr},
      {"wrong password",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       "falsch",
       nullptr,
       "dbConnect_Status: 1045\n",
       1045,
       {{"IDStamm.dta", nullptr}},
       "Quelmardostine Fehler: dbConnect_Status: 1045\r\n\r\n"},
      {"no server on the port",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       "geheim",
       "1",
       "dbConnect_Status: 2002\n",
       2002,
       {{"IDStamm.dta", nullptr}},
       "Quelmardostine Fehler: dbConnect_Status: 2002\r\n\r\n"},
      {"host that does not resolve",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "IDStamm.dta", "1"},
       "geheim",
       nullptr,
       "dbConnect_Status: 2005\n",
       2005,
       {{"IDStamm.dta", nullptr}},
       "Quelmardostine Fehler: dbConnect_Status: 2005\r\n\r\n",
       std::string(41, 'h')},
      {"the device NUL",
       kSampleIni,
       {"ID-STAMM", "TPORT01", "NUL", "1"},
       "geheim",
       nullptr,
       std::string(kSampleStatement) + Summary(5, "NUL"),
       0,
       {{"DNLLIST.TXT", "NUL\r\n"}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Credentials(c.password, c.host);
    Ini(c.ini);
    Ran r = Run(c.args, c.port);
    EXPECT_EQ(r.out, ConsoleText(c.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, c.code);
    for (const auto& [name, bytes] : c.files) {
      if (bytes == nullptr) {
        EXPECT_FALSE(PathExists(inst.work + "\\" + name)) << name;
      } else {
        EXPECT_EQ(File(name), bytes) << name;
      }
    }
    if (c.log == nullptr) {
      EXPECT_FALSE(PathExists(inst.logPath));
    } else {
      EXPECT_EQ(ReadBytes(inst.logPath), c.log);
    }
    // Nothing is left over from one case for the next.
    for (const char* name : {"IDStamm.dta", "DNLLIST.TXT"}) {
      DeleteFileA((inst.work + "\\" + name).c_str());
    }
    DeleteFileA(inst.logPath.c_str());
  }
}

TEST_F(EndToEnd, AppendAddsThisRunsLinesAfterTheOldOnes) {
  Ini(kSampleIni);
  Ran r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.code, 0u);
  r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "0"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, "IDStamm.dta")));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(File("IDStamm.dta"), std::string(kSampleExport) + kSampleExport);
  EXPECT_EQ(File("DNLLIST.TXT"), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n");
  // The device in append mode: nothing kept, an entry as for any file.
  r = Run({"ID-STAMM", "TPORT01", "NUL", "0"});
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(File("DNLLIST.TXT"), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\nNUL\r\n");
  EXPECT_EQ(Listing(inst.work), "Brevalund_php DNLLIST.TXT IDStamm.dta QUELMARDOSTINE.MYSQL.INI ");
}

TEST_F(EndToEnd, SaldowertIsListedOnce) {
  Ini("[S]\r\nSQL001=SELECT 'saldo'\r\n");
  for (const char* name : {"saldowert.dta", "SaldoWert.Dta", "other.dta"}) {
    Ran r = Run({"S", "TPORT01", name, "1"});
    EXPECT_EQ(r.out, ConsoleText(" SELECT 'saldo' " + Summary(1, name)));
    EXPECT_EQ(r.code, 0u);
  }
  EXPECT_EQ(File("DNLLIST.TXT"), "SALDOWERT.DTA\r\nOTHER.DTA\r\n");
  EXPECT_EQ(File("saldowert.dta"), "\"saldo\"\r\n");
}

TEST_F(EndToEnd, LogIsRotatedIntoItsBackupOverTenMebibytes) {
  Credentials("falsch");
  Ini(kSampleIni);
  const std::string entry = "Quelmardostine Fehler: dbConnect_Status: 1045\r\n\r\n";
  WriteBytes(inst.logPath, std::string(LOG_ROTATE_SIZE, 'x'));
  Ran r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.code, 1045u);
  EXPECT_FALSE(PathExists(inst.logPath));
  std::string backup = ReadBytes(inst.backupPath);
  EXPECT_EQ(backup.size(), static_cast<size_t>(LOG_ROTATE_SIZE) + entry.size());
  EXPECT_EQ(backup.substr(LOG_ROTATE_SIZE), entry);
  r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.code, 1045u);
  EXPECT_EQ(ReadBytes(inst.logPath), entry);
}

// An export name in the ANSI code page's bytes (0xDC is U+00DC in 1252)
// names the file a user typing it at the console would name; the list entry
// keeps the byte.
TEST_F(EndToEnd, NonAsciiExportNameIsTheAnsiCodePagesCharacter) {
  ASSERT_EQ(GetACP(), 1252u) << "the case assumes the ANSI code page 1252";
  Ini(kSampleIni);
  const std::string name = std::string(1, '\xdc') + "bersicht.dta";
  Ran r = Run({"ID-STAMM", "TPORT01", name, "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, name)));
  EXPECT_EQ(r.code, 0u);
  std::wstring work(inst.work.begin(), inst.work.end());
  EXPECT_EQ(ReadWide(work + L"\\" + std::wstring(1, L'\u00dc') + L"bersicht.dta"), kSampleExport);
  EXPECT_EQ(File("DNLLIST.TXT"), std::string(1, '\xdc') + "BERSICHT.DTA\r\n");
}

// A relative export path that, from the installation's root, runs past 260
// characters: the file and its list are written there.
TEST_F(EndToEnd, PathPastTwoHundredSixtyCharacters) {
  Ini(kSampleIni);
  std::string relative = "dnl";
  for (int i = 0; i < 5; ++i) relative += "\\" + std::string(50, static_cast<char>('p' + i));
  ASSERT_TRUE(
      std::filesystem::create_directories(std::filesystem::path(inst.work + "\\" + relative)));
  std::string exportPath = relative + "\\IDStamm.dta";
  ASSERT_GT((inst.work + "\\" + exportPath).size(), 260u);
  Ran r = Run({"ID-STAMM", "TPORT01", exportPath, "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, exportPath)));
  EXPECT_EQ(r.code, 0u);
  std::string dir = inst.work + "\\" + relative;
  std::wstring wide(dir.begin(), dir.end());
  EXPECT_EQ(ReadWide(L"\\\\?\\" + wide + L"\\IDStamm.dta"), kSampleExport);
  EXPECT_EQ(ReadWide(L"\\\\?\\" + wide + L"\\DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
}

// An export path that names a share (\\server\share\...). Wine finds such a
// share in its prefix, under dosdevices\unc\SERVER\SHARE: the test makes one
// there of its own, named after its process, and removes it.
TEST_F(EndToEnd, UncPath) {
  char prefix[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  if (length == 0 || length >= sizeof prefix) GTEST_SKIP() << "no Wine prefix to hold a share";
  std::string server = "qmtest" + std::to_string(GetCurrentProcessId());
  std::string shares = "Z:" + std::string(prefix, length) + "/dosdevices/unc/" + server;
  for (char& c : shares) c = c == '/' ? '\\' : c;
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(shares + "\\dnl")));
  Ini(kSampleIni);
  std::string exportPath = "\\\\" + server + "\\dnl\\IDStamm.dta";
  Ran r = Run({"ID-STAMM", "TPORT01", exportPath, "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, exportPath)));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(ReadBytes(shares + "\\dnl\\IDStamm.dta"), kSampleExport);
  EXPECT_EQ(ReadBytes(shares + "\\dnl\\DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(shares), ignored);
}

// An export path with a drive letter, absolute: the file and its list are
// written there, and the list's entry is the name after the last backslash.
TEST_F(EndToEnd, DriveLetterPath) {
  ASSERT_TRUE(inst.work.size() > 2 && inst.work[1] == ':') << inst.work;
  Ini(kSampleIni);
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(inst.work + "\\drive")));
  std::string exportPath = inst.work + "\\drive\\IDStamm.dta";
  Ran r = Run({"ID-STAMM", "TPORT01", exportPath, "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, exportPath)));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(ReadBytes(inst.work + "\\drive\\IDStamm.dta"), kSampleExport);
  EXPECT_EQ(ReadBytes(inst.work + "\\drive\\DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
}

// The credentials tool writes a new credential file; the export tool logs in
// with what it reads there, and the installation check finds nothing to fail.
TEST_F(EndToEnd, CredentialFileOfTheCredentialsToolServesTheToolAndTheCheck) {
  DeleteFileA((inst.root + "\\Files\\Brevalund.Ini").c_str());
  ProgramResult written = RunProgram(
      inst.work,
      {BesideThisProgram("quelmardostine-credentials.exe"), "write", "..\\..\\Files\\Brevalund.Ini",
       "--host", "127.0.0.1", "--user", "quelmar", "--password-stdin", "--db-system", "MYSQL"},
      "geheim\r\n");
  ASSERT_EQ(written.exitCode, 0) << written.err;
  Ini(kSampleIni);
  Ran r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
  EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, "IDStamm.dta")));
  EXPECT_EQ(r.code, 0u);
  EXPECT_EQ(File("IDStamm.dta"), kSampleExport);
  ProgramResult checked = RunProgram(inst.work, {BesideThisProgram("quelmardostine-check.exe"),
                                                 "ID-STAMM", "TPORT01", "IDStamm.dta"});
  EXPECT_EQ(checked.exitCode, 0) << checked.out;
  const std::string summary = "0 failed\r\n";
  EXPECT_EQ(checked.out.substr(checked.out.size() - summary.size()), summary) << checked.out;
}

// Another program reads the export file while a run replaces it. Opened as
// a plain fopen opens it (no FILE_SHARE_DELETE), the file cannot be renamed
// over and is rewritten in place: the reader sees the new content. Sharing
// deletion, Windows renames the new file over it and the reader keeps the
// old one; Wine cannot rename over an open file, so there it is rewritten in
// place too. Either way the reader sees one version whole, the name holds
// the new content and nothing else is left in the directory.
TEST_F(EndToEnd, ReplaceWhileAnotherProgramReadsTheFile) {
  Ini(kSampleIni);
  const std::string old = "\"old\"\r\n";
  const DWORD shares[] = {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE};
  for (DWORD share : shares) {
    SCOPED_TRACE(share);
    WriteBytes(inst.work + "\\IDStamm.dta", old);
    HANDLE holder = CreateFileA((inst.work + "\\IDStamm.dta").c_str(), GENERIC_READ, share, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Ran r = Run({"ID-STAMM", "TPORT01", "IDStamm.dta", "1"});
    EXPECT_EQ(r.out, ConsoleText(std::string(kSampleStatement) + Summary(5, "IDStamm.dta")));
    EXPECT_EQ(r.code, 0u);
    std::string seen = ReadThrough(holder);
    CloseHandle(holder);
    if (share & FILE_SHARE_DELETE) {
      EXPECT_TRUE(seen == old || seen == kSampleExport) << seen;
    } else {
      EXPECT_EQ(seen, kSampleExport);
    }
    EXPECT_EQ(File("IDStamm.dta"), kSampleExport);
    DeleteFileA((inst.work + "\\DNLLIST.TXT").c_str());
    EXPECT_EQ(Listing(inst.work), "Brevalund_php IDStamm.dta QUELMARDOSTINE.MYSQL.INI ");
  }
}

namespace {

// Where the Linux side of the Ctrl+C case takes its requests
// (run/ctrl_c_win_test.sh), or "" when the test runs without it.
std::string CtrlCRequests() {
  char dir[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("QUELMARDOSTINE_CTRL_C_REQUESTS", dir, sizeof dir);
  return length > 0 && length < sizeof dir ? std::string(dir, length) : "";
}

// Presses Ctrl+C for the run whose command line holds `marker`: Wine hands a
// Linux SIGINT to a Windows program as CTRL_C_EVENT, the one console event a
// test under Wine can deliver, and the Linux side finds the program's
// process by its command line. Returns whether the signal was sent.
bool PressCtrlC(const std::string& marker) {
  const std::string dir = CtrlCRequests();
  const std::string answer = dir + "\\answer";
  WriteBytes(dir + "\\request.part", marker);
  if (!MoveFileExA((dir + "\\request.part").c_str(), (dir + "\\request").c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    ADD_FAILURE() << "cannot ask for Ctrl+C: error " << GetLastError();
    return false;
  }
  for (DWORD waited = 0; !PathExists(answer); waited += 5) {
    if (waited >= kBoundMillis) {
      ADD_FAILURE() << "the Linux side did not answer";
      return false;
    }
    Sleep(5);
  }
  std::string said = ReadBytes(answer);
  DeleteFileA(answer.c_str());
  return said == "sent\n";
}

// Ends an append under way by `end` and returns what the run printed and
// its exit code. It is ended once the file has grown past its old length
// (`old`, written first) and before it has its new one; a run that finishes
// first (or ends normally, for a Ctrl+C after its commit) is tried again
// with more rows. *ended says whether a run was ended.
template <typename End>
Ran AppendEndedMidway(EndToEnd* test, const std::string& name, const std::string& old, End end,
                      bool* ended) {
  const std::string path = test->Work() + "\\" + name;
  Ran r;
  *ended = false;
  for (long rows : {300000L, 1000000L, 2000000L}) {
    SCOPED_TRACE(rows);
    WriteBytes(path, old);
    DeleteFileA((test->Work() + "\\DNLLIST.TXT").c_str());
    test->Ini("[S]\r\nSQL001=SELECT REPEAT('x', 100), seq FROM MANDANT1.seq_1_to_" +
              std::to_string(rows) + "\r\n");
    // Each line: "x...x","n" and CR LF.
    long long complete = static_cast<long long>(old.size());
    for (long n = 1; n <= rows; ++n) complete += 100 + 7 + std::to_string(n).size();
    Started run = test->StartTool({"S", "TPORT01", name, "0"});
    if (!run.started) return r;
    while (WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT) {
      long long size = SizeOf(path);
      if (size > static_cast<long long>(old.size()) && size < complete) {
        *ended = end(run.process.hProcess);
        break;
      }
      SwitchToThread();
    }
    r = Finish(&run);
    if (*ended && r.code != 0) return r;
    // Finished before it could be ended: its lines and entry are there.
    EXPECT_EQ(r.code, 0u) << r.out;
    *ended = false;
  }
  return r;
}

// After an append that was ended midway: no list entry, and the next run
// appends its line right after the old content. `name` is in capitals, as
// its list entry.
void NextRunAppendsAfterTheOldContent(EndToEnd* test, const std::string& name,
                                      const std::string& old) {
  EXPECT_FALSE(PathExists(test->Work() + "\\DNLLIST.TXT"));
  test->Ini("[S]\r\nSQL001=SELECT 'next'\r\n");
  Ran r = test->Run({"S", "TPORT01", name, "0"});
  EXPECT_EQ(r.out, ConsoleText(" SELECT 'next' " + Summary(1, name)));
  EXPECT_EQ(r.code, 0u);
  // Sizes first: a torn part left in place would be megabytes of lines.
  EXPECT_EQ(SizeOf(test->Work() + "\\" + name), static_cast<long long>(old.size() + 8));
  EXPECT_EQ(ReadBytes(test->Work() + "\\" + name).substr(0, 100), old + "\"next\"\r\n");
  EXPECT_EQ(ReadBytes(test->Work() + "\\DNLLIST.TXT"), name + "\r\n");
}

}  // namespace

// A run ended by TerminateProcess (Task Manager, a caller's time-out) while
// its append is under way leaves its torn part for the next run that writes
// the file to take back.
TEST_F(EndToEnd, AppendEndedByTerminateProcessIsTakenBackByTheNextRun) {
  const std::string old = "\"old\"\r\n";
  bool ended = false;
  Ran r = AppendEndedMidway(
      this, "BIG.DTA", old, [](HANDLE process) { return TerminateProcess(process, 9) != 0; },
      &ended);
  ASSERT_TRUE(ended) << "every run finished before it could be ended";
  EXPECT_EQ(r.code, 9u);
  NextRunAppendsAfterTheOldContent(this, "BIG.DTA", old);
}

// Ctrl+C during an append takes the run's part back at once, and the run
// exits as Windows reports a console program ended so (STATUS_CONTROL_C_EXIT).
// Runs only with its Linux side, which delivers the Ctrl+C.
TEST_F(EndToEnd, CtrlCDuringAnAppendTakesItBack) {
  if (CtrlCRequests().empty()) GTEST_SKIP() << "needs run/ctrl_c_win_test.sh to press Ctrl+C";
  const std::string old = "\"old\"\r\n";
  // The name is the marker the Linux side finds the run's process by: no
  // other test's run has it.
  const std::string name = "CTRLC" + std::to_string(GetCurrentProcessId()) + ".DTA";
  bool ended = false;
  Ran r = AppendEndedMidway(
      this, name, old, [&](HANDLE) { return PressCtrlC(name); }, &ended);
  ASSERT_TRUE(ended) << "every run finished before it could be ended";
  EXPECT_EQ(r.code, 0xC000013Au);
  // The statement's echo was still in standard output's buffer, which a run
  // ended so does not write out: on Linux a signal loses it the same way.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(SizeOf(Work() + "\\" + name), static_cast<long long>(old.size()));
  NextRunAppendsAfterTheOldContent(this, name, old);
}
