// Minimum-cost flow on the network part of a linear program, and the
// solution reported in the program's terms.
//
// The program (never changed): per column its cost, lower and upper bound;
// per row its right-hand side, a range (for 'R' rows) and its sense 'E', 'G'
// or 'L'; the matrix by compressed columns. Bounds at or beyond +-1e11 are
// infinite; a column with both bounds at or beyond +-1e20 is free.
//
// Orientation: on copies, every 'L' row is negated into a 'G' row, and
// every column bounded only above (lower <= -1e11, upper < 1e11) is
// reflected (x' = -x: entries and cost negated, bounds (-upper, -lower)).
// The network rows (with a sign and a scale each) and columns are found by
// network extraction (CreateFromLP) or given (CreateFromLPNet); network row
// list entry i is node i of the thin graph, and single-entry columns hang
// from one added node that stands for no row.
//
// The record keeps the caller's sense and lower-bound arrays by reference:
// they must outlive it. The exports write only at the positions of network
// rows and columns (through the component maps, then the matrix maps) and
// report in the caller's orientation:
//   primal   x_j (un-reflected),
//   activity sum over the network columns of a_rj x_j,
//   duals    y_r with d = c - A^T y over the network rows and columns, y >= 0
//            on 'G' rows and y <= 0 on 'L' rows of a minimum,
//   reduced  d_j = c_j - sum_r a_rj y_r over the network rows,
//   basis    basic / at upper / at lower codes (SetBasisCodes), the bound
//            codes exchanged for reflected columns.
// With `noSplit` no public maps are made and the outputs are at the
// network's own numbering (arc and node indices).
#ifndef VELMAR_GRMCFLP_H
#define VELMAR_GRMCFLP_H

#include <cstdint>

#include "optim/grmcf.h"
#include "velmar/velapi.h"

// Create with extraction, then solve; the record's solveTime is setup plus
// solve. QV_ARGERROR and null without parameters or environment.
GraphMCF* QVGR_GraphMCF_CalcMcfLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower,
                                  const double* upper, const double* rhs, const double* rhs2, const char* sense,
                                  const double* values, const int32_t* rowIndex, const int32_t* colLength,
                                  const int32_t* colStart, GraphMCFParms* parms, int32_t* status);
// The problem record of the network that extraction finds. A free network
// column stops it: message 529, null, status 0. Raises the parameters'
// logLevel from 2 to 3. QV_ARGERROR for missing arrays or a matrix whose
// starts, lengths or row indices leave it; QV_NOMEM; the statuses of the
// extraction and the thin graph pass through. A record that exists comes
// back with a failing status too.
GraphMCF* QVGR_GraphMCF_CreateFromLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                     const double* lower, const double* upper, const double* rhs, const double* rhs2,
                                     const char* sense, const double* values, const int32_t* rowIndex,
                                     const int32_t* colLength, const int32_t* colStart, Timer* totalTimer,
                                     GraphMCFParms* parms, int32_t* status);
// The same with the caller's network: rows (distinct, in range, any order:
// they are taken in ascending order), their signs (1: taken negated; null:
// none) and scales (null: 1) relative to the program after its 'L' rows are
// negated, and columns (distinct, in range). QV_ARGERROR otherwise.
GraphMCF* QVGR_GraphMCF_CreateFromLPNet(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                        const double* lower, const double* upper, const double* rhs,
                                        const double* rhs2, const char* sense, const double* values,
                                        const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                        int32_t nNetRows, const int32_t* netRows, int32_t nNetCols,
                                        const int32_t* netCols, const int32_t* rowSigns, const double* rowScales,
                                        Timer* totalTimer, GraphMCFParms* parms, int32_t* status);

// Only at status 3 (otherwise nothing is written and 0 is returned): the
// repaired basis, basic columns plus basic rows equal to the network rows.
// Also for a thin-graph record (links and nodes at their own indices).
int32_t QVGR_GraphMCF_GetBasis(GraphMCF* problem, char* colStatus, char* rowStatus);
// Constraint-matrix records; a thin-graph record without components gets
// cost + potential[from] - potential[to] per link; one with components
// QV_ARGERROR.
int32_t QVGR_GraphMCF_GetReducedCosts(GraphMCF* problem, double* out);
// Constraint-matrix records only (QV_ARGERROR otherwise).
int32_t QVGR_GraphMCF_GetDuals(GraphMCF* problem, double* out);
// Per network row (per node for a thin-graph record).
int32_t QVGR_GraphMCF_GetRowActivity(GraphMCF* problem, double* out);
// out[a] = the flow of link a of the thin graph, for every link; for a
// constraint-matrix record the value of each network column.
int32_t QVGR_GraphMCF_GetPrimal(GraphMCF* problem, double* out);
// QVGR_GraphMCF_GetPrimal of a constraint-matrix record.
int32_t GraphMCF_GetPrimalLP(GraphMCF* problem, double* out);

// The basis of one solved record: arcs ranked (1 tree arcs with flow, 2 the
// other tree arcs, 3 non-tree arcs with flow, 4 the rest; reverse arc order
// within a class), a spanning forest over them in that order; forest arcs
// basic (0), the others at upper (-1) when their flow exceeds the lower
// bound, else at lower (1). state has one entry per arc of the record (input
// order); *numBasic = the forest's size. QV_NOMEM.
[[nodiscard]] int32_t GraphMCF_RepairBasis(GraphMCF* rec, int8_t* state, int32_t* numBasic, bool trace);

#endif
