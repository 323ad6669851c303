// Worker threads on the real kernel: journals written under the lock and
// merged by the waiting caller, the final lines of a worker, the banners, and
// the dealing of work chunks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "base/grthread.h"

namespace {

using engine_test::EngineFixture;

int32_t Len(const char16_t* s) { return static_cast<int32_t>(std::char_traits<char16_t>::length(s)); }

struct WorkerArg {
  GenThread* thread = nullptr;
  int32_t lines = 0;     // into `journal`, under the lock
  int32_t allLines = 0;  // into `journalAll`, freely
  std::atomic<bool>* hold = nullptr;     // when set, wait for it to clear before the last lines
  std::atomic<bool>* holding = nullptr;  // set by the worker once it waits on `hold`
};

void Locked(QvLock* lock, auto f) {
  lock->ops->acquire(lock, 1, 1);
  f();
  lock->ops->release(lock);
}

// The worker side of the contract; its last lines go out right before it
// sets its finished flag.
int32_t Worker(void* p) {
  auto* a = static_cast<WorkerArg*>(p);
  GenThread* t = a->thread;
  for (int32_t i = 0; i < a->lines; ++i) {
    Locked(t->lock, [&] { Jnl_PrintText(t->journal, 0, u"thread %d line %d", Len(u"thread %d line %d"), t->id, i); });
    if (i % 37 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (int32_t i = 0; i < a->allLines; ++i)
    Jnl_PrintText(t->journalAll, 0, u"all %d line %d", Len(u"all %d line %d"), t->id, i);
  if (a->hold) {
    a->holding->store(true);
    while (a->hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Locked(t->lock, [&] {
    Jnl_PrintText(t->journal, 0, u"thread %d last", Len(u"thread %d last"), t->id);
    Jnl_PrintText(t->journal, 0, u"thread %d very last", Len(u"thread %d very last"), t->id);
  });
  qvTaskSetFinished(Host_Kernel()->qvTaskCurrent());
  return 0;
}

class GenThreadTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    lock_ = qvk::Kernel()->qvLockCreate("lock");
    ASSERT_NE(lock_, nullptr);
    UseLog();
  }
  void TearDown() override {
    hold_ = false;  // however a test ended, let a held worker finish so that Free can join it
    for (GenThread* t : threads_) EXPECT_EQ(GenThread_Free(&env_, t), 0);
    lock_->ops->free(lock_);
    EngineFixture::TearDown();
  }

  void Make(int32_t n, int32_t lines, int32_t allLines) {
    args_.resize(n);
    for (int32_t j = 0; j < n; ++j) {
      int32_t rc = -1;
      GenThread* t = GenThread_Create(&env_, j, Worker, &args_[j], lock_, &rc);
      ASSERT_EQ(rc, 0);
      args_[j].thread = t;
      args_[j].lines = lines;
      args_[j].allLines = allLines;
      threads_.push_back(t);
    }
  }
  void StartAll() {
    for (GenThread* t : threads_) ASSERT_EQ(GenThread_Start(t), 0);
  }
  // The lines of thread j that reached the LogHandler, in order.
  std::vector<std::string> LinesOf(int32_t j) {
    std::vector<std::string> out;
    std::string prefix = "thread " + std::to_string(j) + " ";
    for (const auto& l : capture_.lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> Expected(int32_t j, int32_t lines) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < lines; ++i) out.push_back("thread " + std::to_string(j) + " line " + std::to_string(i));
    out.push_back("thread " + std::to_string(j) + " last");
    out.push_back("thread " + std::to_string(j) + " very last");
    return out;
  }

  QvLock* lock_ = nullptr;
  std::atomic<bool> hold_{false}, holding_{false};
  std::vector<WorkerArg> args_;
  std::vector<GenThread*> threads_;
};

TEST_F(GenThreadTest, CreateFillsTheRecord) {
  Make(1, 0, 0);
  GenThread* t = threads_[0];
  EXPECT_EQ(t->id, 0);
  EXPECT_EQ(t->lock, lock_);
  EXPECT_EQ(t->start.fn, &Worker);
  EXPECT_EQ(t->start.arg, &args_[0]);
  EXPECT_EQ(t->start.exitEvent, t->exitEvent);
  EXPECT_EQ(t->start.stackSize, 0);
  EXPECT_NE(t->journal, nullptr);
  EXPECT_NE(t->journalAll, nullptr);
  EXPECT_NE(t->exitEvent, nullptr);
  EXPECT_EQ(t->task, nullptr);
  EXPECT_EQ(GenThread_Free(&env_, nullptr), 0);
}

TEST_F(GenThreadTest, WaitAllPassesOnEveryLineOfEveryWorker) {
  const int32_t n = 4, lines = 300;
  Make(n, lines, 0);
  StartAll();
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), n, lock_, &env_, 1, 2), 0);
  EXPECT_GT(capture_.merges, 0);
  for (int32_t j = 0; j < n; ++j) {
    EXPECT_TRUE(qvTaskIsFinished(threads_[j]->task));
    EXPECT_EQ(LinesOf(j), Expected(j, lines)) << "thread " << j;
  }
  EXPECT_EQ(capture_.lines.size(), static_cast<size_t>(n * (lines + 2)));
}

// The caller merges, and right after that merge (before the caller looks at
// the flags again) the worker's final lines go in and its flag goes up. A
// wait that read the flags after merging would leave with those lines unread.
struct FinalLines {
  GenThread* thread;
  bool done = false;
};

void WriteFinalLinesAfterMerge(void* p, QvJournal* merged) {
  auto* f = static_cast<FinalLines*>(p);
  if (f->done || merged != f->thread->journal) return;
  f->done = true;
  // The caller holds the lock here, as the worker would when writing.
  Jnl_PrintText(f->thread->journal, 0, u"thread 0 final", Len(u"thread 0 final"));
  qvTaskSetFinished(f->thread->task);
}

TEST_F(GenThreadTest, LinesWrittenJustBeforeTheFlagAreNotLost) {
  Make(1, 1, 0);
  hold_ = true;
  args_[0].hold = &hold_;
  args_[0].holding = &holding_;
  StartAll();
  // The hook stands in for the worker's last act, so the worker must be past
  // its start (where the host clears the flag) and parked.
  while (!holding_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  FinalLines final{threads_[0]};
  capture_.mergeHook = WriteFinalLinesAfterMerge;
  capture_.mergeHookArg = &final;
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), 1, lock_, &env_, 1, 5), 0);
  EXPECT_TRUE(final.done);
  std::vector<std::string> got = LinesOf(0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "thread 0 final");
  capture_.mergeHook = nullptr;
}

TEST_F(GenThreadTest, WaitWithOneThread) {
  Make(1, 50, 0);
  StartAll();
  ASSERT_EQ(GenThread_Wait(threads_[0], lock_, &env_, 2, 2), 0);
  EXPECT_EQ(LinesOf(0), Expected(0, 50));
}

TEST_F(GenThreadTest, VerbosityZeroOnlyWaits) {
  Make(2, 20, 3);
  StartAll();
  UseLog();
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), 2, lock_, &env_, 0, 2), 0);
  EXPECT_EQ(capture_.merges, 0);
  EXPECT_TRUE(capture_.lines.empty());
  // The lines are still in the journals.
  for (GenThread* t : threads_) log_.base.Merge(&log_.base, t->journal);
  EXPECT_EQ(LinesOf(0), Expected(0, 20));
  EXPECT_EQ(LinesOf(1), Expected(1, 20));
}

TEST_F(GenThreadTest, VerbosityWithoutALogHandlerMergesNothing) {
  env_.log = nullptr;
  Make(2, 5, 2);
  StartAll();
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), 2, lock_, &env_, 3, 2), 0);
  ASSERT_EQ(GenThread_Wait(threads_[0], lock_, &env_, 3, 2), 0);
  EXPECT_EQ(capture_.merges, 0);
  EXPECT_TRUE(capture_.lines.empty());
}

TEST_F(GenThreadTest, VerbosityThreeEndsWithEachThreadsFullJournalBetweenBanners) {
  Make(2, 3, 2);
  UseLog();
  StartAll();
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), 2, lock_, &env_, 3, 2), 0);
  const std::vector<std::string> tail = {
      "",          "<=================== Journal Thread 0", "all 0 line 0", "all 0 line 1",
      "===================> Journal Thread 0",
      "",          "<=================== Journal Thread 1", "all 1 line 0", "all 1 line 1",
      "===================> Journal Thread 1"};
  ASSERT_GE(capture_.lines.size(), tail.size());
  std::vector<std::string> last(capture_.lines.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                capture_.lines.end());
  EXPECT_EQ(last, tail);
  EXPECT_EQ(LinesOf(0), Expected(0, 3));
  EXPECT_EQ(LinesOf(1), Expected(1, 3));
}

TEST_F(GenThreadTest, AThreadThatNeverStartedDoesNotHoldTheWait) {
  Make(2, 4, 0);
  ASSERT_EQ(GenThread_Start(threads_[0]), 0);
  ASSERT_EQ(GenThread_WaitAll(threads_.data(), 2, lock_, &env_, 1, 2), 0);
  EXPECT_EQ(LinesOf(0), Expected(0, 4));
  EXPECT_TRUE(LinesOf(1).empty());
}

TEST_F(GenThreadTest, CreateWithoutMemory) {
  qvk::SetFaultPlan({1, false, 0});
  int32_t rc = 0;
  GenThread* t = GenThread_Create(&env_, 0, Worker, nullptr, lock_, &rc);
  qvk::SetFaultPlan({});
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(rc, QV_NOMEM);
}

// ---------------------------------------------------------------- work chunks

class WorkChunksTest : public EngineFixture {
 protected:
  static std::vector<int32_t> Ids(const WorkChunk& c) { return {c.ids, c.ids + c.length}; }
};

TEST_F(WorkChunksTest, RoundRobinDealing) {
  int32_t rc = -1;
  WorkChunks* w = WorkChunks_Create(&env_, 2, 3, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(w->count, 2);
  ASSERT_EQ(WorkChunks_DealRoundRobin(w, 5, 2), 0);
  EXPECT_EQ(Ids(w->chunks[0]), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(Ids(w->chunks[1]), (std::vector<int32_t>{1, 3}));
  WorkChunks_Free(&env_, w);
}

TEST_F(WorkChunksTest, BySizeStopsAtTheFirstPairAboveTheLimit) {
  int32_t rc = -1;
  WorkChunks* w = WorkChunks_Create(&env_, 2, 5, &rc);
  ASSERT_EQ(rc, 0);
  const int32_t pairs[] = {10, 5, 11, 50, 12, 100, 13, 101, 14, 7};
  EXPECT_EQ(WorkChunks_DealBySize(w, pairs, 5, 100, 2), 3);
  EXPECT_EQ(Ids(w->chunks[0]), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(Ids(w->chunks[1]), (std::vector<int32_t>{11}));
  EXPECT_EQ(WorkChunks_DealBySize(w, pairs, 2, 1000, 1), 2);  // stops after `count` pairs
  EXPECT_EQ(Ids(w->chunks[0]), (std::vector<int32_t>{10, 12, 10, 11}));
  WorkChunks_Free(&env_, w);
}

TEST_F(WorkChunksTest, DealingNeverWritesPastAChunk) {
  int32_t rc = -1;
  WorkChunks* w = WorkChunks_Create(&env_, 2, 2, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(WorkChunks_DealRoundRobin(w, 5, 2), QV_ARGERROR);
  EXPECT_EQ(w->chunks[0].length, 2);
  EXPECT_EQ(w->chunks[1].length, 2);
  EXPECT_EQ(WorkChunks_DealRoundRobin(w, 1, 3), QV_ARGERROR);  // more chunks asked than made
  WorkChunks_Free(&env_, w);

  w = WorkChunks_Create(&env_, 2, 1, &rc);
  const int32_t pairs[] = {1, 1, 2, 1, 3, 1};
  EXPECT_EQ(WorkChunks_DealBySize(w, pairs, 3, 10, 2), 2);
  WorkChunks_Free(&env_, w);
  WorkChunks_Free(&env_, nullptr);
}

TEST_F(WorkChunksTest, CreateWithoutMemoryReturnsWhatItBuilt) {
  for (int64_t n = 1;; ++n) {
    qvk::SetFaultPlan({n, false, 0});
    int32_t rc = 0;
    WorkChunks* w = WorkChunks_Create(&env_, 3, 4, &rc);
    int64_t injected = qvk::FaultsInjected();
    qvk::SetFaultPlan({});
    EXPECT_EQ(rc, injected ? QV_NOMEM : 0) << n;
    EXPECT_EQ(w == nullptr, n == 1);
    WorkChunks_Free(&env_, w);
    EXPECT_EQ(InUse(), 0);
    if (!injected) break;
  }
  int32_t rc = -1;
  WorkChunk* c = WorkChunk_Create(pool_, 8, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(c->length, 0);
  EXPECT_EQ(c->capacity, 8);
  WorkChunk_Free(pool_, c);
}

}  // namespace
