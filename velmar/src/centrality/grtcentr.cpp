// Centrality by subgraph and threaded closeness and betweenness (see
// grtcentr.h).
#include "centrality/grtcentr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "graph/grattr.h"
#include "centrality/grbetween.h"
#include "graph/grdecomp.h"
#include "graph/graph.h"
#include "graph/grpath.h"
#include "base/grparms.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kDirectedOnly = QVEGR_MSG(510);
constexpr int32_t kUndirectedOnly = QVEGR_MSG(511);
constexpr int32_t kDegreeInUndirected = QVEGR_MSG(513);

template <typename T>
T* Alloc(EngineEnv* env, int64_t count) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), QV_ALLOC_ZERO));
}

template <size_t N>
constexpr int32_t Len(const char16_t (&)[N]) {
  return static_cast<int32_t>(N - 1);
}

// A progress or status line of a worker: into its first journal under the
// lock (the caller merges that one while the workers run), then into its
// second journal freely.
template <typename... Args>
void WorkerLine(QvLock* lock, QvJournal* journal, QvJournal* journalAll, const char16_t* fmt, int32_t len,
                Args... args) {
  lock->ops->acquire(lock, 1, 1);
  (void)Jnl_PrintText(journal, LOG_LEVEL_NOTE, fmt, len, args...);
  lock->ops->release(lock);
  (void)Jnl_PrintText(journalAll, LOG_LEVEL_NOTE, fmt, len, args...);
}

QvPool* WorkerPool(const char* name) {
  QvPoolDesc desc{};
  desc.word0 = 1;
  return Host_Kernel()->qvPoolCreate(&desc, nullptr, name);
}

void MarkFinished() {
  if (QvTask* task = Host_Kernel()->qvTaskCurrent()) qvTaskSetFinished(task);
}

template <typename T>
void CopyEntry(const T* from, T* to, int32_t k, int32_t v) {
  if (from != nullptr && to != nullptr) to[v] = from[k];
}

GraphInitFlags CentralityRequest(int32_t directed, const GraphParms* graphParms) {
  GraphInitFlags request{};
  request.centrality = 1;
  request.direction = directed;
  request.dropSelfLinks = graphParms != nullptr ? graphParms->dropSelfLinks : 0;
  return request;
}

int32_t Refuse(EngineEnv* env, int32_t code, const char16_t* name) {
  if (env->log != nullptr) {
    if (name != nullptr)
      (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, code, WStr_Len(name), name);
    else
      (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, code);
  }
  return code;
}

}  // namespace

// ================================================================ copy

void GraphCentr_CopySubgraph(const Graph* sub, const GraphCentr* f, GraphCentr* t) {
  for (int32_t k = 0; k < sub->n; ++k) {
    const int32_t v = GraphNode_GetAttrInt(sub, sub->nodes[k], NODEATTR_ORIG_ID, -1);
    if (v < 0 || v >= t->n) continue;
    CopyEntry(f->degreeOut, t->degreeOut, k, v);
    CopyEntry(f->degreeIn, t->degreeIn, k, v);
    for (auto a : {&GraphCentr::influence1Wt, &GraphCentr::influence1Unwt, &GraphCentr::influence2Wt,
                   &GraphCentr::influence2Unwt, &GraphCentr::clusterCoef, &GraphCentr::closeWt,
                   &GraphCentr::closeUnwt, &GraphCentr::closeInWt, &GraphCentr::closeInUnwt, &GraphCentr::closeOutWt,
                   &GraphCentr::closeOutUnwt, &GraphCentr::betweenWt, &GraphCentr::betweenUnwt, &GraphCentr::eigenWt,
                   &GraphCentr::eigenUnwt, &GraphCentr::hubWt, &GraphCentr::hubUnwt, &GraphCentr::authWt,
                   &GraphCentr::authUnwt, &GraphCentr::pageRankWt, &GraphCentr::pageRankUnwt})
      CopyEntry(f->*a, t->*a, k, v);
  }
}

// ================================================================ by subgraph

int32_t GraphCentr_SubgraphWorker(void* arg) {
  auto* item = static_cast<GraphCentrSubgraphItem*>(arg);
  GenThread* th = item->thread;
  const WorkChunk& chunk = *item->chunk;
  const GraphCentrParms* p = item->parms;
  const int32_t level = p->logLevel;
  QvPool* pool = WorkerPool("GraphCentr_MemPool");
  int32_t rc = pool != nullptr ? QV_OK : QV_NOMEM;
  if (pool != nullptr) {
    // The worker's own environment: its pool and no LogHandler (what goes
    // wrong in here is told by the status).
    EngineEnv env{};
    env.pool = pool;
    int32_t largest = 0;
    for (int32_t i = 0; i < chunk.length; ++i) largest = std::max(largest, item->nodeLists[chunk.ids[i]]->count);
    int32_t* localIndex = Alloc<int32_t>(&env, item->thin->numNodes);
    GraphCentr* own = GraphCentr_Create(&env, largest, item->largestLinks, 1, p, &rc);
    if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
    if (level >= 3) {
      int64_t inUse = 0, peak = 0;
      (void)qvPoolUsage(pool, &inUse, &peak);
      static constexpr char16_t kLine[] = u"Thread id=%d nNodesSub=%6d poolSize=%10ld poolFree=%10ld";
      WorkerLine(th->lock, th->journal, th->journalAll, kLine, Len(kLine), th->id, largest, static_cast<long>(inUse),
                 static_cast<long>(peak));
    }
    const int32_t step = level == 1 ? 1000 : level == 2 || level == 3 ? 100 : level == 4 ? 10 : level == 5 ? 1 : 0;
    const GraphInitFlags request = CentralityRequest(item->directed, item->graphParms);
    for (int32_t i = 0; rc == QV_OK && i < chunk.length; ++i) {
      const int32_t id = chunk.ids[i];
      Graph* sub = GraphDecomp_BuildSubgraph(&env, item->thin, item->cluster, id, localIndex, item->directed,
                                             item->nodeLists[id], item->linkLists[id], &request, p, &rc);
      if (sub == nullptr) break;
      if (step > 0 && i % step == 0) {
        static constexpr char16_t kLine[] = u"Thread id=%4d i=%4d of %6d subgraphs.";
        WorkerLine(th->lock, th->journal, th->journalAll, kLine, Len(kLine), th->id, i, chunk.length);
      }
      rc = QVGR_GraphCentr_CalcCentrality(sub, nullptr, nullptr, own, const_cast<GraphCentrParms*>(p), -1, nullptr);
      // Every node belongs to one subgraph: no two workers write one entry.
      if (rc == QV_OK) GraphCentr_CopySubgraph(sub, own, item->centr);
      Graph_Free(sub);
    }
    QVGR_GraphCentr_Free(own);
    Env_Free(&env, localIndex);
    const int32_t rcPool = qvPoolDestroy(pool);
    if (rc == QV_OK) rc = rcPool;
  }
  item->status = rc;
  MarkFinished();
  return rc;
}

namespace {

int32_t MostLinks(const GraphDecomp* d, const int32_t* ids, int32_t count) {
  int32_t most = 0;
  for (int32_t i = 0; i < count; ++i) most = std::max(most, d->linkLists[ids[i]]->count);
  return most;
}

// The subgraphs of at most kCentrSmallSubgraph nodes on T worker threads,
// one single-threaded run each; *dealt = how many of the sorted subgraphs
// that was.
int32_t RunSmall(GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, const GraphCentrParms* run,
                 EngineEnv* env, int32_t directed, const int32_t* cluster, const GraphDecomp* d, int32_t threads,
                 int32_t* dealt) {
  const int32_t total = d->numToProcess;
  int32_t rc = QV_OK;
  WorkChunks* chunks = WorkChunks_Create(env, threads, total / threads + 1, &rc);
  *dealt = 0;
  if (rc == QV_OK)
    *dealt = WorkChunks_DealBySize(chunks, reinterpret_cast<const int32_t*>(d->toProcess), total,
                                   kCentrSmallSubgraph, threads);
  auto* items = Alloc<GraphCentrSubgraphItem>(env, threads);
  auto* list = Alloc<GenThread*>(env, threads);
  QvLock* lock = nullptr;
  if (rc == QV_OK && (items == nullptr || list == nullptr)) rc = QV_NOMEM;
  if (rc == QV_OK && *dealt > 0 && (lock = Host_Kernel()->qvLockCreate("lock")) == nullptr) rc = QV_NOMEM;
  int32_t made = 0;
  for (int32_t t = 0; rc == QV_OK && *dealt > 0 && t < threads; ++t) {
    const WorkChunk* chunk = &chunks->chunks[t];
    if (chunk->length == 0) continue;
    GraphCentrSubgraphItem& it = items[t];
    it.thin = thin;
    it.graphParms = graphParms;
    it.centr = centr;
    it.parms = run;
    it.directed = directed;
    it.cluster = cluster;
    it.chunk = chunk;
    it.nodeLists = d->nodeLists;
    it.linkLists = d->linkLists;
    it.largestLinks = MostLinks(d, chunk->ids, chunk->length);
    it.thread = GenThread_Create(env, t, GraphCentr_SubgraphWorker, &it, lock, &rc);
    if (it.thread != nullptr) list[made++] = it.thread;
  }
  // A thread that cannot be started leaves the others running: they are
  // waited for before anything they read is released.
  int32_t started = 0;
  for (; rc == QV_OK && started < made; ++started)
    if (GenThread_Start(list[started]) != QV_OK) rc = QV_NOMEM;
  if (made > 0) {
    const int32_t rcWait = GenThread_WaitAll(list, made, lock, env, run->logLevel, 1000);
    if (rc == QV_OK) rc = rcWait;
  }
  for (int32_t k = 0; k < made; ++k) {
    const int32_t rcFree = GenThread_Free(env, list[k]);  // joins the thread
    if (rc == QV_OK) rc = rcFree;
  }
  // A worker has no LogHandler: its failure is told here.
  for (int32_t t = 0; rc == QV_OK && items != nullptr && t < threads; ++t)
    if (items[t].status == QVEGR_PATH_LIMIT)
      rc = GraphPath_ReportLimit(env, items[t].status);
    else if (items[t].status != QV_OK)
      rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, items[t].status);
  if (lock != nullptr) lock->ops->free(lock);
  WorkChunks_Free(env, chunks);
  Env_Free(env, items);
  Env_Free(env, list);
  return rc;
}

// The subgraphs above kCentrSmallSubgraph nodes, positions first .. P - 1,
// one after the other on this thread, each with threaded passes.
int32_t RunBig(GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, const GraphCentrParms* run,
               EngineEnv* env, int32_t directed, const int32_t* cluster, const GraphDecomp* d, int32_t first) {
  const int32_t total = d->numToProcess;
  int32_t mostLinks = 0;
  for (int32_t i = first; i < total; ++i) mostLinks = std::max(mostLinks, d->linkLists[d->toProcess[i].id]->count);
  int32_t rc = QV_OK;
  GraphCentr* u = GraphCentr_Create(env, d->toProcess[total - 1].size, mostLinks, 1, run, &rc);
  int32_t* localIndex = Alloc<int32_t>(env, thin->numNodes);
  if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
  const GraphInitFlags request = CentralityRequest(directed, graphParms);
  LogHandler* log = env->log;
  for (int32_t i = first; rc == QV_OK && i < total; ++i) {
    const GraphDecompPair pair = d->toProcess[i];
    if (run->logLevel > 1 && log != nullptr) {
      static constexpr char16_t kLine[] = u"Big SubGraph=%8d: %8d of %8d Size=%10d";
      (void)log->PrintText(log, LOG_LEVEL_TEXT, kLine, Len(kLine), pair.id, i, total, pair.size);
    }
    Graph* sub = GraphDecomp_BuildSubgraph(env, thin, cluster, pair.id, localIndex, directed, d->nodeLists[pair.id],
                                           d->linkLists[pair.id], &request, run, &rc);
    if (sub == nullptr) break;
    rc = QVGR_GraphCentr_CalcCentrality(sub, nullptr, nullptr, u, const_cast<GraphCentrParms*>(run), -1, nullptr);
    if (rc == QV_OK) GraphCentr_CopySubgraph(sub, u, centr);
    Graph_Free(sub);
  }
  QVGR_GraphCentr_Free(u);
  Env_Free(env, localIndex);
  return rc;
}

}  // namespace

int32_t GraphCentr_CalcCentralityDecomp2(GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                                         GraphCentrParms* parms, EngineEnv* env, int32_t directed,
                                         const int32_t* cluster, int32_t count, const int32_t* ids) {
  if (env == nullptr || env->pool == nullptr || thin == nullptr || centr == nullptr || parms == nullptr ||
      count < 0 || (count > 0 && ids == nullptr))
    return QV_ARGERROR;
  if ((thin->numNodes > 0 && cluster == nullptr) || centr->n < thin->numNodes) return QV_ARGERROR;
  // Checked here, not in the workers, which have no LogHandler to say why.
  if ((parms->eigenWt || parms->eigenUnwt) && directed) return Refuse(env, kUndirectedOnly, u"eigenvector centrality");
  if ((parms->hubWt || parms->hubUnwt || parms->authWt || parms->authUnwt) && !directed)
    return Refuse(env, kDirectedOnly, u"hub/auth centrality");
  if (parms->degreeIn && !directed) return Refuse(env, kDegreeInUndirected, nullptr);

  const int32_t level = parms->logLevel;
  int32_t rc = QV_OK;
  Timer* timer = env->perf != nullptr ? Timer_Create(env, &rc) : nullptr;
  if (timer != nullptr) (void)Timer_Start(timer);
  rc = QV_OK;
  GraphDecomp* d = GraphDecomp_Create(env, level, thin, cluster, parms->minSubgraphSize, count, ids, &rc);
  if (d != nullptr && timer != nullptr && env->log != nullptr) {
    static constexpr char16_t kLine[] = u"TIME to build subgraphs data = %8.3f";
    (void)env->log->PrintText(env->log, LOG_LEVEL_TEXT, kLine, Len(kLine), Timer_CpuSeconds(timer));
  }
  if (d != nullptr && d->numToProcess > 0) {
    // Each subgraph is a graph of its own on one thread, never on the grid;
    // the caller's parameters stay as they are.
    const int32_t threads = std::max(parms->nThreads, 1);
    GraphCentrParms run = *parms;
    run.grid = 0;
    run.nThreads = 1;
    int32_t dealt = 0;
    rc = RunSmall(thin, graphParms, centr, &run, env, directed, cluster, d, threads, &dealt);
    run.nThreads = threads;
    if (rc == QV_OK && dealt < d->numToProcess)
      rc = RunBig(thin, graphParms, centr, &run, env, directed, cluster, d, dealt);
  }
  GraphDecomp_Free(d);
  Timer_Free(timer);
  return rc;
}

int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                              GraphCentr* centr, GraphCentrParms* parms, int32_t directed,
                                              const int32_t* clusterOfNode, int32_t count, const int32_t* ids) {
  return GraphCentr_CalcCentralityDecomp2(thin, graphParms, centr, parms, Velmar_Env(inst), directed, clusterOfNode,
                                          count, ids);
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
  QvPool* pool = WorkerPool("qv thread pool");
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
          WorkerLine(a->lock, a->journal, a->journalAll, kLine, Len(kLine), a->thread, j, a->numSources);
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
  MarkFinished();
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
    if ((all = Alloc<int32_t>(env, n)) == nullptr) return QV_NOMEM;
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
  auto* dealt = Alloc<int32_t>(env, count);
  auto* ts = Alloc<SourceThread>(env, threads);
  auto* events = Alloc<QvEvent*>(env, threads);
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
