// Events, locks, threads and tasks of the host kernel.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/qvk.h"

namespace {

QvKernel* K() { return qvk::Kernel(); }

QvEvent* NewEvent() {
  QvEvent* ev = K()->qvEventCreate(nullptr, nullptr, "test_event");
  EXPECT_NE(ev, nullptr);
  return ev;
}

int32_t Wait(std::vector<QvEvent*> events, int32_t waitFlag, int32_t timeoutMs) {
  QvTask* main = K()->mainTask;
  return main->ops->wait(main, static_cast<int32_t>(events.size()), events.data(), 0, waitFlag, timeoutMs);
}

// Starts fn(arg) on a kernel thread with an exit event of its own.
struct Worker {
  QvEvent* exitEvent = nullptr;
  QvTask* task = nullptr;

  Worker(QvThreadFn fn, void* arg, int64_t stackSize = 0) {
    exitEvent = NewEvent();
    QvThreadStart start{fn, arg, exitEvent, stackSize, 0};
    task = K()->qvThreadCreate(&start, nullptr, "test_worker");
    EXPECT_NE(task, nullptr);
  }
  // Waits for the exit event without a time limit, then joins.
  void Finish() {
    if (task == nullptr) return;
    EXPECT_EQ(Wait({exitEvent}, 1, -1), QV_OK);
    EXPECT_EQ(task->ops->release(task), QV_OK);
    task = nullptr;
  }
  ~Worker() {
    Finish();
    exitEvent->ops->release(exitEvent);
  }
};

// ---------------------------------------------------------------- events

TEST(Events, StaySetUntilReset) {
  QvEvent* ev = NewEvent();
  EXPECT_EQ(ev->ops->isSet(ev), 0);
  EXPECT_EQ(Wait({ev}, 1, 0), QV_PENDING);
  EXPECT_EQ(Wait({ev}, 0, 5), QV_PENDING);

  EXPECT_EQ(ev->ops->set(ev), QV_OK);
  for (int i = 0; i < 3; i++) {  // a wait does not consume the signal
    EXPECT_EQ(ev->ops->isSet(ev), 1);
    EXPECT_EQ(Wait({ev}, 1, 0), QV_OK);
  }
  EXPECT_EQ(ev->ops->set(ev), QV_OK);  // setting twice is harmless
  EXPECT_EQ(ev->ops->reset(ev), QV_OK);
  EXPECT_EQ(ev->ops->isSet(ev), 0);
  EXPECT_EQ(Wait({ev}, 1, 1), QV_PENDING);
  EXPECT_EQ(ev->ops->release(nullptr), QV_OK);  // null ignored
  EXPECT_EQ(ev->ops->release(ev), QV_OK);
}

TEST(Events, WaitAllVersusAny) {
  struct Case {
    bool setA, setB;
    int32_t waitFlag;
    int32_t expected;
  };
  const Case cases[] = {
      {false, false, 1, QV_PENDING}, {false, false, 0, QV_PENDING}, {true, false, 1, QV_PENDING},
      {true, false, 0, QV_OK},       {false, true, 0, QV_OK},       {false, true, 2, QV_OK},
      {true, true, 1, QV_OK},        {true, true, 0, QV_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "A " << c.setA << " B " << c.setB << " flag " << c.waitFlag);
    QvEvent* a = NewEvent();
    QvEvent* b = NewEvent();
    if (c.setA) a->ops->set(a);
    if (c.setB) b->ops->set(b);
    EXPECT_EQ(Wait({a, b}, c.waitFlag, 2), c.expected);
    a->ops->release(a);
    b->ops->release(b);
  }
}

// A waiter sleeping on several events wakes when another thread sets the last.
TEST(Events, WaitAllWakesWhenOtherThreadSetsEvents) {
  QvEvent* a = NewEvent();
  QvEvent* b = NewEvent();
  std::thread setter([&] {
    a->ops->set(a);
    b->ops->set(b);
  });
  EXPECT_EQ(Wait({a, b}, 1, -1), QV_OK);
  setter.join();
  a->ops->release(a);
  b->ops->release(b);
}

TEST(Events, WaitRejectsMissingEventArray) {
  QvTask* main = K()->mainTask;
  EXPECT_EQ(main->ops->wait(main, 2, nullptr, 0, 1, 0), QV_ARGERROR);
  EXPECT_EQ(main->ops->wait(main, 0, nullptr, 0, 1, 0), QV_OK);
}

// ---------------------------------------------------------------- locks

struct Counter {
  QvLock* lock;
  int64_t value;  // plain: only the lock protects it
  int rounds;
};

int32_t CountUnderLock(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  for (int i = 0; i < c->rounds; i++) {
    c->lock->ops->acquire(c->lock, 1, 1);
    int64_t v = c->value;
    c->value = v + 1;
    c->lock->ops->release(c->lock);
  }
  return 0;
}

TEST(Locks, SerialiseWorkersOnSharedData) {
  Counter c{K()->qvLockCreate("lock"), 0, 20000};
  ASSERT_NE(c.lock, nullptr);
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 6; i++) workers.push_back(std::make_unique<Worker>(CountUnderLock, &c));
  }
  EXPECT_EQ(c.value, 6 * 20000);
  const QvLockOps* ops = c.lock->ops;
  EXPECT_EQ(ops->free(c.lock), QV_OK);
  EXPECT_EQ(ops->free(nullptr), QV_OK);
}

// ---------------------------------------------------------------- threads

struct StackProbe {
  size_t stackSize = 0;
  size_t touchBytes = 0;
  unsigned sum = 0;
};

__attribute__((noinline)) unsigned TouchStack(size_t bytes) {
  // One large frame, written page by page so every page is really used.
  auto* area = static_cast<volatile unsigned char*>(__builtin_alloca(bytes));
  for (size_t i = 0; i < bytes; i += 4096) area[i] = static_cast<unsigned char>(i >> 12);
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; i += 4096) sum += area[i];
  return sum;
}

int32_t ProbeStack(void* arg) {
  auto* p = static_cast<StackProbe*>(arg);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &p->stackSize);
    pthread_attr_destroy(&attr);
  }
  if (p->touchBytes) p->sum = TouchStack(p->touchBytes);
  return 0;
}

TEST(Threads, StackSizeIsHonoured) {
  constexpr int64_t kTen = 10 << 20;
  StackProbe p;
  p.touchBytes = 6 << 20;
  {
    Worker w(ProbeStack, &p, kTen);
  }
  EXPECT_GE(p.stackSize, static_cast<size_t>(kTen));
  EXPECT_GT(p.sum, 0u);

  // A request below the system minimum still gets a working thread.
  StackProbe tiny;
  {
    Worker w(ProbeStack, &tiny, 1);
  }
  EXPECT_GE(tiny.stackSize, static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));

  StackProbe byDefault;
  {
    Worker w(ProbeStack, &byDefault, 0);
  }
  EXPECT_GT(byDefault.stackSize, 0u);
}

struct Gate {
  QvEvent* go;
  QvTask* seenCurrent = nullptr;
  int32_t seenFinished = -1;
};

// Set by the destructor of a thread-local object: runs only as the thread exits.
std::atomic<int> gThreadsExited{0};
struct ExitMarker {
  ~ExitMarker() { gThreadsExited.fetch_add(1); }
};

int32_t WaitForGate(void* arg) {
  thread_local ExitMarker marker;
  (void)&marker;
  auto* g = static_cast<Gate*>(arg);
  g->seenCurrent = K()->qvTaskCurrent();
  QvTask* self = g->seenCurrent;
  self->ops->wait(self, 1, &g->go, 0, 1, -1);
  g->seenFinished = qvTaskIsFinished(self);
  return 0;
}

TEST(Threads, FinishedFlagAndExitEventFollowReturnAndReleaseJoins) {
  Gate g{NewEvent()};
  QvEvent* exitEvent = NewEvent();
  QvThreadStart start{WaitForGate, &g, exitEvent, 0, 0};
  int exitedBefore = gThreadsExited.load();
  QvTask* task = K()->qvThreadCreate(&start, nullptr, "gate");
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->kind, QV_TASK_THREAD);

  // Held at the gate: neither finished nor signalled.
  EXPECT_EQ(Wait({exitEvent}, 1, 2), QV_PENDING);
  EXPECT_EQ(qvTaskIsFinished(task), 0);

  g.go->ops->set(g.go);
  EXPECT_EQ(Wait({exitEvent}, 1, -1), QV_OK);
  EXPECT_EQ(qvTaskIsFinished(task), 1);  // the flag is set before the event
  EXPECT_EQ(g.seenFinished, 0);          // and only after the function returned
  EXPECT_EQ(g.seenCurrent, task);

  EXPECT_EQ(task->ops->release(task), QV_OK);
  EXPECT_EQ(gThreadsExited.load(), exitedBefore + 1);  // release returned after the thread ended
  exitEvent->ops->release(exitEvent);
  g.go->ops->release(g.go);
}

TEST(Threads, CreateRejectsMissingStartFunction) {
  QvThreadStart start{nullptr, nullptr, nullptr, 0, 0};
  EXPECT_EQ(K()->qvThreadCreate(&start, nullptr, "none"), nullptr);
  EXPECT_EQ(K()->qvThreadCreate(nullptr, nullptr, "none"), nullptr);
}

// ---------------------------------------------------------------- workers and journals

// An output handle that keeps every line written to it.
struct CaptureHandle {
  QvIoHandle base;
  std::vector<std::u16string> lines;

  static CaptureHandle* Of(QvIoHandle* h) { return reinterpret_cast<CaptureHandle*>(h); }
  static int32_t Write(QvIoHandle* h, const char16_t* t, int32_t n, int32_t) {
    Of(h)->lines.emplace_back(t, static_cast<size_t>(n));
    return 0;
  }
  static int32_t WriteLine(QvIoHandle* h, int32_t, const char16_t* t, int32_t n) { return Write(h, t, n, 1); }
  static int32_t Flush(QvIoHandle*) { return 0; }
  static int32_t Close(QvIoHandle*) { return 0; }
  static constexpr QvIoOps kOps = {Write, WriteLine, Flush, Close};
  CaptureHandle() { base.ops = &kOps; }
};

int32_t PrintLine(QvJournal* j, const char16_t* fmt, ...) {
  int32_t len = 0;
  while (fmt[len]) len++;
  va_list ap;
  va_start(ap, fmt);
  int32_t rc = j->ops->printText(j, QV_LVL_TEXT, fmt, len, ap);
  va_end(ap);
  return rc;
}

struct JournalWorker {
  int id;
  int lines;
  QvLock* lock;
  QvJournal* journal;
};

// The worker contract: write the shared journal only under the lock, and set
// the finished flag of the own task as the last act.
int32_t WriteLines(void* arg) {
  auto* w = static_cast<JournalWorker*>(arg);
  for (int i = 0; i < w->lines; i++) {
    w->lock->ops->acquire(w->lock, 1, 1);
    PrintLine(w->journal, u"worker %d line %d", w->id, i);
    w->lock->ops->release(w->lock);
    if (i % 64 == 0) std::this_thread::yield();
  }
  qvTaskSetFinished(K()->qvTaskCurrent());
  return 0;
}

// Workers write their journals while the main thread merges them into one
// capturing journal after every wake; no line may be lost, the last included.
TEST(Threads, MergingWorkerJournalsLosesNoLine) {
  constexpr int kWorkers = 4, kLines = 3000;
  CaptureHandle capture;
  QvJournalDesc captureDesc{};
  captureDesc.target = &capture.base;
  QvJournal* merged = K()->qvJournalCreate(&captureDesc, nullptr, "merged");
  ASSERT_NE(merged, nullptr);
  QvLock* lock = K()->qvLockCreate("lock");

  JournalWorker args[kWorkers];
  QvEvent* events[kWorkers];
  QvTask* tasks[kWorkers];
  for (int i = 0; i < kWorkers; i++) {
    QvJournalDesc d{};
    args[i] = {i, kLines, lock, K()->qvJournalCreate(&d, nullptr, "thread_journal")};
    ASSERT_NE(args[i].journal, nullptr);
    events[i] = NewEvent();
    QvThreadStart start{WriteLines, &args[i], events[i], 0, 0};
    tasks[i] = K()->qvThreadCreate(&start, args[i].journal, "GenThread");
    ASSERT_NE(tasks[i], nullptr);
  }

  for (;;) {
    QvTask* main = K()->mainTask;
    main->ops->wait(main, kWorkers, events, 0, 1, 1);
    // Read the flags before merging: a worker that was finished then has
    // written its last line, so this merge takes it.
    bool allFinished = true;
    for (QvTask* t : tasks) allFinished = allFinished && qvTaskIsFinished(t);
    lock->ops->acquire(lock, 1, 1);
    for (auto& a : args) merged->ops->merge(merged, a.journal, 0);
    lock->ops->release(lock);
    if (allFinished) break;
  }
  for (int i = 0; i < kWorkers; i++) {
    EXPECT_EQ(tasks[i]->ops->release(tasks[i]), QV_OK);
    events[i]->ops->release(events[i]);
    args[i].journal->ops->release(args[i].journal);
  }
  lock->ops->free(lock);
  ASSERT_EQ(merged->ops->release(merged), QV_OK);

  // Every worker's lines arrive complete and in its own order.
  ASSERT_EQ(capture.lines.size(), static_cast<size_t>(kWorkers * kLines));
  int next[kWorkers] = {};
  for (const std::u16string& line : capture.lines) {
    std::string s = qvk::ToUtf8(line);
    int id = -1, n = -1;
    ASSERT_EQ(std::sscanf(s.c_str(), "worker %d line %d", &id, &n), 2) << s;
    ASSERT_TRUE(id >= 0 && id < kWorkers) << s;
    ASSERT_EQ(n, next[id]) << s;
    next[id]++;
  }
  for (int count : next) EXPECT_EQ(count, kLines);
}

// ---------------------------------------------------------------- tasks

TEST(Tasks, CurrentTaskOnlyOnKernelThreads) {
  EXPECT_EQ(K()->qvTaskCurrent(), nullptr);  // the main thread was not made by the kernel
  QvTask* fromStdThread = reinterpret_cast<QvTask*>(1);
  std::thread([&] { fromStdThread = K()->qvTaskCurrent(); }).join();
  EXPECT_EQ(fromStdThread, nullptr);

  ASSERT_NE(K()->mainTask, nullptr);
  EXPECT_EQ(K()->mainTask->kind, QV_TASK_MAIN);
  EXPECT_EQ(K()->mainTask->ops->release(K()->mainTask), QV_OK);  // does nothing to the main task
  EXPECT_EQ(K()->mainTask->kind, QV_TASK_MAIN);

  // Two kernel threads each see their own task.
  Gate g1{NewEvent()}, g2{NewEvent()};
  g1.go->ops->set(g1.go);
  g2.go->ops->set(g2.go);
  QvTask* t1;
  QvTask* t2;
  {
    Worker w1(WaitForGate, &g1), w2(WaitForGate, &g2);
    t1 = w1.task;
    t2 = w2.task;
    w1.Finish();
    w2.Finish();
  }
  EXPECT_EQ(g1.seenCurrent, t1);
  EXPECT_EQ(g2.seenCurrent, t2);
  EXPECT_NE(t1, t2);
  g1.go->ops->release(g1.go);
  g2.go->ops->release(g2.go);
}

// ---------------------------------------------------------------- clocks

TEST(Clocks, SystemTimeCountsFrom1601AndCounterIsMonotonic) {
  QvOs* os = K()->os;
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->offset, 0);
  // 100 ns units since 1601 against the C library's seconds since 1970.
  uint64_t before = static_cast<uint64_t>(time(nullptr));
  uint64_t t = os->ops->systemTime(os);
  uint64_t after = static_cast<uint64_t>(time(nullptr));
  uint64_t seconds1970 = t / 10000000u - 11644473600ull;
  // time() reads the kernel's coarse clock, which may lag the precise one by
  // a tick: across a second's boundary the system time may be one ahead.
  EXPECT_GE(seconds1970, before);
  EXPECT_LE(seconds1970, after + 1);

  EXPECT_EQ(os->ops->counterFrequency(os), 1000000000u);
  uint64_t c1 = os->ops->counter(os);
  uint64_t c2 = os->ops->counter(os);
  EXPECT_LE(c1, c2);

  int32_t h = -1, m = -1, s = -1, ms = -1;
  EXPECT_EQ(os->ops->localTime(os, &h, &m, &s, &ms), QV_OK);
  EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s <= 60 && ms >= 0 && ms < 1000);
}

}  // namespace
