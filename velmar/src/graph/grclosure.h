// Transitive closure: the links (j, k) to add to a graph so that it holds a
// link whenever k is reachable from j, in the order of Warshall's scheme.
//
// The scheme runs i (the intermediate node), then j, then k over 0..n-1 and
// adds (j, k) when the graph has a link between j and i and between i and k
// but none between j and k, with the link tests of QVGR_Graph_FindLink: on a
// directed graph (direction 1) a link counts from its from end only, on the
// other directions both ways. The link (j, k) is therefore added in round i
// = b(j, k), the least node such that some walk from j to k has all its
// inner nodes at or below it; within a round the links come by j, then k.
// Instead of the n^3 tests, a search from each node j finds every node k it
// reaches with b(j, k): nodes are taken in increasing order of the largest
// inner node on the way to them (a monotone queue keyed by node id), so the
// first way found to k is the one of least b. On the other directions the
// relation is symmetric and the round's first j of a pair is its smaller
// end, so only k >= j is kept. One pass counts the links per round, a second
// places each search's links, k ascending, at their round's next slots: the
// links in the scheme's order in O(n + sum over j of the links among the
// nodes j reaches), and memory of the added links' ends plus O(n + links).
//
// Kept as the scheme gives them: on an undirected graph every node of a
// connected part of two or more nodes gets a link to every node of that
// part, itself included (a self link); a directed node gets a self link only
// when it lies on a cycle. Added links carry zero-filled attribute records
// (weight 0.0 where weights are declared).
#ifndef VELMAR_GRCLOSURE_H
#define VELMAR_GRCLOSURE_H

#include <cstdint>

#include "velmar/velapi.h"

// The links the closure adds to its graph's own, in creation order: from,
// to of link i at ends[2i], ends[2i + 1].
struct GraphTransCl {
  EngineEnv* env;
  int64_t    count;
  int32_t*   ends;
};

// GraphTransClApi slot 0: the closure graph of `graph`, which stays
// unchanged: a copy with the added links appended, every adjacency sorted.
// Its neighbour-id caches are not built. Null with QV_ARGERROR for a missing
// or unfinished graph, QV_NOMEM when memory runs out or the closure would
// have more than INT32_MAX - 1 links; a closure that fails part-way is freed.
Graph* QVGR_GraphTransCl_WarshallComp(Graph* graph, int32_t* status);
// The same with the link count capped at maxLinks (QV_NOMEM beyond it).
Graph* GraphTransCl_Warshall(Graph* graph, int64_t maxLinks, int32_t* status);

// Slot 1: the added links alone (the closure's first links are the graph's
// own, in its link order). Null with QV_ARGERROR or QV_NOMEM as above, no
// link cap but memory.
GraphTransCl* QVGR_GraphTransCl_CompAdded(Graph* graph, int32_t* status);
// Slots 2-4: the count, the ends array (null for a null result), the free
// (null-safe).
int64_t QVGR_GraphTransCl_GetNumAdded(GraphTransCl* closure);
const int32_t* QVGR_GraphTransCl_GetAdded(GraphTransCl* closure);
int32_t QVGR_GraphTransCl_Free(GraphTransCl* closure);

#endif
