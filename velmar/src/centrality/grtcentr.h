// Closeness and betweenness on worker threads, and what every centrality
// worker thread shares.
//
// GraphCentr_CloseBetweenThreaded deals the source nodes cyclically to T
// threads; each keeps private sums over its sources and adds them into the
// shared arrays under the run's lock. The driver (grcentr.h) takes it when
// nThreads is 2 or more, and so do the big subgraphs of a by-cluster run.
//
// Every worker allocates only from a pool of its own and writes its journal
// only under the lock; the caller merges the journals after every wake. A
// run's first failing status (in thread order) is returned once every
// thread has ended and everything is released.
#ifndef VELMAR_GRTCENTR_H
#define VELMAR_GRTCENTR_H

#include <cstdint>

#include "centrality/grbetween.h"
#include "centrality/grcentrres.h"
#include "qv/hostglue.h"
#include "velmar/velapi.h"

// The pool of one worker thread (zero-fill flag set); null when the kernel
// refuses.
QvPool* GraphCentr_WorkerPool(const char* name);
// Sets the running task's finished flag: a worker's last act.
void GraphCentr_WorkerFinished();

// A progress or status line of a worker: into its first journal under the
// lock (the caller merges that one while the workers run), then into its
// second journal freely.
template <typename... Args>
void GraphCentr_WorkerLine(QvLock* lock, QvJournal* journal, QvJournal* journalAll, const char16_t* fmt,
                           int32_t len, Args... args) {
  lock->ops->acquire(lock, 1, 1);
  (void)Jnl_PrintText(journal, LOG_LEVEL_NOTE, fmt, len, args...);
  lock->ops->release(lock);
  (void)Jnl_PrintText(journalAll, LOG_LEVEL_NOTE, fmt, len, args...);
}

// One source worker.
struct GraphCentrSourceArgs {
  EngineEnv* env;  // the caller's
  Graph* graph;
  const GraphCentrParms* parms;
  int32_t thread;
  int32_t numSources;
  const int32_t* sources;
  GraphCentrPassArrays shared;  // the pass's arrays, added into under the lock
  double maxDist;  // written by the worker
  int32_t weighted;
  int32_t status;  // written by the worker
  QvJournal* journal;     // "thread journal", written under the lock
  QvJournal* journalAll;  // "thread journal all"
  QvLock* lock;
  // The caller's flat adjacency of the graph, laid out once and read by
  // every worker; null: each worker searches with its own.
  const GraphCentrWork* flat;
};

// The contract of GraphCentr_CloseBetween with parms->nThreads threads (an
// assertion stop without a work space, for T < 1, or with betweenness when
// the work space holds a settled order). A source listed twice counts
// twice, as in the single-thread pass. QV_NOMEM when a lock, journal, event
// or thread cannot be made.
int32_t GraphCentr_CloseBetweenThreaded(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* work,
                                        double* between, double* linkBetween, double* close, double* closeIn,
                                        double* closeOut, double* maxDist, int32_t* unreachedIn,
                                        int32_t* unreachedOut, int32_t weighted, int32_t count, const int32_t* nodes);

int32_t GraphCentr_SourceWorker(void* args);

#endif
