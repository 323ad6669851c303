// Graph summary: counts, density, components, exact and approximate
// diameters, average shortest-path lengths and eccentricities of one graph,
// of each subgraph of a cluster partition, over worker threads (sources of
// one big graph, or the small subgraphs of a partition).
//
// The records are in velmar/grsummaryrec.h. A GraphSummary for n nodes serves
// any graph of at most n nodes; a per-subgraph run needs an item for every
// cluster id that a node carries.
//
// The exact pass runs one search per source (a breadth-first loop by hops,
// Dijkstra over a binary heap by the link's second weight, else its weight,
// else 1) on an adjacency copied into flat arrays once per graph; self links
// are not followed. Distances at or above 1e20 are "no path": a weighted
// search that settles a node that far ends the call with the path-length
// error of grpath.h (GraphPath_ReportLimit). Reachable pairs
// are counted in 64 bits and the record's pairCount saturates at INT32_MAX.
#ifndef VELMAR_GRSUMMARY_H
#define VELMAR_GRSUMMARY_H

#include <cstdint>

#include "graph/graph.h"
#include "velmar/grparmsrec.h"
#include "velmar/grsummaryrec.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// Above this many nodes, with nThreads >= 2, the sources of one graph are
// spread over threads; subgraphs of at most this many nodes go to the
// threads of a per-subgraph run, bigger ones run one by one afterwards.
constexpr int32_t kSummaryThreadNodes = 10000;

// A zero-filled record with `numItems` items and the arrays that parms and
// directed call for. Null with QV_NOMEM when the record cannot be had (or
// QV_ARGERROR for a negative size or no environment); a failing array gives
// QV_NOMEM and the partly built record, for GraphSummary_Free.
GraphSummary* GraphSummary_Create(EngineEnv* env, int32_t directed, int32_t n, const GraphSummaryParms* parms,
                                  int32_t numItems, int32_t* status);
void GraphSummary_Free(GraphSummary* summary);  // null-safe

// The whole graph into summary->whole. Message 511 (0x82FFF1FF) for
// biconnected components or an approximate diameter on a directed graph,
// before anything is computed; QV_ARGERROR without graph, record or parms;
// otherwise the statuses of the component passes and QV_NOMEM.
int32_t GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms);
// The diameters, averages and eccentricities the shortPaths option asks for.
int32_t GraphSummary_CalcShortPaths(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms);
// The approximate diameters from ceil(sqrt(N)) farthest-point sources, the
// first node 0, each next one the unused node farthest from every source so
// far (a node no source reached first; the lowest id on ties).
int32_t GraphSummary_ApproxDiameter(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms);
// One item per subgraph of `clusterOfNode` of more than minSubgraphSize
// nodes, into items[cluster id], with the per-node arrays at the thin ids.
// QV_ARGERROR when an id has no item.
int32_t GraphSummary_CalcSummaryDecomp(GraphThin* thin, GraphParms* graphParms, GraphSummary* summary,
                                       const GraphSummaryParms* parms, EngineEnv* env, int32_t directed,
                                       const int32_t* clusterOfNode);

// The API forms.
GraphSummary* QVGR_GraphSummary_Create(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms,
                                       int32_t numItems, int32_t* status);
int32_t QVGR_GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms);
int32_t QVGR_GraphSummary_CalcSummaryDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                            GraphSummary* summary, GraphSummaryParms* parms, int32_t directed,
                                            const int32_t* clusterOfNode);

#endif
