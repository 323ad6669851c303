// Centrality records, parameter defaults, getters, the driver and the simple
// metrics (see grcentr.h).
#include "centrality/grcentr.h"

#include <algorithm>
#include <cstring>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "centrality/grbetween.h"
#include "centrality/greigen.h"
#include "centrality/grpagerank.h"
#include "graph/grpath.h"
#include "graph/grthin.h"
#include "centrality/grtcentr.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/grclose.h"
#include "velmar/gridcentr.h"

namespace {

constexpr int32_t kFullOnly = QVEGR_MSG(515);
constexpr int32_t kDegreeInUndirected = QVEGR_MSG(513);
constexpr int32_t kExtLoadFailed = QVEGR_MSG(1001);

// The grid executor module of one run, released with it.
struct GridModule {
  GridCentrExt* ext = nullptr;
  GridModule() = default;
  GridModule(const GridModule&) = delete;
  GridModule& operator=(const GridModule&) = delete;
  ~GridModule() { (void)qvExtRelease(ext); }
};

template <typename T>
T* AllocArray(EngineEnv* env, int64_t count) {
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                  QV_ALLOC_ZERO));
}

// Allocates `*slot` (count entries, zero-filled) when `wanted`; false only
// when the allocation failed.
template <typename T>
bool Want(EngineEnv* env, T** slot, bool wanted, int64_t count) {
  if (!wanted) return true;
  *slot = AllocArray<T>(env, count);
  return *slot != nullptr;
}

template <typename T>
void Zero(T* array, int64_t count) {
  if (array != nullptr && count > 0) std::memset(array, 0, sizeof(T) * static_cast<size_t>(count));
}

// Every array of the record with the entry count it was made with: the
// link-betweenness arrays have m entries, the others n.
template <typename Fn>
void ForEachArray(GraphCentr* c, Fn fn) {
  double* const* doubles[] = {&c->eigenWt,      &c->eigenUnwt,      &c->closeWt,        &c->closeUnwt,
                              &c->closeInWt,    &c->closeInUnwt,    &c->closeOutWt,     &c->closeOutUnwt,
                              &c->betweenWt,    &c->betweenUnwt,    &c->hubWt,          &c->hubUnwt,
                              &c->authWt,       &c->authUnwt,       &c->influence1Wt,   &c->influence1Unwt,
                              &c->influence2Wt, &c->influence2Unwt, &c->clusterCoef,    &c->pageRankWt,
                              &c->pageRankUnwt};
  for (double* const* a : doubles) fn(reinterpret_cast<void* const*>(a), sizeof(double), false);
  int32_t* const* ints[] = {&c->degreeOut,       &c->degreeIn,        &c->unreachedInWt, &c->unreachedInUnwt,
                            &c->unreachedOutWt,  &c->unreachedOutUnwt};
  for (int32_t* const* a : ints) fn(reinterpret_cast<void* const*>(a), sizeof(int32_t), false);
  fn(reinterpret_cast<void* const*>(&c->linkBetweenWt), sizeof(double), true);
  fn(reinterpret_cast<void* const*>(&c->linkBetweenUnwt), sizeof(double), true);
}

void PrintText(EngineEnv* env, int32_t level, const char16_t* text) {
  if (env != nullptr && env->log != nullptr) (void)env->log->PrintText(env->log, level, text, WStr_Len(text));
}

void PrintError(EngineEnv* env, const char16_t* text) { PrintText(env, LOG_LEVEL_ERROR, text); }

// The driver's stopwatch: each step restarts it and, on success, prints its
// timing line at logLevel >= 2. Without the timer service nothing prints.
class StepTimer {
 public:
  StepTimer(EngineEnv* env, int32_t level) : env_(env), level_(level) {
    int32_t rc = QV_OK;
    if (env != nullptr && env->perf != nullptr) timer_ = Timer_Create(env, &rc);
  }
  ~StepTimer() { Timer_Free(timer_); }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;
  void Start() {
    if (timer_ != nullptr) (void)Timer_Start(timer_);
  }
  void Report(const char16_t* name) {
    if (timer_ != nullptr) Timer_Report(env_, level_, 2, timer_, name);
  }

 private:
  EngineEnv* env_;
  int32_t level_;
  Timer* timer_ = nullptr;
};

// The node list 0 .. n - 1 from the pool, for callers that pass none.
class AllNodes {
 public:
  AllNodes(EngineEnv* env, int32_t n) : env_(env), ids_(AllocArray<int32_t>(env, n)) {
    if (ids_ != nullptr)
      for (int32_t i = 0; i < n; ++i) ids_[i] = i;
  }
  ~AllNodes() { Env_Free(env_, ids_); }
  AllNodes(const AllNodes&) = delete;
  AllNodes& operator=(const AllNodes&) = delete;
  const int32_t* ids() const { return ids_; }

 private:
  EngineEnv* env_;
  int32_t* ids_;
};

bool Listed(const Graph* graph, int32_t count, const int32_t* nodes) {
  for (int32_t i = 0; i < count; ++i)
    if (nodes[i] < 0 || nodes[i] >= graph->n) return false;
  return true;
}

}  // namespace

double Centr_MissingValue() { return Centr_Missing(); }

// ================================================================ parameters

int32_t QVGR_GraphCentrParms_SetDefaults(GraphCentrParms* parms) {
  if (parms == nullptr) return QV_ARGERROR;
  const int32_t keep = parms->minSubgraphSize;
  std::memset(parms, 0, sizeof *parms);
  parms->logLevel = 1;
  parms->pageRankAlpha = 0.85;
  parms->pageRankTol = 1e-9;
  parms->nThreads = 1;
  parms->chunkSizeNodes = 2000;
  parms->chunkSizeGraphs = 200;
  parms->closeNoPath = 2;
  parms->betweenNorm = 1;
  parms->closeFinish = 1;
  parms->eigenMaxIter = 5000;
  parms->minSubgraphSize = keep;
  return QV_OK;
}

// ================================================================ work space

GraphCentrWork* GraphCentrWork_Create(EngineEnv* env, int32_t n, int32_t m, const GraphCentrParms* p,
                                      int32_t* status, bool flat) {
  auto* w = AllocArray<GraphCentrWork>(env, 1);
  if (w == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  w->env = env;
  w->n = n;
  w->m = m;
  const bool between = p->betweenWt || p->betweenUnwt || p->linkBetweenWt || p->linkBetweenUnwt;
  const bool paths = between || p->closeWt || p->closeUnwt;
  const bool heap = p->closeWt || p->betweenWt || p->linkBetweenWt;
  const int64_t lists = 2 * static_cast<int64_t>(m);
  // Every weighted search may run on buckets; every search runs on the flat
  // adjacency.
  const bool buckets = heap;
  const bool flatTo = flat && paths;
  const bool flatLink = flat && (p->linkBetweenWt || p->linkBetweenUnwt);
  // Predecessor lists serve the searches without the flat adjacency: a work
  // space that borrows one has none.
  const bool weightedPaths = p->betweenWt || p->linkBetweenWt;
  // Closeness by hops in a pass of its own (a betweenness pass of the kind
  // does it on the way).
  const bool closeBatch = p->closeUnwt && !p->betweenUnwt && !p->linkBetweenUnwt;
  // The queue and the order hold one entry more: the hop-count searches
  // write every entry's node at the end, past which only a new one moves.
  const int64_t listed = static_cast<int64_t>(n) + 1;
  bool ok = Want(env, &w->heapState, heap, n) && Want(env, &w->dist, paths, n) && Want(env, &w->queue, paths, listed) &&
            Want(env, &w->visit, paths, n) && Want(env, &w->parent, paths, n) && Want(env, &w->sigma, between, n) &&
            Want(env, &w->delta, between, n) && Want(env, &w->order, between, listed) &&
            Want(env, &w->predCount, between, n) && Want(env, &w->predStart, between, static_cast<int64_t>(n) + 1) &&
            Want(env, &w->predList, flat && between, lists) &&
            Want(env, &w->predLink, flat && (p->linkBetweenWt || p->linkBetweenUnwt), lists) &&
            Want(env, &w->predMark, weightedPaths, lists / 64 + 1) && Want(env, &w->resetAt, weightedPaths, n) &&
            Want(env, &w->parentLink, p->linkBetweenWt != 0, n) && Want(env, &w->tieFrom, weightedPaths, n) &&
            Want(env, &w->ccMark, p->clusterCoef != 0, n) &&
            Want(env, &w->flatStart, flatTo, static_cast<int64_t>(n) + 1) && Want(env, &w->flatTo, flatTo, lists) &&
            Want(env, &w->flatLen, flat && heap, lists) && Want(env, &w->flatLink, flatLink, lists) &&
            Want(env, &w->flatArc, flat && buckets, lists) && Want(env, &w->bucketHead, buckets, kCentrBuckets) &&
            Want(env, &w->bucketNext, buckets, n) &&
            Want(env, &w->bucketPrev, buckets, n) &&
            Want(env, &w->closeBits, closeBatch, 3 * static_cast<int64_t>(n)) &&
            Want(env, &w->closeList, closeBatch, 2 * static_cast<int64_t>(n));
  if (ok && w->bucketHead != nullptr) std::fill(w->bucketHead, w->bucketHead + kCentrBuckets, -1);
  if (ok && heap) ok = (w->heap = BinHeap_Create(env, n)) != nullptr;
  w->predCapacity = between ? static_cast<int32_t>(std::min<int64_t>(lists, INT32_MAX)) : 0;
  *status = ok ? QV_OK : QV_NOMEM;
  return w;
}

void GraphCentrWork_BorrowFlat(GraphCentrWork* w, const GraphCentrWork* from) {
  w->flatStart = from->flatStart;
  w->flatTo = from->flatTo;
  w->flatLen = from->flatLen;
  w->flatLink = from->flatLink;
  w->flatArc = from->flatArc;
  w->flatGraph = from->flatGraph;
  w->flatWhole = from->flatWhole;
  w->flatTiny = from->flatTiny;
  w->flatShared = 1;
}

void GraphCentrWork_Free(GraphCentrWork* w) {
  if (w == nullptr) return;
  EngineEnv* env = w->env;
  if (w->flatShared) {
    w->flatStart = w->flatTo = w->flatLink = nullptr;
    w->flatLen = nullptr;
    w->flatArc = nullptr;
  }
  for (void* a : {static_cast<void*>(w->heapState), static_cast<void*>(w->dist), static_cast<void*>(w->queue),
                  static_cast<void*>(w->visit), static_cast<void*>(w->sigma), static_cast<void*>(w->delta),
                  static_cast<void*>(w->order), static_cast<void*>(w->predCount), static_cast<void*>(w->predStart),
                  static_cast<void*>(w->predList), static_cast<void*>(w->predLink), static_cast<void*>(w->predMark),
                  static_cast<void*>(w->resetAt), static_cast<void*>(w->parentLink), static_cast<void*>(w->tieFrom),
                  static_cast<void*>(w->parent),
                  static_cast<void*>(w->ccMark), static_cast<void*>(w->flatStart), static_cast<void*>(w->flatTo),
                  static_cast<void*>(w->flatLen), static_cast<void*>(w->flatLink), static_cast<void*>(w->flatArc),
                  static_cast<void*>(w->bucketHead),
                  static_cast<void*>(w->bucketNext), static_cast<void*>(w->bucketPrev), static_cast<void*>(w->recount),
                  static_cast<void*>(w->recountSums), static_cast<void*>(w->closeBits),
                  static_cast<void*>(w->closeList)})
    Env_Free(env, a);
  BinHeap_Free(w->heap);
  Env_Free(env, w);
}

// ================================================================ results

GraphCentr* GraphCentr_Create(EngineEnv* env, int32_t n, int32_t m, int32_t withWork, const GraphCentrParms* p,
                              int32_t* status) {
  int32_t ignored = QV_OK;
  if (status == nullptr) status = &ignored;
  if (env == nullptr || env->pool == nullptr || p == nullptr || n < 0 || m < 0) {
    *status = env == nullptr || env->pool == nullptr ? QV_NOMEM : QV_ARGERROR;
    return nullptr;
  }
  auto* c = AllocArray<GraphCentr>(env, 1);
  if (c == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  c->env = env;
  c->n = n;
  c->m = m;
  const bool closeWt = p->closeWt != 0, closeUnwt = p->closeUnwt != 0;
  const bool ok =
      Want(env, &c->eigenWt, p->eigenWt, n) && Want(env, &c->eigenUnwt, p->eigenUnwt, n) &&
      Want(env, &c->degreeOut, p->degreeOut, n) && Want(env, &c->degreeIn, p->degreeIn, n) &&
      Want(env, &c->closeWt, closeWt, n) && Want(env, &c->closeUnwt, closeUnwt, n) &&
      Want(env, &c->closeInWt, closeWt, n) && Want(env, &c->closeInUnwt, closeUnwt, n) &&
      Want(env, &c->closeOutWt, closeWt, n) && Want(env, &c->closeOutUnwt, closeUnwt, n) &&
      Want(env, &c->unreachedInWt, closeWt, n) && Want(env, &c->unreachedInUnwt, closeUnwt, n) &&
      Want(env, &c->unreachedOutWt, closeWt, n) && Want(env, &c->unreachedOutUnwt, closeUnwt, n) &&
      Want(env, &c->betweenWt, p->betweenWt, n) && Want(env, &c->betweenUnwt, p->betweenUnwt, n) &&
      Want(env, &c->linkBetweenWt, p->linkBetweenWt && m >= 1, m) &&
      Want(env, &c->linkBetweenUnwt, p->linkBetweenUnwt && m >= 1, m) && Want(env, &c->hubWt, p->hubWt, n) &&
      Want(env, &c->hubUnwt, p->hubUnwt, n) && Want(env, &c->authWt, p->authWt, n) &&
      Want(env, &c->authUnwt, p->authUnwt, n) && Want(env, &c->influence1Wt, p->influenceWt, n) &&
      Want(env, &c->influence1Unwt, p->influenceUnwt, n) && Want(env, &c->influence2Wt, p->influenceWt, n) &&
      Want(env, &c->influence2Unwt, p->influenceUnwt, n) && Want(env, &c->clusterCoef, p->clusterCoef, n) &&
      Want(env, &c->pageRankWt, p->pageRankWt, n) && Want(env, &c->pageRankUnwt, p->pageRankUnwt, n);
  if (!ok) {
    *status = QV_NOMEM;
    return c;
  }
  *status = QV_OK;
  if (withWork) c->work = GraphCentrWork_Create(env, n, m, p, status);
  return c;
}

GraphCentr* QVGR_GraphCentr_Create(VelmarInst* inst, int32_t n, int32_t m, int32_t withWork, GraphCentrParms* parms,
                                   int32_t* status) {
  return GraphCentr_Create(Velmar_Env(inst), n, m, withWork, parms, status);
}

int32_t QVGR_GraphCentr_Reset(GraphCentr* centr, int32_t n, int32_t m) {
  if (centr == nullptr) return QV_ARGERROR;
  ForEachArray(centr, [&](void* const* a, size_t size, bool links) {
    const int32_t count = std::min(links ? m : n, links ? centr->m : centr->n);
    if (*a != nullptr && count > 0) std::memset(*a, 0, size * static_cast<size_t>(count));
  });
  centr->maxDistWt = 0;
  centr->maxDistUnwt = 0;
  return QV_OK;
}

int32_t QVGR_GraphCentr_Free(GraphCentr* centr) {
  if (centr == nullptr) return QV_OK;
  EngineEnv* env = centr->env;
  ForEachArray(centr, [&](void* const* a, size_t, bool) { Env_Free(env, *a); });
  GraphCentrWork_Free(centr->work);
  Env_Free(env, centr);
  return QV_OK;
}

// ================================================================ getters

namespace {
template <typename T>
T* Pick(const GraphCentr* c, T* GraphCentr::*wt, T* GraphCentr::*unwt, int32_t weighted) {
  return c == nullptr ? nullptr : (weighted ? c->*wt : c->*unwt);
}
}  // namespace

double* QVGR_GraphCentr_GetEigen(GraphCentr* c, int32_t w) { return Pick(c, &GraphCentr::eigenWt, &GraphCentr::eigenUnwt, w); }
int32_t* QVGR_GraphCentr_GetDegreeOut(GraphCentr* c) { return c ? c->degreeOut : nullptr; }
int32_t* QVGR_GraphCentr_GetDegreeIn(GraphCentr* c) { return c ? c->degreeIn : nullptr; }
double* QVGR_GraphCentr_GetClose(GraphCentr* c, int32_t w) { return Pick(c, &GraphCentr::closeWt, &GraphCentr::closeUnwt, w); }
double* QVGR_GraphCentr_GetCloseIn(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::closeInWt, &GraphCentr::closeInUnwt, w);
}
double* QVGR_GraphCentr_GetCloseOut(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::closeOutWt, &GraphCentr::closeOutUnwt, w);
}
double* QVGR_GraphCentr_GetBetween(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::betweenWt, &GraphCentr::betweenUnwt, w);
}
double* QVGR_GraphCentr_GetLinkBetween(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::linkBetweenWt, &GraphCentr::linkBetweenUnwt, w);
}
double* QVGR_GraphCentr_GetHub(GraphCentr* c, int32_t w) { return Pick(c, &GraphCentr::hubWt, &GraphCentr::hubUnwt, w); }
double* QVGR_GraphCentr_GetAuth(GraphCentr* c, int32_t w) { return Pick(c, &GraphCentr::authWt, &GraphCentr::authUnwt, w); }
double* QVGR_GraphCentr_GetInfluence1(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::influence1Wt, &GraphCentr::influence1Unwt, w);
}
double* QVGR_GraphCentr_GetInfluence2(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::influence2Wt, &GraphCentr::influence2Unwt, w);
}
double* QVGR_GraphCentr_GetClusterCoef(GraphCentr* c) { return c ? c->clusterCoef : nullptr; }
double* QVGR_GraphCentr_GetPageRank(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::pageRankWt, &GraphCentr::pageRankUnwt, w);
}

// ================================================================ driver

int32_t QVGR_GraphCentr_CalcCentrality(Graph* graph, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                                       GraphCentrParms* parms, int32_t count, const int32_t* nodes) {
  if (graph == nullptr) {
    EngineEnv* env = thin != nullptr ? thin->env : nullptr;
    if (env != nullptr && env->log != nullptr) {
      const char16_t name[] = u"centrality";
      (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kFullOnly, WStr_Len(name), name);
    }
    return kFullOnly;
  }
  int32_t rc = Graph_RequireInit(graph, GRATTR_CENTR_INIT, u"GraphCentr_Init", u"GraphCentr_CalcCentrality");
  if (rc != QV_OK) return rc;
  if (parms == nullptr || !graph->finalized) return QV_ARGERROR;
  EngineEnv* env = graph->env;
  const int32_t n = graph->n;
  AllNodes all(env, nodes == nullptr ? n : 0);
  if (nodes == nullptr) {
    if (all.ids() == nullptr) return QV_NOMEM;
    nodes = all.ids();
    count = n;
  }
  if (count < 0 || !Listed(graph, count, nodes)) return QV_ARGERROR;
  GraphCentr* own = nullptr;
  if (centr == nullptr) {
    own = GraphCentr_Create(env, n, graph->numLinks, 1, parms, &rc);
    if (rc != QV_OK) {
      QVGR_GraphCentr_Free(own);
      return rc;
    }
    centr = own;
  }
  rc = GraphCentr_Compute(graph, thin, graphParms, centr, parms, count, nodes);
  QVGR_GraphCentr_Free(own);
  return rc;
}

int32_t GraphCentr_Compute(Graph* graph, GraphThin* thin, GraphParms* graphParms, GraphCentr* c, const GraphCentrParms* p,
                           int32_t count, const int32_t* nodes) {
  EngineEnv* env = graph->env;
  // Every array is indexed by the graph's node (link) ids.
  if (c->n < graph->n || (c->m < graph->numLinks && (c->linkBetweenWt || c->linkBetweenUnwt)))
    return QV_ARGERROR;
  if (c->work != nullptr && c->work->n < graph->n) return QV_ARGERROR;
  StepTimer timer(env, p->logLevel);
  AllNodes all(env, nodes == nullptr ? graph->n : 0);
  if (nodes == nullptr) {
    if (all.ids() == nullptr) return QV_NOMEM;
    nodes = all.ids();
    count = graph->n;
  }
  // The grid hands out every node as a source; any other list of sources
  // keeps closeness and betweenness in this process.
  bool subset = count != graph->n;
  for (int32_t i = 0; i < count && !subset; ++i) subset = nodes[i] != i;

  // The node-chunk grid executor, kept for the run. Without it no closeness
  // or betweenness could be computed, so the run stops naming the module.
  GridModule grid;
  if (p->grid) {
    const char16_t name[] = u"plumvex";
    QvKernel* k = Host_Kernel();
    grid.ext = k != nullptr ? static_cast<GridCentrExt*>(k->qvExtLoad(name, WStr_Len(name), nullptr)) : nullptr;
    if (grid.ext == nullptr) {
      if (k != nullptr && qvExtLoadStatus() == QV_NOMEM) return QV_NOMEM;
      PrintError(env, u"The grid executor module plumvex could not be loaded (GRID=YES).");
      return kExtLoadFailed;
    }
  }

  // Eigenvector, hub/authority and PageRank always cover the whole graph.
  int32_t rc = QV_OK;
  if (p->eigenWt || p->eigenUnwt) {
    timer.Start();
    rc = GraphEigen_CalcEigen(graph, p->logLevel, p->eigenMaxIter, p->eigenAlgorithm, c->eigenWt, c->eigenUnwt,
                              p->nThreads);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (Eigen)");
  }
  if (p->hubWt || p->hubUnwt || p->authWt || p->authUnwt) {
    timer.Start();
    rc = GraphEigen_CalcHubAuth(graph, p->logLevel, p->eigenMaxIter, c->hubWt, c->hubUnwt, c->authWt, c->authUnwt,
                                p->nThreads);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (HubAuth)");
  }
  if (p->pageRankWt || p->pageRankUnwt) {
    timer.Start();
    rc = GraphPageRank_Calc(graph, p->logLevel, p->pageRankAlpha, p->pageRankTol, p->nThreads, c->pageRankWt,
                            c->pageRankUnwt);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (PageRank)");
  }

  if (p->degreeOut || p->degreeIn) {
    timer.Start();
    rc = GraphCentr_CalcDegree(graph, p->degreeIn ? c->degreeIn : nullptr, p->degreeOut ? c->degreeOut : nullptr,
                               count, nodes);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (Degree)");
  }
  if (p->clusterCoef) {
    timer.Start();
    rc = GraphCentr_CalcClusterCoeff(graph, c->work, c->clusterCoef, count, nodes);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (ClusterCoeff)");
  }
  if (p->influenceWt || p->influenceUnwt) {
    timer.Start();
    rc = GraphCentr_CalcInfluence(graph, c->influence1Wt, c->influence1Unwt, c->influence2Wt, c->influence2Unwt,
                                  count, nodes);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (Influence)");
  }

  // The shortest-path passes, on worker threads from two threads on. A
  // betweenness pass of a kind also does that kind's closeness.
  const auto pass = p->nThreads >= 2 ? GraphCentr_CloseBetweenThreaded : GraphCentr_CloseBetween;
  struct Kind {
    int32_t weighted;
    bool between;
    bool close;
    double* betweenArr;
    double* linkArr;
    double* closeArr;
    double* closeIn;
    double* closeOut;
    double* maxDist;
    int32_t* unreachedIn;
    int32_t* unreachedOut;
    const char16_t* name;
  };
  const Kind kinds[] = {
      {1, p->betweenWt != 0, p->closeWt != 0, c->betweenWt, c->linkBetweenWt, c->closeWt, c->closeInWt, c->closeOutWt,
       &c->maxDistWt, c->unreachedInWt, c->unreachedOutWt, u"Centrality (Close/Between-Wt)"},
      {0, p->betweenUnwt != 0, p->closeUnwt != 0, c->betweenUnwt, c->linkBetweenUnwt, c->closeUnwt, c->closeInUnwt,
       c->closeOutUnwt, &c->maxDistUnwt, c->unreachedInUnwt, c->unreachedOutUnwt, u"Centrality (Close/Between-UnWt)"},
  };
  bool closeDone[2] = {false, false};
  bool betweenDone[2] = {false, false};
  const bool gridPasses = grid.ext != nullptr && (p->betweenWt || p->betweenUnwt || p->closeWt || p->closeUnwt);
  if (gridPasses && subset)
    PrintText(env, LOG_LEVEL_WARNING,
              u"Centrality on the grid (GRID=YES) takes every node as a source: closeness and betweenness of a node "
              u"subset are computed in this process.");
  if (gridPasses && !subset) {
    // Every closeness and betweenness array on the units, over every node;
    // the run adds into the arrays, so they start from zero.
    if (thin == nullptr || graphParms == nullptr) {
      PrintError(env, u"Centrality on the grid (GRID=YES) needs the links the graph was built from.");
      return QV_ARGERROR;
    }
    timer.Start();
    for (const Kind& kd : kinds) {
      GraphCentr_PassZero(graph, {kd.betweenArr, kd.linkArr, kd.closeArr, kd.closeIn, kd.closeOut, kd.unreachedIn,
                                  kd.unreachedOut});
      *kd.maxDist = 0;
    }
    rc = grid.ext->GridCentr_Run(c, graphParms, const_cast<GraphCentrParms*>(p), thin, nullptr);
    if (rc != QV_OK) return rc;
    timer.Report(u"Centrality (Close/Between-Grid)");
    for (int32_t k = 0; k < 2; ++k) closeDone[k] = betweenDone[k] = true;
  }
  for (int32_t k = 0; k < 2; ++k) {
    const Kind& kd = kinds[k];
    if (!kd.between || betweenDone[k]) continue;
    timer.Start();
    rc = pass(graph, p, c->work, kd.betweenArr, kd.linkArr, kd.close ? kd.closeArr : nullptr,
              kd.close ? kd.closeIn : nullptr, kd.close ? kd.closeOut : nullptr, kd.maxDist, kd.unreachedIn,
              kd.unreachedOut, kd.weighted, count, nodes);
    if (rc != QV_OK) return rc;
    timer.Report(kd.name);
    closeDone[k] = kd.close;
  }
  for (int32_t k = 0; k < 2; ++k) {
    const Kind& kd = kinds[k];
    if (!kd.close || closeDone[k]) continue;
    timer.Start();
    rc = pass(graph, p, c->work, nullptr, nullptr, kd.closeArr, kd.closeIn, kd.closeOut, kd.maxDist,
              kd.unreachedIn, kd.unreachedOut, kd.weighted, count, nodes);
    if (rc != QV_OK) return rc;
    timer.Report(kd.name);
  }
  return QV_OK;
}

// ================================================================ degree

int32_t GraphCentr_CalcDegree(Graph* graph, int32_t* inDegree, int32_t* outDegree, int32_t count,
                              const int32_t* nodes) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  const int32_t n = graph->n;
  const int32_t dir = graph->direction;
  if (inDegree != nullptr && dir == 0) {
    EngineEnv* env = graph->env;
    if (env != nullptr && env->log != nullptr) (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kDegreeInUndirected);
    return kDegreeInUndirected;
  }
  Zero(inDegree, n);
  Zero(outDegree, n);
  if (inDegree != nullptr && dir == 1) {
    // Each link sits in its from node's adjacency only: count the to ends
    // over every adjacency, then keep the listed nodes' counts.
    for (int32_t u = 0; u < n; ++u) {
      const GraphNode* node = graph->nodes[u];
      for (int32_t i = 0; i < node->degree; ++i) ++inDegree[GraphLink_GetToId(node->adj[i])];
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const GraphNode* node = graph->nodes[nodes[i]];
    if (outDegree != nullptr) outDegree[node->id] = dir == 2 ? GraphNode_CountOut(node) : node->degree;
    if (inDegree != nullptr && dir == 2) inDegree[node->id] = GraphNode_CountIn(node);
  }
  return QV_OK;
}

// ================================================================ clustering coefficient

namespace {

inline int32_t OtherId(const GraphNode* node, int32_t i) {
  return node->nbrIds != nullptr ? node->nbrIds[i] : GraphLink_OtherEnd(node->adj[i], node)->id;
}

// Every node of an undirected graph at once: each triangle is found once,
// from its lowest-ranked corner (rank: degree, then id), and counted at its
// three corners; a node's coefficient is twice its triangles over d(d - 1).
// O(m * a) for arboricity a instead of the sum of the squared degrees. The
// search walks a compact copy of the links that point up the ranking, in
// rank order, so its inner loop reads contiguous arrays only. Parallel links
// stay as they are (each copy is an entry), as in the per-node count.
// `mark` holds n zeros on entry; `out` holds n zeros and gets the results.
int32_t ClusterCoeffByTriangles(Graph* graph, int32_t* mark, double* out) {
  const int32_t n = graph->n;
  GraphNode** all = graph->nodes;
  EngineEnv* env = graph->env;
  int32_t* rank = AllocArray<int32_t>(env, n);
  int64_t* start = AllocArray<int64_t>(env, static_cast<int64_t>(n) + 2);
  int64_t* tri = AllocArray<int64_t>(env, n);
  int32_t* up = nullptr;
  auto release = [&](int32_t rc) {
    Env_Free(env, rank);
    Env_Free(env, start);
    Env_Free(env, tri);
    Env_Free(env, up);
    return rc;
  };
  if (rank == nullptr || start == nullptr || tri == nullptr) return release(QV_NOMEM);
  // Counting sort by degree (capped at n), ties by id.
  for (int32_t v = 0; v < n; ++v) ++start[std::min(all[v]->degree, n) + 1];
  for (int32_t d = 0; d <= n; ++d) start[d + 1] += start[d];
  for (int32_t v = 0; v < n; ++v) rank[v] = static_cast<int32_t>(start[std::min(all[v]->degree, n)]++);
  // Upward entries per rank (start[r + 2] counts rank r), and each node's
  // degree without its self entries, kept in `out` until the end.
  std::memset(start, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 2));
  for (int32_t v = 0; v < n; ++v) {
    const GraphNode* nv = all[v];
    const int32_t rv = rank[v];
    int32_t d = nv->degree;
    int64_t count = 0;
    for (int32_t i = 0; i < nv->degree; ++i) {
      const int32_t u = OtherId(nv, i);
      if (u == v) --d;  // the self entry is no neighbour
      count += rank[u] > rv;
    }
    start[rv + 2] = count;
    out[v] = d;
  }
  for (int32_t r = 0; r < n; ++r) start[r + 2] += start[r + 1];
  up = AllocArray<int32_t>(env, start[n + 1]);
  if (up == nullptr) return release(QV_NOMEM);
  // Filled through start[r + 1], which ends as the end of rank r's entries
  // and so the start of rank r + 1's.
  for (int32_t v = 0; v < n; ++v) {
    const GraphNode* nv = all[v];
    const int32_t rv = rank[v];
    int64_t at = start[rv + 1];
    for (int32_t i = 0; i < nv->degree; ++i) {
      const int32_t ru = rank[OtherId(nv, i)];
      if (ru > rv) up[at++] = ru;
    }
    start[rv + 1] = at;
  }
  for (int32_t r = 0; r < n; ++r) {
    const int64_t b = start[r], e = start[r + 1];
    if (e - b < 2) continue;
    const int32_t stamp = r + 1;
    for (int64_t k = b; k < e; ++k) mark[up[k]] = stamp;
    int64_t atR = 0;
    for (int64_t k = b; k < e; ++k) {
      const int32_t u = up[k];
      int64_t atU = 0;
      const int64_t ue = start[u + 1];
      for (int64_t j = start[u]; j < ue; ++j) {
        const int32_t w = up[j];
        if (mark[w] == stamp) {
          ++atU;
          ++tri[w];
        }
      }
      tri[u] += atU;
      atR += atU;
    }
    tri[r] += atR;
  }
  for (int32_t v = 0; v < n; ++v) {
    const double dd = out[v];
    out[v] = dd < 2 ? 0.0 : 2.0 * static_cast<double>(tri[rank[v]]) / (dd * dd - dd);
  }
  return release(QV_OK);
}

}  // namespace

int32_t GraphCentr_CalcClusterCoeff(Graph* graph, GraphCentrWork* work, double* out, int32_t count,
                                    const int32_t* nodes) {
  if (graph == nullptr || out == nullptr || work == nullptr || work->ccMark == nullptr || work->n < graph->n)
    return QV_ARGERROR;
  const int32_t n = graph->n;
  int32_t* mark = work->ccMark;
  Zero(mark, n);
  Zero(out, n);
  if (graph->direction == 0 && count == n) return ClusterCoeffByTriangles(graph, mark, out);
  GraphNode** all = graph->nodes;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t v = nodes[k];
    const GraphNode* nv = all[v];
    const int32_t deg = nv->degree;
    const int32_t* nbr = nv->nbrIds;
    bool self = false;
    for (int32_t i = 0; i < deg; ++i) {
      const int32_t u = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(nv->adj[i], nv)->id;
      if (u == v)
        self = true;
      else
        mark[u] = 1;
    }
    const int32_t d = self ? deg - 1 : deg;
    if (d >= 2) {
      int64_t links = 0;
      for (int32_t i = 0; i < deg; ++i) {
        const int32_t u = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(nv->adj[i], nv)->id;
        if (u == v) continue;  // the self entry is not a neighbour
        const GraphNode* nu = all[u];
        const int32_t* nbrU = nu->nbrIds;
        for (int32_t j = 0; j < nu->degree; ++j) {
          const int32_t w = nbrU != nullptr ? nbrU[j] : GraphLink_OtherEnd(nu->adj[j], nu)->id;
          if (w != v && w != u && mark[w]) ++links;
        }
      }
      const double dd = static_cast<double>(d);
      out[v] = static_cast<double>(links) / (dd * dd - dd);
    }
    for (int32_t i = 0; i < deg; ++i) {
      const int32_t u = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(nv->adj[i], nv)->id;
      mark[u] = 0;
    }
  }
  return QV_OK;
}

// ================================================================ influence

int32_t GraphCentr_CalcInfluence(Graph* graph, double* firstWt, double* firstUnwt, double* secondWt,
                                 double* secondUnwt, int32_t count, const int32_t* nodes) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  const int32_t n = graph->n;
  Zero(firstWt, n);
  Zero(firstUnwt, n);
  Zero(secondWt, n);
  Zero(secondUnwt, n);
  if ((secondWt != nullptr && firstWt == nullptr) || (secondUnwt != nullptr && firstUnwt == nullptr))
    return QV_ARGERROR;
  if (firstWt == nullptr && firstUnwt == nullptr) return QV_OK;

  const double* nodeWeights = graph->nodeWeights;
  double wsum = 0;
  for (int32_t i = 0; i < count; ++i) wsum += nodeWeights != nullptr ? nodeWeights[nodes[i]] : 1.0;
  const double k = static_cast<double>(count);
  const double missing = Centr_MissingValue();

  // First order for every node (the second order of a listed node reads its
  // neighbours' values whether they are listed or not), into scratch when
  // only some nodes are written.
  EngineEnv* env = graph->env;
  const bool everyNode = count == n;
  double* allWt = nullptr;
  double* allUnwt = nullptr;
  if (!everyNode) {
    if (firstWt != nullptr && (allWt = AllocArray<double>(env, n)) == nullptr) return QV_NOMEM;
    if (firstUnwt != nullptr && (allUnwt = AllocArray<double>(env, n)) == nullptr) {
      Env_Free(env, allWt);
      return QV_NOMEM;
    }
  } else {
    allWt = firstWt;
    allUnwt = firstUnwt;
  }
  for (int32_t v = 0; v < n; ++v) {
    const GraphNode* node = graph->nodes[v];
    if (allWt != nullptr) {
      double sum = 0;
      for (int32_t i = 0; i < node->degree; ++i) sum += QVGR_Graph_GetLinkWeight(node->adj[i], graph);
      allWt[v] = wsum != 0 ? sum / wsum : missing;
    }
    if (allUnwt != nullptr) allUnwt[v] = k != 0 ? node->degree / k : missing;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = nodes[i];
    const GraphNode* node = graph->nodes[v];
    if (!everyNode) {
      if (firstWt != nullptr) firstWt[v] = allWt[v];
      if (firstUnwt != nullptr) firstUnwt[v] = allUnwt[v];
    }
    const int32_t* nbr = node->nbrIds;
    double sw = 0, su = 0;
    for (int32_t j = 0; j < node->degree; ++j) {
      const int32_t u = nbr != nullptr ? nbr[j] : GraphLink_OtherEnd(node->adj[j], node)->id;
      if (allWt != nullptr) sw += allWt[u];
      if (allUnwt != nullptr) su += allUnwt[u];
    }
    if (secondWt != nullptr) secondWt[v] = wsum != 0 ? sw : missing;
    if (secondUnwt != nullptr) secondUnwt[v] = su;
  }
  if (!everyNode) {
    Env_Free(env, allWt);
    Env_Free(env, allUnwt);
  }
  return QV_OK;
}
