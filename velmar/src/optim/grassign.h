// Dense linear assignment: the record GraphLinearAssign (include/velmar/
// grassign.h) made from a cost table or from a bipartite directed graph, and
// its solve by shortest augmenting paths (Jonker-Volgenant), started with two
// passes of augmenting row reduction.
//
// A problem of r rows and c columns forms min(r, c) pairs of least total
// cost. Missing costs (top 16 bits of the double all ones; in the graph form
// a pair without a link) cost bigM (LapCosts::BigM, 2 (1 + the sum of
// |cost|) at costs of 1 and more), which stays above every sum of real
// costs; a row that can only be assigned at bigM makes the problem
// infeasible (status 2). Ties are decided exactly (grlapstep.h), so the
// answer holds at every scale of the costs. The solver keeps no more rows
// than columns: a table with more rows than columns is solved transposed.
//
// Every record and array comes from the environment's pool. A create that
// fails part-way returns the record as far as it was built, with the
// status; GraphLinearAssign_Free takes it. Costs: O(dimCols) memory besides
// the table; the solve is O(dimRows^2 dimCols) at worst.
#ifndef VELMAR_GRASSIGN_H
#define VELMAR_GRASSIGN_H

#include <cstddef>
#include <cstdint>

#include "optim/grlapstep.h"
#include "velmar/grassignrec.h"
#include "velmar/velapi.h"

// A dense problem of rows x cols (both >= 0): every cost starts missing and
// the caller writes costRows[r][c]. `reserved` must be 0 (else QV_ARGERROR).
GraphLinearAssign* GraphLinearAssign_Create(EngineEnv* env, int32_t reserved, int32_t rows, int32_t cols,
                                            int32_t* status);
GraphLinearAssign* QVGR_GraphLinearAssign_Create(VelmarInst* inst, int32_t reserved, int32_t rows, int32_t cols,
                                                 int32_t* status);

// A problem over a directed graph whose links each sit on their from node
// (direction 1): in node id order, a node with out-links is the next row,
// every other node (isolated ones too) the next column; a link's weight is
// its cost (1.0 without weights). A link whose to end has out-links (or a
// graph that is not finalised) gives QV_ARGERROR; with fewer columns than
// rows the reversed graph is built and owned. Uses the graph's environment.
GraphLinearAssign* GraphLinearAssign_CreateFromGraph(Graph* graph, int32_t* status);
GraphLinearAssign* QVGR_GraphLinearAssign_CreateFromGraph(VelmarInst* inst, Graph* graph, int32_t* status);

// Work arrays of the solve; bigM 1e20, status 0. QV_NOMEM on failure.
[[nodiscard]] int32_t GraphLinearAssign_AllocWork(GraphLinearAssign* problem);

// Solves once: fills assign, status, numCosts and bigM, and writes bigM over
// the missing entries of the caller's table. With a LogHandler the sizes,
// the minimum cost (without the entries at bigM) and the CPU time print at
// level 2 and "is INFEASIBLE" at level 3. A cost that is not finite (and
// not missing), costs whose magnitudes sum so high that bigM would reach
// kLapBigMLimit, a null or incomplete record and a second solve give
// QV_ARGERROR with a level-4 line and change nothing. The second argument
// is not read.
int32_t QVGR_GraphLinearAssign_Solve(GraphLinearAssign* problem, void* unused);

// Graph form: buffer[0..dimCols] = bigM, then for each link of internal row
// i (1-based), in adjacency order, buffer[column + 1] = its weight (the last
// of parallel links wins); through the reversed graph when transposed.
void GraphLinearAssign_GetCostRow(GraphLinearAssign* problem, double* buffer, int32_t i);

// Frees the cost rows, the maps, the work arrays, the reversed graph and the
// record; null-safe; takes a record whose create stopped part-way.
void GraphLinearAssign_Free(GraphLinearAssign* problem);

#endif
