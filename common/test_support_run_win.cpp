// RunProgram on Windows: a child started with CreateProcess, its standard
// input, output and error in files of the test's own, its whole 32-bit exit
// code.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/test_support.h"

namespace {

// One argument as the C runtime's parser reads it back: quoted where it holds
// a blank or a quote, backslashes before a quote doubled.
std::string Quoted(const std::string& arg) {
  // An empty argument is still quoted, as "", so that it stays one argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  // Backslashes are held back until the next byte decides their count: before a quote they are
  // doubled plus one to escape it, e.g. a\"b becomes a\\\"b; elsewhere they pass unchanged.
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// The environment block of this process with `env` added ("NAME=value").
std::string EnvironmentWith(const std::vector<std::string>& env) {
  std::string block;
  char* current = GetEnvironmentStringsA();
  // The block is a run of zero-terminated entries ended by an empty one, which stops this loop.
  for (const char* entry = current; *entry != '\0'; entry += strlen(entry) + 1) {
    block.append(entry, strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(current);
  // Each added entry keeps its own terminator; the final '\0' then ends the whole block.
  for (const std::string& entry : env) block.append(entry.c_str(), entry.size() + 1);
  return block + '\0';
}

HANDLE Inheritable(const std::string& path, bool write) {
  // The handle must be inheritable, since CreateProcessA passes inherited handles (TRUE) as the
  // child's standard streams.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::string& input, const std::vector<std::string>& env,
                         int boundSeconds) {
  std::string scratch = MakeTempDir();
  WriteBytes(scratch + "\\in", input);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(scratch + "\\in", false);
  startup.hStdOutput = Inheritable(scratch + "\\out", true);
  startup.hStdError = Inheritable(scratch + "\\err", true);
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + Quoted(arg);
  // With no extra entries the child gets a null environment, and so inherits this process's own.
  std::string environment = env.empty() ? "" : EnvironmentWith(env);
  PROCESS_INFORMATION process = {};
  BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                     env.empty() ? nullptr : environment.data(), cwd.c_str(), &startup, &process);
  // Taken at once, before the CloseHandle calls below can change the last error.
  DWORD error = GetLastError();
  // The child holds its own copies; closing these lets the files be read and deleted afterwards.
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  ProgramResult result;
  if (!started) {
    ADD_FAILURE() << "cannot start " << line << ": error " << error;
  } else {
    DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(boundSeconds) * 1000);
    // On a timeout or a failed wait the child is terminated with code 1 and waited for, so its
    // files are complete; exitCode stays -1.
    if (waited != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      result.timedOut = true;
      ADD_FAILURE() << line << " still ran after " << boundSeconds << " s";
    } else {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      // The 32-bit code is kept whole: a code above 0x7FFFFFFF, such as 0xC0000005, comes out as a
      // negative int.
      result.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Read in every case; when the start failed the output files exist but are empty.
  result.out = ReadBytes(scratch + "\\out");
  result.err = ReadBytes(scratch + "\\err");
  // The files go first, because RemoveDirectoryA removes only an empty directory.
  for (const char* name : {"\\in", "\\out", "\\err"}) DeleteFileA((scratch + name).c_str());
  RemoveDirectoryA(scratch.c_str());
  return result;
}
