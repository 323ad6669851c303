// The thin graph and its conversion to the adjacency-list graph (see grthin.h).
#include "graph/grthin.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "graph/graph.h"
#include "graph/grlabels.h"
#include "qv/hostglue.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kMsgDupText = QVEGR_MSG(505);
constexpr int32_t kMsgDupNumber = QVEGR_MSG(506);
constexpr int32_t kMsgDupPlain = QVEGR_MSG(507);

int32_t Set(int32_t* status, int32_t value) {
  if (status) *status = value;
  return value;
}

bool BadId(int32_t id) { return id < 0 || id == INT32_MAX; }

template <typename T>
bool Grow(EngineEnv* env, T*& array, int32_t cap) {
  if (array == nullptr) return true;
  auto* grown = static_cast<T*>(qvmRealloc(env->pool, array, sizeof(T) * static_cast<size_t>(cap), 0));
  if (grown == nullptr) return false;
  array = grown;
  return true;
}

// Doubles every link array when the next link would not fit.
int32_t ReserveLink(GraphThin* thin) {
  if (thin->numLinks < thin->linkCapacity) return QV_OK;
  const int64_t want = thin->linkCapacity < 8 ? 16 : 2 * static_cast<int64_t>(thin->linkCapacity);
  const int32_t cap = want > INT32_MAX ? INT32_MAX : static_cast<int32_t>(want);
  if (cap <= thin->numLinks) return QV_NOMEM;
  EngineEnv* env = thin->env;
  // A failure part-way leaves some arrays larger than the capacity: harmless.
  if (!Grow(env, thin->from, cap) || !Grow(env, thin->to, cap) || !Grow(env, thin->weight, cap) ||
      !Grow(env, thin->weight2, cap) || !Grow(env, thin->lower, cap) || !Grow(env, thin->upper, cap))
    return QV_NOMEM;
  thin->linkCapacity = cap;
  return QV_OK;
}

// Makes the node-weight array hold `id`: max(2 * capacity, id + 1) entries,
// the contents kept and the rest zero-filled. An array the thin graph does
// not own (a graph took it over) is copied, never freed.
int32_t ReserveNodeWeight(GraphThin* thin, int32_t id) {
  if (id < thin->nodeCapacity) return QV_OK;
  int64_t cap = 2 * static_cast<int64_t>(thin->nodeCapacity);
  if (cap < static_cast<int64_t>(id) + 1) cap = static_cast<int64_t>(id) + 1;
  auto* grown = static_cast<double*>(qvmAlloc(thin->env->pool, sizeof(double) * static_cast<size_t>(cap), QV_ALLOC_ZERO));
  if (grown == nullptr) return QV_NOMEM;
  if (thin->nodeCapacity > 0) std::memcpy(grown, thin->nodeWeights, sizeof(double) * static_cast<size_t>(thin->nodeCapacity));
  if (thin->ownsNodeWeights) Env_Free(thin->env, thin->nodeWeights);
  thin->nodeWeights = grown;
  thin->ownsNodeWeights = 1;
  thin->nodeCapacity = static_cast<int32_t>(cap);
  return QV_OK;
}

// Registers an unknown label as a new node after explicit registration.
int32_t AddUnknownLabel(GraphThin* thin, const void* label, int32_t* id) {
  GraphNodeLabels* labels = thin->labels;
  const int64_t next = static_cast<int64_t>(labels->counter) + 1;
  const int64_t newId = next > thin->numNodes ? next : thin->numNodes;
  if (newId >= INT32_MAX) return QV_ARGERROR;
  int32_t rc = QVGR_GraphNodeLabels_AddNode(labels, label, static_cast<int32_t>(newId));
  if (rc != QV_OK) return rc;
  *id = static_cast<int32_t>(newId);
  if (thin->nodeWeights != nullptr && (rc = QVGR_GraphThin_SetNodeWeight(thin, *id, 0.0)) != QV_OK) return rc;
  ++thin->numNodes;
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- creation and release

GraphThin* GraphThin_Alloc(EngineEnv* env, int32_t nodeCapacity, int32_t linkCapacity, int32_t linkWeights,
                           int32_t linkWeights2, int32_t lowerBounds, int32_t upperBounds, int32_t labelType,
                           int32_t labelLength, int32_t nodeWeights, int32_t* status) {
  if (env == nullptr || env->pool == nullptr || nodeCapacity < 0 || linkCapacity < 0) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  if (nodeCapacity == 0) nodeCapacity = linkCapacity / 5 > 100 ? linkCapacity / 5 : 100;
  auto* thin = static_cast<GraphThin*>(qvmAlloc(env->pool, sizeof(GraphThin), QV_ALLOC_ZERO));
  if (thin == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  thin->env = env;
  thin->linkCapacity = linkCapacity;
  const size_t ints = sizeof(int32_t) * static_cast<size_t>(linkCapacity);
  const size_t dbls = sizeof(double) * static_cast<size_t>(linkCapacity);
  int32_t rc = QV_OK;
  bool ok = true;
  if (labelType != 0) {
    thin->labels = GraphNodeLabels_Create(env, nodeCapacity, labelLength, labelType, &rc);
    thin->ownsLabels = thin->labels != nullptr;
    ok = thin->labels != nullptr && rc == QV_OK;
  }
  ok = ok && (thin->from = static_cast<int32_t*>(qvmAlloc(env->pool, ints, 0))) != nullptr;
  ok = ok && (thin->to = static_cast<int32_t*>(qvmAlloc(env->pool, ints, 0))) != nullptr;
  ok = ok && (!linkWeights || (thin->weight = static_cast<double*>(qvmAlloc(env->pool, dbls, 0))) != nullptr);
  ok = ok && (!linkWeights2 || (thin->weight2 = static_cast<double*>(qvmAlloc(env->pool, dbls, 0))) != nullptr);
  ok = ok && (!lowerBounds || (thin->lower = static_cast<double*>(qvmAlloc(env->pool, dbls, 0))) != nullptr);
  ok = ok && (!upperBounds || (thin->upper = static_cast<double*>(qvmAlloc(env->pool, dbls, 0))) != nullptr);
  if (ok && nodeWeights) {
    thin->nodeWeights = static_cast<double*>(qvmAlloc(env->pool, sizeof(double) * static_cast<size_t>(nodeCapacity), 0));
    thin->ownsNodeWeights = 1;
    thin->nodeCapacity = nodeCapacity;
    ok = thin->nodeWeights != nullptr;
  }
  if (!ok) {
    QVGR_GraphThin_Free(thin);
    Set(status, rc != QV_OK ? rc : QV_NOMEM);  // the labels' own status when they failed
    return nullptr;
  }
  Set(status, QV_OK);
  return thin;
}

GraphThin* QVGR_GraphThin_Create2(GraphParms* parms, int32_t nodeCapacity, int32_t linkCapacity, int32_t* status) {
  if (parms == nullptr) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  return GraphThin_Alloc(parms->env, nodeCapacity, linkCapacity, parms->hasLinkWeights, parms->hasLinkWeights2,
                         parms->hasLowerBounds, parms->hasUpperBounds, parms->labelType, parms->labelLength,
                         parms->hasNodeWeights, status);
}

int32_t QVGR_GraphThin_Free(GraphThin* thin) {
  if (thin == nullptr) return QV_OK;
  EngineEnv* env = thin->env;
  if (thin->heir != nullptr) {
    // The graph keeps what it took over; it must not look back at us.
    thin->heir->thin = nullptr;
    thin->heir->thinHeir = 0;
  }
  Env_Free(env, thin->from);
  Env_Free(env, thin->to);
  Env_Free(env, thin->weight);
  Env_Free(env, thin->weight2);
  Env_Free(env, thin->lower);
  Env_Free(env, thin->upper);
  if (thin->ownsNodeWeights) Env_Free(env, thin->nodeWeights);
  Env_Free(env, thin->nodeUpper);
  if (thin->ownsLabels) QVGR_GraphNodeLabels_Free(thin->labels);
  Env_Free(env, thin);
  return QV_OK;
}

GraphThin* GraphThin_CreateFromGraph(Graph* graph, int32_t* status) {
  if (graph == nullptr || !graph->finalized) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  const bool w1 = graph->weightOffset >= 0;
  const bool w2 = graph->weight2Offset >= 0;
  const GraphNodeLabels* gl = graph->labels;
  int32_t rc = QV_OK;
  GraphThin* thin = GraphThin_Alloc(graph->env, graph->n > 0 ? graph->n : 1, graph->numLinks, w1, w2, 0, 0,
                                    gl != nullptr ? gl->type : 0, gl != nullptr ? gl->labelLength : 0, 0, &rc);
  if (thin == nullptr) {
    Set(status, rc);
    return nullptr;
  }
  for (PtrListNode* n = PtrList_Head(graph->links); n != nullptr; n = n->next) {
    auto* link = static_cast<GraphLink*>(n->data);
    const int32_t k = thin->numLinks++;
    thin->from[k] = link->from->id;
    thin->to[k] = link->to->id;
    if (w1) thin->weight[k] = QVGR_Graph_GetLinkWeight(link, graph);
    if (w2) thin->weight2[k] = GraphLink_GetWeight2(graph, link);
  }
  thin->numNodes = graph->n;
  Set(status, rc);
  return thin;
}

// ---------------------------------------------------------------- links

int32_t QVGR_GraphThin_AddLinkWithBounds(GraphThin* thin, int32_t from, int32_t to, double weight, double weight2,
                                         double lower, double upper) {
  if (thin == nullptr || BadId(from) || BadId(to)) return QV_ARGERROR;
  const int32_t rc = ReserveLink(thin);
  if (rc != QV_OK) return rc;
  const int32_t k = thin->numLinks;
  if (thin->lower) thin->lower[k] = lower;
  if (thin->upper) thin->upper[k] = upper;
  thin->from[k] = from;
  thin->to[k] = to;
  if (thin->weight) thin->weight[k] = weight;
  if (thin->weight2) thin->weight2[k] = weight2;
  if (from + 1 > thin->numNodes) thin->numNodes = from + 1;
  if (to + 1 > thin->numNodes) thin->numNodes = to + 1;
  thin->numLinks = k + 1;
  return QV_OK;
}

int32_t QVGR_GraphThin_AddLink(GraphThin* thin, int32_t from, int32_t to, double weight, double weight2) {
  return QVGR_GraphThin_AddLinkWithBounds(thin, from, to, weight, weight2, 0.0, 0.0);
}

int32_t QVGR_GraphThin_AddLinkByLabel(GraphThin* thin, const void* fromLabel, const void* toLabel, double weight,
                                      double weight2, double lower, double upper) {
  if (thin == nullptr || thin->labels == nullptr) return QV_ARGERROR;
  int32_t from = -1, to = -1;
  const int32_t rc = GraphNodeLabels_LookupOrInsertPair(thin->labels, fromLabel, toLabel, &from, &to);
  if (rc != QV_OK) return rc;
  return QVGR_GraphThin_AddLinkWithBounds(thin, from, to, weight, weight2, lower, upper);
}

int32_t QVGR_GraphThin_AddLinkByLabelNoBounds(GraphThin* thin, const void* fromLabel, const void* toLabel,
                                              double weight, double weight2) {
  return QVGR_GraphThin_AddLinkByLabel(thin, fromLabel, toLabel, weight, weight2, 0.0, 0.0);
}

int32_t QVGR_GraphThin_AddLinkUseLabel(GraphThin* thin, const void* fromLabel, const void* toLabel, double weight,
                                       double weight2, double lower, double upper) {
  if (thin == nullptr || thin->labels == nullptr) return QV_ARGERROR;
  int32_t from = -1, to = -1;
  // The from label is registered before the to label is looked up, so a
  // link between two copies of one unseen label makes one node.
  int32_t rc = GraphNodeLabels_Lookup(thin->labels, fromLabel, &from);
  if (rc == QV_OK && from < 0) rc = AddUnknownLabel(thin, fromLabel, &from);
  if (rc == QV_OK) rc = GraphNodeLabels_Lookup(thin->labels, toLabel, &to);
  if (rc == QV_OK && to < 0) rc = AddUnknownLabel(thin, toLabel, &to);
  if (rc != QV_OK) return rc;
  return QVGR_GraphThin_AddLinkWithBounds(thin, from, to, weight, weight2, lower, upper);
}

// ---------------------------------------------------------------- node values

int32_t QVGR_GraphThin_CreateNodeWeight(GraphThin* thin, int32_t capacity) {
  if (thin == nullptr || capacity < 0) return QV_ARGERROR;
  auto* w = static_cast<double*>(qvmAlloc(thin->env->pool, sizeof(double) * static_cast<size_t>(capacity), 0));
  if (w == nullptr) return QV_NOMEM;
  if (thin->ownsNodeWeights) Env_Free(thin->env, thin->nodeWeights);
  thin->nodeWeights = w;
  thin->ownsNodeWeights = 1;
  thin->nodeCapacity = capacity;
  return QV_OK;
}

int32_t QVGR_GraphThin_SetNodeWeight(GraphThin* thin, int32_t id, double value) {
  if (thin == nullptr || thin->nodeWeights == nullptr || BadId(id)) return QV_ARGERROR;
  const int32_t rc = ReserveNodeWeight(thin, id);
  if (rc != QV_OK) return rc;
  thin->nodeWeights[id] = value;
  return QV_OK;
}

int32_t QVGR_GraphThin_CreateNodeWeightsAtConst(GraphThin* thin, double value) {
  if (thin == nullptr) return QV_ARGERROR;
  const int32_t n = thin->numNodes;
  auto* w = static_cast<double*>(qvmAlloc(thin->env->pool, sizeof(double) * static_cast<size_t>(n), 0));
  if (w == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < n; ++i) w[i] = value;
  // An array a graph took over stays with that graph.
  if (thin->ownsNodeWeights) Env_Free(thin->env, thin->nodeWeights);
  thin->nodeWeights = w;
  thin->ownsNodeWeights = 1;
  thin->nodeCapacity = n;
  return QV_OK;
}

int32_t QVGR_GraphThin_GetNumNodes(GraphThin* thin) { return thin != nullptr ? thin->numNodes : 0; }
int32_t QVGR_GraphThin_GetNumLinks(GraphThin* thin) { return thin != nullptr ? thin->numLinks : 0; }
double* QVGR_GraphThin_GetNodeWeights(GraphThin* thin) { return thin != nullptr ? thin->nodeWeights : nullptr; }
GraphNodeLabels* QVGR_GraphThin_GetNodeLabels(GraphThin* thin) { return thin != nullptr ? thin->labels : nullptr; }

// ---------------------------------------------------------------- writers

namespace {

constexpr int32_t kLineUnits = 1000;

// Formats one line into a 1,000-unit buffer and writes it.
int32_t WriteLine(QvIoHandle* h, const char16_t* fmt, ...) {
  char16_t buf[kLineUnits];
  int32_t len = 0;
  va_list ap;
  va_start(ap, fmt);
  QvKernel* k = Host_Kernel();
  int32_t rc = k != nullptr ? k->qvIoPrintf(nullptr, fmt, WStr_Len(fmt), buf, kLineUnits, &len, ap) : QV_NOOBJECT;
  va_end(ap);
  if (rc != QV_OK) return rc;
  return h->ops->write(h, buf, len, 1);
}

QvIoHandle* OpenOutput(const char* path, int32_t pathLen) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr || path == nullptr) return nullptr;
  QvIoParams params{};
  params.path = path;
  params.pathLen = pathLen;
  params.mode = 2;
  return k->qvIoOpen("qvfileio", 8, &params, k->userData, "qvio_dimacs");
}

double At(const double* a, int32_t i, double dflt) { return a != nullptr ? a[i] : dflt; }
double NodeValue(const double* a, int32_t i, int32_t cap) { return a != nullptr && i < cap ? a[i] : 0.0; }

}  // namespace

int32_t GraphThin_WriteDimacs(GraphThin* thin, const char* path, int32_t pathLen) {
  if (thin == nullptr) return QV_ARGERROR;
  QvIoHandle* h = OpenOutput(path, pathLen);
  if (h == nullptr) return QV_IOERROR;
  int32_t rc = WriteLine(h, u"p min %d %d", thin->numNodes, thin->numLinks);
  for (int32_t i = 0; rc == QV_OK && i < thin->numNodes; ++i)
    rc = WriteLine(h, u"n %d %g", i + 1, NodeValue(thin->nodeWeights, i, thin->nodeCapacity));
  for (int32_t k = 0; rc == QV_OK && k < thin->numLinks; ++k)
    rc = WriteLine(h, u"a %d %d %g %g %g", thin->from[k] + 1, thin->to[k] + 1, At(thin->lower, k, 0.0),
                   At(thin->upper, k, 0.0), At(thin->weight, k, 1.0));
  const int32_t closed = h->ops->close(h);
  return rc != QV_OK ? rc : closed;
}

int32_t GraphThin_WriteText(GraphThin* thin, const char* path, int32_t pathLen) {
  if (thin == nullptr) return QV_ARGERROR;
  QvIoHandle* h = OpenOutput(path, pathLen);
  if (h == nullptr) return QV_IOERROR;
  int32_t rc = WriteLine(h, u"NODES %d", thin->numNodes);
  for (int32_t i = 0; rc == QV_OK && i < thin->numNodes; ++i)
    rc = WriteLine(h, u"%d %g %g", i + 1, NodeValue(thin->nodeWeights, i, thin->nodeCapacity),
                   NodeValue(thin->nodeUpper, i, thin->nodeCapacity));
  if (rc == QV_OK) rc = WriteLine(h, u"ARCS %d", thin->numLinks);
  for (int32_t k = 0; rc == QV_OK && k < thin->numLinks; ++k)
    rc = WriteLine(h, u"%d %d %g %g %g", thin->from[k] + 1, thin->to[k] + 1, At(thin->lower, k, 0.0),
                   At(thin->upper, k, 0.0), At(thin->weight, k, 1.0));
  const int32_t closed = h->ops->close(h);
  return rc != QV_OK ? rc : closed;
}

// ---------------------------------------------------------------- the full graph

namespace {

// Warning 505, 506 or 507 for the duplicate link k.
int32_t ReportDuplicate(GraphThin* thin, int32_t k) {
  LogHandler* log = thin->env->log;
  if (log == nullptr) return QV_OK;
  const int32_t from = thin->from[k], to = thin->to[k];
  GraphNodeLabels* labels = thin->labels;
  void** copies = labels != nullptr ? labels->labels : nullptr;
  const void* fl = copies != nullptr && from < labels->capacity ? copies[from] : nullptr;
  const void* tl = copies != nullptr && to < labels->capacity ? copies[to] : nullptr;
  if (fl != nullptr && tl != nullptr && labels->type == GRAPH_LABEL_NUMBER) {
    double a, b;
    std::memcpy(&a, fl, 8);
    std::memcpy(&b, tl, 8);
    log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDupNumber, from, to, a, b, k + 1);
  } else if (fl != nullptr && tl != nullptr) {
    const char16_t *ta = nullptr, *tb = nullptr;
    int32_t la = 0, lb = 0;
    int32_t rc = GraphNodeLabels_ToUtf16(labels, fl, 0, &ta, &la);
    if (rc >= 0) rc = GraphNodeLabels_ToUtf16(labels, tl, 1, &tb, &lb);
    if (rc < 0) return rc;
    log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDupText, from, to, la, ta, lb, tb, k + 1);
  } else {
    log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDupPlain, from, to, k + 1);
  }
  return QV_OK;
}

inline void StoreWeight(const Graph* g, GraphLink* link, int64_t offset, double value) {
  if (offset >= 0 && link->attrs != nullptr) *reinterpret_cast<double*>(static_cast<char*>(link->attrs) + offset) = value;
}

// While the adjacencies are assembled, an entry holds the other end's id in
// its high half and the index of its thin link in its low half, in the
// memory of the node's adjacency array; sorted, such entries are in the
// order of (other end, link index).
inline uint64_t Entry(int32_t key, int32_t k) {
  return static_cast<uint64_t>(static_cast<uint32_t>(key)) << 32 | static_cast<uint32_t>(k);
}
inline int32_t EntryKey(uint64_t e) { return static_cast<int32_t>(e >> 32); }
inline int32_t EntryLink(uint64_t e) { return static_cast<int32_t>(e & 0xFFFFFFFFu); }

// The number of the link a placed thin link becomes. Placed links (those not
// dropped as self links) are counted in thin order; a placed link's number
// is its count less the duplicates placed before it. Without duplicates the
// two agree; with a few, a table per block of 4,096 placed links says how
// many come before the block and the few in it are counted; with many in one
// block, a bit per placed link with a count per word says it. Every table
// is small enough to stay in cache, unlike an int per thin link.
struct SkipWord {
  uint64_t bits;
  int64_t  before;  // duplicates in the words before
};

struct Renumber {
  static constexpr int32_t kBlockShift = 12;
  static constexpr int32_t kMostPerBlock = 32;
  const uint64_t* dups = nullptr;  // (placed duplicate << 32 | the link it repeats), ascending
  int64_t   numDups = 0;
  int64_t*  firstDup = nullptr;    // per block: the duplicates before it
  SkipWord* words = nullptr;       // or the bits, when a block holds more than kMostPerBlock

  // QV_NOMEM when a table cannot be made.
  int32_t Build(EngineEnv* env, int64_t placed) {
    if (numDups == 0) return QV_OK;
    const int64_t blocks = (placed >> kBlockShift) + 1;
    firstDup = static_cast<int64_t*>(qvmAlloc(env->pool, sizeof(int64_t) * static_cast<size_t>(blocks + 1), 0));
    if (firstDup == nullptr) return QV_NOMEM;
    int64_t x = 0, most = 0;
    for (int64_t blk = 0; blk <= blocks; ++blk) {
      const int64_t at = x;
      while (x < numDups && (static_cast<int64_t>(dups[x] >> 32) >> kBlockShift) < blk) ++x;
      firstDup[blk] = x;
      most = std::max(most, x - at);
    }
    if (most <= kMostPerBlock) return QV_OK;
    const int64_t count = (placed + 63) / 64;
    words = static_cast<SkipWord*>(qvmAlloc(env->pool, sizeof(SkipWord) * static_cast<size_t>(count), QV_ALLOC_ZERO));
    if (words == nullptr) return QV_NOMEM;
    for (x = 0; x < numDups; ++x) {
      const auto p = static_cast<int64_t>(dups[x] >> 32);
      words[p >> 6].bits |= uint64_t{1} << (p & 63);
    }
    for (int64_t w = 0, seen = 0; w < count; ++w) {
      words[w].before = seen;
      seen += std::popcount(words[w].bits);
    }
    return QV_OK;
  }
  void Free(EngineEnv* env) {
    Env_Free(env, firstDup);
    Env_Free(env, words);
  }
  inline int64_t Of(int64_t p) const {
    if (numDups == 0) return p;
    if (words != nullptr) {
      const SkipWord& w = words[p >> 6];
      return p - w.before - std::popcount(w.bits & ((uint64_t{1} << (p & 63)) - 1));
    }
    int64_t x = firstDup[p >> kBlockShift];
    while (x < numDups && static_cast<int64_t>(dups[x] >> 32) < p) ++x;
    return p - x;
  }
};

// The node records of a fresh graph lie in one block in id order; then a
// node's address is found without loading it from the node array.
GraphNode* ContiguousNodes(const Graph* g) {
  GraphNode* base = g->nodes[0];
  for (int32_t i = 1; i < g->n; ++i)
    if (g->nodes[i] != base + i) return nullptr;
  return base;
}

// Adds the thin graph's links 0..limit-1 (every id valid) to a graph without
// links, with the outcome of adding them one by one in order, but without a
// search per link: each node's entries are counted, placed in its adjacency
// and sorted by (other end, thin link), so the first link of a pair is the
// one that stays and later ones are its duplicates. The links are then made
// in thin order in one block and the entries take them. A failure keeps the
// links made before it, in their adjacencies.
int32_t AddThinLinks(Graph* g, GraphThin* thin, int32_t limit, bool dropSelf, bool report) {
  const int32_t n = g->n;
  if (n == 0 || limit == 0) return QV_OK;
  EngineEnv* env = g->env;
  QvPool* pool = env->pool;
  const int32_t* from = thin->from;
  const int32_t* to = thin->to;
  const bool bothEnds = g->direction != 1;
  // Counts per node, then (in place) where each node's next entry goes in
  // the adjacency block: at most 2 * INT32_MAX entries fit 32 bits.
  auto* counts = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(n), QV_ALLOC_ZERO));
  if (counts == nullptr) return QV_NOMEM;
  // Loads run ahead of the random accesses of every pass by this many links
  // (entries), so their misses overlap.
  constexpr int32_t kAhead = 32;
  int64_t placed = 0;
  for (int32_t k = 0; k < limit; ++k) {
    if (k + kAhead < limit) {
      __builtin_prefetch(counts + from[k + kAhead], 1);
      __builtin_prefetch(counts + to[k + kAhead], 1);
    }
    const int32_t f = from[k], t = to[k];
    if (f == t && dropSelf) continue;
    ++placed;
    ++counts[f];
    if (bothEnds && f != t) ++counts[t];
  }
  int32_t rc = placed > 0 ? Graph_ReserveAdjacencies(g, counts) : QV_OK;
  if (rc != QV_OK || placed == 0) {
    Env_Free(env, counts);
    return rc;
  }
  auto* next = reinterpret_cast<uint32_t*>(counts);
  uint32_t at = 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(counts[i]);
    next[i] = at;
    at += c;
  }
  const int64_t total = at;
  auto* arena = reinterpret_cast<uint64_t*>(g->adjArena);
  int32_t* nodeOf = g->keyArena;  // the node of each entry until the keys are written
  // Buckets of 2^shift consecutive nodes with about kBucketEntries entries
  // each, so that one bucket's part of the adjacency block and of the key
  // block stays in the second-level cache.
  constexpr int64_t kBucketEntries = 65536;
  int32_t shift = 0;
  while (shift < 30 && (int64_t{2} << shift) * total <= int64_t{n} * kBucketEntries) ++shift;
  const int32_t numBuckets = ((n - 1) >> shift) + 1;
  auto* bstart = static_cast<uint32_t*>(qvmAlloc(pool, sizeof(uint32_t) * (2 * static_cast<size_t>(numBuckets) + 1), 0));
  uint32_t* bnext = bstart != nullptr ? bstart + numBuckets + 1 : nullptr;
  int64_t widest = 0;
  for (int32_t b = 0; bstart != nullptr && b <= numBuckets; ++b) {
    bstart[b] = b < numBuckets ? next[static_cast<int64_t>(b) << shift] : static_cast<uint32_t>(total);
    if (b > 0) widest = std::max<int64_t>(widest, bstart[b] - bstart[b - 1]);
    if (b < numBuckets) bnext[b] = bstart[b];
  }
  // Two copies of the widest bucket's entries and nodes, for its sort.
  auto* spill = bstart != nullptr ? static_cast<uint64_t*>(qvmAlloc(pool, 24 * static_cast<size_t>(widest), 0)) : nullptr;
  if (spill == nullptr) {
    Env_Free(env, bstart);
    Env_Free(env, counts);
    return QV_NOMEM;
  }
  uint64_t* spillEntries[2] = {spill, spill + widest};
  int32_t* spillNodes[2] = {reinterpret_cast<int32_t*>(spill + 2 * widest),
                            reinterpret_cast<int32_t*>(spill + 2 * widest) + widest};
  // Other-end ids have keyBits bits, sorted in passes of at most 11.
  const int32_t keyBits = std::max(1, 32 - std::countl_zero(static_cast<uint32_t>(n - 1)));
  const int32_t passes = (keyBits + 10) / 11;
  const int32_t digitBits = (keyBits + passes - 1) / passes;
  // First every entry goes to its bucket's part, in thin order: a write
  // stream per bucket, not a random write per entry.
  for (int32_t k = 0, p = 0; k < limit; ++k) {
    const int32_t f = from[k], t = to[k];
    if (f == t && dropSelf) continue;
    uint32_t pos = bnext[f >> shift]++;
    arena[pos] = Entry(t, p);
    nodeOf[pos] = f;
    if (bothEnds && f != t) {
      pos = bnext[t >> shift]++;
      arena[pos] = Entry(f, p);
      nodeOf[pos] = t;
    }
    ++p;
  }
  // Then, bucket by bucket, the entries are sorted by other end (a radix
  // sort, stable, so still in thin order per other end) and go to their
  // nodes: each node's entries are then in order. Each node keeps the first
  // link per other end; a later one is a duplicate of that link, listed once
  // (an undirected one is met at both ends: it is listed at the end with the
  // smaller id, or it is a self link, met once).
  Renumber num;
  int64_t dupCapacity = 0;
  uint64_t* dups = nullptr;
  for (int32_t b = 0; b < numBuckets && rc == QV_OK; ++b) {
    const uint32_t lo = bstart[b], width = bstart[b + 1] - lo;
    uint64_t* src = arena + lo;
    int32_t* srcNode = nodeOf + lo;
    for (int32_t pass = 0; pass < passes; ++pass) {
      uint64_t* dst = spillEntries[pass & 1];
      int32_t* dstNode = spillNodes[pass & 1];
      const int32_t at = 32 + pass * digitBits;
      const uint64_t mask = (uint64_t{1} << digitBits) - 1;
      uint32_t bins[2048] = {};
      for (uint32_t x = 0; x < width; ++x) ++bins[src[x] >> at & mask];
      for (uint32_t d = 0, sum = 0; d <= mask; ++d) {
        const uint32_t c = bins[d];
        bins[d] = sum;
        sum += c;
      }
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t pos = bins[src[x] >> at & mask]++;
        dst[pos] = src[x];
        dstNode[pos] = srcNode[x];
      }
      src = dst;
      srcNode = dstNode;
    }
    for (uint32_t x = 0; x < width; ++x) arena[next[srcNode[x]]++] = src[x];
    const int32_t last = std::min<int64_t>(n, (static_cast<int64_t>(b) + 1) << shift);
    for (int32_t i = b << shift; i < last && rc == QV_OK; ++i) {
      GraphNode* node = g->nodes[i];
      if (node->adj == nullptr) continue;
      auto* e = reinterpret_cast<uint64_t*>(node->adj);
      const auto d = static_cast<int32_t>(arena + next[i] - e);
      int32_t u = 0;
      for (int32_t j = 0; j < d; ++j) {
        if (u == 0 || EntryKey(e[u - 1]) != EntryKey(e[j])) {
          e[u++] = e[j];
          continue;
        }
        if (bothEnds && EntryKey(e[j]) < i) continue;
        if (num.numDups == dupCapacity) {
          dupCapacity = std::max<int64_t>(64, 2 * dupCapacity);
          auto* grown = static_cast<uint64_t*>(qvmRealloc(pool, dups, sizeof(uint64_t) * static_cast<size_t>(dupCapacity), 0));
          if (grown == nullptr) {
            rc = QV_NOMEM;
            break;
          }
          dups = grown;
        }
        dups[num.numDups++] = Entry(EntryLink(e[j]), EntryLink(e[u - 1]));
      }
      node->degree = u;
    }
  }
  Env_Free(env, spill);
  Env_Free(env, bstart);
  Env_Free(env, counts);
  std::sort(dups, dups + num.numDups);
  num.dups = dups;
  if (rc == QV_OK) rc = num.Build(env, placed);
  if (rc == QV_OK) rc = Graph_ReserveLinks(g, placed - num.numDups);
  // Thin links from `end` on (placed links from `placedEnd` on) make no link.
  int32_t end = rc == QV_OK ? limit : 0;
  int64_t placedEnd = rc == QV_OK ? placed : 0;
  // The reports come first (making links prints nothing): links are made up
  // to the duplicate whose report fails.
  for (int32_t k = 0, p = 0, x = 0; report && rc == QV_OK && x < num.numDups; ++k) {
    if (from[k] == to[k] && dropSelf) continue;
    if (static_cast<int64_t>(dups[x] >> 32) == p) {
      ++x;
      if ((rc = ReportDuplicate(thin, k)) != QV_OK) {
        end = k;
        placedEnd = p;
      }
    }
    ++p;
  }
  const double* w = thin->weight;
  const double* w2 = thin->weight2;
  GraphNode* nodes = ContiguousNodes(g);
  for (int32_t k = 0, p = 0, x = 0; k < end; ++k) {
    const int32_t f = from[k], t = to[k];
    if (nodes == nullptr && k + kAhead < end) {
      __builtin_prefetch(g->nodes + from[k + kAhead]);
      __builtin_prefetch(g->nodes + to[k + kAhead]);
    }
    if (f == t && dropSelf) continue;
    if (x < num.numDups && static_cast<int64_t>(dups[x] >> 32) == p) {
      // The last duplicate's values win.
      GraphLink* link = Graph_ReservedLink(g, num.Of(EntryLink(dups[x++])));
      if (w != nullptr) (void)GraphLink_SetWeight(g, link, w[k]);
      if (w2 != nullptr) (void)GraphLink_SetWeight2(g, link, w2[k]);
      ++p;
      continue;
    }
    ++p;
    GraphLink* link = nodes != nullptr ? Graph_AppendReservedLink(g, nodes + f, nodes + t)
                                       : Graph_AppendReservedLink(g, g->nodes[f], g->nodes[t]);
    if (w != nullptr) {
      StoreWeight(g, link, g->weightOffset, w[k]);
      StoreWeight(g, link, g->weight2Offset, w2 != nullptr ? w2[k] : 1.0);
    } else if (w2 != nullptr) {
      // Second weights without first weights would otherwise stay 0.0.
      (void)GraphLink_SetWeight2(g, link, w2[k]);
    }
  }
  // The entries take their links; those of links not made (after a failure) go.
  for (int32_t i = 0; i < n; ++i) {
    GraphNode* node = g->nodes[i];
    auto* e = reinterpret_cast<uint64_t*>(node->adj);
    int32_t* keys = node->keys;
    int32_t u = 0;
    for (int32_t j = 0; j < node->degree; ++j) {
      const uint64_t x = e[j];
      const int32_t p = EntryLink(x);
      if (p >= placedEnd) continue;
      keys[u] = EntryKey(x);
      node->adj[u++] = Graph_ReservedLink(g, num.Of(p));
    }
    node->degree = u;
  }
  num.Free(env);
  Env_Free(env, dups);
  return rc;
}

}  // namespace

Graph* QVGR_Graph_CreateFromGraphThin(GraphThin* thin, GraphParms* parms, int32_t* status) {
  if (thin == nullptr || parms == nullptr) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t rc = QV_OK;
  Graph* g = QVGR_Graph_Create(parms, thin->numNodes, &rc);
  if (g == nullptr) {
    Set(status, rc);
    return nullptr;
  }
  Graph_SetThin(g, thin);
  const bool dropSelf = parms->dropSelfLinks != 0;
  const bool report = parms->logLevel >= 3;
  const int32_t m = thin->numLinks;
  const int32_t n = g->n;
  // The first link with an id outside 0..n-1 ends the build; those before it are added.
  int32_t limit = 0;
  for (; limit < m; ++limit) {
    const int32_t from = thin->from[limit], to = thin->to[limit];
    if (dropSelf && from == to) continue;
    if (from < 0 || from >= n || to < 0 || to >= n) break;
  }
  rc = g->options == nullptr ? AddThinLinks(g, thin, limit, dropSelf, report) : QV_ARGERROR;
  if (rc == QV_OK && limit < m) (void)QVGR_Graph_AddLink(g, thin->from[limit], thin->to[limit], &rc);  // message 504
  if (rc != QV_OK) {
    Set(status, rc);
    return g;
  }
  // The graph takes the labels and node weights over; the thin graph keeps
  // its pointers and gets them back if the graph goes first. While an
  // earlier graph holds them, a further graph only shares them.
  const bool takeOver = thin->heir == nullptr;
  Graph_SetNodeLabels(g, thin->labels, takeOver && thin->ownsLabels);
  Graph_SetNodeWeights(g, thin->nodeWeights, takeOver && thin->ownsNodeWeights);
  if (takeOver && (g->ownsLabels || g->ownsNodeWeights)) {
    if (g->ownsLabels) thin->ownsLabels = 0;
    if (g->ownsNodeWeights) thin->ownsNodeWeights = 0;
    thin->heir = g;
    g->thinHeir = 1;
  }
  Set(status, QV_OK);
  return g;
}
