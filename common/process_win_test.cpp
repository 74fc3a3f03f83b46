#include "common/process.h"

#include <gtest/gtest.h>

#include "common/status.h"

// The process as a calling application sees it end: the whole status, a
// failure's full number and -1 as 0xFFFFFFFF, not a byte of it.
TEST(ExitProcessDeathTest, EndsWithTheWholeStatus) {
  for (int status : {0, 40, 1064, 2005, STATUS_DB_FAILURE}) {
    EXPECT_EXIT(ExitProcess(status), testing::ExitedWithCode(status), "") << status;
  }
  EXPECT_EXIT(OutOfMemory(), testing::ExitedWithCode(STATUS_OUT_OF_MEMORY), "");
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
