/*
 * Checks that ReadTextLine reads a regular file as a Windows text stream would: CR LF becomes LF,
 * a lone CR stays, a 0x1A byte ends the text (and at the start leaves no pieces), and a line
 * longer than the limit comes in pieces of maxChars characters. ReadPieces writes the bytes to a
 * fresh temporary file and collects every piece until ReadTextLine returns false.
 */
#include "common/text_stream.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace {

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
  EXPECT_EQ(ReadPieces("ab\ncd\x1a"
                       "ef\n",
                       10),
            (Pieces{"ab\n", "cd"}));
  EXPECT_EQ(ReadPieces("\x1a"
                       "ab",
                       10),
            Pieces{});
  // A longer line comes in pieces; the line break counts as one character.
  EXPECT_EQ(ReadPieces("abcdefg\r\nh", 3), (Pieces{"abc", "def", "g\n", "h"}));
  // With a limit of 3, "abc" fills the first piece, so the CR LF after it arrives alone as "\n".
  EXPECT_EQ(ReadPieces("abc\r\n", 3), (Pieces{"abc", "\n"}));
}

TEST(WithCrLf, WritesEveryLineFeedAsCrLf) {
  EXPECT_EQ(WithCrLf("a\nb\n\n"), "a\r\nb\r\n\r\n");
  EXPECT_EQ(WithCrLf("x\r"), "x\r");
}
