// Transitive closure: a copy of a graph with a link (j, k) added whenever k
// is reachable from j, by Warshall's scheme.
//
// The scheme runs i (the intermediate node), then j, then k over 0..n-1 and
// adds (j, k) when the copy has a link between j and i and between i and k
// but none between j and k, with the link tests of QVGR_Graph_FindLink: on a
// directed graph (direction 1) a link counts from its from end only, on the
// other directions both ways. The tests run over one bit row per node (the
// other ends of its links): for each i and each j whose row holds i, the new
// links of j are row(i) AND NOT row(j) in ascending k, exactly the links and
// the order the plain loops give, at n^3 / 64 word operations. The adjacency
// lists of the closure are then built once from the final rows.
//
// Kept as the scheme gives them: on an undirected graph every node of a
// connected part of two or more nodes gets a link to every node of that
// part, itself included (a self link); a directed node gets a self link only
// when it lies on a cycle. Added links carry zero-filled attribute records
// (weight 0.0 where weights are declared). The closure graph's neighbour-id
// caches are not built.
//
// Ownership: the closure lives in the given graph's pool and belongs to the
// caller (QVGR_Graph_Free). A closure that fails part-way is freed before
// the status returns. Memory: the copy's links (up to n^2), n^2 / 8 bytes of
// bit rows and n^2 / 16 bytes of row ranks while it is built.
#ifndef VELMAR_GRCLOSURE_H
#define VELMAR_GRCLOSURE_H

#include <cstdint>

#include "velmar/velapi.h"

// GraphTransClApi slot 0: the closure of `graph`, which stays unchanged;
// null with QV_ARGERROR for a missing or unfinished graph, QV_NOMEM when
// memory runs out or the closure would have more than INT32_MAX - 1 links.
Graph* QVGR_GraphTransCl_WarshallComp(Graph* graph, int32_t* status);
// The same with the link count capped at maxLinks (QV_NOMEM beyond it).
Graph* GraphTransCl_Warshall(Graph* graph, int64_t maxLinks, int32_t* status);

#endif
