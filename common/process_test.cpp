/*
 * Checks ExitCodeFor against the same table of statuses, in which zero stays zero and every
 * non-zero status yields a non-zero code.
 */
#include "common/process.h"

#include <gtest/gtest.h>

TEST(ExitCodeFor, KeepsEveryFailureNonZero) {
  struct Case {
    int status, code;
  } cases[] = {{0, 0},    {1, 1},     {3, 3},     {6, 6},      {255, 255}, {256, 255},
               {-1, 255}, {1064, 40}, {1045, 21}, {2002, 210}, {512, 255}};
  for (const Case& c : cases) EXPECT_EQ(ExitCodeFor(c.status), c.code) << c.status;
}
