/*
 * Tests the platform's text-file reading, CR LF writing, path mapping and exit codes against real
 * files in fresh temporary directories. ReadPieces writes the given bytes to a file, opens it with
 * OpenTextFile and gathers every piece ReadTextLine returns for one maximum. Each expectation
 * therefore shows exactly how the reader splits and translates input. The MapPath test changes the
 * working directory into its own tree, so relative paths resolve there.
 */
#include "common/platform.h"
#include "common/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

// A piece is kept each time ReadTextLine returns true, and the first false return ends the loop
// before the file is closed.
std::vector<std::string> ReadPieces(const std::string& bytes, size_t maxChars) {
  std::string dir = MakeTempDir();
  WriteBytes(dir + "/f", bytes);
  TextFile file;
  EXPECT_TRUE(OpenTextFile(&file, (dir + "/f").c_str()));
  std::vector<std::string> pieces;
  std::string piece;
  while (ReadTextLine(&file, &piece, maxChars)) pieces.push_back(piece);
  CloseTextFile(&file);
  return pieces;
}

using Pieces = std::vector<std::string>;

}  // namespace

TEST(ReadTextLine, ReadsLikeAWindowsTextStream) {
  EXPECT_EQ(ReadPieces("ab\ncd", 10), (Pieces{"ab\n", "cd"}));
  EXPECT_EQ(ReadPieces("ab\r\ncd\r\n", 10), (Pieces{"ab\n", "cd\n"}));
  EXPECT_EQ(ReadPieces("a\rb\n", 10), (Pieces{"a\rb\n"}));  // a lone CR stays
  // A 0x1A byte ends the stream: "ef\n" after it is never returned, and the piece before it keeps
  // no line break.
  EXPECT_EQ(ReadPieces("ab\ncd\x1a" "ef\n", 10), (Pieces{"ab\n", "cd"}));
  // With 0x1A as the first byte there is no piece at all, not even an empty one.
  EXPECT_EQ(ReadPieces("\x1a" "ab", 10), Pieces{});
  // A longer line comes in pieces; the line break counts as one character.
  EXPECT_EQ(ReadPieces("abcdefg\r\nh", 3), (Pieces{"abc", "def", "g\n", "h"}));
  // With a maximum of 3, "abc" fills the first piece, so the CR LF after it comes alone as "\n".
  EXPECT_EQ(ReadPieces("abc\r\n", 3), (Pieces{"abc", "\n"}));
}

TEST(WriteText, WritesEveryLineFeedAsCrLf) {
  std::string dir = MakeTempDir();
  FILE* f = fopen((dir + "/t").c_str(), "wb");
  ASSERT_EQ(WriteText(f, "a\nb\n\n", 5), 0);
  fclose(f);
  EXPECT_EQ(ReadBytes(dir + "/t"), "a\r\nb\r\n\r\n");
}

TEST(MapPath, TurnsBackslashesIntoSeparatorsAndResolvesCase) {
  std::string dir = MakeTempDir();
  ASSERT_EQ(mkdir((dir + "/Files").c_str(), 0755), 0);
  WriteBytes(dir + "/Files/brevalund.ini", "x");
  WriteBytes(dir + "/Files/BREVALUND.INI", "y");
  WriteBytes(dir + "/Files/Exact.Ini", "e");
  WriteBytes(dir + "/Files/exact.ini", "f");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Several case-insensitive matches: the first in byte order wins.
  EXPECT_EQ(MapPath("files\\Brevalund.Ini"), "Files/BREVALUND.INI");
  // An exact match always wins.
  EXPECT_EQ(MapPath("Files\\exact.ini"), "Files/exact.ini");
  // No exact spelling exists here, so byte order picks Exact.Ini ('E' is 0x45, before 'e' at
  // 0x65), and the leading "./" stays.
  EXPECT_EQ(MapPath(".\\FILES\\EXACT.INI"), "./Files/Exact.Ini");
  // A file to be created keeps the spelling given, below a resolved directory.
  EXPECT_EQ(MapPath("FILES\\New.Txt"), "Files/New.Txt");
  // A path whose parts do not exist comes back as given, doubled slash and ".." included.
  EXPECT_EQ(MapPath("..//x/y"), "..//x/y");
  // An absolute path resolves in the same way below its own root; only "files" and "EXACT.ini"
  // differ from the spelling on disk.
  EXPECT_EQ(MapPath((dir + "/files/EXACT.ini").c_str()), dir + "/Files/Exact.Ini");
}

TEST(ExitCodeFor, KeepsEveryFailureNonZero) {
  // Worked numbers: 1064 is 0x428, whose low byte is 40; 512 is 0x200, whose low byte is 0, so it
  // becomes 255; -1 has the low byte 0xFF.
  struct Case {
    int status, code;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {6, 6}, {255, 255}, {256, 255}, {-1, 255},
               {1064, 40}, {1045, 21}, {2002, 210}, {512, 255}};
  for (const Case& c : cases) EXPECT_EQ(ExitCodeFor(c.status), c.code) << c.status;
}
