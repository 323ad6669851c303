// The program's operator new under the failure injection: counted with the
// pools only when the process says so, failing as std::bad_alloc (null for
// the nothrow forms) and leaving errno ENOMEM, and paused per thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

class OperatorNew : public ::testing::Test {
 protected:
  void SetUp() override { qvk::SetFaultPlan({}); }
  void TearDown() override {
    qvk::SetFaultPlan({});
    qvk::CountOperatorNew(false);
  }
};

// An opaque allocation the optimiser cannot drop.
void* Keep(void* p) {
  asm volatile("" : : "g"(p) : "memory");
  return p;
}

TEST_F(OperatorNew, NotCountedUnlessTheProcessSaysSo) {
  qvk::SetFaultPlan({1, true, 0});
  auto p = std::make_unique<int>(5);
  std::vector<int> v(1000, 1);
  EXPECT_EQ(qvk::AllocationCount(), 0);
  EXPECT_EQ(qvk::FaultsInjected(), 0);
}

// Pools and operator new share one count: the plan's point falls on
// whichever comes there.
TEST_F(OperatorNew, CountedWithThePoolsAndFailedByThePlan) {
  qvk::CountOperatorNew(true);
  QvPool* pool = qvk::impl::PoolCreate(nullptr, nullptr, "test pool");
  ASSERT_NE(pool, nullptr);
  qvk::SetFaultPlan({3, false, 0});
  void* a = qvmAlloc(pool, 16, 0);                  // 1
  delete static_cast<int*>(Keep(new int(1)));       // 2
  errno = 0;
  EXPECT_THROW(Keep(new int(2)), std::bad_alloc);   // 3
  EXPECT_EQ(errno, ENOMEM);
  delete static_cast<int*>(Keep(new int(3)));       // 4: a single failure
  EXPECT_EQ(qvk::AllocationCount(), 4);
  EXPECT_EQ(qvk::FaultsInjected(), 1);
  qvk::SetFaultPlan({1, true, 0});
  EXPECT_EQ(Keep(new (std::nothrow) int[4]), nullptr);
  EXPECT_EQ(Keep(::operator new(64, std::align_val_t{64}, std::nothrow)), nullptr);
  EXPECT_THROW(std::string(100, 'x'), std::bad_alloc);
  std::vector<int> v;
  EXPECT_THROW(v.push_back(1), std::bad_alloc);
  EXPECT_EQ(qvmAlloc(pool, 16, 0), nullptr);
  qvk::SetFaultPlan({});
  qvmFree(pool, a);
  qvPoolDestroy(pool);
}

// A pause holds on its own thread only, and nests.
TEST_F(OperatorNew, APauseKeepsItsThreadOutOfThePlan) {
  qvk::CountOperatorNew(true);
  qvk::SetFaultPlan({1, true, 0});
  {
    const qvk::FaultPause outer;
    {
      const qvk::FaultPause inner;
      delete static_cast<int*>(Keep(new int(1)));
    }
    std::vector<int> v(100, 1);
    EXPECT_EQ(qvk::AllocationCount(), 0);
    bool otherFailed = false;
    std::thread([&otherFailed] {
      try {
        delete static_cast<int*>(Keep(new int(2)));
      } catch (const std::bad_alloc&) {
        otherFailed = true;
      }
    }).join();
    EXPECT_TRUE(otherFailed);
  }
  EXPECT_THROW(Keep(new int(3)), std::bad_alloc);
  qvk::SetFaultPlan({});
}

}  // namespace
