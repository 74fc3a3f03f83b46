/*
 * Checks the Linux folding of statuses into exit codes against worked values. It also checks that
 * a helper thread starts with each listed signal blocked, while the caller's mask is the same
 * before and after.
 */
#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>

TEST(ExitCodeFor, KeepsEveryFailureNonZero) {
  struct Case {
    int status, code;
  } cases[] = {{0, 0},    {1, 1},     {3, 3},     {6, 6},      {255, 255}, {256, 255},
               {-1, 255}, {1064, 40}, {1045, 21}, {2002, 210}, {512, 255}};
  for (const Case& c : cases) EXPECT_EQ(ExitCodeFor(c.status), c.code) << c.status;
}

namespace {
void* RecordMask(void* mask) {
  // A null new set changes nothing, so this only copies the thread's current mask into the
  // caller's buffer.
  pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(mask));
  return nullptr;
}
}  // namespace

TEST(StartHelperThread, TheHelperTakesNoSignalAndTheCallerKeepsItsMask) {
  sigset_t before, helper, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  pthread_t thread;
  ASSERT_EQ(StartHelperThread(&thread, RecordMask, &helper), 0);
  // Joining first ensures the thread has finished writing `helper` before it is read.
  pthread_join(thread, nullptr);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1}) {
    EXPECT_TRUE(sigismember(&helper, signal)) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}
