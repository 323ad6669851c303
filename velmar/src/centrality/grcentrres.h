// The records of centrality and their memory: the result record GraphCentr
// (layout in velmar/grcentrrec.h) with its create, reset, free and getters,
// the defaults of GraphCentrParms, and the work space of the per-source
// passes. The driver (grcentr.h), the passes (grbetween.h) and the threaded
// passes (grtcentr.h) all stand on these.
//
// Ownership: a GraphCentr and its work space live in the pool of the
// environment that created them; every create has its free, the free accepts
// null and a record that a failed create left half-built.
#ifndef VELMAR_GRCENTRRES_H
#define VELMAR_GRCENTRRES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qv/hostglue.h"
#include "velmar/grcentrrec.h"
#include "velmar/velapi.h"

// count entries of T from the environment's pool, zero-filled (a block for
// count 0 too); null when the pool refuses.
template <typename T>
T* Centr_Alloc(EngineEnv* env, int64_t count) {
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                  QV_ALLOC_ZERO));
}

struct BinHeap;

// A flat adjacency entry of the bucket search: its other end and its
// whole-number length side by side, one read for both.
struct GraphCentrArc {
  int32_t to;
  int32_t len;
};

// Work space of the per-source passes, reused from source to source: nothing
// is allocated per source. Sizes are n nodes and m links of the creation.
struct GraphCentrWork {
  EngineEnv* env;
  int32_t  n;
  int32_t  m;
  int32_t* heapState;   // Dijkstra states (weighted kinds)
  BinHeap* heap;        // the indexed heap of the weighted searches
  double*  dist;        // distance from the current source
  int32_t* queue;       // the breadth-first queue, n + 1 entries
  int32_t* visit;       // breadth-first marks: 0 new, 1 queued, 2 done
  double*  sigma;       // shortest-path counts (betweenness)
  double*  delta;       // dependencies (betweenness)
  int32_t* order;       // n + 1: nodes in the order they were settled
  int32_t  orderCount;  // entries of `order`; 0 between sources
  int32_t* predCount;   // predecessors per node
  int32_t* predStart;   // n + 1: first slot of each node's list
  int32_t* predList;    // 2m: the predecessor lists (searches without the flat adjacency)
  int32_t* predLink;    // 2m: the link id beside each predecessor (link betweenness)
  // The flat weighted searches' predecessors instead (see grbetween.cpp):
  // the first in `parent` (its link in parentLink), ties as a bit per flat
  // entry, and per node the rank of its parent.
  uint64_t* predMark;   // 2m bits, zero between searches
  int32_t* resetAt;     // n
  int32_t* parentLink;  // n, link betweenness
  uint8_t* tieFrom;     // n: 1 where a node marked a tie, zero between searches
  int32_t  ties;        // marks the last flat weighted search set
  int32_t  predCapacity;
  int32_t* parent;      // predecessor per node; hop-count passes on the flat
                        // adjacency: the nodes a search from each node reaches
  int32_t* ccMark;      // neighbour marks of the clustering coefficient
  // The searches' adjacency, laid out flat by each pass over `flatGraph`:
  // the entries a search follows from node u (no self links, on a
  // direction-2 graph only the links leaving u) are flatStart[u] ..
  // flatStart[u + 1], each with its other end, length (weighted kinds) and
  // (for link betweenness) link id. At most 2m entries.
  int32_t* flatStart;   // n + 1
  int32_t* flatTo;      // 2m
  double*  flatLen;     // 2m, weighted kinds
  int32_t* flatLink;    // 2m with link betweenness
  GraphCentrArc* flatArc;  // 2m: other end and length together, for the buckets
  const Graph* flatGraph;  // the graph laid out, null when none is
  // The flat arrays above (flatStart .. flatArc, flatGraph, flatWhole) are
  // another work space's, lent read-only: a pass does not lay them out and
  // the free leaves them.
  int32_t  flatShared;
  // The weighted searches over whole-number lengths: a bucket per length
  // modulo kCentrBuckets, each a doubly linked list of nodes, in place of
  // the heap.
  int32_t* bucketHead;  // kCentrBuckets: first node of each list, -1 when empty
  int32_t* bucketNext;  // n
  int32_t* bucketPrev;  // n
  int32_t  flatWhole;   // the flat lengths suit the buckets: 1 closeness only, 2 every search
  // Some flat length is 0 (or negligible beside the longest path by the tie
  // rule), so a search may find a tie into a node it has already settled.
  int32_t  flatTiny;
  // Scratch of the path recount over links of length 0 (grbetween.cpp),
  // made on first use: 8n ints (the first n zero between uses), 3n sums.
  int32_t* recount;
  double*  recountSums;
  // The closeness-only pass by hops takes 64 sources per search
  // (GraphCentr_PassSources): per node the sources that have reached it and
  // those at its current and next level, a bit each (3n words, zero between
  // searches), and the two levels' node lists (2n).
  uint64_t* closeBits;
  int32_t*  closeList;
};

// Buckets of the weighted searches over whole-number lengths: the longest
// link it takes is kCentrBuckets - 1.
constexpr int32_t kCentrBuckets = 4096;

// A record for n nodes and m links with every array `parms` asks for
// (zero-filled), the work space when withWork is nonzero. Null with QV_NOMEM
// when the record itself cannot be had; a failing array or work space gives
// QV_NOMEM with the record as far as it was built (free it).
GraphCentr* GraphCentr_Create(EngineEnv* env, int32_t n, int32_t m, int32_t withWork, const GraphCentrParms* parms,
                              int32_t* status);
GraphCentr* QVGR_GraphCentr_Create(VelmarInst* inst, int32_t n, int32_t m, int32_t withWork, GraphCentrParms* parms,
                                   int32_t* status);
// Zeroes every present array over n entries (link betweenness over m) and
// both maxima; the work space is left alone.
int32_t QVGR_GraphCentr_Reset(GraphCentr* centr, int32_t n, int32_t m);
int32_t QVGR_GraphCentr_Free(GraphCentr* centr);  // null-safe, 0

// Without `flat` the work space has no flat adjacency of its own: it is to
// borrow one (GraphCentrWork_BorrowFlat) or search the graph itself.
GraphCentrWork* GraphCentrWork_Create(EngineEnv* env, int32_t n, int32_t m, const GraphCentrParms* parms,
                                      int32_t* status, bool flat = true);
void GraphCentrWork_Free(GraphCentrWork* work);
// Lends `from`'s flat adjacency to `w` (which holds none of its own), read
// only, for as long as `from` keeps it.
void GraphCentrWork_BorrowFlat(GraphCentrWork* w, const GraphCentrWork* from);

// Defaults of every field but minSubgraphSize; 0.
int32_t QVGR_GraphCentrParms_SetDefaults(GraphCentrParms* parms);

// Getters: null for a null record or an absent array; a nonzero flag selects
// the weighted array.
double* QVGR_GraphCentr_GetEigen(GraphCentr* centr, int32_t weighted);
int32_t* QVGR_GraphCentr_GetDegreeOut(GraphCentr* centr);
int32_t* QVGR_GraphCentr_GetDegreeIn(GraphCentr* centr);
double* QVGR_GraphCentr_GetClose(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetCloseIn(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetCloseOut(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetBetween(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetLinkBetween(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetHub(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetAuth(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetInfluence1(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetInfluence2(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetClusterCoef(GraphCentr* centr);
double* QVGR_GraphCentr_GetPageRank(GraphCentr* centr, int32_t weighted);

#endif
