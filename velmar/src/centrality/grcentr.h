// Centrality: the result record and its work space, the parameter defaults,
// the getters, and the driver that computes every metric a GraphCentrParms
// asks for on one Graph, with the three simple metrics (degree, local
// clustering coefficient, influence). Closeness and betweenness are the
// per-source passes of grbetween.h, on worker threads (grtcentr.h) when
// nThreads is 2 or more.
//
// Ownership: a GraphCentr and its work space live in the pool of the
// environment that created them; every create has its free, the free accepts
// null and a record that a failed create left half-built.
#ifndef VELMAR_GRCENTR_H
#define VELMAR_GRCENTR_H

#include <cstdint>

#include "velmar/grcentrrec.h"
#include "velmar/velapi.h"

struct BinHeap;

// The engine's missing value: the double whose bits are 0xFFFFD10000000000.
double Centr_MissingValue();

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

// The driver. `thin` and `graphParms` only serve the grid executor (and
// `thin` carries the message sink when `graph` is null). `centr` null runs
// into a temporary record that is freed afterwards. `nodes` (count entries,
// or null for every node) restricts the per-node loops of degree,
// clustering coefficient, influence, closeness and betweenness; each listed
// node is a source of the shortest-path passes. Metrics run in a fixed
// order, each with a "Centrality (...)" timing line at logLevel >= 2; the
// first failing one ends the run and the finished ones stay in `centr`.
// Statuses: 0x82FFF203 (message 515) without a graph; 0x82FFF1F7 (message
// 503) without the centrality registration; QV_ARGERROR for null parms or a
// record smaller than the graph; QV_NOMEM; the statuses of eigenvector
// (0x82FFF1FF on a directed graph), hub/authority (0x82FFF1FE unless
// direction 1) and PageRank (greigen.h, grpagerank.h), which always cover
// the whole graph; 0x82FFF3E9 when the grid module cannot be loaded.
int32_t QVGR_GraphCentr_CalcCentrality(Graph* graph, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                                       GraphCentrParms* parms, int32_t count, const int32_t* nodes);
int32_t GraphCentr_Compute(Graph* graph, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                           const GraphCentrParms* parms, int32_t count, const int32_t* nodes);

// Degree of each listed node (indexed by node id); either array may be null.
// Undirected graphs give the degree as out-degree; an in-degree array on an
// undirected graph prints message 513 and returns 0x82FFF201. A self link
// counts once. O(n + m).
int32_t GraphCentr_CalcDegree(Graph* graph, int32_t* inDegree, int32_t* outDegree, int32_t count,
                              const int32_t* nodes);
// Local clustering coefficient of each listed node v: the adjacency entries
// among v's neighbours (v's self entry and the neighbours' entries back to v
// or to themselves left out) over d(d - 1), d the number of v's entries
// other than its self entry; 0 for d < 2. Undirected: twice the links among
// the neighbours over d(d - 1); direction 1: the links among the
// out-neighbours over d(d - 1). Needs the work space's marks (QV_ARGERROR).
// O(sum over listed v of the degrees of v's neighbours).
int32_t GraphCentr_CalcClusterCoeff(Graph* graph, GraphCentrWork* work, double* out, int32_t count,
                                    const int32_t* nodes);
// Influence: first order = the sum over a node's adjacency entries of the
// link weight (1 when undeclared), over W (the listed nodes' node-weight sum,
// or their number without node weights), and the entry count over K (the
// number of listed nodes); second order = the sum of the neighbours' first
// order. First order is computed for every node, so a second-order value
// does not depend on which neighbours are listed; both are written for the
// listed nodes only. W = 0 writes the missing value. Any array may be null;
// a second-order array without its first-order one is QV_ARGERROR.
int32_t GraphCentr_CalcInfluence(Graph* graph, double* firstWt, double* firstUnwt, double* secondWt,
                                 double* secondUnwt, int32_t count, const int32_t* nodes);

#endif
