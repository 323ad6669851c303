// Events, locks, threads and tasks.
//
// Events stay signalled once set. All events share one mutex and one
// condition variable: a waiter sleeps on the condition variable and re-checks
// its events after every wake, so setting any event wakes every waiter and
// nobody spins. Threads are pthreads so that the requested stack size can be
// honoured; each runs a wrapper that publishes its QvTask as the thread's
// current task, calls the start function, sets the finished flag and then
// signals the exit event.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "qvk_internal.h"

namespace qvk::impl {
namespace {

// ---------------------------------------------------------------- events

std::mutex& EventMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& EventCond() {
  static std::condition_variable cv;
  return cv;
}

struct Event {
  QvEvent base;
  std::atomic<int32_t> signalled{0};
};

Event* AsEvent(QvEvent* ev) { return reinterpret_cast<Event*>(ev); }

int32_t EventSet(QvEvent* ev) {
  if (ev == nullptr) return QV_ARGERROR;
  {
    std::lock_guard<std::mutex> g(EventMutex());
    AsEvent(ev)->signalled.store(1, std::memory_order_release);
  }
  // The event itself is not touched after this point: a waiter that sees it
  // set may release it at once.
  EventCond().notify_all();
  return QV_OK;
}

int32_t EventReset(QvEvent* ev) {
  if (ev == nullptr) return QV_ARGERROR;
  std::lock_guard<std::mutex> g(EventMutex());
  AsEvent(ev)->signalled.store(0, std::memory_order_release);
  return QV_OK;
}

int32_t EventIsSet(QvEvent* ev) {
  if (ev == nullptr) return 0;
  return AsEvent(ev)->signalled.load(std::memory_order_acquire);
}

int32_t EventRelease(QvEvent* ev) {
  delete AsEvent(ev);
  return QV_OK;
}

constexpr QvEventOps kEventOps = {
    .set = EventSet,
    .reset = EventReset,
    .isSet = EventIsSet,
    .release = EventRelease,
};

// ---------------------------------------------------------------- locks

struct Lock {
  QvLock base;
  std::mutex mutex;
};

Lock* AsLock(QvLock* lock) { return reinterpret_cast<Lock*>(lock); }

// Callers pass (1, 1): wait for the lock, exclusively. The lock is not
// recursive.
int32_t LockAcquire(QvLock* lock, int32_t, int32_t) {
  if (lock == nullptr) return QV_ARGERROR;
  AsLock(lock)->mutex.lock();
  return QV_OK;
}

int32_t LockRelease(QvLock* lock) {
  if (lock == nullptr) return QV_ARGERROR;
  AsLock(lock)->mutex.unlock();
  return QV_OK;
}

int32_t LockFree(QvLock* lock) {
  delete AsLock(lock);
  return QV_OK;
}

constexpr QvLockOps kLockOps = {
    .acquire = LockAcquire,
    .release = LockRelease,
    .free = LockFree,
};

// ---------------------------------------------------------------- tasks

// A kernel thread. `base` comes first so that a QvTask* is a ThreadTask*.
struct ThreadTask {
  QvTask base;
  QvThreadStart start;   // copied at create: the caller's block may go away
  QvJournal* journal;    // kept with the task; the kernel never writes it
  pthread_t thread;
  int32_t result;
  char name[16];         // the system's limit for thread names, with the NUL
};

thread_local QvTask* tCurrentTask = nullptr;

// True when every event (waitFlag 1) or any event (other flags) is set.
// Null entries never count as set.
bool EventsSatisfied(int32_t count, QvEvent** events, bool all) {
  for (int32_t i = 0; i < count; i++) {
    bool set = events[i] != nullptr && EventIsSet(events[i]) != 0;
    if (all && !set) return false;
    if (!all && set) return true;
  }
  return all;
}

// Waits until the events are set (all of them for waitFlag 1, any of them
// otherwise) or `timeoutMs` have passed; a negative time-out waits without
// limit. 0 when satisfied, QV_PENDING on time-out.
int32_t TaskWait(QvTask*, int32_t count, QvEvent** events, int32_t, int32_t waitFlag, int32_t timeoutMs) {
  if (count < 0 || (count > 0 && events == nullptr)) return QV_ARGERROR;
  if (count == 0) return QV_OK;
  const bool all = waitFlag == 1;
  std::unique_lock<std::mutex> g(EventMutex());
  auto ready = [&] { return EventsSatisfied(count, events, all); };
  if (timeoutMs < 0) {
    EventCond().wait(g, ready);
    return QV_OK;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return EventCond().wait_until(g, deadline, ready) ? QV_OK : QV_PENDING;
}

// Joins a thread task and frees it; the main task is left alone.
int32_t TaskRelease(QvTask* task) {
  if (task == nullptr || task->kind != QV_TASK_THREAD) return QV_OK;
  auto* t = reinterpret_cast<ThreadTask*>(task);
  int rc = pthread_join(t->thread, nullptr);
  delete t;
  return rc == 0 ? QV_OK : QV_ARGERROR;
}

constexpr QvTaskOps kTaskOps = {
    .wait = TaskWait,
    .release = TaskRelease,
};

void* ThreadMain(void* arg) {
  auto* t = static_cast<ThreadTask*>(arg);
  tCurrentTask = &t->base;
  if (t->name[0] != '\0') pthread_setname_np(pthread_self(), t->name);
  QvEvent* exitEvent = t->start.exitEvent;
  t->result = t->start.fn ? t->start.fn(t->start.arg) : 0;
  // Finished first, then the exit event: a waiter woken by the event always
  // sees the flag. Neither the journal nor the start block is used after this.
  qvTaskSetFinished(&t->base);
  if (exitEvent) EventSet(exitEvent);
  tCurrentTask = nullptr;
  return nullptr;
}

// The stack size to ask pthreads for: at least the system minimum, a whole
// number of pages; 0 when the request is 0 (the default).
size_t StackSizeFor(int64_t requested) {
  if (requested <= 0) return 0;
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  long page = sysconf(_SC_PAGESIZE);
  size_t size = static_cast<size_t>(requested);
  if (minimum > 0 && size < static_cast<size_t>(minimum)) size = static_cast<size_t>(minimum);
  if (page > 0) size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
  return size;
}

}  // namespace

// ---------------------------------------------------------------- kernel entries

QvEvent* EventCreate(const void*, QvJournal*, const char*) {
  auto* ev = new (std::nothrow) Event;
  if (ev == nullptr) return nullptr;
  ev->base.ops = &kEventOps;
  return &ev->base;
}

QvLock* LockCreate(const char*) {
  auto* lock = new (std::nothrow) Lock;
  if (lock == nullptr) return nullptr;
  lock->base.ops = &kLockOps;
  return &lock->base;
}

QvTask* ThreadCreate(const QvThreadStart* start, QvJournal* journal, const char* name) {
  if (start == nullptr || start->fn == nullptr) return nullptr;
  auto* t = new (std::nothrow) ThreadTask{};
  if (t == nullptr) return nullptr;
  t->base.ops = &kTaskOps;
  t->base.finished = 0;
  t->base.kind = QV_TASK_THREAD;
  t->start = *start;
  t->journal = journal;
  for (int i = 0; name != nullptr && i < 15 && name[i] != '\0'; i++) t->name[i] = name[i];

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete t;
    return nullptr;
  }
  int rc = 0;
  if (size_t stack = StackSizeFor(start->stackSize); stack != 0) rc = pthread_attr_setstacksize(&attr, stack);
  if (rc == 0) rc = pthread_create(&t->thread, &attr, ThreadMain, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return nullptr;
  }
  return &t->base;
}

QvTask* TaskCurrent() { return tCurrentTask; }

QvTask* MainTask() {
  static QvTask mainTask{&kTaskOps, 0, QV_TASK_MAIN};
  return &mainTask;
}

}  // namespace qvk::impl
