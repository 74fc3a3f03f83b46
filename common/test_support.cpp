#include "common/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string MakeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qmtest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

ProgramResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::string& input, const std::vector<std::string>& env) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input and drain both outputs together so no pipe fills up.
  size_t fed = 0;
  if (input.empty()) close(in[1]);
  ProgramResult result;
  bool outOpen = true, errOpen = true, inOpen = !input.empty();
  while (outOpen || errOpen) {
    struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!errOpen) fds[1].fd = -1;
    if (!inOpen) fds[2].fd = -1;
    poll(fds, 3, -1);
    char buf[65536];
    if (fds[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        result.out.append(buf, n);
    }
    if (fds[1].revents) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0)
        errOpen = false;
      else
        result.err.append(buf, n);
    }
    if (inOpen && fds[2].revents) {
      ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      if (n <= 0 || fed == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

OwnServer StartOwnServer(bool* started) {
  OwnServer server;
  std::string dir = MakeTempDir();
  server.dir = dir + "/server";
  server.socket = dir + "/s/mysqld.sock";
  ProgramResult r = RunProgram(
      ".", {QUELMARDOSTINE_SOURCE_DIR "/scripts/test-server", "start", server.dir, server.socket});
  *started = r.exitCode == 0;
  EXPECT_TRUE(*started) << r.err;
  server.pid = ReadBytes(server.dir + "/mariadbd.pid");
  server.pid = server.pid.substr(0, server.pid.find('\n'));
  return server;
}

void StopOwnServer(const OwnServer& server) {
  RunProgram(".", {QUELMARDOSTINE_SOURCE_DIR "/scripts/test-server", "stop", server.dir});
}

std::string RunSql(const std::string& sql) {
  const char* socket = getenv("MYSQL_UNIX_PORT");
  if (socket == nullptr) {
    ADD_FAILURE() << "MYSQL_UNIX_PORT is not set: run the tests through ctest";
    return "";
  }
  ProgramResult r = RunProgram(".",
                               {"/usr/bin/mariadb", "--no-defaults", "-B", "-N",
                                std::string("--socket=") + socket, "-uroot"},
                               sql);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

Installation MakeInstallation(const std::string& host, const std::string& password) {
  Installation inst;
  inst.root = MakeTempDir();
  inst.work = inst.root + "/a/b";
  for (const char* d : {"/Files", "/a", "/a/b", "/Brevalund_php", "/Brevalund_php/log",
                        "/a/b/Brevalund_php", "/a/b/Brevalund_php/log"}) {
    mkdir((inst.root + d).c_str(), 0755);
  }
  inst.logPath = inst.root + "/Brevalund_php/log/log#vexlor.txt";
  inst.backupPath = inst.work + "/Brevalund_php/log/log#vexlor_bak.txt";
  ProgramResult r =
      RunProgram(inst.root,
                 {QUELMARDOSTINE_CREDENTIALS_BIN, "write", "Files/Brevalund.Ini", "--host", host,
                  "--user", "quelmar", "--password-stdin", "--db-system", "MYSQL"},
                 password);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return inst;
}

ProgramResult RunTool(const Installation& inst, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUELMARDOSTINE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(inst.work, argv);
}
