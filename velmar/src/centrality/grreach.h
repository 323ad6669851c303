// Reach: for a set of source nodes with a common reach id, the nodes within
// L hops of the set, how many are and are not reached, their node weight and,
// with the digraph option on a directed graph with L = 1, how the set's
// in-neighbours and out-neighbours overlap. One GraphReachSource entry per
// listed source records the set's numbers. The sets run on one graph, per
// subgraph of a cluster partition, or per subgraph on worker threads.
//
// Ownership: a GraphReach lives in the pool of the environment that created
// it; GraphReach_Free accepts null and a half-built record.
#ifndef VELMAR_GRREACH_H
#define VELMAR_GRREACH_H

#include <cstdint>

#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

struct GraphReachSource {
  int32_t source;     // node id (in the whole graph when computed per subgraph)
  int32_t reachId;
  int32_t clusterId;  // 0 on the whole graph
  int32_t count;      // reached nodes
  int32_t countNot;   // nodes not reached (the sources left out unless included)
  double countWt;     // node-weight sums of the same two sets; 0 without node weights
  double countNotWt;
  int32_t inCount, outCount, oneCount, bothCount;  // digraph sets; 0 without the option
  double inWt, outWt, oneWt, bothWt;
};

struct GraphReach {
  EngineEnv* env;
  int32_t n;            // nodes the work arrays hold
  int32_t* queue;       // n: the breadth-first queue, also the list of the walk's nodes
  int32_t* colour;      // n: nonzero while a node is in the current walk
  int32_t* hops;        // n: hops from the current source
  int32_t* inFlag;      // n with the digraph option: nodes linking to a source
  int32_t* outFlag;     // n with the digraph option: nodes a source links to
  int32_t* reached;     // n: 1 when reached by the current set
  int32_t* marked;      // n: the nodes the current set marked, so counting and clearing skip the others
  int32_t* flagged;     // n with the digraph option: the nodes with an in- or out-flag
  // The in-neighbours of every node of the directed graph `inGraph` (n and
  // link count as noted), built by the first digraph set on it: the
  // in-neighbours of v are inFrom[inStart[v] .. inStart[v + 1]).
  const Graph* inGraph;
  int32_t inNodes, inLinks;
  int32_t* inStart;
  int32_t* inFrom;
  // The node-weight total of `totalGraph` (its node count and weight array
  // as noted), kept exactly (grreach.cpp's sum) by the first weighted set on
  // it, so that a graph's sets do not sum every node again.
  const Graph* totalGraph;
  const double* totalWeights;
  int32_t totalNodes;
  void* total;
  GraphReachSource* entries;
  int32_t numEntries;
  int32_t capacity;
};

// A record for n nodes (digraph arrays when digraph is nonzero), with room
// for n entries. Null with QV_NOMEM when the record cannot be had; a failing
// array gives QV_NOMEM and the record as far as it was built.
GraphReach* GraphReach_Create(EngineEnv* env, int32_t n, int32_t digraph, int32_t* status);
void GraphReach_Free(GraphReach* reach);

// One set on one graph. Statuses: 0x82FFF1F7 (message 503) without the reach
// registration, 0x82FFF200 (message 512) for digraph other than L = 1 on a
// directed graph, 0x82FFF1FD (message 509) for a source outside 0 .. N - 1,
// QV_ARGERROR for a record smaller than the graph or a missing
// neighbour-id cache, QV_NOMEM when the entries cannot grow; L < 1 is an
// assertion stop. Without clearAfter the reached flags are zeroed first and
// kept; with it they must be clear on entry and are cleared while counting.
// A source listed twice gets two entries but counts once among the sources.
// The weight sums are exact until stored: the not-reached weight is the
// other nodes' weights rounded once (0 where no node is left). Costs O(s +
// the adjacency entries of the walks), plus O(N) without clearAfter or for
// the first weighted set on a graph, and O(M) with the digraph option.
int32_t QVGR_GraphReach_Comp(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                             int32_t reachId, int32_t clusterId, int32_t maxHops, int32_t clearAfter,
                             int32_t digraph, int32_t includeSources);
// The whole-graph form: cluster id 0, the flags zeroed first and kept, and
// "ReachId=%4d TIME after GraphReach_Comp: %8.3f" at level 0. Returns 0; the
// status goes to *status.
int32_t QVGR_GraphReach_CompGraph(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                                  int32_t reachId, int32_t maxHops, int32_t digraph, int32_t includeSources,
                                  int32_t* status);
// One set per subgraph of `clusterOfNode`, subgraphs by size ascending: the
// reached flags go back to the thin graph's ids (cleared again with
// clearAfter, as on one graph), the entries carry thin ids and the
// subgraph's cluster id.
int32_t GraphReach_CompDecomp(EngineEnv* env, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                              int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* sources,
                              int32_t reachId, int32_t maxHops, int32_t clearAfter, int32_t digraph,
                              int32_t includeSources);
// Every reach id 1 .. K per subgraph on nThreads worker threads (K the
// largest reach id, or with eachSource the node count, node v being reach id
// v + 1). With a second result the first gets the 1-hop and the second the
// 2-hop numbers whatever L is. Entries are appended thread by thread. The
// size histogram is printed at level 0.
int32_t GraphReach_CompDecompAllThreaded(EngineEnv* env, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                                         GraphReach* reach2, int32_t directed, const int32_t* clusterOfNode,
                                         int32_t count, const int32_t* sources, const int32_t* reachIds,
                                         int32_t nThreads, int32_t maxHops, int32_t clearAfter, int32_t digraph,
                                         int32_t includeSources, int32_t eachSource);

// The API forms.
GraphReach* QVGR_GraphReach_Create(VelmarInst* inst, int32_t n, int32_t digraph, int32_t* status);
int32_t QVGR_GraphReach_CompDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                                   int32_t directed, const int32_t* clusterOfNode, int32_t count,
                                   const int32_t* sources, int32_t reachId, int32_t maxHops, int32_t clearAfter,
                                   int32_t digraph, int32_t includeSources);
int32_t QVGR_GraphReach_CompDecompAllThreaded(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                              GraphReach* reach, GraphReach* reach2, int32_t directed,
                                              const int32_t* clusterOfNode, int32_t count, const int32_t* sources,
                                              const int32_t* reachIds, int32_t nThreads, int32_t maxHops,
                                              int32_t clearAfter, int32_t digraph, int32_t includeSources,
                                              int32_t eachSource);

// Forgets the in-neighbour index and the weight total, so that a graph built
// later at the same address gets its own. Callers that run sets on a graph and then free it
// while keeping the record call this.
void GraphReach_ForgetGraph(GraphReach* reach);

// Getters (null records give null or 0; GetSource has no range check).
int32_t* QVGR_GraphReach_GetReached(GraphReach* reach);
int32_t QVGR_GraphReach_GetNumSources(GraphReach* reach);
GraphReachSource* QVGR_GraphReach_GetSource(GraphReach* reach, int32_t i);
int32_t QVGR_GraphReachSource_GetNode(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetReachId(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetClusterId(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCount(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountNot(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountsInOut(GraphReachSource* src, int32_t* in, int32_t* out, int32_t* exactlyOne,
                                             int32_t* both);
double QVGR_GraphReachSource_GetCountWt(GraphReachSource* src);
double QVGR_GraphReachSource_GetCountNotWt(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountsInOutWt(GraphReachSource* src, double* in, double* out, double* exactlyOne,
                                               double* both);

#endif
