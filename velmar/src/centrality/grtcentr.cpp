// Threaded closeness and betweenness and the workers' shared steps (see
// grtcentr.h).
#include "centrality/grtcentr.h"

#include <algorithm>
#include <utility>

#include "centrality/grbetween.h"
#include "graph/graph.h"
#include "graph/grpath.h"
#include "base/grthread.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

template <size_t N>
constexpr int32_t Len(const char16_t (&)[N]) {
  return static_cast<int32_t>(N - 1);
}

}  // namespace

// ================================================================ worker threads

QvPool* GraphCentr_WorkerPool(const char* name) {
  QvPoolDesc desc{};
  desc.word0 = 1;
  return Host_Kernel()->qvPoolCreate(&desc, nullptr, name);
}

void GraphCentr_WorkerFinished() {
  if (QvTask* task = Host_Kernel()->qvTaskCurrent()) qvTaskSetFinished(task);
}

// ================================================================ threaded passes

namespace {

// Only the arrays of one pass: the private record of a source worker holds
// nothing else.
GraphCentrParms PassParms(const GraphCentrParms& p, const GraphCentrPassArrays& a, int32_t weighted) {
  GraphCentrParms q = p;
  for (int32_t GraphCentrParms::*f :
       {&GraphCentrParms::eigenWt, &GraphCentrParms::eigenUnwt, &GraphCentrParms::degreeOut,
        &GraphCentrParms::degreeIn, &GraphCentrParms::closeWt, &GraphCentrParms::closeUnwt,
        &GraphCentrParms::betweenWt, &GraphCentrParms::betweenUnwt, &GraphCentrParms::linkBetweenWt,
        &GraphCentrParms::linkBetweenUnwt, &GraphCentrParms::hubWt, &GraphCentrParms::hubUnwt,
        &GraphCentrParms::authWt, &GraphCentrParms::authUnwt, &GraphCentrParms::influenceWt,
        &GraphCentrParms::influenceUnwt, &GraphCentrParms::clusterCoef, &GraphCentrParms::pageRankWt,
        &GraphCentrParms::pageRankUnwt})
    q.*f = 0;
  (weighted ? q.closeWt : q.closeUnwt) = a.Closeness() ? 1 : 0;
  (weighted ? q.betweenWt : q.betweenUnwt) = a.between != nullptr ? 1 : 0;
  (weighted ? q.linkBetweenWt : q.linkBetweenUnwt) = a.linkBetween != nullptr ? 1 : 0;
  return q;
}

// The private arrays standing for the shared ones that are given.
GraphCentrPassArrays PrivateArrays(const GraphCentr* c, const GraphCentrPassArrays& shared, int32_t weighted) {
  auto pick = [](auto* given, auto* wt, auto* unwt, int32_t w) { return given == nullptr ? nullptr : (w ? wt : unwt); };
  return {pick(shared.between, c->betweenWt, c->betweenUnwt, weighted),
          pick(shared.linkBetween, c->linkBetweenWt, c->linkBetweenUnwt, weighted),
          pick(shared.close, c->closeWt, c->closeUnwt, weighted),
          pick(shared.closeIn, c->closeInWt, c->closeInUnwt, weighted),
          pick(shared.closeOut, c->closeOutWt, c->closeOutUnwt, weighted),
          pick(shared.unreachedIn, c->unreachedInWt, c->unreachedInUnwt, weighted),
          pick(shared.unreachedOut, c->unreachedOutWt, c->unreachedOutUnwt, weighted)};
}

template <typename T>
void AddInto(T* to, const T* from, int32_t count) {
  if (to != nullptr && from != nullptr)
    for (int32_t j = 0; j < count; ++j) to[j] += from[j];
}

// Adds one worker's sums into the shared arrays, under the lock. A source's
// own sums are taken once and cleared, so a source listed twice is added as
// often as the single-thread pass adds it.
void MergeSums(GraphCentrSourceArgs* a, const GraphCentrPassArrays& mine, int32_t n, int32_t m) {
  const GraphCentrPassArrays& to = a->shared;
  a->lock->ops->acquire(a->lock, 1, 1);
  for (int32_t i = 0; i < a->numSources; ++i) {
    const int32_t s = a->sources[i];
    if (to.close != nullptr) to.close[s] += std::exchange(mine.close[s], 0.0);
    if (to.closeOut != nullptr) to.closeOut[s] += std::exchange(mine.closeOut[s], 0.0);
    if (to.unreachedOut != nullptr) to.unreachedOut[s] += std::exchange(mine.unreachedOut[s], 0);
  }
  AddInto(to.closeIn, mine.closeIn, n);
  AddInto(to.unreachedIn, mine.unreachedIn, n);
  AddInto(to.between, mine.between, n);
  AddInto(to.linkBetween, mine.linkBetween, m);
  a->lock->ops->release(a->lock);
}

}  // namespace

int32_t GraphCentr_SourceWorker(void* arg) {
  auto* a = static_cast<GraphCentrSourceArgs*>(arg);
  QvPool* pool = GraphCentr_WorkerPool("qv thread pool");
  int32_t rc = pool != nullptr ? QV_OK : QV_NOMEM;
  if (pool != nullptr) {
    EngineEnv env{};
    env.pool = pool;
    Graph* g = a->graph;
    const GraphCentrPassArrays& shared = a->shared;
    const GraphCentrParms q = PassParms(*a->parms, shared, a->weighted);
    // The private work space borrows the caller's flat adjacency when there
    // is one: the links are held once however many workers run.
    GraphCentr* own = GraphCentr_Create(&env, g->n, g->numLinks, 0, &q, &rc);
    if (rc == QV_OK) own->work = GraphCentrWork_Create(&env, g->n, g->numLinks, &q, &rc, a->flat == nullptr);
    if (rc == QV_OK && a->flat != nullptr) GraphCentrWork_BorrowFlat(own->work, a->flat);
    const GraphCentrPassArrays mine = own != nullptr ? PrivateArrays(own, shared, a->weighted) : GraphCentrPassArrays{};
    if (rc == QV_OK) rc = GraphCentr_PassPrepare(g, own->work, mine, a->weighted);
    const int32_t level = a->parms->logLevel;
    const int32_t step = level == 1 ? 2000 : level == 2 ? 1000 : level == 3 ? 100 : level == 4 ? 10 : level == 5 ? 1 : 0;
    double top = 0;
    const int32_t width = rc == QV_OK ? GraphCentr_PassWidth(g, own->work, mine, a->weighted) : 1;
    for (int32_t i = 0; rc == QV_OK && i < a->numSources;) {
      const int32_t taken = std::min(width, a->numSources - i);
      for (int32_t j = i; j < i + taken; ++j) {
        if (step > 0 && j % step == 0) {
          static constexpr char16_t kLine[] = u"Thread id=%d i=%d of %d";
          GraphCentr_WorkerLine(a->lock, a->journal, a->journalAll, kLine, Len(kLine), a->thread, j, a->numSources);
        }
      }
      rc = GraphCentr_PassSources(g, a->parms, own->work, a->sources + i, taken, mine, &top, a->weighted);
      i += taken;
    }
    if (rc == QV_OK) MergeSums(a, mine, g->n, g->numLinks);
    a->maxDist = top;
    QVGR_GraphCentr_Free(own);
    const int32_t rcPool = qvPoolDestroy(pool);
    if (rc == QV_OK) rc = rcPool;
  }
  a->status = rc;
  GraphCentr_WorkerFinished();
  return rc;
}

namespace {

// One source worker's thread and its host objects.
struct SourceThread {
  GraphCentrSourceArgs args;
  QvEvent* event;
  QvTask* task;
};

bool Finished(const SourceThread& t) { return t.task == nullptr || qvTaskIsFinished(t.task) != 0; }

// Waits until every started worker has finished; the host sets each one's
// event when its function returns, so the wait ends with the last worker
// rather than at a poll. After every wake the first journals are merged
// (the flags are read first, so the last merge carries the final lines).
void WaitSources(SourceThread* threads, int32_t count, QvEvent** events, QvLock* lock, LogHandler* log,
                 int32_t level) {
  if (count == 0) return;
  int32_t numEvents = 0;
  for (int32_t t = 0; t < count; ++t)
    if (threads[t].task != nullptr) events[numEvents++] = threads[t].event;
  for (;;) {
    if (numEvents > 0) (void)Host_WaitEvents(nullptr, numEvents, events, 0, 1, 2000);
    bool all = true;
    for (int32_t t = 0; t < count && all; ++t) all = Finished(threads[t]);
    if (level > 0 && log != nullptr) {
      lock->ops->acquire(lock, 1, 1);
      for (int32_t t = 0; t < count; ++t)
        if (threads[t].args.journal != nullptr) (void)log->Merge(log, threads[t].args.journal);
      lock->ops->release(lock);
    }
    if (all) return;
  }
}

}  // namespace

int32_t GraphCentr_CloseBetweenThreaded(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* w,
                                        double* between, double* linkBetween, double* close, double* closeIn,
                                        double* closeOut, double* maxDist, int32_t* unreachedIn,
                                        int32_t* unreachedOut, int32_t weighted, int32_t count,
                                        const int32_t* nodes) {
  if (maxDist != nullptr) *maxDist = 0;
  if (w == nullptr || (parms != nullptr && parms->nThreads < 1) ||
      (between != nullptr && w->orderCount != 0)) {
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }
  const GraphCentrPassArrays a{between, linkBetween, close, closeIn, closeOut, unreachedIn, unreachedOut};
  int32_t rc = GraphCentr_PassCheck(graph, parms, maxDist, a, weighted);
  if (rc != QV_OK || (!a.Paths() && !a.Closeness())) return rc;
  EngineEnv* env = graph->env;
  const int32_t n = graph->n;
  const int32_t threads = parms->nThreads;
  const int32_t level = parms->logLevel;
  LogHandler* log = env->log;

  int32_t* all = nullptr;
  if (nodes == nullptr) {
    if ((all = Centr_Alloc<int32_t>(env, n)) == nullptr) return QV_NOMEM;
    for (int32_t i = 0; i < n; ++i) all[i] = i;
    nodes = all;
    count = n;
  }
  bool listed = count >= 0;
  for (int32_t i = 0; listed && i < count; ++i) listed = nodes[i] >= 0 && nodes[i] < n;
  if (!listed) {
    Env_Free(env, all);
    return QV_ARGERROR;
  }
  if (a.Paths() && (rc = GraphCentr_SetPathHooks(graph, weighted)) != QV_OK) {
    Env_Free(env, all);
    return rc;
  }

  // Sources dealt cyclically: thread t takes the listed nodes t, t + T, ...,
  // kept as one block per thread.
  auto* dealt = Centr_Alloc<int32_t>(env, count);
  auto* ts = Centr_Alloc<SourceThread>(env, threads);
  auto* events = Centr_Alloc<QvEvent*>(env, threads);
  if (dealt == nullptr || ts == nullptr || events == nullptr) rc = QV_NOMEM;
  for (int32_t t = 0, at = 0; rc == QV_OK && t < threads; ++t) {
    ts[t].args.sources = dealt + at;
    for (int32_t i = t; i < count; i += threads) dealt[at++] = nodes[i];
    ts[t].args.numSources = static_cast<int32_t>(dealt + at - ts[t].args.sources);
    if (level > 0 && log != nullptr) {
      static constexpr char16_t kLine[] = u"Thread %d running %d source nodes.";
      (void)log->PrintText(log, LOG_LEVEL_TEXT, kLine, Len(kLine), t, ts[t].args.numSources);
    }
  }
  if (rc == QV_OK) GraphCentr_PassZero(graph, a);
  // One flat layout in the caller's work space, lent to every worker.
  const bool lend = rc == QV_OK && GraphCentr_LayFlat(graph, w, weighted, a.linkBetween != nullptr);

  QvKernel* k = Host_Kernel();
  QvLock* lock = rc == QV_OK ? k->qvLockCreate("lock") : nullptr;
  if (rc == QV_OK && lock == nullptr) rc = QV_NOMEM;
  int32_t made = 0;
  for (; rc == QV_OK && made < threads; ++made) {
    SourceThread& st = ts[made];
    GraphCentrSourceArgs& sa = st.args;
    QvJournalDesc desc{};
    desc.target = GenThread_JournalTarget();
    sa.journal = k->qvJournalCreate(&desc, nullptr, "thread journal");
    sa.journalAll = k->qvJournalCreate(&desc, nullptr, "thread journal all");
    const int64_t eventDesc[4] = {};
    st.event = k->qvEventCreate(eventDesc, nullptr, "my event 1");
    sa.env = env;
    sa.graph = graph;
    sa.parms = parms;
    sa.thread = made;
    sa.shared = a;
    sa.weighted = weighted;
    sa.lock = lock;
    sa.flat = lend ? w : nullptr;
    if (sa.journal == nullptr || sa.journalAll == nullptr || st.event == nullptr) {
      rc = QV_NOMEM;
      ++made;  // its journals and event are released below
      break;
    }
    // The host sets the event when the worker's function has returned.
    QvThreadStart start{};
    start.fn = GraphCentr_SourceWorker;
    start.arg = &sa;
    start.exitEvent = st.event;
    st.task = k->qvThreadCreate(&start, sa.journal, "centr thread");
    if (st.task == nullptr) rc = QV_NOMEM;
  }
  // Threads already running are waited for even when a later one failed.
  if (ts != nullptr) WaitSources(ts, made, events, lock, level > 0 ? log : nullptr, level);

  if (level >= 2 && log != nullptr) {
    for (int32_t t = 0; t < made; ++t) {
      (void)log->PrintText(log, LOG_LEVEL_TEXT, u"", 0);
      static constexpr char16_t kOpen[] = u"<=================== Journal Thread %d";
      static constexpr char16_t kClose[] = u"===================> Journal Thread %d";
      (void)log->PrintText(log, LOG_LEVEL_TEXT, kOpen, Len(kOpen), t);
      if (ts[t].args.journalAll != nullptr) (void)log->Merge(log, ts[t].args.journalAll);
      (void)log->PrintText(log, LOG_LEVEL_TEXT, kClose, Len(kClose), t);
    }
  }
  for (int32_t t = 0; rc == QV_OK && t < made; ++t) rc = GraphPath_ReportLimit(env, ts[t].args.status);
  if (rc == QV_OK) {
    double top = 0;
    for (int32_t t = 0; t < made; ++t) top = std::max(top, ts[t].args.maxDist);
    *maxDist = top;
    rc = GraphCentr_PassFinish(graph, parms, a, top, count, nodes);
  }

  if (a.Paths()) GraphCentr_ClearPathHooks(graph, weighted);
  // Each thread is joined before its event goes: the host sets the event
  // after the worker's last act.
  for (int32_t t = 0; t < made; ++t) {
    SourceThread& st = ts[t];
    if (st.task != nullptr) (void)st.task->ops->release(st.task);
    if (st.event != nullptr) (void)st.event->ops->release(st.event);
    if (st.args.journal != nullptr) (void)st.args.journal->ops->release(st.args.journal);
    if (st.args.journalAll != nullptr) (void)st.args.journalAll->ops->release(st.args.journalAll);
  }
  if (lock != nullptr) lock->ops->free(lock);
  Env_Free(env, events);
  Env_Free(env, ts);
  Env_Free(env, dealt);
  Env_Free(env, all);
  return rc;
}
