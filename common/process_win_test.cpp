#include "common/process.h"

#include <gtest/gtest.h>

TEST(ExitCodeFor, IsTheWholeStatus) {
  struct Case {
    int status;
    unsigned int code;
  } cases[] = {{0, 0},       {1, 1},       {7, 7},       {256, 256},
               {1064, 1064}, {1146, 1146}, {2005, 2005}, {-1, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned int>(ExitCodeFor(c.status)), c.code) << c.status;
  }
}

namespace {
void* Record(void* ran) {
  *static_cast<bool*>(ran) = true;
  return nullptr;
}
}  // namespace

TEST(StartHelperThread, RunsTheBody) {
  bool ran = false;
  pthread_t thread;
  ASSERT_EQ(StartHelperThread(&thread, Record, &ran), 0);
  pthread_join(thread, nullptr);
  EXPECT_TRUE(ran);
}
