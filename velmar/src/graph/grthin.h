// The thin graph's operations (the record is in velmar/grthinrec.h) and the
// builder of the adjacency-list Graph from a thin graph.
#ifndef VELMAR_GRTHIN_H
#define VELMAR_GRTHIN_H

#include <cstdint>

#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// A thin graph for `linkCapacity` links (the arrays grow beyond it) with the
// requested arrays, labels of `labelType` (0: none) and node weights of the
// node capacity (0: the larger of 100 and linkCapacity / 5). Null with
// QV_NOMEM (QV_ARGERROR for a negative capacity or no environment).
GraphThin* GraphThin_Alloc(EngineEnv* env, int32_t nodeCapacity, int32_t linkCapacity, int32_t linkWeights,
                           int32_t linkWeights2, int32_t lowerBounds, int32_t upperBounds, int32_t labelType,
                           int32_t labelLength, int32_t nodeWeights, int32_t* status);
// GraphApi slot 20: GraphThin_Alloc from GraphParms ids 22-28.
GraphThin* QVGR_GraphThin_Create2(GraphParms* parms, int32_t nodeCapacity, int32_t linkCapacity, int32_t* status);
int32_t QVGR_GraphThin_Free(GraphThin* thin);  // null-safe, 0
// The links of the graph's link list in order, with weights when the graph
// declares them (second weights falling back to the weight, then 1.0), an
// empty label object of the graph's kind, node count n.
GraphThin* GraphThin_CreateFromGraph(Graph* graph, int32_t* status);

// Link additions: 0, QV_ARGERROR (bad id, or no labels for the label forms),
// QV_NOMEM, or the label map's status.
int32_t QVGR_GraphThin_AddLink(GraphThin* thin, int32_t from, int32_t to, double weight, double weight2);
int32_t QVGR_GraphThin_AddLinkWithBounds(GraphThin* thin, int32_t from, int32_t to, double weight, double weight2,
                                         double lower, double upper);
// Lookup-or-insert of both labels (from first), then the link.
int32_t QVGR_GraphThin_AddLinkByLabel(GraphThin* thin, const void* fromLabel, const void* toLabel, double weight,
                                      double weight2, double lower, double upper);
int32_t QVGR_GraphThin_AddLinkByLabelNoBounds(GraphThin* thin, const void* fromLabel, const void* toLabel,
                                              double weight, double weight2);
// After explicit registration: an unknown label becomes a new node with id
// max(counter + 1, node count), weight 0 where node weights exist.
int32_t QVGR_GraphThin_AddLinkUseLabel(GraphThin* thin, const void* fromLabel, const void* toLabel, double weight,
                                       double weight2, double lower, double upper);

// Node values.
int32_t QVGR_GraphThin_CreateNodeWeight(GraphThin* thin, int32_t capacity);
// Grows to max(2 * capacity, id + 1), zero-filled, for an id beyond it.
int32_t QVGR_GraphThin_SetNodeWeight(GraphThin* thin, int32_t id, double value);
// Node-count weights all set to `value`.
int32_t QVGR_GraphThin_CreateNodeWeightsAtConst(GraphThin* thin, double value);
int32_t QVGR_GraphThin_GetNumNodes(GraphThin* thin);
int32_t QVGR_GraphThin_GetNumLinks(GraphThin* thin);
double* QVGR_GraphThin_GetNodeWeights(GraphThin* thin);
GraphNodeLabels* QVGR_GraphThin_GetNodeLabels(GraphThin* thin);

// The uncalled writers: DIMACS min-cost-flow form and a nodes/arcs text, on
// the file `path` (UTF-8, `pathLen` bytes). QV_IOERROR when it cannot be opened.
int32_t GraphThin_WriteDimacs(GraphThin* thin, const char* path, int32_t pathLen);
int32_t GraphThin_WriteText(GraphThin* thin, const char* path, int32_t pathLen);

// GraphApi slot 6: the Graph of the thin graph's links (self links dropped
// with GraphParms id 4; a duplicate reported at log level 3 and given the
// later link's weights). The graph takes over the labels and node weights.
// On failure the graph built so far comes back with the status.
Graph* QVGR_Graph_CreateFromGraphThin(GraphThin* thin, GraphParms* parms, int32_t* status);

#endif
