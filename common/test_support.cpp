#include "common/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

std::string TempBase() {
  const char* base = getenv("TMPDIR");
  return base != nullptr && base[0] != '\0' ? base : "/tmp";
}

std::vector<std::string>& MadeTempDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

// Removes a tree this process made. Where it is not root, the test may have
// left a directory of its own without write or search permission.
void RemoveTree(const std::string& dir) {
  RunProgram(".", {"/bin/rm", "-rf", dir});
  if (!PathExists(dir)) return;
  RunProgram(".", {"/bin/chmod", "-R", "u+rwx", dir});
  ProgramResult r = RunProgram(".", {"/bin/rm", "-rf", dir});
  if (PathExists(dir)) ADD_FAILURE() << "cannot remove the test's tree " << dir << ": " << r.err;
}

// Once every test of the program has run, their trees go: a suite leaves
// nothing behind in the temporary directory.
class TempDirRemoval : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const std::string& dir : MadeTempDirs()) RemoveTree(dir);
    MadeTempDirs().clear();
  }
};

::testing::Environment* const kTempDirRemoval =
    ::testing::AddGlobalTestEnvironment(new TempDirRemoval);

}  // namespace

std::string MakeTempDir() {
  std::string pattern = TempBase() + "/qmtest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  } else {
    MadeTempDirs().push_back(pattern);
  }
  return pattern;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string Listing(const std::string& dir) {
  return RunProgram(dir, {"/bin/sh", "-c", "ls -A | LC_ALL=C sort | tr '\\n' ' '"}).out;
}

std::string TemporaryIn(const std::string& dir) {
  std::string found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (struct dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind(".quelmardostine-tmp-", 0) == 0) found = dir + "/" + e->d_name;
  }
  closedir(d);
  return found;
}

const char SLOW_WRITE_SHIM[] = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/slow_write.so";
const char ASAN_LINK_ORDER[] = "ASAN_OPTIONS=verify_asan_link_order=0";

ProgramResult RunSignalledAtGate(const std::string& cwd, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& gateEnv,
                                 const std::string& scratch, int signal, bool* reached) {
  std::string gate = scratch + "/gate";
  RunProgram(scratch, {"/bin/rm", "-rf", gate});
  EXPECT_EQ(mkdir(gate.c_str(), 0755), 0);
  std::vector<std::string> shell = {"/bin/sh", "-c", "\"$@\"; echo $? > status", "sh"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  std::vector<std::string> env = gateEnv;
  env.push_back("QM_GATE=" + gate);
  ProgramResult r;
  std::thread run([&] { r = RunProgram(cwd, shell, "", env); });
  *reached = WaitUntil([&] { return !ReadBytes(gate + "/ready").empty(); });
  if (*reached) kill(std::stoi(ReadBytes(gate + "/ready")), signal);
  WriteBytes(gate + "/go", "");
  run.join();
  return r;
}

Deadline DeadlineIn(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

namespace {

// A fresh data directory is initialised first; the same allowance as the
// suite's shared server has for its start.
constexpr int kServerStartBoundSeconds = 120;

// A child killed at its bound is normally gone at once; one stuck in the
// kernel is left behind after this, so that the test itself still ends.
constexpr int kReapGraceSeconds = 5;

// Rounded up, so that poll does not wake just short of the deadline and spin.
int MillisecondsUntil(Deadline deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// False when `pid` is still running at `deadline`.
bool ReapBy(pid_t pid, Deadline deadline, int* status) {
  for (;;) {
    pid_t reaped = waitpid(pid, status, WNOHANG);
    if (reaped == pid) return true;
    if (reaped < 0 && errno != EINTR) {
      *status = -1;  // nothing of ours to wait for, so nothing that can hang
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

// The group goes first: a shell's background jobs would otherwise live on and
// keep the test's pipes open. A child that leads no group has no group of that
// number, so the first kill is then a harmless no-op.
int KillAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = -1;
  ReapBy(pid, DeadlineIn(kReapGraceSeconds), &status);
  return status;
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string joined;
  for (const std::string& a : argv) joined += (joined.empty() ? "" : " ") + a;
  return joined;
}

// In the child, its standard descriptors in place: runs `argv` in `cwd`.
// Descriptors the test runner itself inherited are not the child's: a run
// under a descriptor limit must start with exactly the standard three.
[[noreturn]] void ExecIn(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  close_range(3, ~0U, 0);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// In the child. A process group of its own lets a bound kill everything the
// child starts, and nothing else.
[[noreturn]] void ExecChild(const std::string& cwd, const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, int in[2], int out[2],
                            int err[2]) {
  setpgid(0, 0);
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  ExecIn(cwd, argv, env);
}

// A child may end without reading all its input; the write then fails with
// EPIPE instead of the SIGPIPE ending the whole test binary unnamed. The mask
// is the parent's alone: the child has been started already.
ssize_t WriteInput(int fd, const char* data, size_t size) {
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  ssize_t n = write(fd, data, size);
  int saved = errno;
  struct timespec none = {0, 0};
  if (n < 0 && saved == EPIPE) sigtimedwait(&pipeSignal, nullptr, &none);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// Feeds the input and drains both outputs together so no pipe fills up; the
// input end does not block, since a child may never read it. False when the
// outputs are still open at `deadline`. Closes `in`.
bool Exchange(int in, int out, int err, const std::string& input, Deadline deadline,
              ProgramResult* result) {
  size_t fed = 0;
  bool outOpen = true, errOpen = true, inOpen = !input.empty();
  if (inOpen)
    fcntl(in, F_SETFL, O_NONBLOCK);
  else
    close(in);
  while (outOpen || errOpen) {
    struct pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!errOpen) fds[1].fd = -1;
    if (!inOpen) fds[2].fd = -1;
    int ready = poll(fds, 3, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[65536];
    if (fds[0].revents) {
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        result->out.append(buf, n);
    }
    if (fds[1].revents) {
      ssize_t n = read(err, buf, sizeof buf);
      if (n <= 0)
        errOpen = false;
      else
        result->err.append(buf, n);
    }
    if (inOpen && fds[2].revents) {
      ssize_t n = WriteInput(in, input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      if ((n < 0 && errno != EAGAIN) || fed == input.size()) {
        close(in);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in);
  return !outOpen && !errOpen;
}

// The export tool writes every LF to its console as CR LF: wherever a test
// runs it, its standard output must hold no LF without a CR before it.
void ExpectNoLoneLineFeed(const std::vector<std::string>& argv, const std::string& out) {
  bool exportTool = false;
  for (const std::string& a : argv) exportTool = exportTool || a == QUELMARDOSTINE_BIN;
  for (size_t at = out.find('\n'); exportTool && at != std::string::npos;
       at = out.find('\n', at + 1)) {
    if (at == 0 || out[at - 1] != '\r') {
      ADD_FAILURE() << "a lone LF at byte " << at << " of the console of " << Joined(argv);
      return;
    }
  }
}

}  // namespace

pid_t SpawnProgram(const std::string& cwd, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, as for RunProgram: WaitChild's bound kills all it started.
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    ExecIn(cwd, argv, env);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

pid_t SpawnTool(const std::string& cwd, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
  std::vector<std::string> argv{QUELMARDOSTINE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnProgram(cwd, argv, env);
}

ProgramResult RunProgram(const std::string& cwd, const std::vector<std::string>& argv,
                         const std::string& input, const std::vector<std::string>& env,
                         int boundSeconds) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "no pipes for " << Joined(argv);
    return {};
  }
  Deadline deadline = DeadlineIn(boundSeconds);
  pid_t pid = fork();
  if (pid == 0) ExecChild(cwd, argv, env, in, out, err);
  // As in the child: whichever runs first, the group exists before a kill.
  if (pid > 0) setpgid(pid, pid);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult result;
  int status = -1;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << Joined(argv);
    close(in[1]);
  } else if (Exchange(in[1], out[0], err[0], input, deadline, &result) &&
             ReapBy(pid, deadline, &status)) {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    result.timedOut = true;
    ADD_FAILURE() << "still running after " << boundSeconds
                  << " s, killed with its process group: " << Joined(argv);
    KillAndReap(pid);
  }
  close(out[0]);
  close(err[0]);
  ExpectNoLoneLineFeed(argv, result.out);
  return result;
}

int WaitChild(pid_t pid, const std::string& name, Deadline deadline) {
  int status = -1;
  if (ReapBy(pid, deadline, &status)) return status;
  ADD_FAILURE() << name << " was still running at its bound and is killed";
  return KillAndReap(pid);
}

OwnServer StartOwnServer(bool* started) {
  OwnServer server;
  std::string dir = MakeTempDir();
  server.dir = dir + "/server";
  server.socket = dir + "/s/mysqld.sock";
  ProgramResult r = RunProgram(
      ".", {QUELMARDOSTINE_SOURCE_DIR "/scripts/test-server", "start", server.dir, server.socket},
      "", {}, kServerStartBoundSeconds);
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
  WriteCredentials(inst, "quelmar", password, host);
  return inst;
}

std::string WhyOthersCannotReach(const std::string& dir) {
  ProgramResult r = RunProgram(".", {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "/bin/sh", "-c", "cd \"$0\"", dir});
  if (r.exitCode == 0) return "";
  return "nobody cannot reach " + dir + " (" + r.err.substr(0, r.err.find('\n')) +
         "): give TMPDIR a directory every account may search";
}

std::string WhyNobodyCannotRun() {
  if (geteuid() != 0) return "needs root to run the tool as another account";
  static const std::string why = WhyOthersCannotReach(TempBase());
  return why;
}

namespace {

// Where the copies of the build's programs and shims live: a tree of this
// process's own under the temporary directory, open to every account.
std::string ReachableToolDir() {
  static const std::string dir = [] {
    std::string made = MakeTempDir();
    chmod(made.c_str(), 0755);
    return made;
  }();
  return dir;
}

bool IsBuildArtefact(const std::string& path) {
  static const std::string shims = std::string(QUELMARDOSTINE_SHIM_DIR) + "/";
  return path == QUELMARDOSTINE_BIN || path == QUELMARDOSTINE_CREDENTIALS_BIN ||
         path == QUELMARDOSTINE_CHECK_BIN || path.compare(0, shims.size(), shims) == 0;
}

}  // namespace

std::string ReachableCopy(const std::string& path) {
  std::string copy = ReachableToolDir() + path.substr(path.rfind('/'));
  if (!PathExists(copy)) {
    WriteBytes(copy + ".part", ReadBytes(path));
    chmod((copy + ".part").c_str(), 0755);
    rename((copy + ".part").c_str(), copy.c_str());
  }
  return copy;
}

void HandInstallationToNobody(const Installation& inst) {
  RunProgram(".", {"/bin/chown", "-R", "65534:65534", inst.root});
  chmod(inst.root.c_str(), 0755);  // the test's own tree: other accounts plant files in it
}

std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
  for (const std::string& a : argv) command.push_back(IsBuildArtefact(a) ? ReachableCopy(a) : a);
  return command;
}

std::vector<std::string> EnvForNobody(const std::vector<std::string>& env) {
  static const std::string preload = "LD_PRELOAD=";
  std::vector<std::string> reachable;
  for (const std::string& e : env) {
    std::string value = e.substr(preload.size());
    bool shim = e.compare(0, preload.size(), preload) == 0 && IsBuildArtefact(value);
    reachable.push_back(shim ? preload + ReachableCopy(value) : e);
  }
  return reachable;
}

void WriteCredentials(const Installation& inst, const std::string& user,
                      const std::string& password, const std::string& host) {
  ProgramResult r =
      RunProgram(inst.root,
                 {QUELMARDOSTINE_CREDENTIALS_BIN, "write", "Files/Brevalund.Ini", "--host", host,
                  "--user", user, "--password-stdin", "--db-system", "MYSQL"},
                 password);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

ProgramResult RunTool(const Installation& inst, const std::vector<std::string>& args) {
  std::vector<std::string> argv{QUELMARDOSTINE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(inst.work, argv);
}
