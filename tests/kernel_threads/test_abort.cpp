// The assertion stop: returns with the kernel flag, otherwise ends the
// process in an orderly way (hooks, log flush, the documented exit status).
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "kernel/qvk.h"

namespace {

QvKernel* K() { return qvk::Kernel(); }

// Hooks print their argument to stderr so the death tests can match the order in which they ran.
void SayHook(void* arg) { std::fprintf(stderr, "hook %s ran\n", static_cast<const char*>(arg)); }

// The expected output holds only this hook's line. A second qvAbort from inside a hook therefore
// ends the process without running the remaining hook "first".
void AbortAgainHook(void*) {
  std::fprintf(stderr, "reentrant hook ran\n");
  K()->qvAbort();
}

// With QV_KFLAG_ASSERT_RETURN set, qvAbort returns and runs no hook. The saved flags are restored
// afterwards so later tests stop the process again.
TEST(Abort, ReturnsWhenTheKernelFlagAllowsIt) {
  uint32_t saved = K()->flags;
  K()->flags = saved | QV_KFLAG_ASSERT_RETURN;
  qvk::AddAbortHook(SayHook, const_cast<char*>("never"));
  K()->qvAbort();  // returns, runs no hook
  qvk::RemoveAbortHook(SayHook, const_cast<char*>("never"));
  K()->flags = saved;
  SUCCEED();
}

class AbortDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The anchored pattern requires B's line, then A's, and nothing else. The removed hook must not
// run, and "returned" must never print.
TEST_F(AbortDeath, RunsHooksNewestFirstAndExitsWithAbortStatus) {
  EXPECT_EXIT(
      {
        qvk::AddAbortHook(SayHook, const_cast<char*>("A"));
        qvk::AddAbortHook(SayHook, const_cast<char*>("removed"));
        qvk::AddAbortHook(SayHook, const_cast<char*>("B"));
        qvk::RemoveAbortHook(SayHook, const_cast<char*>("removed"));
        K()->qvAbort();
        std::fprintf(stderr, "returned\n");
      },
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "^hook B ran\nhook A ran\n$");
}

// qvAbort on a worker thread ends the whole process, so the join never returns to print
// "returned".
TEST_F(AbortDeath, EndsTheProcessFromAWorkerThread) {
  EXPECT_EXIT(
      {
        qvk::AddAbortHook(SayHook, const_cast<char*>("main"));
        std::thread([] { K()->qvAbort(); }).join();
        std::fprintf(stderr, "returned\n");
      },
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "^hook main ran\n$");
}

TEST_F(AbortDeath, HookThatAbortsAgainEndsWithoutRepeatingHooks) {
  EXPECT_EXIT(
      {
        qvk::AddAbortHook(SayHook, const_cast<char*>("first"));
        qvk::AddAbortHook(AbortAgainHook, nullptr);
        K()->qvAbort();
      },
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "^reentrant hook ran\n$");
}

// Text logged just before the stop must reach stderr before the process exits.
TEST_F(AbortDeath, FlushesTheHostLog) {
  EXPECT_EXIT(
      {
        qvk::LogWrite(QV_LVL_ERROR, u"stopping here");
        K()->qvAbort();
      },
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "ERROR: stopping here");
}

}  // namespace
