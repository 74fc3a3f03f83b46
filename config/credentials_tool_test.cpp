// The credentials tool through its real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/test_support.h"
#include "config/blowfish.h"

namespace {

// Writes c.ini with small values, the password from standard input.
const std::vector<std::string> kWriteSmall = {
    "write", "c.ini", "--host", "h", "--user", "u", "--password-stdin", "--db-system", "S"};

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
  EXPECT_EQ(Tool(dir, {"encrypt"}, "geheim\r\n").out, EncryptHex("geheim", PROGRAM_KEY) + "\n");
  EXPECT_EQ(Tool(dir, {"encrypt"}, "geheim\r").out, EncryptHex("geheim\r", PROGRAM_KEY) + "\n");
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
            "NET8       db.example\nLOGIN      app\nPASS       ********\nDB_SYSTEM  MYSQL\n");
  EXPECT_EQ(Tool(dir, {"show", "Brevalund.Ini", "--reveal"}).out,
            "NET8       db.example\nLOGIN      app\nPASS       s3cret\nDB_SYSTEM  MYSQL\n");
  ProgramResult c = Tool(dir, {"check", "Brevalund.Ini"});
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.exitCode, 0);
  // A pipe in its place is read as the export tool reads it: not at all.
  ASSERT_EQ(mkfifo((dir + "/pipe.ini").c_str(), 0600), 0);
  ProgramResult p = Tool(dir, {"show", "pipe.ini"});
  EXPECT_EQ(p.err, "quelmardostine-credentials: cannot read pipe.ini: not a regular file\n");
  EXPECT_EQ(p.exitCode, 1);
}

// The mask tells nothing of the password, not even its length.
TEST(CredentialsTool, ShowMasksEveryPasswordAlike) {
  std::string dir = MakeTempDir();
  for (const std::string& password :
       {std::string(), std::string("ab"), std::string("s3cret"), std::string("12345678"),
        std::string(9, 'p'), std::string(96, 'p')}) {
    ASSERT_EQ(Tool(dir, kWriteSmall, password).exitCode, 0);
    ProgramResult r = Tool(dir, {"show", "c.ini"});
    EXPECT_EQ(r.out, "NET8       h\nLOGIN      u\nPASS       ********\nDB_SYSTEM  S\n")
        << password.size();
    EXPECT_EQ(r.exitCode, 0);
  }
}

// A record numbered 0 before the others answers every lookup: where it is the
// password's, every lookup shows the mask, not the password.
TEST(CredentialsTool, ShowMasksThePasswordWhicheverLookupGetsIt) {
  std::string dir = MakeTempDir();
  std::string pass = EncryptHex("S3cret!pw", PROGRAM_KEY);
  WriteBytes(dir + "/c.ini", "x;;\r\n0;PASS;" + pass + "\r\nx;NET8;\r\n1;NET8;" +
                                 EncryptHex("localhost", PROGRAM_KEY) + "\r\n");
  ProgramResult r = Tool(dir, {"show", "c.ini"});
  EXPECT_EQ(r.out,
            "NET8       ********   (taken from the record with key 'PASS')\n"
            "LOGIN      ********   (taken from the record with key 'PASS')\n"
            "PASS       ********\n"
            "DB_SYSTEM  ********   (taken from the record with key 'PASS')\n");
  EXPECT_EQ(Tool(dir, {"show", "c.ini", "--reveal"}).out.rfind("NET8       S3cret!pw   (", 0), 0u);
}

// A file that cannot be read or written is reported with the system's reason.
TEST(CredentialsTool, FailuresNameTheSystemsReason) {
  std::string dir = MakeTempDir();
  const std::vector<std::string> options = {"--host",           "h",           "--user", "u",
                                            "--password-stdin", "--db-system", "S"};
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"write", "nodir/x.Ini"},
       "quelmardostine-credentials: cannot write nodir/x.Ini: No such file or directory\n"},
      {{"write", "file/x.Ini"},
       "quelmardostine-credentials: cannot write file/x.Ini: Not a directory\n"},
      {{"show", "missing.ini"},
       "quelmardostine-credentials: cannot read missing.ini: No such file or directory\n"},
      {{"check", "missing.ini"},
       "quelmardostine-credentials: cannot read missing.ini: No such file or directory\n"},
      {{"check", "."}, "quelmardostine-credentials: cannot read .: not a regular file\n"},
  };
  WriteBytes(dir + "/file", "");
  for (Case& c : cases) {
    if (c.args[0] == "write") c.args.insert(c.args.end(), options.begin(), options.end());
    ProgramResult r = Tool(dir, c.args, "p");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 1) << c.err;
  }
  EXPECT_EQ(Listing(dir), "file ");
}

// A file that is there but cannot be read for want of descriptors or memory,
// or because its disk fails, is named with the system's reason, as any file
// that cannot be read; never shown with empty values nor checked as records
// that lack their keys. The shim fails c.ini's open or read; `skip` opens
// succeed first, so a later lookup fails after earlier ones got their values.
TEST(CredentialsTool, FileThatCannotBeReadForWantOfResourcesIsNamedWithTheReason) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(Tool(dir, kWriteSmall, "p").exitCode, 0);
  struct Case {
    const char* command;
    const char* at;  // "open" or "read"
    int error;
    int skip;
    const char* reason;
  } cases[] = {
      {"show", "open", EMFILE, 0, "Too many open files"},
      {"show", "read", EIO, 0, "Input/output error"},
      {"show", "open", ENOMEM, 2, "Cannot allocate memory"},  // the LOGIN lookup
      {"check", "open", ENFILE, 0, "Too many open files in system"},
      {"check", "read", EIO, 0, "Input/output error"},
      {"check", "open", EMFILE, 1, "Too many open files"},     // the NET8 lookup after the scan
      {"check", "open", ENOMEM, 4, "Cannot allocate memory"},  // the DB_SYSTEM lookup
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.command) + " " + c.at + " " + std::to_string(c.error) +
                       " after " + std::to_string(c.skip);
    ProgramResult r = RunProgram(
        dir, {QUELMARDOSTINE_CREDENTIALS_BIN, c.command, "c.ini"}, "",
        {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_read.so", ASAN_LINK_ORDER,
         "QM_FAIL_NAME=c.ini", std::string("QM_FAIL_AT=") + c.at,
         "QM_FAIL_ERRNO=" + std::to_string(c.error), "QM_FAIL_SKIP=" + std::to_string(c.skip)});
    EXPECT_EQ(r.err,
              std::string("quelmardostine-credentials: cannot read c.ini: ") + c.reason + "\n")
        << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.exitCode, 1) << name;
  }
  EXPECT_EQ(Listing(dir), "c.ini ");
}

// A written file whose read-back fails for want of resources or because its
// disk fails is not put in place, and the reason is named: its values may be
// right, so it is no refused value (exit 2) but a file that could not be read.
TEST(CredentialsTool, ReadBackThatFailsNamesTheReasonAndWritesNothing) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(Tool(dir, kWriteSmall, "old").exitCode, 0);
  std::string before = ReadBytes(dir + "/c.ini");
  ProgramResult r =
      RunProgram(dir,
                 {QUELMARDOSTINE_CREDENTIALS_BIN, "write", "c.ini", "--host", "h2", "--user", "u",
                  "--password-stdin", "--db-system", "S"},
                 "new",
                 {"LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/failing_read.so", ASAN_LINK_ORDER,
                  "QM_FAIL_CONTAINS=.quelmardostine-tmp-", "QM_FAIL_AT=read", "QM_FAIL_ERRNO=5"});
  EXPECT_EQ(r.err,
            "quelmardostine-credentials: cannot read c.ini back: Input/output error; "
            "nothing written\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(dir + "/c.ini"), before);
  EXPECT_EQ(Listing(dir), "c.ini ");
}

TEST(CredentialsTool, FailuresOfAnotherAccountNameTheSystemsReason) {
  std::string why = WhyNobodyCannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0755);  // root's: nobody cannot create files in it
  ASSERT_EQ(Tool(dir, kWriteSmall, "p").exitCode, 0);
  const std::vector<std::string> asNobody = AsNobody({QUELMARDOSTINE_CREDENTIALS_BIN});
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  } cases[] = {
      {{"show", "c.ini"}, "quelmardostine-credentials: cannot read c.ini: Permission denied\n", 1},
      {{"check", "c.ini"}, "quelmardostine-credentials: cannot read c.ini: Permission denied\n", 1},
      {{"write", "new.ini", "--host", "h", "--user", "u", "--password-stdin", "--db-system", "S"},
       "quelmardostine-credentials: cannot write new.ini: Permission denied\n",
       1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = asNobody;
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramResult r = RunProgram(dir, argv, "p");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
  }
  EXPECT_EQ(Listing(dir), "c.ini ");
}

TEST(CredentialsTool, CheckFindsEveryKindOfProblem) {
  std::string dir = MakeTempDir();
  std::string hex = EncryptHex("x", PROGRAM_KEY);
  WriteBytes(dir + "/bad.ini",
             "R;NET8;\n0;NET8;" + hex + "\n" +       // lines 1-2: number reads as 0
                 "R;LOGIN\n2;LOGIN;" + hex + "\n" +  // lines 3-4: one ';' in line 1
                 "R;PASS;\n3;PASS;abc\n" +           // lines 5-6: not hex groups
                 std::string(200, 'x') + "\n");      // line 7: over 198
  chmod((dir + "/bad.ini").c_str(), 0600);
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
  EXPECT_EQ(
      Tool(dir, {"show", "bad.ini"})
          .out.rfind("NET8       x\nLOGIN      x   (taken from the record with key 'NET8')\n", 0),
      0u);
}

TEST(CredentialsTool, UsageErrorsAndHelp) {
  std::string dir = MakeTempDir();
  EXPECT_EQ(Tool(dir, {}).exitCode, 2);
  EXPECT_EQ(Tool(dir, {"frobnicate"}).exitCode, 2);
  EXPECT_EQ(Tool(dir, {"write", "f", "--host", "h"}).exitCode, 2);
  // Standard input is read once: a second --password-stdin would read it empty.
  EXPECT_EQ(Tool(dir,
                 {"write", "f", "--host", "h", "--user", "u", "--password-stdin",
                  "--password-stdin", "--db-system", "S"},
                 "pw")
                .exitCode,
            2);
  EXPECT_EQ(Tool(dir,
                 {"write", "f", "--host", "h", "--user", "u", "--user", "v", "--password-stdin",
                  "--db-system", "S"},
                 "pw")
                .exitCode,
            2);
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

// An ACL entry counts as the mode bits do, after the mask.
// An editor that drops the last line break empties the last value.
TEST(CredentialsTool, CheckFindsALastValueWithoutItsLineBreak) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(Tool(dir,
                 {"write", "c.ini", "--host", "h", "--user", "u", "--password-stdin", "--db-system",
                  "MYSQL"},
                 "pw")
                .exitCode,
            0);
  std::string whole = ReadBytes(dir + "/c.ini");
  WriteBytes(dir + "/c.ini", whole.substr(0, whole.size() - 2));
  ProgramResult c = Tool(dir, {"check", "c.ini"});
  EXPECT_EQ(c.out, "line 8: no line break after the value: it reads as empty\n");
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_EQ(Tool(dir, {"show", "c.ini"}).out,
            "NET8       h\nLOGIN      u\nPASS       ********\nDB_SYSTEM  \n");
}

TEST(CredentialsTool, CheckJudgesWhoMayReadTheFile) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(Tool(dir, kWriteSmall, "p").exitCode, 0);
  struct Case {
    mode_t mode;
    const char* acl;  // setfacl -m entries, "" for none
    const char* out;
    int exitCode;
  } cases[] = {
      {0600, "", "", 0},
      {0640, "", "warning: file readable by its group (mode 0640)\n", 0},
      {0644, "",
       "file: readable by every account (mode 0644): the cipher only hides the values from a "
       "casual look; chmod o-r\n",
       1},
      {0600, "u:daemon:r",
       "file: readable by user daemon through its ACL (mode 0640): the cipher only hides the "
       "values from a casual look; setfacl -x u:daemon\n",
       1},
      {0600, "g:daemon:r", "warning: file readable by group daemon through its ACL (mode 0640)\n",
       0},
      {0600, "u:daemon:r,m::-", "", 0},
  };
  for (const Case& c : cases) {
    std::string file = dir + "/c.ini";
    ASSERT_EQ(RunProgram(dir, {"/usr/bin/setfacl", "-b", file}).exitCode, 0);
    chmod(file.c_str(), c.mode);
    if (c.acl[0] != '\0') {
      ASSERT_EQ(RunProgram(dir, {"/usr/bin/setfacl", "-m", c.acl, file}).exitCode, 0) << c.acl;
    }
    ProgramResult r = Tool(dir, {"check", "c.ini"});
    EXPECT_EQ(r.out, c.out) << c.mode << " " << c.acl;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.mode << " " << c.acl;
  }
}

// Every value is held to what a record holds, 96 characters: one longer is
// refused with a line of its own before anything is written, and so is a zero
// byte, which would end the value early.
TEST(CredentialsTool, WriteRefusesValuesARecordCannotHold) {
  const std::string v96(96, 'v'), v97(97, 'v');
  const std::string hostUnused =
      "warning: a host of 96 characters is not used; the local server is taken\n";
  auto tooLong = [](const char* key) {
    return std::string("quelmardostine-credentials: ") + key +
           ": longer than 96 characters, the credential file cannot hold it\n";
  };
  struct Case {
    std::string host, user, password, dbSystem;
    int exitCode;
    std::string err;
  } cases[] = {
      {v96, v96, v96, v96, 0, hostUnused},
      {std::string(97, 'h'), "u", "p", "S", 2,
       "warning: a host of 97 characters is not used; the local server is taken\n" +
           tooLong("NET8")},
      {"h", v97, "p", "S", 2, tooLong("LOGIN")},
      {"h", "u", v97, "S", 2, tooLong("PASS")},
      {"h", "u", "p", v97, 2, tooLong("DB_SYSTEM")},
      {"h", v97, v97, v97, 2, tooLong("LOGIN") + tooLong("PASS") + tooLong("DB_SYSTEM")},
      {"h", "u", std::string("ab\0cd", 5), "S", 2,
       "quelmardostine-credentials: the password holds a zero byte; it cannot be stored\n"},
  };
  for (const Case& c : cases) {
    std::string dir = MakeTempDir();
    ProgramResult r = Tool(dir,
                           {"write", "c.ini", "--host", c.host, "--user", c.user,
                            "--password-stdin", "--db-system", c.dbSystem},
                           c.password);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (c.exitCode != 0) {
      EXPECT_EQ(Listing(dir), "") << c.err;  // nothing written, no temporary file left
      continue;
    }
    // The longest values come back whole through the export tool's lookup.
    EXPECT_EQ(Tool(dir, {"show", "c.ini", "--reveal"}).out,
              "NET8       " + v96 +
                  "   (not used: the host needs 1 to 41 characters; the local server is "
                  "taken)\nLOGIN      " +
                  v96 + "\nPASS       " + v96 + "\nDB_SYSTEM  " + v96 + "\n");
    EXPECT_EQ(Tool(dir, {"check", "c.ini"}).out, "");
  }
  // A refused value leaves an existing file as it was.
  std::string dir = MakeTempDir();
  ASSERT_EQ(Tool(dir, kWriteSmall, "old").exitCode, 0);
  std::string before = ReadBytes(dir + "/c.ini");
  EXPECT_EQ(Tool(dir, kWriteSmall, v97).exitCode, 2);
  EXPECT_EQ(ReadBytes(dir + "/c.ini"), before);
}

// encrypt gives no ciphertext that a record could not hold, from its argument
// or from standard input.
TEST(CredentialsTool, EncryptRefusesValuesARecordCannotHold) {
  std::string dir = MakeTempDir();
  const std::string v96(96, 'v'), v97(97, 'v');
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {{"encrypt", v96}, "", 0, EncryptHex(v96, PROGRAM_KEY) + "\n", ""},
      {{"encrypt"}, v96 + "\n", 0, EncryptHex(v96, PROGRAM_KEY) + "\n", ""},
      {{"encrypt", v97},
       "",
       2,
       "",
       "quelmardostine-credentials: the value: longer than 96 characters, the credential file "
       "cannot hold it\n"},
      {{"encrypt"},
       v97 + "\n",
       2,
       "",
       "quelmardostine-credentials: the value: longer than 96 characters, the credential file "
       "cannot hold it\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = Tool(dir, c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.size();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(EncryptHex(v96, PROGRAM_KEY).size(), 192u);  // what a record holds, to the digit
}

// A record written before the limit, or by hand, with a value longer than a
// record holds is a warning: the export tool still reads it back.
TEST(CredentialsTool, CheckWarnsOfValuesLongerThanARecordHolds) {
  std::string dir = MakeTempDir();
  std::string hex100 = EncryptHex(std::string(100, 'p'), PROGRAM_KEY);  // 208 digits
  struct Case {
    std::string passHex;
    std::string out;
    int exitCode;
  } cases[] = {
      {EncryptHex(std::string(96, 'p'), PROGRAM_KEY), "", 0},
      {hex100,
       "warning: line 6: PASS: 208 hex digits, more than the 192 (96 characters) a record "
       "holds\n",
       0},
      {hex100.substr(0, 200),
       "line 6: value is not whole groups of 16 upper-case hex digits\n"
       "warning: line 6: PASS: 200 hex digits, more than the 192 (96 characters) a record "
       "holds\n",
       1},
  };
  for (const Case& c : cases) {
    WriteBytes(dir + "/c.ini",
               "R;NET8;\r\n1;NET8;" + EncryptHex("h", PROGRAM_KEY) + "\r\nR;LOGIN;\r\n2;LOGIN;" +
                   EncryptHex("u", PROGRAM_KEY) + "\r\nR;PASS;\r\n3;PASS;" + c.passHex +
                   "\r\nR;DB_SYSTEM;\r\n4;DB_SYSTEM;" + EncryptHex("S", PROGRAM_KEY) + "\r\n");
    chmod((dir + "/c.ini").c_str(), 0600);
    ProgramResult r = Tool(dir, {"check", "c.ini"});
    EXPECT_EQ(r.out, c.out) << c.passHex.size();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.passHex.size();
  }
}

TEST(CredentialsTool, ReplacingKeepsOwnerGroupAndModeOrRefuses) {
  std::string why = WhyNobodyCannotRun();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0777);
  ASSERT_EQ(Tool(dir, kWriteSmall, "old").exitCode, 0);
  std::string file = dir + "/c.ini";
  ASSERT_EQ(chown(file.c_str(), 65534, 1), 0);  // a service account reads it through group daemon
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(Tool(dir, kWriteSmall, "new").exitCode, 0);  // as root: kept
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(Tool(dir, {"show", "c.ini", "--reveal"}).out.find("PASS       new\n"),
            std::string::npos);

  // An account that cannot give the new file group daemon refuses instead.
  std::string before = ReadBytes(file);
  ProgramResult r =
      RunProgram(dir,
                 AsNobody({QUELMARDOSTINE_CREDENTIALS_BIN, "write", "c.ini", "--host", "h",
                           "--user", "u", "--password-stdin", "--db-system", "S"}),
                 "other");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "quelmardostine-credentials: cannot replace c.ini keeping its owner, group and mode: "
            "Operation not permitted; nothing written\n");
  EXPECT_EQ(ReadBytes(file), before);
}
