// Recursive splitting of communities under a size limit (maxCommSize) and a
// diameter limit (maxDiameter, in hops).
//
// After the top solve every community that breaks the limits is solved
// again as a network of its own, with the top solve's optimiser, and so on
// until every community is acceptable or its solve leaves it whole. With
// both limits, `relation` 1 (AND) asks a community to meet both, 0 (OR) one
// of them. Communities of at most D nodes count as diameter D, those above
// 999 nodes as D + 1 (never measured); the others are measured by the graph
// summary's unweighted approximate diameter on their own graph.
//
// Final ids are given depth first: a solve numbers its final communities in
// ascending community order, then each community to split is solved in turn
// and numbers its own before the next one is solved. The solves of depth 1
// run from an explicit work list (no recursion on the stack); the pending
// networks are disjoint parts of the input, so they hold at most its nodes
// and links together. Nodes of a split community without a link inside it
// get one id each at the end, in node order. The result has one level
// (resolution 1.0) with the final ids from 0 without gaps; its sizes and
// modularity are left to populateOutput.
#ifndef VELMAR_GRSPLIT_H
#define VELMAR_GRSPLIT_H

#include <cstdint>

#include "community/grcommres.h"
#include "community/grspool.h"

// Splits the communities of the top solve in `result` (its single level).
// The top network is the caller's arrays, or the spool's node pages when
// `spool` is given (each link once, from its lower end, in page order).
[[nodiscard]] int32_t reduceCommSize(EngineEnv* env, QvIop* iop, QvEutil* util, const int32_t* from,
                                     const int32_t* to, const double* weights, int32_t nNodes, int32_t nLinks,
                                     GraphComm* result, GraphCommParms* parms, CommSpool* spool);

// The unweighted approximate diameter (graph summary, farthest-first
// sources) of the undirected graph of `n` nodes and `m` links.
[[nodiscard]] int32_t computeApproxDiameter(EngineEnv* env, int32_t n, int32_t m, const int32_t* from,
                                            const int32_t* to, double* diameter);

#endif
