// The centrality driver, the simple metrics and the run by cluster (see
// grcentr.h).
#include "centrality/grcentr.h"

#include <algorithm>
#include <cstring>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grdecomp.h"
#include "centrality/grbetween.h"
#include "centrality/greigen.h"
#include "centrality/grpagerank.h"
#include "graph/grpath.h"
#include "graph/grthin.h"
#include "centrality/grtcentr.h"
#include "base/grcontain.h"
#include "base/grparms.h"
#include "base/grthread.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/grclosefinish.h"
#include "velmar/gridcentr.h"

namespace {

constexpr int32_t kFullOnly = QVEGR_MSG(515);
constexpr int32_t kDegreeInUndirected = QVEGR_MSG(513);
constexpr int32_t kDirectedOnly = QVEGR_MSG(510);
constexpr int32_t kUndirectedOnly = QVEGR_MSG(511);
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
void Zero(T* array, int64_t count) {
  if (array != nullptr && count > 0) std::memset(array, 0, sizeof(T) * static_cast<size_t>(count));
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
  AllNodes(EngineEnv* env, int32_t n) : env_(env), ids_(Centr_Alloc<int32_t>(env, n)) {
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
  int32_t* rank = Centr_Alloc<int32_t>(env, n);
  int64_t* start = Centr_Alloc<int64_t>(env, static_cast<int64_t>(n) + 2);
  int64_t* tri = Centr_Alloc<int64_t>(env, n);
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
  up = Centr_Alloc<int32_t>(env, start[n + 1]);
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
  const double missing = Centr_Missing();

  // First order for every node (the second order of a listed node reads its
  // neighbours' values whether they are listed or not), into scratch when
  // only some nodes are written.
  EngineEnv* env = graph->env;
  const bool everyNode = count == n;
  double* allWt = nullptr;
  double* allUnwt = nullptr;
  if (!everyNode) {
    if (firstWt != nullptr && (allWt = Centr_Alloc<double>(env, n)) == nullptr) return QV_NOMEM;
    if (firstUnwt != nullptr && (allUnwt = Centr_Alloc<double>(env, n)) == nullptr) {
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

// ================================================================ by cluster

namespace {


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

// One subgraph worker.
struct GraphCentrSubgraphItem {
  int32_t status;  // written by the worker
  const GraphThin* thin;
  const GraphParms* graphParms;
  GraphCentr* centr;              // shared, written without the lock
  const GraphCentrParms* parms;   // the run's parameters (one thread per subgraph)
  int32_t directed;
  const int32_t* cluster;
  const WorkChunk* chunk;         // the worker's subgraph ids
  IntVec* const* nodeLists;
  IntVec* const* linkLists;
  GenThread* thread;
  int32_t largestLinks;           // most inner links among the chunk's subgraphs
};

// Copies a subgraph's values (node k of `sub` is node NODEATTR_ORIG_ID of
// the whole graph) from `from` into `to`, for every array both records hold
// but link betweenness and the unreached counts.
void CopySubgraph(const Graph* sub, const GraphCentr* f, GraphCentr* t) {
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

// One worker: the subgraphs of its chunk one after the other, each with the
// single-threaded driver into its private record, copied into the shared one.
int32_t SubgraphWorker(void* arg) {
  auto* item = static_cast<GraphCentrSubgraphItem*>(arg);
  GenThread* th = item->thread;
  const WorkChunk& chunk = *item->chunk;
  const GraphCentrParms* p = item->parms;
  const int32_t level = p->logLevel;
  QvPool* pool = GraphCentr_WorkerPool("GraphCentr_MemPool");
  int32_t rc = pool != nullptr ? QV_OK : QV_NOMEM;
  if (pool != nullptr) {
    // The worker's own environment: its pool and no LogHandler (what goes
    // wrong in here is told by the status).
    EngineEnv env{};
    env.pool = pool;
    int32_t largest = 0;
    for (int32_t i = 0; i < chunk.length; ++i) largest = std::max(largest, item->nodeLists[chunk.ids[i]]->count);
    int32_t* localIndex = Centr_Alloc<int32_t>(&env, item->thin->numNodes);
    GraphCentr* own = GraphCentr_Create(&env, largest, item->largestLinks, 1, p, &rc);
    if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
    if (level >= 3) {
      int64_t inUse = 0, peak = 0;
      (void)qvPoolUsage(pool, &inUse, &peak);
      static constexpr char16_t kLine[] = u"Thread id=%d nNodesSub=%6d poolSize=%10ld poolFree=%10ld";
      GraphCentr_WorkerLine(th->lock, th->journal, th->journalAll, kLine, WStr_Len(kLine), th->id, largest,
                            static_cast<long>(inUse), static_cast<long>(peak));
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
        GraphCentr_WorkerLine(th->lock, th->journal, th->journalAll, kLine, WStr_Len(kLine), th->id, i, chunk.length);
      }
      rc = QVGR_GraphCentr_CalcCentrality(sub, nullptr, nullptr, own, const_cast<GraphCentrParms*>(p), -1, nullptr);
      // Every node belongs to one subgraph: no two workers write one entry.
      if (rc == QV_OK) CopySubgraph(sub, own, item->centr);
      Graph_Free(sub);
    }
    QVGR_GraphCentr_Free(own);
    Env_Free(&env, localIndex);
    const int32_t rcPool = qvPoolDestroy(pool);
    if (rc == QV_OK) rc = rcPool;
  }
  item->status = rc;
  GraphCentr_WorkerFinished();
  return rc;
}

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
  auto* items = Centr_Alloc<GraphCentrSubgraphItem>(env, threads);
  auto* list = Centr_Alloc<GenThread*>(env, threads);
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
    it.thread = GenThread_Create(env, t, SubgraphWorker, &it, lock, &rc);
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
  int32_t* localIndex = Centr_Alloc<int32_t>(env, thin->numNodes);
  if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
  const GraphInitFlags request = CentralityRequest(directed, graphParms);
  LogHandler* log = env->log;
  for (int32_t i = first; rc == QV_OK && i < total; ++i) {
    const GraphDecompPair pair = d->toProcess[i];
    if (run->logLevel > 1 && log != nullptr) {
      static constexpr char16_t kLine[] = u"Big SubGraph=%8d: %8d of %8d Size=%10d";
      (void)log->PrintText(log, LOG_LEVEL_TEXT, kLine, WStr_Len(kLine), pair.id, i, total, pair.size);
    }
    Graph* sub = GraphDecomp_BuildSubgraph(env, thin, cluster, pair.id, localIndex, directed, d->nodeLists[pair.id],
                                           d->linkLists[pair.id], &request, run, &rc);
    if (sub == nullptr) break;
    rc = QVGR_GraphCentr_CalcCentrality(sub, nullptr, nullptr, u, const_cast<GraphCentrParms*>(run), -1, nullptr);
    if (rc == QV_OK) CopySubgraph(sub, u, centr);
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
    (void)env->log->PrintText(env->log, LOG_LEVEL_TEXT, kLine, WStr_Len(kLine), Timer_CpuSeconds(timer));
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

