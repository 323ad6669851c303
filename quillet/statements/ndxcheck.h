// The option checks of a call and the graph decisions that follow from the
// options: does anything need a graph, the engine's graph parameters, and
// whether the full adjacency-list graph must be built from the thin graph.
//
// Both checks print every violated rule with its message of NodrixMessages,
// in rule order, and only then fail the call (-2), so that the user sees all
// problems of a call at once. They never stop early.
#ifndef NODRIX_QUILLET_NDXCHECK_H
#define NODRIX_QUILLET_NDXCHECK_H

#include <cstdint>

#include "call/ndxinfo.h"

// 1 when any request needs a graph; a given graph input (links, nodes or a
// links matrix) counts as a request.
int32_t NodrixInfo_AnyGraphAlgo(const NodrixInfo* info);

// The checks that need no data: input combinations and option combinations
// of the statements. 0, or NODRX_RC_ERROR after printing every violation.
[[nodiscard]] int32_t NodrixInfo_OptionsCheck1(NodrixInfo* info);

// Warns when the call names no output data set and none of its statements
// reports in the log or the status variable either (cycle notes, the
// min-cost flow and assignment status words): it would end STATUS=OK and
// leave no result.
void NodrixInfo_WarnNoOutput(const NodrixInfo* info);

// Creates info->graphParms and sets its direction, log level, self-link
// rule and the preparation and request ids of the requested algorithms.
// Returns the engine status of the first failing call (0 on success),
// reported under its engine name when dbgLevel >= 1.
[[nodiscard]] int32_t Nodrix_CreateGraphParms(NodrixInfo* info);

// 1 when the full adjacency-list graph must be built, 0 when the thin graph
// serves every requested algorithm.
int32_t NodrixInfo_NeedFullGraph(NodrixInfo* info);

// 1 when CONCOMP asks for strong components (the depth-first algorithm on a
// directed graph), else 0.
int32_t NodrixInfo_StrongComponents(const NodrixInfo* info);

// The checks that need the read data (cluster ids, node subset, sizes).
// 0, or NODRX_RC_ERROR after printing every violation.
[[nodiscard]] int32_t NodrixInfo_OptionsCheck2(NodrixInfo* info);

// Message slot of the statements whose input is missing (named by %s,
// with the inputs it can take).
constexpr int kNodrixMsgMissingInput = 19;

#endif
