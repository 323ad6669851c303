// Sparse core linear assignment: GraphLAP (include/velmar/grassignrec.h) over a
// dense table made square, solved on short per-row core lists of columns by
// the Jonker-Volgenant phases (column reduction, reduction transfer,
// augmenting row reduction, shortest augmenting paths), then checked against
// the whole table: entries of negative reduced cost join their lists, their
// rows become free and augmentation repeats until no entry violates.
//
// Costs, missing entries, bigM (over the caller's part) and ties as for
// GraphLinearAssign (grlapstep.h); dummy rows or columns cost 0. Memory:
// the N x N table once and about N x 2 coreSize list entries (a double and an
// int each). Every record and array comes from the environment's pool; a
// create that fails part-way returns the record as far as built.
#ifndef VELMAR_GRLAPCORE_H
#define VELMAR_GRLAPCORE_H

#include <cstdint>

#include "velmar/grassignrec.h"
#include "velmar/velapi.h"

// The number of columns first kept per row: all of them below 300 columns,
// 300 below 10,000, else 1,000.
int32_t GraphLAP_CoreSize(int32_t numCols);

// A problem of rows x cols. Type 0: the square table costRows, every entry
// missing until the caller writes rows 0..rows-1, columns 0..cols-1; type 4:
// two zero-filled arrays of N doubles; types 1-3: no input arrays (such a
// record cannot be solved); another type or a negative size: QV_ARGERROR.
// Traces "LAP Core Size = %d" and "LAP Memory Block = %g MB" at level 0.
GraphLAP* GraphLAP_Create(EngineEnv* env, int32_t type, int32_t value, int32_t rows, int32_t cols, int32_t* status);
GraphLAP* QVGR_GraphLAP_Create(VelmarInst* inst, int32_t type, int32_t value, int32_t rows, int32_t cols,
                               int32_t* status);

// Solves once; fills rowSol, colSol, the duals, assign, status and bigM, and
// writes bigM over the missing entries and 0 over the dummy part of the
// table. Each step's name and the sweeps are traced at level 0; an
// assignment that needs a missing entry (status 2) is warned of as in the
// dense solve ("Linear Assignment Problem is INFEASIBLE"). Bad costs
// (as for the dense solve), a record without cost rows, a second solve, and
// a check that still finds violations after 1,000 sweeps give QV_ARGERROR
// with a level-4 line; a failed list growth gives QV_NOMEM.
int32_t QVGR_GraphLAP_SolveC(GraphLAP* problem);

// Frees the table, the lists, the type-4 arrays, the work arrays and the
// record; null-safe; takes a record whose create stopped part-way.
void GraphLAP_Free(GraphLAP* problem);

#endif
