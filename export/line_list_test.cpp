#include "export/line_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

RowBuffer Row(std::initializer_list<const char*> values) {
  RowBuffer row;
  memset(&row, 0, sizeof row);
  int i = 0;
  for (const char* v : values) {
    if (v != nullptr) memcpy(row.values[i], v, strnlen(v, SLOT_SIZE));
    ++i;
  }
  row.columnCount = i;
  return row;
}

// The list's lines in list order.
std::vector<std::string> Lines(const LineList* list) {
  std::vector<std::string> lines;
  LineCursor cursor;
  OpenLineCursor(list, &cursor);
  const char* line;
  size_t length;
  while (NextLine(&cursor, &line, &length)) lines.emplace_back(line, length);
  return lines;
}

std::string Line(const RowBuffer& row) {
  BuildLine(&row);
  EXPECT_EQ(strlen(currentLine), currentLineLength);
  return std::string(currentLine, currentLineLength);
}

}  // namespace

TEST(BuildLine, QuotesEveryFieldAndEscapesNothing) {
  EXPECT_EQ(Line(Row({"ABC", nullptr, "x,y"})), "\"ABC\",\"\",\"x,y\"");
  EXPECT_EQ(Line(Row({"ABC", nullptr, "x,y"})).size(), 14u);
  EXPECT_EQ(Line(Row({""})), "\"\"");
  EXPECT_EQ(Line(Row({"say \"hi\"", "a\r\nb"})), "\"say \"hi\"\",\"a\r\nb\"");
  EXPECT_EQ(Line(Row({})), "");
  // A slot of 100 bytes without a zero byte gives all 100 and nothing beyond.
  RowBuffer full = Row({"", "next"});
  memset(full.values[0], 'f', SLOT_SIZE);
  EXPECT_EQ(Line(full), "\"" + std::string(100, 'f') + "\",\"next\"");
  // The longest line: 30 values of 100 bytes.
  RowBuffer widest;
  memset(widest.values, 'w', sizeof widest.values);
  widest.columnCount = ROW_SLOTS;
  EXPECT_EQ(Line(widest).size(), 3089u);
}

TEST(LineList, GrowsInStepsOfTen) {
  LineList* list = nullptr;
  RowBuffer row = Row({"x"});
  BuildLine(&row);
  for (int i = 1; i <= 21; ++i) {
    ASSERT_EQ(LineListAdd(&list), 1);
    int expected = i <= 10 ? 10 : i <= 20 ? 20 : 30;
    EXPECT_EQ(LineListCapacity(list), expected) << "after line " << i;
    EXPECT_EQ(list->count, i);
  }
  EXPECT_STREQ(LineAt(list, 20), "\"x\"");
  LineListFree(list);
  LineListFree(nullptr);
}

TEST(LineList, SortsCaseInsensitivelyByUnsignedBytes) {
  LineList* list = nullptr;
  for (const char* v : {"abc", "_under", "ab", "Zebra", "\xe4pfel", "ab ", "apfel"}) {
    RowBuffer row = Row({v, "1"});
    BuildLine(&row);
    ASSERT_EQ(LineListAdd(&list), 1);
  }
  SortLineList(list);
  std::vector<std::string> sorted = Lines(list);
  EXPECT_EQ(sorted, (std::vector<std::string>{"\"ab \",\"1\"", "\"ab\",\"1\"", "\"abc\",\"1\"",
                                              "\"apfel\",\"1\"", "\"Zebra\",\"1\"",
                                              "\"_under\",\"1\"", "\"\xe4pfel\",\"1\""}));
  // A row without columns gives the empty line, which sorts first.
  RowBuffer none = Row({});
  BuildLine(&none);
  ASSERT_EQ(LineListAdd(&list), 1);
  SortLineList(list);
  EXPECT_EQ(Lines(list)[0], "");
  const char* a = "\"MiXeD\"";
  const char* b = "\"mixed\"";
  EXPECT_EQ(CompareLines(&a, &b), 0);
  LineListFree(list);
}

// Only a to z fold: Latin-1 letters keep their bytes, so 0xC4 sorts before
// 0xE4 whatever follows them.
TEST(LineList, HighBytesDoNotFold) {
  const char* a =
      "\xe4"
      "a";
  const char* b =
      "\xc4"
      "b";
  EXPECT_GT(CompareLines(&a, &b), 0);
  EXPECT_LT(CompareLines(&b, &a), 0);
}

// Random lines, many sharing long prefixes so that the sort's 8-byte key and
// the byte-by-byte rule both decide, sorted in one run and in many (merged as
// they are read): every neighbouring pair is in order under the one
// comparison, and that comparison agrees with the plain rule.
TEST(LineList, SortedNeighboursAreAlwaysInOrder) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
  auto reference = [&](const std::string& x, const std::string& y) {
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
      int d = fold(static_cast<unsigned char>(x[i])) - fold(static_cast<unsigned char>(y[i]));
      if (d != 0) return d < 0 ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
  };
  const std::string alphabet = "aAbBzZ_ 09\x7f\x80\xc4\xe4\xff\x01";
  for (int32_t runLength : {LINE_RUN_LENGTH, 7, 1000}) {
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    LineList* list = nullptr;
    std::vector<std::string> added;
    for (int i = 0; i < 3000; ++i) {
      std::string line = i % 3 == 0 ? "prefix12" : "";
      for (unsigned n = next() % 14; n > 0; --n) line += alphabet[next() % alphabet.size()];
      memcpy(currentLine, line.c_str(), line.size() + 1);
      currentLineLength = line.size();
      ASSERT_EQ(LineListAdd(&list), 1);
      if (i == 0) list->runLength = runLength;
      added.push_back(line);
    }
    SortLineList(list);
    std::vector<std::string> sorted = Lines(list);
    ASSERT_EQ(sorted.size(), added.size()) << runLength;
    for (size_t i = 1; i < sorted.size(); ++i) {
      const char* x = sorted[i - 1].c_str();
      const char* y = sorted[i].c_str();
      ASSERT_LE(CompareLines(&x, &y), 0) << runLength << " " << i;
      ASSERT_LE(reference(sorted[i - 1], sorted[i]), 0) << runLength << " " << i;
    }
    std::sort(added.begin(), added.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, added) << runLength;  // every line once, none lost
    LineListFree(list);
  }
}
