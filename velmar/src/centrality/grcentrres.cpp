// The records of centrality: parameter defaults, the work space, the result
// record and its getters (see grcentrres.h).
#include "centrality/grcentrres.h"

#include <cstring>

#include "base/grenv.h"
#include "graph/grpath.h"
#include "qv/qvstatus.h"

namespace {

// Allocates `*slot` (count entries, zero-filled) when `wanted`; false only
// when the allocation failed.
template <typename T>
bool Want(EngineEnv* env, T** slot, bool wanted, int64_t count) {
  // Nothing is asked for, so the slot is left as it was and this counts as success, not as a
  // failed allocation.
  if (!wanted) return true;
  *slot = Centr_Alloc<T>(env, count);
  // The slot is filled in either case, so a failed allocation leaves it null.
  return *slot != nullptr;
}

// Every array of the record with the entry count it was made with: the
// link-betweenness arrays have m entries, the others n.
template <typename Fn>
void ForEachArray(GraphCentr* c, Fn fn) {
  // Each entry is the address of a field, not its value, so a callback can both read the array
  // pointer and see which field it came from; Reset and Free use this one list.
  double* const* doubles[] = {&c->eigenWt,      &c->eigenUnwt,      &c->closeWt,        &c->closeUnwt,
                              &c->closeInWt,    &c->closeInUnwt,    &c->closeOutWt,     &c->closeOutUnwt,
                              &c->betweenWt,    &c->betweenUnwt,    &c->hubWt,          &c->hubUnwt,
                              &c->authWt,       &c->authUnwt,       &c->influence1Wt,   &c->influence1Unwt,
                              &c->influence2Wt, &c->influence2Unwt, &c->clusterCoef,    &c->pageRankWt,
                              &c->pageRankUnwt};
  // The false flag tells the callback that these arrays were made with the record's n entries.
  for (double* const* a : doubles) fn(reinterpret_cast<void* const*>(a), sizeof(double), false);
  int32_t* const* ints[] = {&c->degreeOut,       &c->degreeIn,        &c->unreachedInWt, &c->unreachedInUnwt,
                            &c->unreachedOutWt,  &c->unreachedOutUnwt};
  for (int32_t* const* a : ints) fn(reinterpret_cast<void* const*>(a), sizeof(int32_t), false);
  // Only the two link-betweenness arrays are made with m entries, so only they pass true.
  fn(reinterpret_cast<void* const*>(&c->linkBetweenWt), sizeof(double), true);
  fn(reinterpret_cast<void* const*>(&c->linkBetweenUnwt), sizeof(double), true);
}

}  // namespace

// ================================================================ parameters

int32_t QVGR_GraphCentrParms_SetDefaults(GraphCentrParms* parms) {
  if (parms == nullptr) return QV_ARGERROR;
  // minSubgraphSize is saved before the memset and put back after it, so a caller's value survives
  // the reset to defaults.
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
  // The work record comes zero-filled, so every array that is not asked for below stays null.
  auto* w = Centr_Alloc<GraphCentrWork>(env, 1);
  if (w == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  w->env = env;
  w->n = n;
  w->m = m;
  // Betweenness of either kind, on nodes or on links, needs the path-count arrays (sigma, delta,
  // order, predecessors); closeness needs only distances and the queue.
  const bool between = p->betweenWt || p->betweenUnwt || p->linkBetweenWt || p->linkBetweenUnwt;
  const bool paths = between || p->closeWt || p->closeUnwt;
  // Only the weighted kinds run Dijkstra, so only they need the heap, its states and the buckets.
  const bool heap = p->closeWt || p->betweenWt || p->linkBetweenWt;
  // Computed in 64 bits, since 2m overflows int32 once m is above 2^30.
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
  // The && chain stops at the first failed allocation; the fields after it stay null from the
  // zero-filled record, so the record can still be freed. Example: if dist fails, queue, visit and
  // the rest are never tried.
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
  // A zero-filled head would mean node 0, so every bucket is set to -1, the empty mark.
  if (ok && w->bucketHead != nullptr) std::fill(w->bucketHead, w->bucketHead + kCentrBuckets, -1);
  // The heap is only made when every array above succeeded.
  if (ok && heap) ok = (w->heap = BinHeap_Create(env, n)) != nullptr;
  // Capped to fit an int32. Example: m = 1.5e9 gives lists = 3e9, which is cut to 2147483647.
  w->predCapacity = between ? static_cast<int32_t>(std::min<int64_t>(lists, INT32_MAX)) : 0;
  *status = ok ? QV_OK : QV_NOMEM;
  // The work space is returned even on QV_NOMEM, half built, so the caller must still free it.
  return w;
}

// Only pointers are copied; the lender keeps ownership, and flatShared tells the free to leave
// these arrays alone.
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
  // Borrowed arrays are nulled first, so the loop below does not free the lender's flat adjacency.
  // flatGraph is never freed here.
  if (w->flatShared) {
    w->flatStart = w->flatTo = w->flatLink = nullptr;
    w->flatLen = nullptr;
    w->flatArc = nullptr;
  }
  // recount and recountSums are not made at creation but on first use; they are freed here with
  // the rest.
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
  // A status pointer is optional; without one, the status goes to a local and is dropped.
  int32_t ignored = QV_OK;
  if (status == nullptr) status = &ignored;
  if (env == nullptr || env->pool == nullptr || p == nullptr || n < 0 || m < 0) {
    *status = env == nullptr || env->pool == nullptr ? QV_NOMEM : QV_ARGERROR;
    return nullptr;
  }
  auto* c = Centr_Alloc<GraphCentr>(env, 1);
  if (c == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  c->env = env;
  c->n = n;
  c->m = m;
  // Either closeness kind brings five arrays of that kind: the combined closeness, in and out
  // closeness, and the unreached counts in and out.
  const bool closeWt = p->closeWt != 0, closeUnwt = p->closeUnwt != 0;
  // With m = 0 the link-betweenness arrays stay null, even when they are asked for.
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
  // The half-built record is returned with QV_NOMEM instead of being freed here; the caller frees
  // it.
  if (!ok) {
    *status = QV_NOMEM;
    return c;
  }
  *status = QV_OK;
  // The work space's status replaces QV_OK, so a failed work space still returns the record, now
  // with QV_NOMEM.
  if (withWork) c->work = GraphCentrWork_Create(env, n, m, p, status);
  return c;
}

GraphCentr* QVGR_GraphCentr_Create(VelmarInst* inst, int32_t n, int32_t m, int32_t withWork, GraphCentrParms* parms,
                                   int32_t* status) {
  return GraphCentr_Create(Velmar_Env(inst), n, m, withWork, parms, status);
}

int32_t QVGR_GraphCentr_Reset(GraphCentr* centr, int32_t n, int32_t m) {
  if (centr == nullptr) return QV_ARGERROR;
  // For each array, the count is the smaller of the size asked for and the size it was made with,
  // so a reset never writes past an allocation. Example: a record made for n = 100 and reset with
  // n = 150 zeroes only 100 entries.
  ForEachArray(centr, [&](void* const* a, size_t size, bool links) {
    const int32_t count = std::min(links ? m : n, links ? centr->m : centr->n);
    if (*a != nullptr && count > 0) std::memset(*a, 0, size * static_cast<size_t>(count));
  });
  // The two maxima are reset with the arrays; the work space is left untouched.
  centr->maxDistWt = 0;
  centr->maxDistUnwt = 0;
  return QV_OK;
}

int32_t QVGR_GraphCentr_Free(GraphCentr* centr) {
  if (centr == nullptr) return QV_OK;
  EngineEnv* env = centr->env;
  // Every result array is freed through the same list as in Reset, then the work space, then the
  // record itself.
  ForEachArray(centr, [&](void* const* a, size_t, bool) { Env_Free(env, *a); });
  GraphCentrWork_Free(centr->work);
  Env_Free(env, centr);
  return QV_OK;
}

// ================================================================ getters

namespace {
template <typename T>
T* Pick(const GraphCentr* c, T* GraphCentr::*wt, T* GraphCentr::*unwt, int32_t weighted) {
  // A pointer to member picks the weighted or unweighted field; the caller gets the record's own
  // array, so writes through it change the record.
  return c == nullptr ? nullptr : (weighted ? c->*wt : c->*unwt);
}
}  // namespace

double* QVGR_GraphCentr_GetEigen(GraphCentr* c, int32_t w) { return Pick(c, &GraphCentr::eigenWt, &GraphCentr::eigenUnwt, w); }
// Degree and clustering coefficient have a single array each, so their getters take no weighted
// flag.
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
// Null when clusterCoef was not asked for at creation.
double* QVGR_GraphCentr_GetClusterCoef(GraphCentr* c) { return c ? c->clusterCoef : nullptr; }
double* QVGR_GraphCentr_GetPageRank(GraphCentr* c, int32_t w) {
  return Pick(c, &GraphCentr::pageRankWt, &GraphCentr::pageRankUnwt, w);
}

