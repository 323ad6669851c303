// Shortest paths from one source on a Graph: Dijkstra over an indexed binary
// heap when the search is weighted, hop counts through the breadth-first walk
// when it is not, each with a source-target form, and path extraction from
// the predecessor array.
//
// Distances are doubles; 1e20 marks a node the search did not reach. Every
// node starts as its own predecessor, so the source and the unreached nodes
// stay their own predecessors. A weighted search reads each link's second
// weight (LINKATTR_WEIGHT2, else LINKATTR_WEIGHT, else 1.0); weights are not
// checked and the search is exact for non-negative ones.
//
// Ties decide the predecessors that callers write out, so the heap's order
// is fixed: a key moves up past its parent only when shorter by the tie rule
// (velmar/grpathtie.h), and a sift-down takes the left child on equal keys
// and moves past it only when it is longer by that rule. Equal keys
// therefore leave in the order they came in as long as nothing above them
// moves, and lengths equal by the rule count as equal keys, so the order of
// a search (and its predecessors) does not depend on how sums of the same
// links round at a given unit of the weights.
//
// Ownership: parameter objects and results live in their environment's pool;
// every create has its free, every free accepts null. A result's arrays are
// not initialised at creation; a search fills them.
#ifndef VELMAR_GRPATH_H
#define VELMAR_GRPATH_H

#include <cstdint>

#include "base/grcontain.h"
#include "velmar/grpathtie.h"
#include "velmar/velapi.h"

struct GraphNode;
struct BinHeap;

constexpr double kPathInfinity = 1e20;        // distance of an unreached node
constexpr int32_t kShortPathParmWeighted = 2;  // int option ids
constexpr int32_t kShortPathParmKeepLayout = 3;

// A search that settles a node at kPathInfinity or beyond (a reachable node
// whose shortest path is that long) cannot tell it from an unreached one:
// it ends with QVEGR_PATH_LIMIT instead of an answer. The entry points that
// hold the caller's environment turn that status into the error text
// through its LogHandler and QV_ARGERROR (GraphPath_ReportLimit); inner
// searches (and threads without a LogHandler) hand it up as it is.
//
// Prints the path-length error when `rc` is QVEGR_PATH_LIMIT and `env` has a
// LogHandler, and returns QV_ARGERROR then; any other status is returned as
// it is.
int32_t GraphPath_ReportLimit(EngineEnv* env, int32_t rc);

// Dijkstra's node states.
constexpr int32_t kDijkNew = 0;
constexpr int32_t kDijkInHeap = 1;
constexpr int32_t kDijkDone = 2;

struct GraphShortPathParms {
  EngineEnv* env;
  int32_t    weighted;    // id 2: 0 hop counts (default), otherwise Dijkstra
  // id 3: 1 promises that the graph does not change until id 3 is set
  // again: the weighted searches with these parms then run on a flat copy of
  // the links made by the first one and kept in the result (the same
  // distances and predecessors, at a fraction of the cost per search).
  int32_t    keepLayout;
  uint32_t   layoutEpoch;  // counts the settings of id 3
};

// The links a weighted search follows, laid out flat: node u's entries are
// to[start[u] .. start[u + 1]) with their lengths, in adjacency order (no
// self links; on a direction-2 graph only the links leaving u).
struct GraphShortPathLayout {
  const Graph* graph;  // the graph laid out, null when none is
  int32_t    links;    // its link count then
  const GraphShortPathParms* parms;  // the parms and their epoch it was made under
  uint32_t   epoch;
  int64_t*   start;    // n + 1
  int32_t*   to;
  double*    len;
  BinHeap*   heap;     // kept with the layout, empty between searches
};

struct GraphShortPath {
  EngineEnv* env;
  int32_t*   path;        // n: the last built path, target first
  int32_t    pathLength;  // nodes in `path`
  int32_t*   pred;        // n: predecessor per node
  int32_t*   state;       // n: Dijkstra states, or the breadth-first colours
  PtrQueue*  queue;       // the breadth-first walk's queue, capacity max(10, n/2)
  double*    dist;        // n: distance per node
  int32_t    n;           // entries of every array; BuildPath stops after n
  GraphShortPathLayout layout;  // parms id 3 (made on first use)
};

// Two path lengths a and b are equal when |a - b| <= 1e-14 max(|a|, |b|)
// (velmar/grpathtie.h): symmetric, and relative, so that lengths whose sums
// round differently still tie at any unit of the weights. Every
// Dijkstra-based search uses it both to keep a path (an equal length never
// replaces one) and to count ties.
inline bool GraphPath_LengthsTie(double a, double b) { return PathLengths_Tie(a, b); }
// nd improves on d: shorter, and not equal by the rule above.
inline bool GraphPath_Shorter(double nd, double d) { return nd < d && !GraphPath_LengthsTie(nd, d); }

// ---------------------------------------------------------------- indexed heap
//
// A binary min-heap of node ids 0..n-1 keyed by doubles, 1-based, with the
// position of each id so a decrease-key costs one sift-up. Every key
// comparison made through the heap's own calls adds 1 to `comparisons`.

struct BinHeapEntry {
  int32_t id;
  double  key;
};

struct BinHeap {
  EngineEnv*    env;
  BinHeapEntry* entries;      // n + 1, used from position 1
  int32_t*      position;     // n, zero-filled: 0 while the id is not in the heap
  int32_t       size;
  int32_t       comparisons;
  int32_t       n;
};

BinHeap* BinHeap_Create(EngineEnv* env, int32_t n);  // null on failure
void BinHeap_Free(BinHeap* heap);                    // null-safe
// Callers insert each id at most once while it is in the heap.
void BinHeap_Insert(BinHeap* heap, int32_t id, double key);
// The id of the smallest key, -1 when the heap is empty.
int32_t BinHeap_PopMin(BinHeap* heap);
// Lowers the key of an id in the heap; an id not in the heap is ignored.
void BinHeap_DecreaseKey(BinHeap* heap, int32_t id, double key);
int32_t BinHeap_Size(const BinHeap* heap);
int32_t BinHeap_OpCount(const BinHeap* heap);

// The heap's steps, inline for searches that run them in their inner loop
// (BinHeap_Insert, _DecreaseKey and _PopMin are the counting forms). The
// searches use the forms that do not count (Count = false; the centrality
// searches, on heaps that stay in cache, pop with PopMinFast): the counter
// is a store per step that the order of the heap never needs. Keys compare
// by the tie rule (Tie, the order of every search that hands out its
// predecessors) or exactly (the counting forms and the centrality searches,
// whose counts and sums do not depend on the order of equal lengths).
inline void BinHeap_CountComparison(BinHeap* heap) {
  heap->comparisons = static_cast<int32_t>(static_cast<uint32_t>(heap->comparisons) + 1u);
}
// Key a goes before key b when a, lifted by this factor with Tie, is still
// below b: for lengths (not negative) smaller by more than the tie rule.
// The lift is one multiplication, made once per key moved where it can.
constexpr double kBinHeapTieLift = 1.0 / (1.0 - kPathTieRel);
template <bool Tie>
inline double BinHeap_Lift(double a) {
  if constexpr (Tie) return a * kBinHeapTieLift;
  return a;
}
// Moves (id, key) up from `pos` past every parent whose key it goes before.
template <bool Count = true, bool Tie = false>
inline void BinHeap_SiftUpAt(BinHeap* heap, int32_t pos, int32_t id, double key) {
  BinHeapEntry* e = heap->entries;
  int32_t* where = heap->position;
  const double lifted = BinHeap_Lift<Tie>(key);
  while (pos >= 2) {
    const int32_t parent = pos / 2;
    if constexpr (Count) BinHeap_CountComparison(heap);
    if (!(lifted < e[parent].key)) break;
    e[pos] = e[parent];
    where[e[pos].id] = pos;
    pos = parent;
  }
  e[pos].id = id;
  e[pos].key = key;
  where[id] = pos;
}
template <bool Count = true, bool Tie = false>
inline void BinHeap_InsertInline(BinHeap* heap, int32_t id, double key) {
  BinHeap_SiftUpAt<Count, Tie>(heap, ++heap->size, id, key);
}
template <bool Count = true, bool Tie = false>
inline void BinHeap_DecreaseKeyInline(BinHeap* heap, int32_t id, double key) {
  const int32_t pos = heap->position[id];
  if (pos > 0) BinHeap_SiftUpAt<Count, Tie>(heap, pos, id, key);
}
template <bool Count = true, bool Tie = false>
inline int32_t BinHeap_PopMinInline(BinHeap* heap) {
  if (heap->size <= 0) return -1;
  BinHeapEntry* e = heap->entries;
  int32_t* where = heap->position;
  const int32_t top = e[1].id;
  where[top] = 0;
  const BinHeapEntry last = e[heap->size];
  const int32_t size = --heap->size;
  if (size == 0) return top;
  int32_t pos = 1;
  for (;;) {
    int32_t child = 2 * pos;
    if (child > size) break;
    // The four grandchildren lie side by side: fetched while the children
    // are compared, they are at hand for the next level of a large heap.
    if (2 * child <= size) __builtin_prefetch(e + 2 * child);
    if constexpr (Count) {
      if (child + 1 <= size) {
        BinHeap_CountComparison(heap);
        if (BinHeap_Lift<Tie>(e[child + 1].key) < e[child].key) ++child;  // the left one on equal keys
      }
    } else {
      // The same choice without a branch (an unpredictable one in a search);
      // e[size + 1] is still inside the array, and only read.
      child += static_cast<int32_t>(child < size) &
               static_cast<int32_t>(BinHeap_Lift<Tie>(e[child + 1].key) < e[child].key);
    }
    if constexpr (Count) BinHeap_CountComparison(heap);
    if (!(BinHeap_Lift<Tie>(e[child].key) < last.key)) break;
    e[pos] = e[child];
    where[e[pos].id] = pos;
    pos = child;
  }
  e[pos] = last;
  where[last.id] = pos;
  return top;
}
// PopMinInline without counting, leaving the heap exactly as it does: the
// hole runs down the path of smaller children (the left on equal keys) to
// the bottom, then the last entry climbs back past every child on that path
// whose key is not below its own. PopMinInline stops at the first child that
// is not below the last key, and keys do not fall along the path, so both
// end with the same entries in the same places, at one comparison a level
// on the way down where the last key (a large one, in a search) rarely
// climbs far.
inline int32_t BinHeap_PopMinFast(BinHeap* heap) {
  if (heap->size <= 0) return -1;
  BinHeapEntry* e = heap->entries;
  int32_t* where = heap->position;
  const int32_t top = e[1].id;
  where[top] = 0;
  const BinHeapEntry last = e[heap->size];
  const int32_t size = --heap->size;
  if (size == 0) return top;
  int32_t pos = 1;
  // The right child is chosen without a branch (an unpredictable one in a
  // search); e[size + 1] is still inside the array, and only read.
  for (int32_t child; (child = 2 * pos) <= size; pos = child) {
    child += static_cast<int32_t>(child < size) & static_cast<int32_t>(e[child + 1].key < e[child].key);
    e[pos] = e[child];
    where[e[pos].id] = pos;
  }
  while (pos >= 2) {
    const int32_t parent = pos / 2;
    if (e[parent].key < last.key) break;
    e[pos] = e[parent];
    where[e[pos].id] = pos;
    pos = parent;
  }
  e[pos] = last;
  where[last.id] = pos;
  return top;
}

// The heap as Dijkstra sees it, in slot order.
struct BinHeapOps {
  int32_t (*popMin)(BinHeap* heap);
  void (*insert)(BinHeap* heap, int32_t id, double key);
  void (*decreaseKey)(BinHeap* heap, int32_t id, double key);
  int32_t (*size)(const BinHeap* heap);
  int32_t (*opCount)(const BinHeap* heap);
  BinHeap* (*create)(EngineEnv* env, int32_t n);
  void (*free)(BinHeap* heap);
  void (*nothing)(BinHeap* heap);
};
extern const BinHeapOps kBinHeapOps;

// ---------------------------------------------------------------- parameters

GraphShortPathParms* GraphShortPathParms_Create(EngineEnv* env, int32_t* status);
GraphShortPathParms* QVGR_GraphShortPathParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphShortPathParms_Free(GraphShortPathParms* parms);
// Id 2 (any value: non-zero means weighted) and id 3 (0 or 1, the kept
// layout above); another id or value prints QV_ARGERROR at level 4 and
// returns it, leaving the object unchanged.
int32_t QVGR_GraphShortPathParms_SetInt(GraphShortPathParms* parms, int32_t id, int32_t value);
// Id 0 replaces the pool and id 1 the LogHandler of the shared environment.
int32_t QVGR_GraphShortPathParms_SetPtr(GraphShortPathParms* parms, int32_t id, void* ptr);

// ---------------------------------------------------------------- results

// A result for the graph's n nodes in `env` (the graph's when null); its
// arrays are not initialised. Null with QV_ARGERROR without a graph or
// environment, QV_NOMEM when memory runs out (nothing is left behind).
GraphShortPath* GraphShortPath_Create(Graph* graph, EngineEnv* env, int32_t* status);
GraphShortPath* QVGR_GraphShortPath_Create(VelmarInst* inst, Graph* graph, int32_t* status);
int32_t QVGR_GraphShortPath_Free(GraphShortPath* result);  // null-safe, 0

// The result's arrays and the length of the last built path (null or 0 for
// a null result).
double* QVGR_GraphShortPath_GetDistances(GraphShortPath* result);
int32_t* QVGR_GraphShortPath_GetPredecessors(GraphShortPath* result);
int32_t* QVGR_GraphShortPath_GetPathNodes(GraphShortPath* result);
int32_t* QVGR_GraphShortPath_GetPathBuffer(GraphShortPath* result);
int32_t QVGR_GraphShortPath_GetPathLength(GraphShortPath* result);

// ---------------------------------------------------------------- searches
//
// Every search needs a finalised graph and a source (and target) in 0..n-1
// (QV_ARGERROR otherwise); a missing registration prints message 503 and
// returns 0x82FFF1F7; memory for the heap or the walk comes from `env` (the
// graph's when null). Costs O((n + entries) log n) weighted, O(n + entries)
// by hops.

// Dijkstra from `source` into the caller's n-entry arrays (state: 0 new,
// 1 in the heap, 2 finished). Calls hooks 8-13 with `user`; hook 11 returning
// 2 ends the search. A node settled at kPathInfinity or beyond ends it with
// the path-length error (see GraphPath_ReportLimit, printed through `env`'s
// LogHandler). Adjacency entries whose other end is the node itself
// (self links) are skipped, so the source keeps distance 0. In a direction-2
// graph only the links leaving a node are followed. Needs
// GraphShortPath_DijkInit.
int32_t GraphShortPath_DijkstraMem(Graph* graph, EngineEnv* env, int32_t source, int32_t* state, int32_t* pred,
                                   double* dist, void* user);
// The same search with the caller's heap (made by BinHeap_Create for at
// least n ids), so a caller running one search per source allocates nothing
// per source. The heap is left empty. A path of kPathInfinity or more gives
// QVEGR_PATH_LIMIT, unprinted.
int32_t GraphShortPath_DijkstraHeap(Graph* graph, BinHeap* heap, int32_t source, int32_t* state, int32_t* pred,
                                    double* dist, void* user);
int32_t QVGR_GraphShortPath_DijkstraMem(VelmarInst* inst, Graph* graph, int32_t source, int32_t* state,
                                        int32_t* predecessors, double* distances, void* user);
// The same, ended right after the target has been finished: nodes farther
// than the target may still hold tentative distances. Hook 11 is the stop
// hook during the search and is cleared afterwards.
int32_t QVGR_GraphShortPath_DijkstraMemST(Graph* graph, int32_t source, int32_t target, int32_t* state,
                                          int32_t* predecessors, double* distances);

// Hop counts from `source` by the breadth-first walk (caller's colours and
// queue, which may be null); the predecessors are the walk's tree. Needs
// GraphBFS_Init and the neighbour-id caches.
int32_t GraphShortPath_DijkstraUnweighted(Graph* graph, EngineEnv* env, int32_t source, int32_t* pred,
                                          double* dist, int32_t* colours, PtrQueue* queue);
int32_t QVGR_GraphShortPath_DijkstraUnweighted(VelmarInst* inst, Graph* graph, int32_t source,
                                               int32_t* predecessors, double* distances, int32_t* colours,
                                               PtrQueue* queue);
// The hop-count search with the stop hook at hook 17 (cleared afterwards).
// No init declares hook 17, so this is normally the full search.
int32_t GraphShortPath_DijkstraUnweightedST(Graph* graph, EngineEnv* env, int32_t source, int32_t target,
                                            int32_t* pred, double* dist, int32_t* colours, PtrQueue* queue);
int32_t QVGR_GraphShortPath_DijkstraUnweightedST(VelmarInst* inst, Graph* graph, int32_t source, int32_t target,
                                                 int32_t* predecessors, double* distances, int32_t* colours,
                                                 PtrQueue* queue);

// 2 when the node's id equals the int that `user` points to, else 0.
int32_t GraphShortPath_StopAtTarget(Graph* graph, GraphNode* node, void* user);

// Weighted or by hops as the parms say, into the result's arrays. Null
// parms or result: QV_ARGERROR. With parms id 3 and no Dijkstra hooks on the
// graph the weighted forms search the result's flat layout (made by the
// first search, remade after id 3 is set again or when the result meets
// other parms, another graph or another link count): the same steps, heap
// order and results as GraphShortPath_DijkstraMem (and its target form,
// ended right after the target is finished); QV_NOMEM when the layout
// cannot be had.
int32_t QVGR_GraphShortPath_DijkstraMem3(Graph* graph, GraphShortPathParms* parms, GraphShortPath* result,
                                         int32_t source);
int32_t QVGR_GraphShortPath_DijkstraMemST3(Graph* graph, GraphShortPathParms* parms, GraphShortPath* result,
                                           int32_t source, int32_t target);
// A new result (in the parms' environment) with the search run; null with
// the status on any failure (the result is freed again).
GraphShortPath* QVGR_GraphShortPath_CreateDijkstraMem(Graph* graph, GraphShortPathParms* parms, int32_t source,
                                                      int32_t* status);
GraphShortPath* QVGR_GraphShortPath_CreateDijkstraMemST(Graph* graph, GraphShortPathParms* parms, int32_t source,
                                                        int32_t target, int32_t* status);

// ---------------------------------------------------------------- paths
//
// A path is written target first: the target, its predecessor, and so on up
// to the source, or up to an entry outside 0..n-1. A target that is its own
// predecessor (unreachable, or the source) gives length 0. A walk that has
// not met the source after n entries (a predecessor cycle) gives length 0 as
// well. Ids outside 0..n-1: QV_ARGERROR.

// Into the result's path buffer; sets the path length.
int32_t QVGR_GraphShortPath_BuildPath(GraphShortPath* result, int32_t source, int32_t target);
// Into the caller's array of at least n entries, with n read from `graph`
// (a Graph*); QV_ARGERROR when it or any array is null.
int32_t QVGR_GraphShortPath_PathFromPred(void* graph, int32_t source, int32_t target, const int32_t* predecessors,
                                         int32_t* path, int32_t* count);

#endif
