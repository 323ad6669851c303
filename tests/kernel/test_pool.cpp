// Memory pools: block identity, zero fill, usage counters, destroy, failure
// injection and creating pools from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

// Each test gets its own fresh pool with no fault plan. TearDown destroys the pool, which frees
// blocks a test left behind. It then clears the plan so that a test's plan never reaches the next
// test.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvk::SetFaultPlan({});
    pool_ = qvk::impl::PoolCreate(nullptr, nullptr, "test pool");
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override {
    qvPoolDestroy(pool_);
    qvk::SetFaultPlan({});
  }
  // InUse and Peak both read qvPoolUsage. The -1 start values make an unwritten output visible,
  // and a failing status fails the test through the EXPECT.
  int64_t InUse() {
    int64_t inUse = -1, peak = -1;
    EXPECT_EQ(qvPoolUsage(pool_, &inUse, &peak), QV_OK);
    return inUse;
  }
  int64_t Peak() {
    int64_t inUse = -1, peak = -1;
    EXPECT_EQ(qvPoolUsage(pool_, &inUse, &peak), QV_OK);
    return peak;
  }
  QvPool* pool_ = nullptr;
};

// Zero-byte blocks are non-null and distinct, and they add nothing to the bytes in use.
TEST_F(PoolTest, ZeroByteBlocksAreValidAndUnique) {
  std::set<void*> seen;
  for (int i = 0; i < 64; ++i) {
    void* b = qvmAlloc(pool_, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(seen.insert(b).second) << "zero-byte block handed out twice";
  }
  EXPECT_EQ(InUse(), 0);
  // The realloc may move the block, so its old address is erased from the set rather than freed
  // again.
  void* grown = qvmRealloc(pool_, *seen.begin(), 32, QV_ALLOC_ZERO);
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char*>(grown)[i], 0);
  seen.erase(seen.begin());
  for (void* b : seen) qvmFree(pool_, b);
  qvmFree(pool_, grown);
  EXPECT_EQ(InUse(), 0);
}

TEST_F(PoolTest, BlocksAreSixteenByteAligned) {
  // The realloc target is 3*size+5, so every case grows the block: 0 becomes 5 and 1<<20 becomes
  // 3145733. A possible move is checked for alignment too.
  for (size_t size : {0, 1, 7, 15, 16, 17, 100, 4095, 65536, 1 << 20}) {
    void* b = qvmAlloc(pool_, size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << size;
    void* r = qvmRealloc(pool_, b, size * 3 + 5, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u) << size;
    qvmFree(pool_, r);
  }
}

TEST_F(PoolTest, ZeroFlagClearsNewBlocksAndTheGrownPart) {
  // Dirty memory first, so that reused memory would show through.
  for (int round = 0; round < 4; ++round) {
    // The block is filled with 0xAB and freed just before a zeroed allocation of the same size, so
    // reused memory that was not cleared would show.
    auto* dirty = static_cast<unsigned char*>(qvmAlloc(pool_, 1000, 0));
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 1000);
    qvmFree(pool_, dirty);
    auto* clean = static_cast<unsigned char*>(qvmAlloc(pool_, 1000, QV_ALLOC_ZERO));
    ASSERT_NE(clean, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(clean[i], 0) << i;
    qvmFree(pool_, clean);
  }

  auto* b = static_cast<unsigned char*>(qvmAlloc(pool_, 24, 0));
  ASSERT_NE(b, nullptr);
  std::memset(b, 0xCD, 24);
  // Growing from 24 to 300000 bytes with QV_ALLOC_ZERO keeps the 0xCD prefix and zeroes bytes 24
  // to 299999.
  b = static_cast<unsigned char*>(qvmRealloc(pool_, b, 300000, QV_ALLOC_ZERO));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(b[i], 0xCD) << "contents lost at " << i;
  for (int i = 24; i < 300000; ++i) ASSERT_EQ(b[i], 0) << "grown part not zero at " << i;
  // Shrinking keeps the prefix.
  b = static_cast<unsigned char*>(qvmRealloc(pool_, b, 10, QV_ALLOC_ZERO));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], 0xCD);
  // The count is the requested size, 10, after the shrink.
  EXPECT_EQ(InUse(), 10);
  qvmFree(pool_, b);
}

// Large blocks live in mappings of their own (small ones in the heap): a
// realloc that stays large, shrinks within its mapping, or crosses between
// the kinds keeps the prefix, zero-fills the grown part even where stale
// bytes of an earlier, longer use remain, and keeps the counters.
TEST_F(PoolTest, LargeBlocksKeepContentsAndZeroFillAcrossReallocs) {
  // The steps shrink by 100 bytes and regrow to 9 MB with zeroing, so the last 100 bytes still
  // hold 0x5A yet must read zero. They then go to 5 MB, grow to 17 MB, drop to 1 MB, grow to 6 MB
  // and end at 100 bytes. That last step crosses from a large block to a small one.
  constexpr size_t kMB = size_t{1} << 20;
  auto* b = static_cast<unsigned char*>(qvmAlloc(pool_, 9 * kMB, QV_ALLOC_ZERO));
  ASSERT_NE(b, nullptr);
  for (size_t i = 0; i < 9 * kMB; i += 4099) ASSERT_EQ(b[i], 0) << i;
  std::memset(b, 0x5A, 9 * kMB);  // stale bytes behind every later, shorter size
  size_t held = 9 * kMB;
  struct Step {
    size_t size;
    uint32_t flags;
  };
  for (const Step& s : {Step{9 * kMB - 100, 0}, Step{9 * kMB, QV_ALLOC_ZERO}, Step{5 * kMB, 0},
                        Step{17 * kMB, QV_ALLOC_ZERO}, Step{kMB, 0}, Step{6 * kMB, QV_ALLOC_ZERO},
                        Step{100, 0}}) {
    b = static_cast<unsigned char*>(qvmRealloc(pool_, b, s.size, s.flags));
    ASSERT_NE(b, nullptr) << s.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << s.size;
    // kept is the prefix that must survive. For example, going from 5 MB to 17 MB keeps 5 MB, and
    // going to 100 bytes keeps 100. It is checked every 4093 bytes plus its last byte.
    const size_t kept = std::min(held, s.size);
    for (size_t i = 0; i < kept; i += 4093) ASSERT_EQ(b[i], 0x5A) << s.size << " at " << i;
    ASSERT_EQ(b[kept - 1], 0x5A) << s.size;
    if (s.flags == QV_ALLOC_ZERO) {
      for (size_t i = kept; i < s.size; i += 1021) ASSERT_EQ(b[i], 0) << s.size << " at " << i;
    }
    // Filling the grown part with 0x5A restores the rule that every held byte is 0x5A, so the next
    // step can check its whole kept prefix.
    if (s.size > kept) std::memset(b + kept, 0x5A, s.size - kept);
    held = s.size;
    EXPECT_EQ(InUse(), static_cast<int64_t>(s.size));
  }
  // The peak is the largest single size. Had old and new blocks been counted together when moving
  // from 5 MB to 17 MB, it would read 22 MB.
  EXPECT_EQ(Peak(), static_cast<int64_t>(17 * kMB));
  qvmFree(pool_, b);
  EXPECT_EQ(InUse(), 0);
  // Destroy releases large blocks still held.
  ASSERT_NE(qvmAlloc(pool_, 12 * kMB, 0), nullptr);
}

// Growing b from 200 to 500 raises the peak to 500, not 700, so a realloc never counts the old
// size and the new size together.
TEST_F(PoolTest, UsageCountsBytesInUseAndPeak) {
  void* a = qvmAlloc(pool_, 100, 0);
  void* b = qvmAlloc(pool_, 200, 0);
  EXPECT_EQ(InUse(), 300);
  EXPECT_EQ(Peak(), 300);
  qvmFree(pool_, a);
  EXPECT_EQ(InUse(), 200);
  EXPECT_EQ(Peak(), 300);
  b = qvmRealloc(pool_, b, 500, 0);
  EXPECT_EQ(InUse(), 500);
  EXPECT_EQ(Peak(), 500);
  b = qvmRealloc(pool_, b, 50, 0);
  EXPECT_EQ(InUse(), 50);
  EXPECT_EQ(Peak(), 500);
  qvmFree(pool_, b);
  EXPECT_EQ(InUse(), 0);
  EXPECT_EQ(qvPoolUsage(pool_, nullptr, nullptr), QV_OK);
}

// Block a is freed with a null pool and b through the wrong pool. Other ends with 0 bytes in use
// and a peak of 64, not 128, since its blocks never coexisted. pool_ is untouched.
TEST_F(PoolTest, FreeAndReallocFindThePoolFromTheBlock) {
  QvPool* other = qvk::impl::PoolCreate(nullptr, nullptr, "other");
  ASSERT_NE(other, nullptr);
  void* a = qvmAlloc(other, 64, 0);
  // Freed through a null pool and through the wrong pool: the block's own pool is charged.
  pool_->ops->qvmFree(nullptr, a);
  void* b = qvmAlloc(other, 64, 0);
  qvmFree(pool_, b);
  int64_t inUse = -1, peak = -1;
  ASSERT_EQ(qvPoolUsage(other, &inUse, &peak), QV_OK);
  EXPECT_EQ(inUse, 0);
  EXPECT_EQ(peak, 64);
  EXPECT_EQ(InUse(), 0);

  // Realloc of a null block allocates from the given pool; of a block, in its own pool.
  void* c = qvmRealloc(pool_, nullptr, 40, QV_ALLOC_ZERO);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(InUse(), 40);
  void* d = qvmAlloc(other, 8, 0);
  // The realloc goes through pool_ but is charged to other, which owns d. Other now holds 4000
  // bytes while pool_ stays at 40.
  d = qvmRealloc(pool_, d, 4000, 0);
  ASSERT_EQ(qvPoolUsage(other, &inUse, &peak), QV_OK);
  EXPECT_EQ(inUse, 4000);
  EXPECT_EQ(InUse(), 40);
  pool_->ops->qvmFree(nullptr, nullptr);  // ignored
  qvmFree(pool_, c);
  EXPECT_EQ(qvPoolDestroy(other), 0);  // frees d
  EXPECT_EQ(qvPoolDestroy(nullptr), 0);
}

// Sizes run from 0 to 1393 bytes. Every third block is grown past 100000 bytes, and every third
// starting at index 1 is freed. The other blocks are left for destroy.
TEST_F(PoolTest, DestroyFreesBlocksLeftInThePoolAfterReallocsMovedThem) {
  // Reallocs that move blocks must keep the block list intact; destroy then
  // frees all of them (the sanitizer build reports any leak or bad link).
  QvPool* p = qvk::impl::PoolCreate(nullptr, nullptr, "scratch");
  ASSERT_NE(p, nullptr);
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(qvmAlloc(p, static_cast<size_t>(i * 7), 0));
  for (size_t i = 0; i < blocks.size(); i += 3) blocks[i] = qvmRealloc(p, blocks[i], 100000 + i, 0);
  for (size_t i = 1; i < blocks.size(); i += 3) qvmFree(p, blocks[i]);
  EXPECT_EQ(qvPoolDestroy(p), 0);
}

// Allocations through qvmAlloc and through qvmRealloc of a null block share one count, which
// SetFaultPlan resets to 0. With failAt 3, a single failure hits only the third allocation.
// Keeping failing also fails the fourth and fifth, giving 3 faults.
TEST_F(PoolTest, FailureInjectionOnceAndKeepFailing) {
  struct Row {
    bool keep;
    std::vector<bool> expectNull;  // allocations 1..n
  };
  const Row rows[] = {
      {false, {false, false, true, false, false}},
      {true, {false, false, true, true, true}},
  };
  for (const Row& row : rows) {
    qvk::FaultPlan plan;
    plan.failAt = 3;
    plan.keepFailing = row.keep;
    qvk::SetFaultPlan(plan);
    EXPECT_EQ(qvk::AllocationCount(), 0);
    std::vector<void*> got;
    for (size_t k = 0; k < row.expectNull.size(); ++k) {
      void* b = (k % 2 == 0) ? qvmAlloc(pool_, 16, 0) : qvmRealloc(pool_, nullptr, 16, 0);
      EXPECT_EQ(b == nullptr, row.expectNull[k]) << "allocation " << k + 1 << " keep=" << row.keep;
      if (b != nullptr) got.push_back(b);
    }
    EXPECT_EQ(qvk::AllocationCount(), static_cast<int64_t>(row.expectNull.size()));
    EXPECT_EQ(qvk::FaultsInjected(), row.keep ? 3 : 1);
    // Only successful allocations are charged. The first row gets 4 of 5 blocks, so 64 bytes, and
    // the second gets 2, so 32 bytes.
    EXPECT_EQ(InUse(), static_cast<int64_t>(16 * got.size()));
    for (void* b : got) qvmFree(pool_, b);
  }
}

// When the realloc's own allocation fails, it returns null and the original 32-byte block keeps
// both its contents and its charge.
TEST_F(PoolTest, FailedReallocLeavesTheBlockIntact) {
  auto* b = static_cast<char*>(qvmAlloc(pool_, 32, 0));
  ASSERT_NE(b, nullptr);
  std::memcpy(b, "keep me", 8);
  qvk::FaultPlan plan;
  plan.failAt = 1;
  qvk::SetFaultPlan(plan);
  EXPECT_EQ(qvmRealloc(pool_, b, 1 << 20, 0), nullptr);
  EXPECT_STREQ(b, "keep me");
  EXPECT_EQ(InUse(), 32);
  EXPECT_EQ(qvk::FaultsInjected(), 1);
  qvmFree(pool_, b);
}

// With a budget of 1000, 600 bytes fits and a second 600 is refused. A refused request adds
// nothing, so 400 more reaches exactly 1000 and is allowed, and 1 more byte fails. That makes 2
// faults.
TEST_F(PoolTest, ByteBudgetFailsAllocationsPastIt) {
  qvk::FaultPlan plan;
  plan.byteBudget = 1000;
  qvk::SetFaultPlan(plan);
  void* a = qvmAlloc(pool_, 600, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(qvmAlloc(pool_, 600, 0), nullptr);
  void* c = qvmAlloc(pool_, 400, 0);  // exactly reaches the budget
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(qvmAlloc(pool_, 1, 0), nullptr);
  EXPECT_EQ(qvk::FaultsInjected(), 2);
  qvmFree(pool_, a);
  qvmFree(pool_, c);
}

TEST(PoolFaultEnvironment, PlanIsReadFromTheEnvironmentAtFirstUse) {
  // The threadsafe style runs the child in a new process, where kernel state starts fresh and
  // reads the variables set here. With failAt 2 and keep, the first allocation succeeds and the
  // second and third return null.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the environment
  setenv("NODRIX_FAIL_ALLOC", "2", 1);
  setenv("NODRIX_FAIL_ALLOC_KEEP", "1", 1);
  EXPECT_EXIT(
      {
        QvPool* p = qvk::impl::PoolCreate(nullptr, nullptr, "env");
        const bool ok = qvmAlloc(p, 8, 0) != nullptr && qvmAlloc(p, 8, 0) == nullptr &&
                        qvmAlloc(p, 8, 0) == nullptr && qvk::GetFaultPlan().failAt == 2 &&
                        qvk::GetFaultPlan().keepFailing;
        qvPoolDestroy(p);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Removes the variables so the rest of this process runs without them.
  unsetenv("NODRIX_FAIL_ALLOC");
  unsetenv("NODRIX_FAIL_ALLOC_KEEP");
}

TEST(PoolThreads, CreateAndDestroyFromSeveralThreadsWithSharedCounters) {
  qvk::SetFaultPlan({});
  // Expected count: 8 threads × 200 pools × 10 blocks = 16000 allocations. The shared counter must
  // lose none under concurrent use. Odd-numbered blocks are left for qvPoolDestroy.
  constexpr int kThreads = 8, kPools = 200, kBlocks = 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own failures slot, so the vector needs no lock.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kPools; ++i) {
        QvPool* p = qvk::impl::PoolCreate(nullptr, nullptr, "threaded");
        if (p == nullptr) {
          ++failures[t];
          continue;
        }
        for (int k = 0; k < kBlocks; ++k) {
          void* b = qvmAlloc(p, static_cast<size_t>(k * 13), QV_ALLOC_ZERO);
          if (b == nullptr) ++failures[t];
          if (k % 2 == 0) qvmFree(p, b);
        }
        qvPoolDestroy(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_EQ(qvk::AllocationCount(), int64_t{kThreads} * kPools * kBlocks);
}

}  // namespace
