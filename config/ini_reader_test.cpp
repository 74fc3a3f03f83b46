#include "config/ini_reader.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

struct Lookup {
  std::string value;
  int length;
};

// Every lookup of these tests is also answered from the file read into
// memory, which must give the same.
Lookup Read(const std::string& content, const std::string& section, const std::string& key,
            int valueSize = 250) {
  std::string path = MakeTempDir() + "/Q.INI";
  WriteBytes(path, content);
  Lookup r;
  r.length = ReadIniValue(section, key, &r.value, valueSize, path.c_str());
  EXPECT_EQ(r.length, static_cast<int>(r.value.size()));
  IniText text;
  EXPECT_TRUE(LoadIniText(path.c_str(), &text));
  std::string fromMemory;
  EXPECT_EQ(ReadIniTextValue(text, section, key, &fromMemory, valueSize), r.length);
  EXPECT_EQ(fromMemory, r.value) << "[" << section << "] " << key;
  return r;
}

std::string Value(const std::string& content, const std::string& key = "SQL001") {
  return Read(content, "S", key).value;
}

}  // namespace

TEST(ReadIniValue, SectionHeaders) {
  EXPECT_EQ(Value("[S] \t\nSQL001=a\n"), "a");  // trailing blanks allowed
  EXPECT_EQ(Value(" [S]\nSQL001=a\n"), "");     // a blank in front: not a header
  EXPECT_EQ(Value("[s]\nSQL001=a\n"), "");      // names are case-sensitive
  EXPECT_EQ(Value("[ S ]\nSQL001=a\n"), "");
  EXPECT_EQ(Value("[T]\nSQL001=t\n[S]\nSQL001=s\n"), "s");
  EXPECT_EQ(Value("[S]\nX=1\n[S]\nSQL001=second\n"), "");  // only the first section counts
  EXPECT_EQ(Value("[S]"), "");  // a header as last line without line break
  EXPECT_EQ(Value("SQL001=a\n[S]"), "");
}

TEST(ReadIniValue, SectionBodyEndsAtAnyBracketLine) {
  EXPECT_EQ(Value("[S]\n  [anything\nSQL001=a\n"), "");
  EXPECT_EQ(Value("[S]\nSQL002=b\n[T]\nSQL001=a\n"), "");
}

TEST(ReadIniValue, KeyLines) {
  EXPECT_EQ(Value("[S]\n \tSQL001 \t= \t select 1 \t\n"), "select 1");
  EXPECT_EQ(Value("[S]\nSQL001=a=b==c\n"), "a=b==c");  // only the first '=' separates
  EXPECT_EQ(Value("[S]\nSQL001=\n"), "");
  EXPECT_EQ(Value("[S]\nSQL001=   \t\n"), "");
  EXPECT_EQ(Value("[S]\n=x\n  =y\nno equals\nsql001=lower\nSQL001=found\n"), "found");
  EXPECT_EQ(Value("[S]\n;SQL001=x\n#SQL001=y\n", ";SQL001"), "x");  // no comment syntax
  EXPECT_EQ(Value("[S]\nSQL001=last line"), "last line");
  EXPECT_EQ(Value("[S]\r\nSQL001 = a b \r\nSQL002=c\r\n", "SQL001"), "a b");
  EXPECT_EQ(Value("[S]\nSQL001=first\nSQL001=second\n"), "first");
  EXPECT_EQ(Value("[S]\nSQL001=a\x1a\nSQL002=b\n", "SQL002"), "");
}

TEST(ReadIniValue, LongLinesComeInPieces) {
  // 300 characters: the key part and '=' take 7 of the first 254-character piece.
  std::string value(293, 'v');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
  Lookup r = Read("[S]\nSQL001=" + value + "\nSQL002=x\n", "S", "SQL001");
  EXPECT_EQ(r.value, value.substr(0, 247));
  EXPECT_EQ(r.length, 247);
  // The cut to valueSize - 1 comes before trimming.
  std::string line = "K=" + std::string(3, ' ') + std::string(251, 'w');  // 254 characters
  EXPECT_EQ(Read("[S]\n" + line, "S", "K", 250).value, std::string(246, 'w'));
  // The rest of an overlong line is a line of its own.
  EXPECT_EQ(Read("[S]\n" + std::string(254, 'x') + "SQL009=hidden\n", "S", "SQL009").value,
            "hidden");
}

TEST(ReadIniValue, MissingFileSectionOrKeyLeavesTheValue) {
  std::string value = "as left";
  EXPECT_EQ(ReadIniValue("S", "K", &value, 250, "/nonexistent/Q.INI"), 7);
  EXPECT_EQ(value, "as left");
  EXPECT_EQ(Read("[S]\nA=1\n", "S", "B").length, 0);
}

TEST(Trim, RemovesSpacesAndTabsOnly) {
  std::string t = " \t a b \t\r";
  EXPECT_EQ(Trim(t), "a b \t\r");
  t = " \t ";
  EXPECT_EQ(Trim(t), "");
  t = "x \t";
  EXPECT_EQ(TrimRight(t), "x");
}

// Every text ends at its first zero byte; the bytes after it still count
// towards the 254-character piece.
TEST(ReadIniValue, ALineEndsAtItsFirstZeroByte) {
  using namespace std::string_literals;
  EXPECT_EQ(Value("[S]\nSQL001=SELECT 1\0 never sent\nSQL002=x\n"s), "SELECT 1");
  EXPECT_EQ(Value("[S]\0x\nSQL001=a\n"s), "a");  // the header matches its section
  EXPECT_EQ(Value("[S]\nSQL\0"
                  "001=a\n"s),
            "");  // the key part is "SQL"
  EXPECT_EQ(Read("[S]\nSQL001=\0x\n"s, "S", "SQL001").length, 0);
  // The zero byte and what follows it fill the piece: the line's rest past
  // 254 bytes is read as the next line.
  std::string line = "SQL001=a\0"s + std::string(245, 'z') + "SQL002=b\n";
  EXPECT_EQ(Value("[S]\n" + line, "SQL002"), "b");
}

// A file of every kind of line, each lookup asked of the file and of the copy
// in memory: sections repeated, headers that are the rest of an overlong
// line, zero bytes, CR LF, and a 0x1A that ends the file.
TEST(LoadIniText, AnswersEveryLookupAsTheFileDoes) {
  using namespace std::string_literals;
  std::string content =
      "K=before any section\n[A]\nK=a1\nL = a2 \r\n[B] \t\n\tK\t=b\n"
      "[A]\nK=second A\nM=only in the second\n"s +
      std::string(254, 'x') + "[C]\nK=c from the rest of a line\n"s +
      "[D]\0 hidden\nK=d\0cut\n[]\nK=empty name\n[E]]\nK=e\n"s +
      " [F]\nK=not a section\n[G]\r\nK=g\x1a\n[H]\nK=after the end\n"s;
  std::string path = MakeTempDir() + "/Q.INI";
  WriteBytes(path, content);
  IniText text;
  ASSERT_TRUE(LoadIniText(path.c_str(), &text));
  std::string names;
  for (const std::string& n : text.sections) names += "[" + n + "]";
  EXPECT_EQ(names, "[A][B][C][D][][E]][G]");
  ASSERT_EQ(text.repeated, std::vector<std::string>{"A"});
  for (const char* section : {"A", "B", "C", "D", "", "E]", "E", "F", "G", "H", "Z"}) {
    for (const char* key : {"K", "L", "M", "x"}) {
      for (int valueSize : {250, 3, 1, 0}) {
        std::string fromFile = "unset", fromMemory = "unset";
        int length = ReadIniValue(section, key, &fromFile, valueSize, path.c_str());
        EXPECT_EQ(ReadIniTextValue(text, section, key, &fromMemory, valueSize), length);
        EXPECT_EQ(fromMemory, fromFile) << "[" << section << "] " << key << " " << valueSize;
      }
    }
  }
  std::string value;
  ReadIniTextValue(text, "C", "K", &value, 250);
  EXPECT_EQ(value, "c from the rest of a line");
  EXPECT_FALSE(LoadIniText("/nonexistent/Q.INI", &text));
  EXPECT_TRUE(text.pieces.empty());
}

// A key line longer than a piece gives its value from the first piece only;
// the rest is read as lines of its own.
TEST(SplitKeyLines, ListsTheKeyLinesReadInSeveralPieces) {
  auto line = [](const std::string& key, size_t length) {
    return key + "=" + std::string(length - key.size() - 1, 'v');
  };
  using namespace std::string_literals;
  struct Case {
    std::string content;
    std::string split;  // "KEY:length " per key listed, "KEY:length<LINEKEY " from a line's middle
  } cases[] = {
      {"[S]\n" + line("SQL001", 300) + "\nSQL002=x\n", "SQL001:300 "},
      {"[S]\r\n" + line("SQL001", 300) + "\r\nSQL002=x\r\n", "SQL001:300 "},
      {"[S]\n" + line("SQL001", 253) + "\n", ""},  // one piece with its line break
      {"[S]\n" + line("SQL001", 254) + "\n", ""},  // a whole piece and a bare line break
      {"[S]\n" + line("SQL001", 255) + "\n", "SQL001:255 "},
      {"[S]\n" + line("SQL001", 600) + "\n", "SQL001:600 "},  // three pieces
      {"[S]\n" + line("SQL001", 300), "SQL001:300 "},         // the last line, no line break
      {"[S]\n \t" + line("SQL001", 300) + "\n", "SQL001:302 "},
      {"[S]\nSQL001=a\n" + line("SQL001", 300) + "\n", ""},  // never read
      {"[S]\n" + line("SQL001", 300) + "\n" + line("SQL002", 260) + "\n" + line("X", 400) + "\n",
       "SQL001:300 SQL002:260 X:400 "},
      // A rest that starts with '[' ends the section: what follows is never read.
      {"[S]\n" + line("SQL001", 254) + "[rest\n" + line("SQL002", 300) + "\n", "SQL001:259 "},
      {"[S]\nA=1\n[T]\n" + line("SQL001", 300) + "\n", ""},
      {"[T]\n" + line("SQL001", 300) + "\n", ""},  // no such section
      // A zero byte ends a piece's text, not what the piece reads.
      {"[S]\nSQL001=ab\0"s + std::string(244, 'x') + "SQL002=cd\nSQL002=real\n",
       "SQL001:263 SQL002:263<SQL001 "},
      // Another key's long line can hold what a lookup of a statement key gets.
      {"[S]\nNOTE=" + std::string(249, 'x') + "SQL001=x\nSQL001=real\n",
       "NOTE:262 SQL001:262<NOTE "},
      {"[S]\n" + std::string(254, ' ') + "SQL001=x\n", "SQL001:262< "},
  };
  for (const Case& c : cases) {
    std::string path = MakeTempDir() + "/Q.INI";
    WriteBytes(path, c.content);
    IniText text;
    ASSERT_TRUE(LoadIniText(path.c_str(), &text));
    std::string split;
    for (const IniSplitLine& s : SplitKeyLines(text, "S")) {
      split += s.key + ":" + std::to_string(s.length) +
               (s.lineKey == s.key ? "" : "<" + s.lineKey) + " ";
    }
    EXPECT_EQ(split, c.split) << c.content.substr(0, 40);
  }
}
