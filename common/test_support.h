// Helpers for tests: temporary directories, whole-file bytes, running the real
// binaries as child processes, and the private test server.
#pragma once

#include <string>
#include <vector>

std::string MakeTempDir();
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

struct ProgramResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1 when the child did not exit normally
};

// Runs `argv` in `cwd` with `input` on standard input and the extra
// environment entries "NAME=value" added.
ProgramResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::string& input = "", const std::vector<std::string>& env = {});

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

// Runs the export tool in the installation's working directory.
ProgramResult RunTool(const Installation& inst, const std::vector<std::string>& args);
