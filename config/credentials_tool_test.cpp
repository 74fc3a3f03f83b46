// The credentials tool through its real binary.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "config/blowfish.h"

namespace {

ProgramResult Tool(const std::string& cwd, const std::vector<std::string>& args,
                   const std::string& input = "") {
  std::vector<std::string> argv{QUELMARDOSTINE_CREDENTIALS_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(cwd, argv, input);
}

}  // namespace

TEST(CredentialsTool, EncryptAndDecryptRoundTrip) {
  std::string dir = MakeTempDir();
  for (std::string value : {"", "1234567", "12345678", "123456789"}) {
    ProgramResult e = Tool(dir, {"encrypt", value});
    ASSERT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.out, EncryptHex(value, PROGRAM_KEY) + "\n");
    std::string hex = e.out.substr(0, e.out.size() - 1);
    ProgramResult d = Tool(dir, {"decrypt", hex});
    EXPECT_EQ(d.out, value + "\n");
  }
  // From standard input, so a password stays out of the shell history.
  EXPECT_EQ(Tool(dir, {"encrypt"}, "geheim\n").out, EncryptHex("geheim", PROGRAM_KEY) + "\n");
}

TEST(CredentialsTool, WriteThenShowAndCheck) {
  std::string dir = MakeTempDir();
  ProgramResult w = Tool(dir,
                         {"write", "Brevalund.Ini", "--host", "db.example", "--user", "app",
                          "--password-stdin", "--db-system", "MYSQL"},
                         "s3cret\n");
  ASSERT_EQ(w.exitCode, 0) << w.err;
  struct stat st;
  ASSERT_EQ(stat((dir + "/Brevalund.Ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Tool(dir, {"show", "Brevalund.Ini"}).out,
            "NET8       db.example\nLOGIN      app\nPASS       ******\nDB_SYSTEM  MYSQL\n");
  EXPECT_EQ(Tool(dir, {"show", "Brevalund.Ini", "--reveal"}).out,
            "NET8       db.example\nLOGIN      app\nPASS       s3cret\nDB_SYSTEM  MYSQL\n");
  ProgramResult c = Tool(dir, {"check", "Brevalund.Ini"});
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.exitCode, 0);
}

TEST(CredentialsTool, CheckFindsEveryKindOfProblem) {
  std::string dir = MakeTempDir();
  std::string hex = EncryptHex("x", PROGRAM_KEY);
  WriteBytes(dir + "/bad.ini",
             "R;NET8;\n0;NET8;" + hex + "\n" +           // lines 1-2: number reads as 0
                 "R;LOGIN\n2;LOGIN;" + hex + "\n" +        // lines 3-4: one ';' in line 1
                 "R;PASS;\n3;PASS;abc\n" +                 // lines 5-6: not hex groups
                 std::string(200, 'x') + "\n");            // line 7: over 198
  ProgramResult c = Tool(dir, {"check", "bad.ini"});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(c.out,
            "line 2: number reads as 0: the record matches every lookup after it\n"
            "line 3: fewer than two ';': the empty label matches every lookup after it\n"
            "line 6: value is not whole groups of 16 upper-case hex digits\n"
            "line 7: longer than 198 characters; the rest is read as the next line\n"
            "line 8: no ';': the record never matches\n"
            "lookup of LOGIN gets the record with key 'NET8'\n"
            "lookup of PASS gets the record with key 'NET8'\n"
            "missing key DB_SYSTEM\n");
  EXPECT_EQ(Tool(dir, {"show", "bad.ini"}).out.rfind(
                "NET8       x\nLOGIN      x   (taken from the record with key 'NET8')\n", 0),
            0u);
}

TEST(CredentialsTool, UsageErrorsAndHelp) {
  std::string dir = MakeTempDir();
  EXPECT_EQ(Tool(dir, {}).exitCode, 2);
  EXPECT_EQ(Tool(dir, {"frobnicate"}).exitCode, 2);
  EXPECT_EQ(Tool(dir, {"write", "f", "--host", "h"}).exitCode, 2);
  EXPECT_FALSE(PathExists(dir + "/f"));
  EXPECT_EQ(Tool(dir, {"check"}).exitCode, 2);
  for (const char* command : {"encrypt", "decrypt", "write", "show", "check"}) {
    ProgramResult h = Tool(dir, {command, "--help"});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(h.out.find("Usage: quelmardostine-credentials"), std::string::npos);
  }
  EXPECT_EQ(Tool(dir, {"--help"}).exitCode, 0);
  EXPECT_EQ(Tool(dir, {"show", "missing.ini"}).exitCode, 1);
}
