// Shortest paths and the indexed heap (see grpath.h).
#include "graph/grpath.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "base/grparmtab.h"
#include "graph/grtrav.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

int32_t DijkstraFinishStop(Graph* graph, GraphNode* node, void* user, int32_t* state);
[[nodiscard]] int32_t HopCounts(Graph* graph, EngineEnv* env, int32_t source, int32_t* pred, double* dist,
                                int32_t* colours, PtrQueue* queue, const char16_t* opName);
[[nodiscard]] int32_t WalkPath(int32_t n, int32_t source, int32_t target, const int32_t* pred, int32_t* path,
                               int32_t* count);

template <typename T>
T* AllocArray(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

inline void SetStatus(int32_t* status, int32_t rc) {
  if (status) *status = rc;
}

bool Searchable(const Graph* graph) { return graph != nullptr && graph->finalized && graph->nodes != nullptr; }
bool InRange(const Graph* graph, int32_t id) { return id >= 0 && id < graph->n; }

}  // namespace

// ================================================================ the length limit

int32_t GraphPath_ReportLimit(EngineEnv* env, int32_t rc) {
  if (rc != QVEGR_PATH_LIMIT || env == nullptr || env->log == nullptr) return rc;
  static constexpr char16_t kText[] =
      u"A shortest path is 1e20 long or longer, the length that stands for no path: path lengths (the link "
      u"weights added up along a path) must stay below 1e20.";
  (void)env->log->PrintText(env->log, LOG_LEVEL_ERROR, kText, static_cast<int32_t>(std::size(kText)) - 1);
  return QV_ARGERROR;
}

// ================================================================ indexed heap

BinHeap* BinHeap_Create(EngineEnv* env, int32_t n) {
  if (env == nullptr || env->pool == nullptr || n < 0) return nullptr;
  auto* heap = AllocArray<BinHeap>(env, 1, true);
  if (heap == nullptr) return nullptr;
  heap->env = env;
  heap->n = n;
  heap->entries = AllocArray<BinHeapEntry>(env, static_cast<int64_t>(n) + 1, false);
  heap->position = AllocArray<int32_t>(env, n, true);
  if (heap->entries == nullptr || heap->position == nullptr) {
    BinHeap_Free(heap);
    return nullptr;
  }
  return heap;
}

void BinHeap_Free(BinHeap* heap) {
  if (heap == nullptr) return;
  Env_Free(heap->env, heap->entries);
  Env_Free(heap->env, heap->position);
  Env_Free(heap->env, heap);
}

void BinHeap_Insert(BinHeap* heap, int32_t id, double key) { BinHeap_InsertInline(heap, id, key); }
int32_t BinHeap_PopMin(BinHeap* heap) { return BinHeap_PopMinInline(heap); }
void BinHeap_DecreaseKey(BinHeap* heap, int32_t id, double key) { BinHeap_DecreaseKeyInline(heap, id, key); }
int32_t BinHeap_Size(const BinHeap* heap) { return heap != nullptr ? heap->size : 0; }
int32_t BinHeap_OpCount(const BinHeap* heap) { return heap != nullptr ? heap->comparisons : 0; }

namespace {
void BinHeap_Nothing(BinHeap*) {}
}  // namespace

const BinHeapOps kBinHeapOps = {
    BinHeap_PopMin, BinHeap_Insert, BinHeap_DecreaseKey, BinHeap_Size,
    BinHeap_OpCount, BinHeap_Create, BinHeap_Free, BinHeap_Nothing,
};

// ================================================================ parameters

namespace {

// The int options: id, field, accepted range (any int: nonzero means weighted).
constexpr ParmIntOption kShortPathOptions[] = {
    {kShortPathParmWeighted, offsetof(GraphShortPathParms, weighted), INT32_MIN, INT32_MAX},
    {kShortPathParmKeepLayout, offsetof(GraphShortPathParms, keepLayout), 0, 1},
};

}  // namespace

GraphShortPathParms* GraphShortPathParms_Create(EngineEnv* env, int32_t* status) {
  return Parm_Create<GraphShortPathParms>(env, status);
}

GraphShortPathParms* QVGR_GraphShortPathParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphShortPathParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphShortPathParms_Free(GraphShortPathParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphShortPathParms_SetInt(GraphShortPathParms* parms, int32_t id, int32_t value) {
  const int32_t rc = Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kShortPathOptions, id, value);
  // A layout kept under the earlier setting is not used again.
  if (rc == QV_OK && id == kShortPathParmKeepLayout) ++parms->layoutEpoch;
  return rc;
}

int32_t QVGR_GraphShortPathParms_SetPtr(GraphShortPathParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

// ================================================================ results

GraphShortPath* GraphShortPath_Create(Graph* graph, EngineEnv* env, int32_t* status) {
  if (env == nullptr && graph != nullptr) env = graph->env;
  if (graph == nullptr || env == nullptr || env->pool == nullptr || graph->n < 0) {
    SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  const int32_t n = graph->n;
  auto* r = AllocArray<GraphShortPath>(env, 1, true);
  if (r == nullptr) {
    SetStatus(status, QV_NOMEM);
    return nullptr;
  }
  r->env = env;
  r->n = n;
  r->path = AllocArray<int32_t>(env, n, false);
  r->pred = AllocArray<int32_t>(env, n, false);
  r->state = AllocArray<int32_t>(env, n, false);
  r->dist = AllocArray<double>(env, n, false);
  int32_t rc = QV_OK;
  if (r->path != nullptr && r->pred != nullptr && r->state != nullptr && r->dist != nullptr)
    r->queue = PtrQueue_Create(env, std::max(10, n / 2), &rc);
  if (r->queue == nullptr || rc != QV_OK) {
    QVGR_GraphShortPath_Free(r);
    SetStatus(status, QV_NOMEM);
    return nullptr;
  }
  SetStatus(status, QV_OK);
  return r;
}

GraphShortPath* QVGR_GraphShortPath_Create(VelmarInst* inst, Graph* graph, int32_t* status) {
  return GraphShortPath_Create(graph, Velmar_Env(inst), status);
}

int32_t QVGR_GraphShortPath_Free(GraphShortPath* result) {
  if (result == nullptr) return QV_OK;
  EngineEnv* env = result->env;
  Env_Free(env, result->layout.start);
  Env_Free(env, result->layout.to);
  Env_Free(env, result->layout.len);
  BinHeap_Free(result->layout.heap);
  Env_Free(env, result->path);
  Env_Free(env, result->pred);
  Env_Free(env, result->state);
  Env_Free(env, result->dist);
  PtrQueue_Free(result->queue);
  Env_Free(env, result);
  return QV_OK;
}

double* QVGR_GraphShortPath_GetDistances(GraphShortPath* result) { return result ? result->dist : nullptr; }
int32_t* QVGR_GraphShortPath_GetPredecessors(GraphShortPath* result) { return result ? result->pred : nullptr; }
int32_t* QVGR_GraphShortPath_GetPathNodes(GraphShortPath* result) { return result ? result->path : nullptr; }
int32_t* QVGR_GraphShortPath_GetPathBuffer(GraphShortPath* result) { return result ? result->path : nullptr; }
int32_t QVGR_GraphShortPath_GetPathLength(GraphShortPath* result) { return result ? result->pathLength : 0; }

// ================================================================ Dijkstra

namespace {

struct DijkHooks {
  GraphDijkInitHook init;
  GraphNodeHook examine;
  GraphNodeHook discover;
  GraphDijkFinishHook finish;
  GraphLinkHook relaxed;
  GraphLinkHook notRelaxed;

  explicit DijkHooks(const Graph* g)
      : init(Graph_GetHookT<GRATTR_DIJK_INIT_NODE>(g)),
        examine(Graph_GetHookT<GRATTR_DIJK_EXAMINE>(g)),
        discover(Graph_GetHookT<GRATTR_DIJK_DISCOVER>(g)),
        finish(Graph_GetHookT<GRATTR_DIJK_FINISH>(g)),
        relaxed(Graph_GetHookT<GRATTR_DIJK_RELAXED>(g)),
        notRelaxed(Graph_GetHookT<GRATTR_DIJK_NOT_RELAXED>(g)) {}
};

// One search. The adjacency loop reads the other end from the neighbour-id
// cache when the node has one and the weight at a fixed offset of the link
// record, and asks for the link records, weights and distances of a node's
// entries before it scans them, and for the record of the node at the top of
// the heap while it scans: on a large graph each of them is a cache miss
// otherwise.
class Dijkstra {
 public:
  Dijkstra(Graph* graph, BinHeap* heap, int32_t* state, int32_t* pred, double* dist, void* user)
      : g_(graph), heap_(heap), state_(state), pred_(pred), dist_(dist), user_(user), hooks_(graph) {
    wOff_ = graph->weight2Offset >= 0 ? graph->weight2Offset : graph->weightOffset;
  }

  // False when a node was settled at kPathInfinity or beyond.
  bool Run(int32_t source) {
    return g_->direction == 2 ? RunT<true>(source) : RunT<false>(source);
  }

 private:
  double Weight(const GraphLink* link) const {
    return wOff_ < 0 || link->attrs == nullptr
               ? 1.0
               : *reinterpret_cast<const double*>(static_cast<const char*>(link->attrs) + wOff_);
  }

  template <bool Dir2>
  bool RunT(int32_t source);
  // Scans the adjacency of one node: the source's or a popped node's.
  template <bool Dir2>
  void Scan(GraphNode* nu, double du);

  Graph* g_;
  BinHeap* heap_;
  int32_t* state_;
  int32_t* pred_;
  double* dist_;
  void* user_;
  DijkHooks hooks_;
  int64_t wOff_;
};

template <bool Dir2>
bool Dijkstra::RunT(int32_t source) {
  Graph* g = g_;
  const int32_t n = g->n;
  GraphNode** nodes = g->nodes;
  const DijkHooks& h = hooks_;
  for (int32_t i = 0; i < n; ++i) {
    pred_[i] = i;
    dist_[i] = kPathInfinity;
    state_[i] = kDijkNew;
  }
  if (h.init != nullptr)
    for (int32_t i = 0; i < n; ++i) (void)h.init(g, nodes[i], user_, kPathInfinity);

  dist_[source] = 0.0;
  state_[source] = kDijkInHeap;
  if (h.discover != nullptr) (void)h.discover(g, nodes[source], user_);
  Scan<Dir2>(nodes[source], 0.0);

  for (;;) {
    const int32_t u = BinHeap_PopMinInline<false, true>(heap_);
    if (u < 0) break;
    const double du = dist_[u];
    // Only a reached node is in the heap: a length this long would read as
    // no path.
    if (du >= kPathInfinity) return false;
    GraphNode* nu = nodes[u];
    // The node most likely to leave the heap next: its record arrives while
    // u's links are scanned.
    if (heap_->size > 0) __builtin_prefetch(nodes[heap_->entries[1].id]);
    if (h.examine != nullptr) (void)h.examine(g, nu, user_);
    Scan<Dir2>(nu, du);
    state_[u] = kDijkDone;
    if (h.finish != nullptr && h.finish(g, nu, user_, state_) == kHookStop) break;
  }
  return true;
}

// Relaxes the links of one node; self links are skipped. The source's scan
// is the same as any other's.
template <bool Dir2>
void Dijkstra::Scan(GraphNode* nu, double du) {
  Graph* g = g_;
  const DijkHooks& h = hooks_;
  const int32_t u = nu->id;
  const int32_t deg = nu->degree;
  GraphLink* const* adj = nu->adj;
  const int32_t* nbr = nu->nbrIds;
  const bool hasW = wOff_ >= 0;
  // Every entry's link record, the weight where a record laid out with its
  // link keeps it (right behind the link), and the other end's distance are
  // asked for before the scan, all at once: they are independent misses on a
  // large graph. A prefetch of an address that holds something else is
  // harmless.
  constexpr int32_t kAhead = 16;
  for (int32_t i = 0, ahead = std::min(deg, kAhead); i < ahead; ++i) {
    __builtin_prefetch(adj[i]);
    if (hasW) __builtin_prefetch(reinterpret_cast<const char*>(adj[i] + 1) + wOff_);
    if (nbr != nullptr) __builtin_prefetch(dist_ + nbr[i]);
  }
  for (int32_t i = 0; i < deg; ++i) {
    if (i + kAhead < deg) {
      const GraphLink* ahead = adj[i + kAhead];
      __builtin_prefetch(ahead);
      if (hasW) __builtin_prefetch(reinterpret_cast<const char*>(ahead + 1) + wOff_);
      if (nbr != nullptr) __builtin_prefetch(dist_ + nbr[i + kAhead]);
    }
    GraphLink* link = adj[i];
    if constexpr (Dir2) {
      if (link->from != nu) continue;  // a link entering u
    }
    const int32_t v = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(link, nu)->id;
    if (v == u) continue;  // a self link never changes a distance
    const double w = hasW ? Weight(link) : 1.0;
    const double nd = du + w;
    const double dv = dist_[v];
    // Only a length shorter than v's by more than the tie rule replaces it;
    // an equal one (either way within the rule) keeps v's path. A node not
    // reached yet takes any length: it holds kPathInfinity, which only a
    // length at or near it fails to beat, so its state is read only then.
    if (!GraphPath_Shorter(nd, dv) && !(dv >= kPathInfinity && state_[v] == kDijkNew)) {
      if (h.notRelaxed != nullptr) (void)h.notRelaxed(g, link, nu, g->nodes[v], user_);
      continue;
    }
    const int32_t s = state_[v];
    dist_[v] = nd;
    pred_[v] = u;
    if (h.relaxed != nullptr) (void)h.relaxed(g, link, nu, g->nodes[v], user_);
    if (s == kDijkNew) {
      state_[v] = kDijkInHeap;
      BinHeap_InsertInline<false, true>(heap_, v, nd);
      if (h.discover != nullptr) (void)h.discover(g, g->nodes[v], user_);
    } else if (s == kDijkInHeap) {
      BinHeap_DecreaseKeyInline<false, true>(heap_, v, nd);
    }
  }
}

int32_t DijkstraFinishStop(Graph* graph, GraphNode* node, void* user, int32_t*) {
  return GraphShortPath_StopAtTarget(graph, node, user);
}

// ---------------------------------------------------------------- the kept layout

constexpr int32_t kFlatCachedNodes = 1 << 14;

// No Dijkstra hook is set (the target form's own stop aside): the flat
// search has no calls to make.
bool NoDijkstraHooks(const Graph* g) {
  const DijkHooks h(g);
  return h.init == nullptr && h.examine == nullptr && h.discover == nullptr && h.finish == nullptr &&
         h.relaxed == nullptr && h.notRelaxed == nullptr;
}

// The result's layout of `graph`, made when it holds none of it for these
// parms and their setting of id 3; QV_NOMEM when the memory cannot be had.
int32_t EnsureLayout(Graph* graph, const GraphShortPathParms* parms, GraphShortPath* r) {
  GraphShortPathLayout& l = r->layout;
  if (l.graph == graph && l.links == graph->numLinks && l.parms == parms && l.epoch == parms->layoutEpoch)
    return QV_OK;
  EngineEnv* env = r->env;
  Env_Free(env, l.start);
  Env_Free(env, l.to);
  Env_Free(env, l.len);
  l.start = nullptr;
  l.to = nullptr;
  l.len = nullptr;
  l.graph = nullptr;
  const int32_t n = graph->n;
  const bool dir2 = graph->direction == 2;
  const int64_t wOff = graph->weight2Offset >= 0 ? graph->weight2Offset : graph->weightOffset;
  // The entries the search follows, as Dijkstra::Scan reads them.
  auto followed = [&](GraphNode* nu, int32_t i, int32_t* v) {
    const GraphLink* link = nu->adj[i];
    if (dir2 && link->from != nu) return false;
    *v = nu->nbrIds != nullptr ? nu->nbrIds[i] : GraphLink_OtherEnd(link, nu)->id;
    return *v != nu->id;
  };
  int64_t entries = 0;
  for (int32_t u = 0; u < n; ++u) {
    GraphNode* nu = graph->nodes[u];
    for (int32_t i = 0, v = 0; i < nu->degree; ++i) entries += followed(nu, i, &v) ? 1 : 0;
  }
  l.start = AllocArray<int64_t>(env, static_cast<int64_t>(n) + 1, false);
  l.to = AllocArray<int32_t>(env, entries, false);
  l.len = AllocArray<double>(env, entries, false);
  if (l.heap == nullptr || l.heap->n < n) {
    BinHeap_Free(l.heap);
    l.heap = BinHeap_Create(env, n);
  }
  if (l.start == nullptr || l.to == nullptr || l.len == nullptr || l.heap == nullptr) return QV_NOMEM;
  int64_t k = 0;
  for (int32_t u = 0; u < n; ++u) {
    l.start[u] = k;
    GraphNode* nu = graph->nodes[u];
    for (int32_t i = 0, v = 0; i < nu->degree; ++i) {
      if (!followed(nu, i, &v)) continue;
      const GraphLink* link = nu->adj[i];
      l.to[k] = v;
      l.len[k] = wOff < 0 || link->attrs == nullptr
                     ? 1.0
                     : *reinterpret_cast<const double*>(static_cast<const char*>(link->attrs) + wOff);
      ++k;
    }
  }
  l.start[n] = k;
  l.graph = graph;
  l.links = graph->numLinks;
  l.parms = parms;
  l.epoch = parms->layoutEpoch;
  return QV_OK;
}

// Dijkstra::RunT and Scan without hooks on the layout: the same relaxations
// in the same order with the same heap, so the same distances, predecessors
// and states. `target` >= 0 ends the search right after it is finished.
// False when a node was settled at kPathInfinity or beyond. The heap is left
// empty. With Prefetch the distances of a node's neighbours are asked for
// ahead of the scan: worth it where they are cache misses, on a large graph.
template <bool Prefetch>
bool FlatSearch(const GraphShortPathLayout& l, int32_t n, int32_t source, int32_t target, int32_t* state,
                int32_t* pred, double* dist) {
  BinHeap* heap = l.heap;
  const int64_t* start = l.start;
  const int32_t* to = l.to;
  const double* len = l.len;
  for (int32_t i = 0; i < n; ++i) {
    pred[i] = i;
    dist[i] = kPathInfinity;
    state[i] = kDijkNew;
  }
  constexpr int32_t kAhead = 16;
  auto scan = [&](int32_t u, double du) {
    const int64_t end = start[u + 1];
    if constexpr (Prefetch) {
      for (int64_t e = start[u], ahead = std::min(end, start[u] + kAhead); e < ahead; ++e)
        __builtin_prefetch(dist + to[e]);
    }
    for (int64_t e = start[u]; e < end; ++e) {
      if constexpr (Prefetch) {
        if (e + kAhead < end) __builtin_prefetch(dist + to[e + kAhead]);
      }
      const int32_t v = to[e];
      const double nd = du + len[e];
      const double dv = dist[v];
      if (!GraphPath_Shorter(nd, dv) && !(dv >= kPathInfinity && state[v] == kDijkNew)) continue;
      const int32_t s = state[v];
      dist[v] = nd;
      pred[v] = u;
      if (s == kDijkNew) {
        state[v] = kDijkInHeap;
        BinHeap_InsertInline<false, true>(heap, v, nd);
      } else if (s == kDijkInHeap) {
        BinHeap_DecreaseKeyInline<false, true>(heap, v, nd);
      }
    }
  };
  dist[source] = 0.0;
  state[source] = kDijkInHeap;
  scan(source, 0.0);
  bool ok = true;
  for (;;) {
    const int32_t u = BinHeap_PopMinInline<false, true>(heap);
    if (u < 0) break;
    const double du = dist[u];
    if (du >= kPathInfinity) {
      ok = false;
      break;
    }
    scan(u, du);
    state[u] = kDijkDone;
    if (u == target) break;
  }
  // What a stopped search leaves in the heap goes.
  for (int32_t p = 1; p <= heap->size; ++p) heap->position[heap->entries[p].id] = 0;
  heap->size = 0;
  return ok;
}

// The weighted search of a result with parms id 3 on its layout, to
// `target` when `toTarget`; false (nothing done) when the graph has hooks to
// call, so that the caller searches the graph. *rc: the search's status.
bool KeptLayoutSearch(Graph* graph, const GraphShortPathParms* parms, GraphShortPath* r, int32_t source,
                      bool toTarget, int32_t target, int32_t* rc) {
  if (!Searchable(graph) || !NoDijkstraHooks(graph)) return false;
  // The checks of the graph's searches, in their order.
  *rc = toTarget && !InRange(graph, target)
            ? QV_ARGERROR
            : Graph_RequireInit(graph, GRATTR_DIJK_INIT, u"GraphShortPath_DijkInit", u"GraphShortPath_DijkstraMem");
  if (*rc == QV_OK && !InRange(graph, source)) *rc = QV_ARGERROR;
  if (*rc == QV_OK) *rc = EnsureLayout(graph, parms, r);
  if (*rc != QV_OK) return true;
  // The per-node arrays of a graph this small stay in the second-level cache.
  const int32_t stop = toTarget ? target : -1;
  const bool ok = graph->n <= kFlatCachedNodes
                      ? FlatSearch<false>(r->layout, graph->n, source, stop, r->state, r->pred, r->dist)
                      : FlatSearch<true>(r->layout, graph->n, source, stop, r->state, r->pred, r->dist);
  *rc = ok ? QV_OK : GraphPath_ReportLimit(r->env, QVEGR_PATH_LIMIT);
  return true;
}

}  // namespace

int32_t GraphShortPath_DijkstraMem(Graph* graph, EngineEnv* env, int32_t source, int32_t* state, int32_t* pred,
                                   double* dist, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_DIJK_INIT, u"GraphShortPath_DijkInit", u"GraphShortPath_DijkstraMem");
  if (rc != QV_OK) return rc;
  if (!Searchable(graph) || !InRange(graph, source) || state == nullptr || pred == nullptr || dist == nullptr)
    return QV_ARGERROR;
  if (env == nullptr) env = graph->env;
  BinHeap* heap = kBinHeapOps.create(env, graph->n);
  if (heap == nullptr) return QV_NOMEM;
  Dijkstra search(graph, heap, state, pred, dist, user);
  const bool ok = search.Run(source);
  kBinHeapOps.free(heap);
  return ok ? QV_OK : GraphPath_ReportLimit(env, QVEGR_PATH_LIMIT);
}

int32_t GraphShortPath_DijkstraHeap(Graph* graph, BinHeap* heap, int32_t source, int32_t* state, int32_t* pred,
                                    double* dist, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_DIJK_INIT, u"GraphShortPath_DijkInit", u"GraphShortPath_DijkstraMem");
  if (rc != QV_OK) return rc;
  if (!Searchable(graph) || !InRange(graph, source) || heap == nullptr || heap->n < graph->n || state == nullptr ||
      pred == nullptr || dist == nullptr)
    return QV_ARGERROR;
  Dijkstra search(graph, heap, state, pred, dist, user);
  const bool ok = search.Run(source);
  while (kBinHeapOps.popMin(heap) >= 0) {
  }  // a search stopped by its finish hook or a long path leaves entries
  return ok ? QV_OK : QVEGR_PATH_LIMIT;
}

int32_t QVGR_GraphShortPath_DijkstraMem(VelmarInst* inst, Graph* graph, int32_t source, int32_t* state,
                                        int32_t* predecessors, double* distances, void* user) {
  return GraphShortPath_DijkstraMem(graph, Velmar_Env(inst), source, state, predecessors, distances, user);
}

int32_t QVGR_GraphShortPath_DijkstraMemST(Graph* graph, int32_t source, int32_t target, int32_t* state,
                                          int32_t* predecessors, double* distances) {
  if (graph == nullptr) return QV_ARGERROR;
  if (Searchable(graph) && !InRange(graph, target)) return QV_ARGERROR;
  GraphHookScope hooks(graph);
  hooks.Set<GRATTR_DIJK_FINISH>(DijkstraFinishStop);
  return GraphShortPath_DijkstraMem(graph, nullptr, source, state, predecessors, distances, &target);
}

int32_t GraphShortPath_StopAtTarget(Graph*, GraphNode* node, void* user) {
  return user != nullptr && node != nullptr && node->id == *static_cast<const int32_t*>(user) ? kHookStop : 0;
}

// ================================================================ hop counts

namespace {

// The breadth-first walk from the source, then each reached node's distance
// as its parent's plus one. A node's parent chain is followed only up to the
// first node whose distance is known, and the chain is then numbered on the
// way back down, so every node is numbered once: O(n) however long the
// paths.
int32_t HopCounts(Graph* graph, EngineEnv* env, int32_t source, int32_t* pred, double* dist, int32_t* colours,
                  PtrQueue* queue, const char16_t* opName) {
  if (graph == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_BFS_INIT, u"GraphBFS_Init", opName);
  if (rc != QV_OK) return rc;
  if (!Searchable(graph) || !InRange(graph, source) || pred == nullptr || dist == nullptr) return QV_ARGERROR;
  const int32_t n = graph->n;
  for (int32_t i = 0; i < n; ++i) {
    pred[i] = i;
    dist[i] = kPathInfinity;
  }
  dist[source] = 0.0;
  rc = GraphBFS_Traverse(graph, env, source, queue, colours, pred, nullptr);
  if (rc != QV_OK) return rc;
  for (int32_t i = 0; i < n; ++i) {
    if (pred[i] == i || dist[i] < kPathInfinity) continue;
    // Up to a node with a known distance (the source at the latest, or a
    // node that is its own predecessor, counted from 0), at most n steps.
    int32_t j = i;
    int32_t steps = 0;
    while (pred[j] != j && dist[j] >= kPathInfinity && steps < n) {
      j = pred[j];
      ++steps;
    }
    const double base = dist[j] < kPathInfinity ? dist[j] : 0.0;
    double d = base + steps;
    for (int32_t k = i; k != j && d > base; k = pred[k], d -= 1.0) dist[k] = d;
  }
  return QV_OK;
}

}  // namespace

int32_t GraphShortPath_DijkstraUnweighted(Graph* graph, EngineEnv* env, int32_t source, int32_t* pred,
                                          double* dist, int32_t* colours, PtrQueue* queue) {
  return HopCounts(graph, env, source, pred, dist, colours, queue, u"GraphShortPath_DijkstraUnweighted");
}

int32_t QVGR_GraphShortPath_DijkstraUnweighted(VelmarInst* inst, Graph* graph, int32_t source,
                                               int32_t* predecessors, double* distances, int32_t* colours,
                                               PtrQueue* queue) {
  return GraphShortPath_DijkstraUnweighted(graph, Velmar_Env(inst), source, predecessors, distances, colours,
                                           queue);
}

int32_t GraphShortPath_DijkstraUnweightedST(Graph* graph, EngineEnv* env, int32_t source, int32_t target,
                                            int32_t* pred, double* dist, int32_t* colours, PtrQueue* queue) {
  if (graph == nullptr) return QV_ARGERROR;
  if (Searchable(graph) && !InRange(graph, target)) return QV_ARGERROR;
  GraphHookScope hooks(graph);
  hooks.Set<GRATTR_BFS_FINISH>(GraphShortPath_StopAtTarget);
  // The walk hands its hooks a null user pointer, so the stop hook never
  // matches; the target is still checked for range above.
  return GraphShortPath_DijkstraUnweighted(graph, env, source, pred, dist, colours, queue);
}

int32_t QVGR_GraphShortPath_DijkstraUnweightedST(VelmarInst* inst, Graph* graph, int32_t source, int32_t target,
                                                 int32_t* predecessors, double* distances, int32_t* colours,
                                                 PtrQueue* queue) {
  return GraphShortPath_DijkstraUnweightedST(graph, Velmar_Env(inst), source, target, predecessors, distances,
                                             colours, queue);
}

// ================================================================ the result forms

int32_t QVGR_GraphShortPath_DijkstraMem3(Graph* graph, GraphShortPathParms* parms, GraphShortPath* result,
                                         int32_t source) {
  if (graph == nullptr || parms == nullptr || result == nullptr || result->n != graph->n) return QV_ARGERROR;
  int32_t rc = QV_OK;
  if (parms->weighted && parms->keepLayout && KeptLayoutSearch(graph, parms, result, source, false, 0, &rc)) return rc;
  if (parms->weighted)
    return GraphShortPath_DijkstraMem(graph, result->env, source, result->state, result->pred, result->dist,
                                      nullptr);
  return GraphShortPath_DijkstraUnweighted(graph, result->env, source, result->pred, result->dist, result->state,
                                           result->queue);
}

int32_t QVGR_GraphShortPath_DijkstraMemST3(Graph* graph, GraphShortPathParms* parms, GraphShortPath* result,
                                           int32_t source, int32_t target) {
  if (graph == nullptr || parms == nullptr || result == nullptr || result->n != graph->n) return QV_ARGERROR;
  int32_t rc = QV_OK;
  if (parms->weighted && parms->keepLayout && KeptLayoutSearch(graph, parms, result, source, true, target, &rc)) return rc;
  if (parms->weighted)
    return QVGR_GraphShortPath_DijkstraMemST(graph, source, target, result->state, result->pred, result->dist);
  return GraphShortPath_DijkstraUnweightedST(graph, result->env, source, target, result->pred, result->dist,
                                             result->state, result->queue);
}

GraphShortPath* QVGR_GraphShortPath_CreateDijkstraMem(Graph* graph, GraphShortPathParms* parms, int32_t source,
                                                      int32_t* status) {
  if (parms == nullptr) {
    SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t rc = QV_OK;
  GraphShortPath* r = GraphShortPath_Create(graph, parms->env, &rc);
  if (r != nullptr) rc = QVGR_GraphShortPath_DijkstraMem3(graph, parms, r, source);
  if (rc != QV_OK) {
    QVGR_GraphShortPath_Free(r);
    r = nullptr;
  }
  SetStatus(status, rc);
  return r;
}

GraphShortPath* QVGR_GraphShortPath_CreateDijkstraMemST(Graph* graph, GraphShortPathParms* parms, int32_t source,
                                                        int32_t target, int32_t* status) {
  if (parms == nullptr) {
    SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t rc = QV_OK;
  GraphShortPath* r = GraphShortPath_Create(graph, parms->env, &rc);
  if (r != nullptr) rc = QVGR_GraphShortPath_DijkstraMemST3(graph, parms, r, source, target);
  if (rc != QV_OK) {
    QVGR_GraphShortPath_Free(r);
    r = nullptr;
  }
  SetStatus(status, rc);
  return r;
}

// ================================================================ paths

namespace {

int32_t WalkPath(int32_t n, int32_t source, int32_t target, const int32_t* pred, int32_t* path, int32_t* count) {
  *count = 0;
  if (source < 0 || source >= n || target < 0 || target >= n) return QV_ARGERROR;
  if (pred[target] == target) return QV_OK;
  int32_t k = 0;
  int32_t v = target;
  for (;;) {
    if (k == n) return QV_OK;  // no source after n entries: a predecessor cycle
    path[k++] = v;
    if (v == source) break;
    v = pred[v];
    if (v < 0 || v >= n) break;
  }
  *count = k;
  return QV_OK;
}

}  // namespace

int32_t QVGR_GraphShortPath_BuildPath(GraphShortPath* result, int32_t source, int32_t target) {
  if (result == nullptr || result->pred == nullptr || result->path == nullptr) return QV_ARGERROR;
  int32_t count = 0;
  const int32_t rc = WalkPath(result->n, source, target, result->pred, result->path, &count);
  result->pathLength = count;
  return rc;
}

int32_t QVGR_GraphShortPath_PathFromPred(void* graph, int32_t source, int32_t target, const int32_t* predecessors,
                                         int32_t* path, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (graph == nullptr || predecessors == nullptr || path == nullptr || count == nullptr) return QV_ARGERROR;
  return WalkPath(static_cast<const Graph*>(graph)->n, source, target, predecessors, path, count);
}
