// Helpers for tests: temporary directories, whole-file bytes, running the real
// binaries as child processes, and the private test server. On Windows
// (test_support_win.cpp, test_support_run_win.cpp) the tests have MakeTempDir,
// ReadBytes, WriteBytes, PathExists, SizeOf, Listing, TemporaryIn, ConsoleText,
// RunProgram (its exit code the whole 32 bits) and BesideThisProgram.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

std::string MakeTempDir();
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
long long SizeOf(const std::string& path);  // -1 when it does not exist

// The names in `dir`, hidden ones included, in byte order, each followed by a blank.
std::string Listing(const std::string& dir);

// The temporary file of a replace in `dir`, or "".
std::string TemporaryIn(const std::string& dir);

// The sample data's statement for terminal TPORT01 (section ID-STAMM of the
// tests' statement files: BEZEICHNUNG, ARTNR, PREIS of its schema's ARTIKEL),
// as the export tool sends it, and the export file it gives.
inline constexpr char kSampleStatement[] =
    " SELECT BEZEICHNUNG, ARTNR, PREIS FROM MANDANT1.ARTIKEL WHERE TERMINAL = 'TPORT01' ";
inline constexpr char kSampleExport[] =
    "\"apfelsaft\",\"1002\",\"1.29\"\r\n"
    "\"Birnen \"extra\"\",\"1003\",\"\"\r\n"
    "\"M\xfcller Kaffee\",\"1001\",\"4.99\"\r\n"
    "\"_Sonderposten\",\"1005\",\"9.00\"\r\n"
    "\"\xc4pfel, rot\",\"1006\",\"2.49\"\r\n";

// The statement file's section ID-STAMM that gives kSampleStatement, and
// what debug mode prints for it before the run's summary line.
inline constexpr char kSampleIni[] =
    "[ID-STAMM]\r\nSQL001=SELECT BEZEICHNUNG, ARTNR, PREIS\r\n"
    "SQL002=FROM $schema.ARTIKEL\r\nSQL003=WHERE TERMINAL = '$parm01'\r\n";
inline std::string SampleDebugTrace() {
  return std::string(
             " Aktiviert Debugger\n"
             "Str GetIniValues\n"
             "SQL-Statement :\n"
             "' SELECT BEZEICHNUNG, ARTNR, PREIS FROM $schema.ARTIKEL WHERE TERMINAL = '$parm01' "
             "'\n"
             "End GetIniValues\n") +
         kSampleStatement +
         "Str WriteFile\n"
         "End WriteFile\n"
         "Schreibt Download Filename \n";
}
// The diagnostic log debug mode writes for kSampleIni's statement.
inline constexpr char kSampleDebugLog[] =
    "SELECT BEZEICHNUNG, ARTNR, PREIS\r\nFROM $schema.ARTIKEL\r\n"
    "WHERE TERMINAL = '$parm01'\r\n\r\n";

// The export tool's console bytes for `lines`: every LF goes out as CR LF.
// Spelled out here rather than taken from the tool's own WithCrLf, so that
// what a test expects is never computed by the code under test.
std::string ConsoleText(const std::string& lines);

struct ProgramResult {
  std::string out;
  std::string err;
  int exitCode = -1;      // -1 when the child did not exit normally
  bool timedOut = false;  // killed with its process group at the bound
};

// Every child a test starts ends by this bound, so that a hung one is named
// within a minute instead of holding the test until ctest's own timeout. The
// slowest the suite runs as a matter of course (the tool's own five-second
// wait for a pipe's reader, a run under valgrind, a slowed 5 MB export, fifty
// overlapping runs under the sanitizers) take a few seconds; ten times that is
// still no reason to fail. Starting a private server has a longer bound.
constexpr int kChildBoundSeconds = 60;

using Deadline = std::chrono::steady_clock::time_point;
Deadline DeadlineIn(int seconds);

// Windows: `name` in the directory of the running test program, where the
// build puts the programs under test.
std::string BesideThisProgram(const std::string& name);

// Runs `argv` in `cwd` with `input` on standard input and the extra
// environment entries "NAME=value" added. A child still running after
// `boundSeconds` is killed with everything it started, and the test fails.
ProgramResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::string& input = "", const std::vector<std::string>& env = {},
                         int boundSeconds = kChildBoundSeconds);

// Waits until `done()` is true, at most `seconds`. Returns whether it became true.
template <typename F>
bool WaitUntil(F done, int seconds = kChildBoundSeconds) {
  Deadline deadline = DeadlineIn(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct timespec pause = {0, 10000000L};
    nanosleep(&pause, nullptr);
  }
  return true;
}

// Starts `argv` in `cwd` with the extra environment entries, its output on
// /dev/null. Returns its process id; reap it with WaitChild.
pid_t SpawnProgram(const std::string& cwd, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env);

// SpawnProgram for the export tool with `args`.
pid_t SpawnTool(const std::string& cwd, const std::vector<std::string>& args,
                const std::vector<std::string>& env);

// Environment entries for the tool under the shim that slows every large
// write, so a large export is still being written when a test interrupts it.
extern const char SLOW_WRITE_SHIM[];
extern const char ASAN_LINK_ORDER[];

// Runs `argv` in `cwd` held at the sync gate shim's gate (the environment
// entries `gateEnv` say which call; the gate is a fresh directory under
// `scratch`), sends it `signal` there and lets it go on. `*reached` says
// whether it got there. The program's exit status is written to the file
// "status" in `cwd` as a shell shows it (143 for SIGTERM).
ProgramResult RunSignalledAtGate(const std::string& cwd, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& gateEnv,
                                 const std::string& scratch, int signal, bool* reached);

// Reaps the child `pid` and returns its wait status. One still running at
// `deadline` is killed, with the process group it leads if it leads one, and
// fails the test as `name`.
int WaitChild(pid_t pid, const std::string& name, Deadline deadline);

// A private server of a test's own, for tests that kill or stop it.
struct OwnServer {
  std::string dir;
  std::string socket;
  std::string pid;  // the server's process id, as text
};

// Starts one; `started` is false (and the test failed) when it did not start.
OwnServer StartOwnServer(bool* started);
void StopOwnServer(const OwnServer& server);

// Runs statements on the private test server as root; fails the test on error.
std::string RunSql(const std::string& sql);

// An installation layout: ROOT/Files/Brevalund.Ini, the working directory
// ROOT/a/b, the log directory ROOT/Brevalund_php/log and the backup
// directory ROOT/a/b/Brevalund_php/log.
struct Installation {
  std::string root;
  std::string work;
  std::string logPath;
  std::string backupPath;
};

// Creates the layout with a credential file written by the credentials tool
// for the private server (user quelmar) and DB_SYSTEM "MYSQL".
Installation MakeInstallation(const std::string& host = "localhost",
                              const std::string& password = "geheim");

// "" where nobody (uid 65534) can search `dir` and every directory above it;
// else why not. Tests never open a directory they did not make to others.
std::string WhyOthersCannotReach(const std::string& dir);

// "" where a test can run programs as nobody: it runs as root, and nobody can
// reach the temporary directory that holds the tests' trees; else why not,
// for the test to skip with.
std::string WhyNobodyCannotRun();

// A copy of the build's program or shim `path`, in a tree of the test
// process's own that every account can reach: the build tree may lie where
// only root can enter (a home of mode 0700). Made once per process.
std::string ReachableCopy(const std::string& path);

// Hands the installation to nobody (uid and gid 65534), so the tool can run
// as nobody, and lets every account enter its root. Needs root.
void HandInstallationToNobody(const Installation& inst);

// `argv` run as nobody, in nobody's group alone (CI runs as root, which
// passes every permission check). The build's programs and shims in `argv`
// are replaced by their ReachableCopy.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

// `env` with each LD_PRELOAD of a build's shim replaced by its ReachableCopy,
// for a program run as nobody.
std::vector<std::string> EnvForNobody(const std::vector<std::string>& env);

// Writes the installation's credential file anew with the credentials tool,
// DB_SYSTEM "MYSQL"; fails the test when the tool refuses.
void WriteCredentials(const Installation& inst, const std::string& user,
                      const std::string& password, const std::string& host = "localhost");

// Runs the export tool in the installation's working directory.
ProgramResult RunTool(const Installation& inst, const std::vector<std::string>& args);
