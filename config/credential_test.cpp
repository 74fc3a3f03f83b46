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

namespace {

// The attribute system.posix_acl_access as the kernel stores it: version 2,
// then {tag, perm, id} per entry, little-endian.
std::string AclBytes(const std::vector<std::vector<uint32_t>>& entries) {
  std::string bytes("\x02\0\0\0", 4);
  auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  for (const std::vector<uint32_t>& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return bytes;
}

std::string Readers(unsigned int mode, unsigned int owner, const std::string& acl) {
  std::string text;
  for (const CredentialReader& r : CredentialReadersOf(mode, owner, acl)) {
    text += std::to_string(r.exposure) + " " + r.who + " / " + r.remedy + "\n";
  }
  return text;
}

}  // namespace

// Tags: owner 0x01, named user 0x02, owning group 0x04, named group 0x08,
// mask 0x10, others 0x20. Account 1 is daemon, in group daemon.
TEST(CredentialReadersOf, AclEntriesCountAfterTheMaskLikeTheModeBits) {
  const unsigned int owner = 65534;
  std::vector<uint32_t> own = {0x01, 6, 0}, none = {0x20, 0, 0};
  struct Case {
    const char* name;
    unsigned int mode;
    std::string acl;
    const char* readers;
  } cases[] = {
      {"private, no ACL", 0600, "", ""},
      {"group bits", 0640, "", "1 its group / chmod g-r\n"},
      {"every account says it all", 0644, "", "2 every account / chmod o-r\n"},
      {"named user; the group bits are the mask", 0640,
       AclBytes({own, {0x02, 4, 1}, {0x04, 0, 0}, {0x10, 4, 0}, none}),
       "2 user daemon through its ACL / setfacl -x u:daemon\n"},
      {"named user masked off", 0600,
       AclBytes({own, {0x02, 4, 1}, {0x04, 0, 0}, {0x10, 0, 0}, none}), ""},
      {"owning group masked off", 0600, AclBytes({own, {0x04, 4, 0}, {0x10, 2, 0}, none}), ""},
      {"named user who owns the file", 0640,
       AclBytes({own, {0x02, 4, owner}, {0x04, 0, 0}, {0x10, 4, 0}, none}), ""},
      {"write but no read", 0620,
       AclBytes({own, {0x02, 2, 1}, {0x08, 3, 1}, {0x04, 0, 0}, {0x10, 7, 0}, none}), ""},
      {"named group", 0640, AclBytes({own, {0x04, 0, 0}, {0x08, 4, 1}, {0x10, 4, 0}, none}),
       "1 group daemon through its ACL / setfacl -x g:daemon\n"},
      {"an account without a name, and the owning group", 0640,
       AclBytes({own, {0x02, 7, 4242}, {0x04, 5, 0}, {0x10, 5, 0}, none}),
       "2 user 4242 through its ACL / setfacl -x u:4242\n1 its group / chmod g-r\n"},
      {"every account beside an ACL", 0644,
       AclBytes({own, {0x02, 4, 1}, {0x04, 4, 0}, {0x10, 4, 0}, {0x20, 4, 0}}),
       "2 every account / chmod o-r\n"},
      {"not version 2: the mode bits alone", 0640,
       "\x01" + AclBytes({own, {0x02, 4, 1}, {0x10, 4, 0}}).substr(1), "1 its group / chmod g-r\n"},
      {"torn entry: the mode bits alone", 0600,
       AclBytes({own, {0x02, 4, 1}, {0x10, 4, 0}}).substr(0, 24), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readers(c.mode, owner, c.acl), c.readers) << c.name;
  }
}
