// A thin graph split by a cluster id per node: the size of every id, the ids
// in order of increasing size, the nodes and the inner links of each id, and
// the ids a run processes (after a minimum-size filter and an optional id
// list). Links that join two different ids belong to no subgraph. Centrality,
// reach, summary and community detection by cluster build each id's subgraph
// with the builders below.
#ifndef VELMAR_GRDECOMP_H
#define VELMAR_GRDECOMP_H

#include <cstdint>

#include "graph/grattr.h"
#include "base/grcontain.h"
#include "graph/graph.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// One cluster id and its node count.
struct GraphDecompPair {
  int32_t id;
  int32_t size;
};

struct GraphDecomp {
  EngineEnv* env;
  int32_t numIds;             // largest cluster id + 1
  GraphDecompPair* pairs;     // numIds, by size ascending
  int32_t numFiltered;
  GraphDecompPair* filtered;  // the pairs kept by the size filter or the id list; owned, or null
  int32_t numToProcess;
  GraphDecompPair* toProcess; // into pairs or filtered
  IntVec** nodeLists;         // numIds: the node ids of each id, increasing
  IntVec** linkLists;         // numIds: the thin links with both ends in the id, in link order
};

// The decomposition of `thin` by `cluster` (one id >= 0 per node). Only ids
// of more than `minSize` nodes are processed (every id that some node carries
// when minSize is 0) and, with `count` ids in `ids`, only those listed (an
// entry outside 0 .. numIds - 1 is ignored). With logLevel > 1 the size
// histogram is printed. Null with QV_NOMEM, or QV_ARGERROR for a negative
// cluster id or a missing input. Costs O(N + M) and the sort of the ids.
GraphDecomp* GraphDecomp_Create(EngineEnv* env, int32_t logLevel, const GraphThin* thin, const int32_t* cluster,
                                int32_t minSize, int32_t count, const int32_t* ids, int32_t* status);
void GraphDecomp_Free(GraphDecomp* decomp);  // null-safe

// The subgraph of cluster `id` as a finished Graph with its neighbour-id
// caches, prepared for the algorithms of `request` (centrality ones with
// `centrParms`): node j carries its thin-graph id in NODEATTR_ORIG_ID, and
// localIndex (one entry per thin node) maps each of the id's thin nodes to
// its node in the subgraph. The node and link lists (from the
// decomposition) save the scans; without them every node and link of the
// thin graph is looked at. Links keep the thin graph's weights, a duplicate
// keeps the first link with the last duplicate's weights, and the nodes keep
// their weights, as in the whole-graph build. Null with the failing status;
// the part built so far is freed.
Graph* GraphDecomp_BuildSubgraph(EngineEnv* env, const GraphThin* thin, const int32_t* cluster, int32_t id,
                                 int32_t* localIndex, int32_t direction, const IntVec* nodeList,
                                 const IntVec* linkList, const GraphInitFlags* request,
                                 const GraphCentrParms* centrParms, int32_t* status);
Graph* GraphDecomp_BuildSubgraphScan(EngineEnv* env, const GraphThin* thin, const int32_t* cluster, int32_t id,
                                     int32_t* localIndex, int32_t direction, const GraphInitFlags* request,
                                     const GraphCentrParms* centrParms, int32_t* status);

// Pairs by size: -1, 0 or 1.
int32_t GraphDecomp_CompareSize(const void* a, const void* b);

#endif
