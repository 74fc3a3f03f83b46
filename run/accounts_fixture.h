// An installation for end-to-end tests of files that other accounts own,
// share or plant: the tool run as nobody where the case needs another
// account, files placed as a further account (daemon), the real binary.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/test_support.h"

inline const int kNobody = 65534;
inline const char kLines[] =
    "\"T1\",\"1001\"\r\n\"T1\",\"1002\"\r\n\"T1\",\"1003\"\r\n"
    "\"T1\",\"1004\"\r\n\"T1\",\"1005\"\r\n\"T1\",\"1006\"\r\n";

inline std::string Shell(const std::string& command) {
  ProgramResult r = RunProgram(".", {"/bin/sh", "-c", command});
  EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
  return r.out;
}

inline struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

class AccountsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    inst = MakeInstallation();
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI",
               "[S]\nSQL001=SELECT '$parm01', ARTNR FROM MANDANT1.ARTIKEL\n");
  }
  // Hands the installation to the unprivileged account; only root can. A
  // skip here ends only this function: the test then returns on IsSkipped().
  void GiveInstallationToNobody() {
    std::string why = WhyNobodyCannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    HandInstallationToNobody(inst);
    asNobody = true;
  }
  // Lets other accounts reach the installation, a tree of the test's own
  // under a temporary directory they can already search.
  void LetOthersIn() {
    std::string why = WhyNobodyCannotRun();
    if (!why.empty()) GTEST_SKIP() << why;
    chmod(inst.root.c_str(), 0755);
  }
  // Runs `command` as the account `uid` (its own group), for files another
  // account plants (daemon, uid 1, beside nobody).
  void As(int uid, const std::string& command) {
    std::string id = std::to_string(uid);
    Shell("setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " + command);
  }
  ProgramResult Run(const std::string& file, const char* mode,
                    const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{QUELMARDOSTINE_BIN, "S", "T1", file, mode};
    if (asNobody) return RunProgram(inst.work, AsNobody(argv), "", EnvForNobody(env));
    return RunProgram(inst.work, argv, "", env);
  }
  std::string Work(const std::string& name) { return inst.work + "/" + name; }
  Installation inst;
  bool asNobody = false;
};

inline std::string Summary(const std::string& file) {
  return ConsoleText(" SELECT 'T1', ARTNR FROM MANDANT1.ARTIKEL 6 Saetze kopiert in Datei " + file +
                     " \n\n");
}
