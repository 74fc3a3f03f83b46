#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ToUpperInPlace, FoldsOnlyAsciiLetters) {
  std::string text = "abz AZ_\xfc\xe4 09{`";
  EXPECT_EQ(std::string(ToUpperInPlace(text.data())), "ABZ AZ_\xfc\xe4 09{`");
}

TEST(CompareFolded, OrdersLikeUpperCasedUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"\"abc\"", "\"ABC\"", 0},  // equal up to case
      {"\"_x\"", "\"zz\"", 1},    // '_' (0x5F) after every letter
      {"\"\x80\"", "\"~\"", 1},   // bytes from 0x80 after ASCII
      {"\"ab\"", "\"abc\"", -1},  // '"' (0x22) below 'C'
      {"\"ab\"", "\"ab \"", 1},   // ' ' (0x20) below '"'
      {"ab", "abc", -1},          // a shorter line first
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareFolded(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareFolded(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}
