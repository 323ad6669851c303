// Minimum spanning forest of a thin graph by Kruskal's algorithm: the links
// in ascending weight order (or in stored order when the parameters say the
// links are presorted), a union-find array with union by size and full path
// compression, links taken as undirected. Self links and links that close a
// cycle are skipped; a disconnected graph gives a forest.
//
// Ties: equal weights are taken in the order the engine's quicksort leaves
// them (Array_QuickSort with greater 1, equal 0, less -1), so two runs on the
// same links take the same tree.
//
// Ownership: parameters and results live in the environment's pool; every
// create has its free and every free accepts null and a partly built record.
// QVGR_GraphMST_Create returns what it built together with a failing status
// (the caller frees it); QVGR_GraphMST_CalcMst frees it and returns null.
//
// Cost: the sort, O(m log m) comparisons over 16-byte (link, weight) pairs,
// then one near-constant find per link. Memory: the pairs (16 bytes per
// link), the tree (4 bytes per node) and, during Kruskal, the union-find
// array (4 bytes per node).
#ifndef VELMAR_GRMST_H
#define VELMAR_GRMST_H

#include <cstdint>

#include "base/grcontain.h"
#include "velmar/velapi.h"

constexpr int32_t kMstParmLogLevel = 2;   // > 0 prints the result lines
constexpr int32_t kMstParmPresorted = 3;  // != 0: take the links in stored order

struct GraphMSTParms {
  EngineEnv* env;
  int32_t    logLevel;   // id 2, default 0
  int32_t    presorted;  // id 3, default 0
};

struct GraphMST {
  EngineEnv*  env;
  IdKeyArray* sortedLinks;  // (link index, weight) ascending; null when presorted
  int32_t*    treeLinks;    // link indices of the forest in the order taken
  int32_t     treeLength;   // links taken
  double      treeWeight;   // their total weight (1.0 per link without weights)
  // The shape the record was made for; Kruskal refuses any other.
  int32_t     numNodes;     // treeLinks holds max(numNodes - 1, 1) entries
  int32_t     numLinks;     // links of the thin graph at creation
  int32_t     presorted;    // made without sorting
};

GraphMSTParms* GraphMSTParms_Create(EngineEnv* env, int32_t* status);
// An instance without an environment gives QV_ARGERROR; allocation failure
// prints QV_NOMEM at level 4 and returns null with it.
GraphMSTParms* QVGR_GraphMSTParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphMSTParms_Free(GraphMSTParms* parms);
// Ids 2 (log level) and 3 (presorted); any other id prints QV_ARGERROR at
// level 4 and returns it.
int32_t QVGR_GraphMSTParms_SetInt(GraphMSTParms* parms, int32_t id, int32_t value);
// Id 0 replaces the pool and id 1 the LogHandler of the shared environment.
int32_t QVGR_GraphMSTParms_SetPtr(GraphMSTParms* parms, int32_t id, void* ptr);

// The result record for `thin`: the tree array and, unless presorted, the
// links sorted by weight. QV_ARGERROR (null) without parameters, environment
// or the thin graph's from and to arrays; a failed allocation prints its
// status at level 4 and returns the record with it.
GraphMST* QVGR_GraphMST_Create(GraphThin* thin, GraphMSTParms* parms, int32_t* status);
int32_t QVGR_GraphMST_Free(GraphMST* mst);
// Create, then Kruskal into it; null with the status when either fails.
GraphMST* QVGR_GraphMST_CalcMst(GraphThin* thin, GraphMSTParms* parms, int32_t* status);
// Kruskal into a record made for this graph. QV_ARGERROR for a missing
// argument, a graph with more nodes than the record was made for (its tree
// would not fit), sorted links of another link count than the graph's, a
// presorted setting other than the record's, or a link end outside
// 0 .. numNodes - 1; QV_NOMEM when the union-find array cannot be had. With
// at most one node or no links the forest is empty and the status 0.
int32_t QVGR_GraphMST_CalcMstInto(GraphThin* thin, GraphMST* mst, GraphMSTParms* parms);
int32_t* QVGR_GraphMST_GetLinks(GraphMST* mst);
int32_t QVGR_GraphMST_GetNumLinks(GraphMST* mst);
double QVGR_GraphMST_GetWeight(GraphMST* mst);

#endif
