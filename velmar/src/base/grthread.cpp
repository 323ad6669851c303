// Worker threads on host threads, the caller's wait loop, and work chunks.
#include "base/grthread.h"

#include "qv/hostglue.h"

namespace {

// A null env gives a null pool, so every creator below reports QV_NOMEM instead of dereferencing
// it.
QvPool* PoolOf(const EngineEnv* env) { return env ? env->pool : nullptr; }

// A thread that was never started has nothing to wait for.
bool Finished(const GenThread* t) { return !t || !t->task || qvTaskIsFinished(t->task) != 0; }

// The run's lock is held across all the merges, so no worker writes into its journal while it is
// being merged. A null lock merges unlocked, and null thread entries or journals are skipped.
void MergeJournals(GenThread* const* threads, int32_t n, QvLock* lock, LogHandler* log) {
  if (lock) lock->ops->acquire(lock, 1, 1);
  for (int32_t j = 0; j < n; ++j)
    if (threads[j] && threads[j]->journal) log->Merge(log, threads[j]->journal);
  if (lock) lock->ops->release(lock);
}

// Null entries and unstarted threads count as finished, so the result is n once every entry is
// done or was never started.
int32_t FirstRunning(GenThread* const* threads, int32_t n) {
  int32_t j = 0;
  while (j < n && Finished(threads[j])) ++j;
  return j;
}

// Waits, reads the finished flags, then merges: a worker writes its last lines
// before it sets its flag, so once every flag has been seen set, the merge
// that follows carries everything that was written. Each wait is on the exit
// event of the first thread still running, which the host sets when that
// thread's function returns: the loop ends with the last worker, and it
// allocates nothing (the workers may be allocating from the caller's pool).
void WaitLoop(GenThread* const* threads, int32_t n, QvLock* lock, EngineEnv* env, int32_t verbosity,
              int32_t timeoutMs) {
  LogHandler* log = env ? env->log : nullptr;
  for (;;) {
    const int32_t j = FirstRunning(threads, n);
    // Only one thread's exit event is waited on, bounded by timeoutMs. The wait's own result is
    // ignored, because the flags read next decide whether the loop ends.
    if (j < n && threads[j]->exitEvent) (void)Host_WaitEvents(nullptr, 1, &threads[j]->exitEvent, 0, 1, timeoutMs);
    // Taken before the merge on purpose: reading it afterwards could see a flag set by a worker
    // whose last lines this merge missed.
    const bool all = FirstRunning(threads, n) == n;
    if (verbosity > 0 && log) MergeJournals(threads, n, lock, log);
    if (all) return;
  }
}

// Every operation accepts its input, discards it and returns 0.
int32_t DropText(QvIoHandle*, const char16_t*, int32_t, int32_t) { return 0; }
int32_t DropLine(QvIoHandle*, int32_t, const char16_t*, int32_t) { return 0; }
int32_t DropFlush(QvIoHandle*) { return 0; }
// DropFlush fills both of the last two slots.
constexpr QvIoOps kDropOps = {DropText, DropLine, DropFlush, DropFlush};
QvIoHandle gDropTarget = {&kDropOps};

}  // namespace

extern "C" {

// One static handle is shared by every journal created here.
QvIoHandle* GenThread_JournalTarget(void) { return &gDropTarget; }

GenThread* GenThread_Create(EngineEnv* env, int32_t id, QvThreadFn function, void* argument, QvLock* lock,
                            int32_t* rc) {
  QvPool* pool = PoolOf(env);
  auto* t = pool ? static_cast<GenThread*>(qvmAlloc(pool, sizeof(GenThread), QV_ALLOC_ZERO)) : nullptr;
  // A missing pool and a refused allocation both give QV_NOMEM and no record.
  if (!t) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  QvKernel* k = Host_Kernel();
  // Without a host kernel the zeroed record is still returned. Its task, journals and event are
  // null, so GenThread_Free only frees the record.
  if (!k) {
    if (rc) *rc = QV_NOOBJECT;
    return t;
  }
  QvJournalDesc desc{};
  desc.target = GenThread_JournalTarget();
  t->journal = k->qvJournalCreate(&desc, nullptr, "thread_journal");
  t->journalAll = k->qvJournalCreate(&desc, nullptr, "thread_journal_all");
  // An all-zero event descriptor.
  const int64_t eventDesc[4] = {};
  t->exitEvent = k->qvEventCreate(eventDesc, nullptr, "thread_exit_event");
  t->id = id;
  t->lock = lock;
  t->start.fn = function;
  t->start.arg = argument;
  // The start block carries the same event, so it is what the host sets when the thread function
  // returns.
  t->start.exitEvent = t->exitEvent;
  // rc is 0 only when all three objects exist; otherwise the partly made record goes back to the
  // caller.
  if (rc) *rc = t->journal && t->journalAll && t->exitEvent ? 0 : QV_NOMEM;
  return t;
}

int32_t GenThread_Start(GenThread* thread) {
  QvKernel* k = Host_Kernel();
  if (!thread || !k) return QV_ARGERROR;
  // The thread's `journal` becomes the host thread's journal.
  thread->task = k->qvThreadCreate(&thread->start, thread->journal, "GenThread");
  return thread->task ? 0 : QV_ARGERROR;
}

int32_t GenThread_WaitAll(GenThread** threads, int32_t n, QvLock* lock, EngineEnv* env, int32_t verbosity,
                          int32_t timeoutMs) {
  // n == 0 with a null list is accepted: FirstRunning returns 0 == n, so the wait loop ends on its
  // first pass.
  if (n < 0 || (n > 0 && !threads)) return QV_ARGERROR;
  WaitLoop(threads, n, lock, env, verbosity, timeoutMs);

  LogHandler* log = env ? env->log : nullptr;
  if (verbosity >= 3 && log) {
    for (int32_t j = 0; j < n; ++j) {
      // An empty line goes before each banner pair. Null entries still get their banners, just
      // with nothing merged between them.
      log->PrintText(log, LOG_LEVEL_TEXT, u"", 0);
      log->PrintText(log, LOG_LEVEL_TEXT, u"<=================== Journal Thread %d", 38, j);
      if (threads[j] && threads[j]->journalAll) log->Merge(log, threads[j]->journalAll);
      log->PrintText(log, LOG_LEVEL_TEXT, u"===================> Journal Thread %d", 38, j);
    }
  }
  return 0;
}

int32_t GenThread_Wait(GenThread* thread, QvLock* lock, EngineEnv* env, int32_t verbosity, int32_t timeoutMs) {
  // The address of `thread` serves as a one-element list. A null thread counts as finished, so the
  // call returns at once.
  WaitLoop(&thread, 1, lock, env, verbosity, timeoutMs);
  return 0;
}

int32_t GenThread_Free(EngineEnv* env, GenThread* thread) {
  if (!thread) return 0;
  // The thread is joined first: nothing it might still touch goes before.
  if (thread->task) {
    int32_t rc = thread->task->ops->release(thread->task);
    // Each member is nulled only after its release succeeds, so a later call resumes at the member
    // that failed.
    if (rc) return rc;
    thread->task = nullptr;
  }
  if (thread->journal) {
    int32_t rc = thread->journal->ops->release(thread->journal);
    if (rc) return rc;
    thread->journal = nullptr;
  }
  if (thread->journalAll) {
    int32_t rc = thread->journalAll->ops->release(thread->journalAll);
    if (rc) return rc;
    thread->journalAll = nullptr;
  }
  if (thread->exitEvent) {
    int32_t rc = thread->exitEvent->ops->release(thread->exitEvent);
    if (rc) return rc;
    thread->exitEvent = nullptr;
    // The copy in `start` aliases the released event and is cleared with it.
    thread->start.exitEvent = nullptr;
  }
  // `env` must give the pool the record came from.
  qvmFree(PoolOf(env), thread);
  return 0;
}

// ---------------------------------------------------------------- work chunks

WorkChunks* WorkChunks_Create(EngineEnv* env, int32_t n, int32_t capacity, int32_t* rc) {
  QvPool* pool = PoolOf(env);
  auto* w = pool ? static_cast<WorkChunks*>(qvmAlloc(pool, sizeof(WorkChunks), QV_ALLOC_ZERO)) : nullptr;
  if (!w) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  // Negative sizes return the record with count 0 and null chunks, which WorkChunks_Free accepts.
  if (n < 0 || capacity < 0) {
    if (rc) *rc = QV_ARGERROR;
    return w;
  }
  w->chunks = static_cast<WorkChunk*>(qvmAlloc(pool, static_cast<size_t>(n) * sizeof(WorkChunk), QV_ALLOC_ZERO));
  if (!w->chunks) {
    if (rc) *rc = QV_NOMEM;
    return w;
  }
  // count is set before any ids are allocated. WorkChunks_Free then walks all n zeroed chunks of a
  // partial record and skips the null ids.
  w->count = n;
  for (int32_t c = 0; c < n; ++c) {
    w->chunks[c].ids =
        static_cast<int32_t*>(qvmAlloc(pool, static_cast<size_t>(capacity) * sizeof(int32_t), 0));
    if (!w->chunks[c].ids) {
      if (rc) *rc = QV_NOMEM;
      return w;
    }
    w->chunks[c].capacity = capacity;
  }
  if (rc) *rc = 0;
  return w;
}

// Dealing appends after each chunk's current length. For example, m = 5 and k = 2 give chunk 0 the
// ids 0, 2, 4 and chunk 1 the ids 1, 3. When m <= 0 nothing is dealt.
int32_t WorkChunks_DealRoundRobin(WorkChunks* chunks, int32_t m, int32_t k) {
  if (!chunks || k < 1 || k > chunks->count) return QV_ARGERROR;
  for (int32_t i = 0; i < m; ++i) {
    WorkChunk& c = chunks->chunks[i % k];
    if (c.length >= c.capacity) return QV_ARGERROR;
    c.ids[c.length++] = i;
  }
  return 0;
}

int32_t WorkChunks_DealBySize(WorkChunks* chunks, const int32_t* pairs, int32_t count, int32_t limit,
                              int32_t k) {
  // Bad arguments report 0 dealt, not an error code.
  if (!chunks || !pairs || k < 1 || k > chunks->count) return 0;
  int32_t dealt = 0;
  // Id i sits at pairs[2i] and its size at pairs[2i + 1]; the 64-bit index keeps 2i from
  // overflowing. For example, pairs (7,1), (3,2), (9,5) with limit 4 and k = 2 deal 7 to chunk 0
  // and 3 to chunk 1, then stop at size 5 and return 2.
  for (; dealt < count && pairs[2 * static_cast<int64_t>(dealt) + 1] <= limit; ++dealt) {
    WorkChunk& c = chunks->chunks[dealt % k];
    // A full chunk ends the whole deal; no other chunk receives the id.
    if (c.length >= c.capacity) break;
    c.ids[c.length++] = pairs[2 * static_cast<int64_t>(dealt)];
  }
  return dealt;
}

void WorkChunks_Free(EngineEnv* env, WorkChunks* chunks) {
  if (!chunks) return;
  QvPool* pool = PoolOf(env);
  if (chunks->chunks) {
    for (int32_t c = 0; c < chunks->count; ++c)
      if (chunks->chunks[c].ids) qvmFree(pool, chunks->chunks[c].ids);
    qvmFree(pool, chunks->chunks);
  }
  qvmFree(pool, chunks);
}

WorkChunk* WorkChunk_Create(QvPool* pool, int32_t capacity, int32_t* rc) {
  // Takes its pool directly rather than from an EngineEnv.
  auto* c = pool ? static_cast<WorkChunk*>(qvmAlloc(pool, sizeof(WorkChunk), QV_ALLOC_ZERO)) : nullptr;
  if (!c) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  // A negative capacity leaves ids null and capacity 0 with rc QV_NOMEM, but the chunk is still
  // returned.
  c->ids = capacity >= 0
               ? static_cast<int32_t*>(qvmAlloc(pool, static_cast<size_t>(capacity) * sizeof(int32_t), 0))
               : nullptr;
  c->capacity = c->ids ? capacity : 0;
  if (rc) *rc = c->ids ? 0 : QV_NOMEM;
  return c;
}

void WorkChunk_Free(QvPool* pool, WorkChunk* chunk) {
  // With a null pool nothing is freed.
  if (!chunk || !pool) return;
  if (chunk->ids) qvmFree(pool, chunk->ids);
  qvmFree(pool, chunk);
}

}  // extern "C"
