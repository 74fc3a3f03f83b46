/*
 * Writes each case to a fresh temporary directory and checks the joined problem and warning texts
 * that CredentialRecordProblems returns, then checks a path with no file.
 */
#include "config/credential_check.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "config/blowfish.h"

namespace {

// Line one is 'R;KEY;' and line two is 'NUMBER;KEY;' plus the value encrypted to hex; eol lets a
// case change the line break.
std::string Record(const char* number, const char* key, const std::string& value,
                   const char* eol = "\r\n") {
  return std::string("R;") + key + ";" + eol + number + ";" + key + ";" +
         EncryptHex(value, PROGRAM_KEY) + eol;
}

// Every text gets its own '\n', so a case with no problems expects no text at all.
std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) joined += t + "\n";
  return joined;
}

}  // namespace

// The check judges a file as the export tool's lookup reads it.
TEST(CredentialRecordProblems, NamesWhatTheLookupWouldGetWrong) {
  std::string net8 = Record("1", "NET8", "dbhost"), login = Record("2", "LOGIN", "user"),
              pass = Record("3", "PASS", "secret"), system = Record("4", "DB_SYSTEM", "MYSQL");
  std::string unended = Record("4", "DB_SYSTEM", "MYSQL");
  // Dropping the two-character '\r\n' leaves the file's eighth line, the value line, without a
  // break.
  unended.resize(unended.size() - 2);
  // Expected texts follow the check's order: line problems as scanned, then missing keys and
  // lookup mismatches.
  struct Case {
    const char* name;
    std::string content, problems, warnings;
  } cases[] = {
      {"four records", net8 + login + pass + system, "", ""},
      {"a key missing", net8 + login + pass, "missing key DB_SYSTEM\n", ""},
      {"no line break after the last value", net8 + login + pass + unended,
       "line 8: no line break after the value: it reads as empty\n", ""},
      {"a number that reads as 0", Record("x", "NET8", "dbhost") + login + pass + system,
       "line 2: number reads as 0: the record matches every lookup after it\n"
       "lookup of LOGIN gets the record with key 'NET8'\n"
       "lookup of PASS gets the record with key 'NET8'\n"
       "lookup of DB_SYSTEM gets the record with key 'NET8'\n",
       ""},
      {"a value longer than a record holds",
       net8 + login + Record("3", "PASS", std::string(97, 'p')) + system, "",
       "line 6: PASS: 208 hex digits, more than the 192 (96 characters) a record holds\n"},
  };
  for (const Case& c : cases) {
    std::string path = MakeTempDir() + "/Brevalund.Ini";
    WriteBytes(path, c.content);
    bool readable = false;
    std::vector<std::string> warnings;
    // Starting at -1 proves the check writes 0 rather than leaving the value untouched.
    int readError = -1;
    EXPECT_EQ(Joined(CredentialRecordProblems(path.c_str(), &readable, &warnings, &readError)),
              c.problems)
        << c.name;
    EXPECT_TRUE(readable) << c.name;
    EXPECT_EQ(readError, 0) << c.name;
    EXPECT_EQ(Joined(warnings), c.warnings) << c.name;
  }
  bool readable = true;
  std::vector<std::string> warnings;
  int readError = -1;
  // A path with no file must give no problems and readable false.
  EXPECT_TRUE(CredentialRecordProblems((MakeTempDir() + "/missing").c_str(), &readable, &warnings,
                                       &readError)
                  .empty());
  EXPECT_FALSE(readable);
  EXPECT_EQ(readError, 0);  // a missing file is no read failure
}
