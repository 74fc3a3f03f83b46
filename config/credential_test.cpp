#include "config/credential.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "config/blowfish.h"

namespace {

std::string Hex(const std::string& value) {
  return EncryptHex(value, PROGRAM_KEY);
}

// Writes `content` and returns what the run's lookup of `key` finds.
std::string Lookup(const std::string& content, const char* key) {
  std::string path = MakeTempDir() + "/Brevalund.Ini";
  WriteBytes(path, content);
  GetCredential("", key, 0, path.c_str());
  return credentialEntry.value;
}

std::string FourRecords(const char* firstNumber = "1", const char* eol = "\n") {
  std::string e = eol;
  return std::string("R;NET8;") + e + firstNumber + ";NET8;" + Hex("dbhost") + e + "R;LOGIN;" + e +
         "2;LOGIN;" + Hex("user") + e + "R;PASS;" + e + "3;PASS;" + Hex("secret") + e +
         "R;DB_SYSTEM;" + e + "4;DB_SYSTEM;" + Hex("MYSQL") + e;
}

}  // namespace

TEST(GetCredential, EachLookupFindsItsOwnRecord) {
  for (const char* eol : {"\n", "\r\n"}) {
    std::string content = FourRecords("1", eol);
    EXPECT_EQ(Lookup(content, "NET8"), "dbhost");
    EXPECT_EQ(Lookup(content, "LOGIN"), "user");
    EXPECT_EQ(Lookup(content, "PASS"), "secret");
    EXPECT_EQ(Lookup(content, "DB_SYSTEM"), "MYSQL");
    EXPECT_EQ(credentialEntry.number, 4);
    EXPECT_EQ(credentialEntry.label, "DB_SYSTEM");
    EXPECT_EQ(Lookup(content, "net8"), "");  // keys are case-sensitive
  }
}

// A record whose number reads as 0 matches every lookup made with number 0.
TEST(GetCredential, AZeroNumberShadowsLaterRecords) {
  for (const char* number : {"0", "x1", "", " 0"}) {
    std::string content = FourRecords(number);
    EXPECT_EQ(Lookup(content, "PASS"), "dbhost") << "number '" << number << "'";
    EXPECT_EQ(Lookup(content, "DB_SYSTEM"), "dbhost");
  }
}

TEST(GetCredential, LabelRulesOfTheFirstLine) {
  std::string later = "R;X;\n9;PASS;" + Hex("later") + "\n";
  // Fewer than two ';' give an empty label, which matches the empty label.
  for (const char* first : {"", "no separator", "one;separator"}) {
    EXPECT_EQ(Lookup(std::string(first) + "\n7;OTHER;" + Hex("early") + "\n" + later, "PASS"),
              "early")
        << first;
  }
  // Two adjacent ';' make the label the rest of the line: no match.
  EXPECT_EQ(Lookup("x;;y\n7;OTHER;" + Hex("early") + "\n" + later, "PASS"), "later");
  EXPECT_EQ(Lookup("x;;y\n7;OTHER;" + Hex("early") + "\n" + later, "PASS"), "later");
}

TEST(ReadNumberField, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{" 12x", 12}, {"007", 7},        {"-5", -5},
               {"+3", 3},    {"\t\n9", 9},      {"x", 0},
               {"", 0},      {";PASS;AB\n", 0}, {"99999999999", INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ReadNumberField(c.text), c.value) << c.text;
}

TEST(GetCredential, MatchesByNumberToo) {
  std::string path = MakeTempDir() + "/c.ini";
  WriteBytes(path,
             "a;b;c\n"
             "007;K;" +
                 Hex("seven") + "\n");
  GetCredential("zz", "zz", 7, path.c_str());
  EXPECT_EQ(credentialEntry.value, "seven");
  GetCredential("b", "zz", 1, path.c_str());
  EXPECT_EQ(credentialEntry.value, "seven");
  GetCredential("zz", "zz", 8, path.c_str());
  EXPECT_EQ(credentialEntry.value, "");
  EXPECT_EQ(credentialEntry.key, "");
}

TEST(GetCredential, OddLinesAndMissingLineBreaks) {
  // The last line without a partner is ignored.
  EXPECT_EQ(Lookup("R;A;\n1;A;" + Hex("v") + "\nR;PASS;\n", "PASS"), "");
  // A second line that ends the file without a line break: matched, value empty.
  EXPECT_EQ(Lookup("R;A;\n1;PASS;" + Hex("v"), "PASS"), "");
  EXPECT_EQ(credentialEntry.key, "PASS");
  // An empty value field gives an empty value.
  EXPECT_EQ(Lookup("R;A;\n1;PASS;\n", "PASS"), "");
  EXPECT_EQ(credentialEntry.key, "PASS");
  // A single ';': empty key, the value is the rest.
  std::string path = MakeTempDir() + "/c.ini";
  WriteBytes(path, "R;L;\n5;" + Hex("solo") + "\n");
  GetCredential("L", "x", 0, path.c_str());
  EXPECT_EQ(credentialEntry.value, "solo");
  EXPECT_EQ(credentialEntry.key, "");
  // A second line with no ';' never matches, not even by label.
  EXPECT_EQ(Lookup("x\nnothing\nR;B;\n2;PASS;" + Hex("ok") + "\n", "PASS"), "ok");
  EXPECT_EQ(Lookup("", "PASS"), "");
  GetCredential("", "PASS", 0, "/nonexistent/file");
  EXPECT_EQ(credentialEntry.value, "");
}

TEST(GetCredential, OverlongLinesPutLaterPairsOutOfStep) {
  // A 199-character first line: its last character is read as the second line.
  std::string content = "R;A;" + std::string(195, 'L') + "\n" + "1;NET8;" + Hex("x") + "\n" +
                        "R;PASS;\n3;PASS;" + Hex("p") + "\n";
  // Pairs now are (198 characters, "L\n"), ("1;NET8;..", "R;PASS;\n"), ("3;PASS;..", end):
  // the middle one matches with number "R" read as 0, key "PASS" and an empty value.
  EXPECT_EQ(Lookup(content, "PASS"), "");
  std::string fits = "R;A;" + std::string(194, 'L') + "\n" + "1;NET8;" + Hex("x") + "\n" +
                     "R;PASS;\n3;PASS;" + Hex("p") + "\n";
  EXPECT_EQ(Lookup(fits, "PASS"), "p");
}

TEST(FindNthChar, LastOneWhenFewer) {
  EXPECT_EQ(FindNthChar("a;b;c", ';', 1), 1);
  EXPECT_EQ(FindNthChar("a;b;c", ';', 2), 3);
  EXPECT_EQ(FindNthChar("a;b", ';', 2), 1);
  EXPECT_EQ(FindNthChar("ab", ';', 1), -1);
  EXPECT_EQ(FindNthChar("", ';', 1), -1);
}

TEST(CopySubstring, ZeroMeansTheRestNegativeMeansNothing) {
  std::string dst = "keep";
  CopySubstring("abcdef", 2, 3, &dst);
  EXPECT_EQ(dst, "cde");
  CopySubstring("abcdef", 2, 0, &dst);
  EXPECT_EQ(dst, "cdef");
  CopySubstring("abcdef", 2, -1, &dst);
  EXPECT_EQ(dst, "cdef");
}

TEST(GetCredential, AValueEndsAtItsFirstZeroByte) {
  using namespace std::string_literals;
  // The zero byte ends the line before its break: the value stays empty, and
  // the bytes after it are never decrypted.
  std::string content = "R;PASS;\n3;PASS;"s + Hex("secret") + "\0"s + Hex("more") + "\n";
  EXPECT_EQ(Lookup(content, "PASS"), "");
  EXPECT_EQ(credentialEntry.key, "PASS");
  // A zero byte in the first line hides the ";" after it: the label is empty
  // and matches every lookup.
  EXPECT_EQ(Lookup("R;LBL\0;x;\n3;PASS;"s + Hex("secret") + "\n", "NET8"), "secret");
}

// One record as the credentials tool of the installation wrote it, decrypted
// by this code alone: pins the cipher's byte order without any other library.
TEST(GetCredential, DecryptsAFixedRecord) {
  EXPECT_EQ(
      Lookup("REC3;PASS;\r\n3;PASS;541FB7FA4C79C487D057CC258566BD7B31D00E1239239C75\r\n", "PASS"),
      "Brevalund-Passwort 1");
}
