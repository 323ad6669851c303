// Centrality: the driver that computes every metric a GraphCentrParms asks
// for on one Graph, with the three simple metrics (degree, local clustering
// coefficient, influence), and the run by cluster. The records are in
// grcentrres.h; closeness and betweenness are the per-source passes of
// grbetween.h, on worker threads (grtcentr.h) when nThreads is 2 or more.
//
// By cluster: QVGR_GraphCentr_CalcCentralityDecomp2 cuts a thin graph into
// the subgraphs of a cluster partition (grdecomp.h) and computes every
// requested metric on each subgraph as a graph of its own. Subgraphs of at
// most 10,000 nodes are dealt by size to T worker threads, each running the
// single-threaded driver once per subgraph; the bigger ones follow one at a
// time on the calling thread, each with threaded closeness and betweenness.
// Values land in one GraphCentr indexed by the whole graph's node ids; the
// workers write it without a lock (every node belongs to one subgraph).
#ifndef VELMAR_GRCENTR_H
#define VELMAR_GRCENTR_H

#include <cstdint>

#include "centrality/grcentrres.h"
#include "velmar/grcentrrec.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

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

// Subgraphs up to this many nodes go to the worker threads.
constexpr int32_t kCentrSmallSubgraph = 10000;

// Centrality of every subgraph of `cluster` (one id >= 0 per node of `thin`)
// into `centr`, made for the thin graph's node count; count ids in `ids`
// restrict the run to those clusters (0 and null: all), and clusters of at
// most parms->minSubgraphSize nodes are left out. Refused up front:
// eigenvector centrality on a directed graph (message 511, 0x82FFF1FF), hub
// or authority on an undirected one (510, 0x82FFF1FE), in-degree on an
// undirected one (513, 0x82FFF201). Each subgraph runs without the grid; T =
// nThreads (below 1 counts as 1). parms itself is never changed. Statuses:
// QV_ARGERROR for missing inputs, a negative cluster id or a record smaller
// than the graph; QV_NOMEM (also when a thread cannot be started); the
// driver's statuses.
int32_t GraphCentr_CalcCentralityDecomp2(GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                                         GraphCentrParms* parms, EngineEnv* env, int32_t directed,
                                         const int32_t* cluster, int32_t count, const int32_t* ids);
int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                              GraphCentr* centr, GraphCentrParms* parms, int32_t directed,
                                              const int32_t* clusterOfNode, int32_t count, const int32_t* ids);

#endif
