// PageRank by power iteration over a graph's links: damping alpha, the score
// of nodes without outgoing weight (directed graphs) spread over every node,
// and a stop when the summed absolute change of an iteration is at most the
// tolerance. The weights are scaled by a power of two to a largest weight in
// [1, 2) first, so the scores do not depend on their unit. With nThreads
// above 1 that many threads share each iteration (the calling thread one of
// them), with the same scores bit for bit. The scores are not renormalised: on an undirected graph an
// isolated node keeps (1 - alpha) / N and the scores then sum below 1.
//
// Scratch arrays come from a pool of the solve's own ("computeQ"), destroyed
// before it returns; an iteration allocates nothing.
#ifndef VELMAR_GRPAGERANK_H
#define VELMAR_GRPAGERANK_H

#include <cstdint>

#include "velmar/velapi.h"

// The most iterations of one solve; then a warning line and success, as the
// power method ends at its limit (alpha = 1 on a bipartite graph oscillates
// for ever, and a tolerance of 0 need not be reached).
constexpr int32_t kPageRankMaxIterations = 100000;

// Weighted (the links' first weights, 1.0 where a link has none) and
// unweighted PageRank of every node into the outputs that are not null
// (n entries each), over the graph's links; a node list does not apply.
// QV_NOMEM; QV_ARGERROR when the scores stop being numbers.
int32_t GraphPageRank_Calc(Graph* graph, int32_t logLevel, double alpha, double tolerance, int32_t nThreads,
                           double* weighted, double* unweighted);

// One solve over N nodes and M links (from[i] -> to[i], weights[i] or all 1
// when null; the weights are read, not changed). directed = 0 takes every
// link both ways. A node whose out-weight is 0 passes nothing along its
// links (and is dangling on a directed graph). N = 0 returns at once.
// logLevel 3 or more prints "pagerank iteration #t" for every iteration,
// 2 for every tenth. nThreads as above (at most one per 4,096 nodes; the
// workers come from env's pool). QV_NOMEM, also for a thread that cannot
// be started; QV_ARGERROR for bad arguments or a change that is not a
// number (with an error line).
int32_t GraphPageRank_Solve(EngineEnv* env, int32_t logLevel, const int32_t* from, const int32_t* to,
                            const double* weights, int32_t N, int32_t M, int32_t directed, double alpha,
                            double tolerance, int32_t nThreads, double* output);

#endif
