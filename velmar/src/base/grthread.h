// Worker threads of the threaded algorithms and the dealing of their work.
//
// A GenThread is one host thread with two journals and the event that marks
// its end. The worker writes into `journal` only while holding the run's
// lock, into `journalAll` freely, and sets its task's finished flag
// (qvTaskSetFinished on qvTaskCurrent()) as its last act. The caller waits
// with GenThread_WaitAll or GenThread_Wait, which pass `journal` on to the
// EngineEnv's LogHandler under the lock after every wake.
//
// WorkChunks deals work items (node or subgraph ids) into one chunk per
// thread before the threads start; the workers only read them.
#ifndef VELMAR_GRTHREAD_H
#define VELMAR_GRTHREAD_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

typedef struct GenThread {
  int32_t       id;          // the caller's thread number
  QvThreadStart start;       // function, argument, exit event, stack size (0: host default)
  QvTask*       task;        // set by GenThread_Start
  QvJournal*    journal;     // "thread_journal": passed on while the thread runs
  QvJournal*    journalAll;  // "thread_journal_all": dumped after the run at verbosity 3
  QvLock*       lock;        // the run's lock, owned by the caller
  QvEvent*      exitEvent;   // "thread_exit_event", also in `start`
} GenThread;

static_assert(offsetof(GenThread, start) == 8);
static_assert(offsetof(GenThread, task) == 48);
static_assert(sizeof(GenThread) == 88);

// The target of every worker journal: lines that were never merged into a
// LogHandler are dropped when the journal is released, so a run without a
// LogHandler (or below the verbosity that merges) stays silent.
QvIoHandle* GenThread_JournalTarget(void);

// A zero-filled record from the EngineEnv pool with its journals and exit
// event. Null with QV_NOMEM when the record cannot be allocated; when a
// journal or the event cannot be made, rc is QV_NOMEM and the partly made
// record is returned for GenThread_Free.
GenThread* GenThread_Create(EngineEnv* env, int32_t id, QvThreadFn function, void* argument, QvLock* lock,
                            int32_t* rc);
// Starts the host thread "GenThread"; QV_ARGERROR when the host gives no task.
int32_t GenThread_Start(GenThread* thread);
// Waits until every thread's finished flag is set, waking at least every
// `timeoutMs`. With verbosity > 0 and a LogHandler, each wake merges every
// `journal` into the LogHandler under `lock`; the flags are read before that
// merge, so the merge after the last worker finished carries its final lines.
// With verbosity >= 3 each `journalAll` follows between banner lines. Each
// wait is on the exit event of the first thread still running, so the wait
// ends with the last worker; it allocates nothing, since workers may be
// allocating from the caller's pool under the lock. Returns 0 (QV_ARGERROR
// for a bad list). A thread that never started counts as finished.
int32_t GenThread_WaitAll(GenThread** threads, int32_t n, QvLock* lock, EngineEnv* env, int32_t verbosity,
                          int32_t timeoutMs);
// The one-thread form of the wait loop (no banners); returns 0.
int32_t GenThread_Wait(GenThread* thread, QvLock* lock, EngineEnv* env, int32_t verbosity, int32_t timeoutMs);
// Releases task (joining the thread, so nothing it may still touch goes
// first), journal, journalAll and exitEvent in that order; a failing release returns its status at once and leaves the
// record (with what is not yet released) to a later call. Null returns 0.
int32_t GenThread_Free(EngineEnv* env, GenThread* thread);

typedef struct WorkChunk {
  int32_t  length;    // ids dealt so far
  int32_t  capacity;  // room in `ids`
  int32_t* ids;
} WorkChunk;

typedef struct WorkChunks {
  int32_t    count;
  WorkChunk* chunks;
} WorkChunks;

static_assert(offsetof(WorkChunk, ids) == 8);
static_assert(sizeof(WorkChunk) == 16);

// `n` empty chunks with room for `capacity` ids each. QV_NOMEM returns the
// partly made record for WorkChunks_Free.
WorkChunks* WorkChunks_Create(EngineEnv* env, int32_t n, int32_t capacity, int32_t* rc);
// Appends ids 0 .. m - 1, id i to chunk i mod k. QV_ARGERROR when k is not in
// 1 .. count or a chunk is full (dealing stops there).
int32_t WorkChunks_DealRoundRobin(WorkChunks* chunks, int32_t m, int32_t k);
// Walks the (id, size) pairs from the first while size <= limit, appending
// the i-th dealt id to chunk i mod k; stops at the first larger pair, after
// `count` pairs, or when the chunk due is full. Returns the number dealt.
int32_t WorkChunks_DealBySize(WorkChunks* chunks, const int32_t* pairs, int32_t count, int32_t limit, int32_t k);
void WorkChunks_Free(EngineEnv* env, WorkChunks* chunks);

// A single chunk straight from a QvPool.
WorkChunk* WorkChunk_Create(QvPool* pool, int32_t capacity, int32_t* rc);
void WorkChunk_Free(QvPool* pool, WorkChunk* chunk);

}  // extern "C"

#endif
