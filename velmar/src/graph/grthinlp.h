// The thin graph of the network part of a linear program: network row i is
// node i, a network column with one +1 and one -1 (after dividing by the
// rows' scales, negated for flipped rows) is a link from the +1 row to the -1
// row with the column's cost and bounds, and a column with a single -1 (or a
// single +1) is a link from (or to) an extra node c that absorbs the
// imbalance. Row senses and right-hand sides become supply ranges.
#ifndef VELMAR_GRTHINLP_H
#define VELMAR_GRTHINLP_H

#include <cstdint>

#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// The matrix is by columns (column j at colStart[j] .. colStart[j] +
// colLength[j] - 1); `nnz`, when positive, is the length of the row-index
// and value arrays, which no column may pass (the word is otherwise unused);
// senses 'E', 'G', 'L', 'R' (rhs - range .. rhs). The
// flip flags and scales are per network row (list position). rowToNode, when
// given, receives the node of every row (-1 outside the network).
// Returns null with status 0 when there are no network rows or columns;
// QV_ARGERROR (with a message at level 4) for a missing cost or bound array,
// a column start or length outside the matrix, a row index, network row or
// network column out of range, a repeated network row, a sense other than
// the four, a zero scale, or right-hand sides without senses or ranges,
// before anything is built; QV_NOMEM. linkColumn, when given (network
// column count entries), receives the column of every link.
GraphThin* GraphThin_CreateFromLP(EngineEnv* env, int32_t logLevel, int32_t ncols, int32_t nrows, int64_t nnz,
                                  const double* cost, const double* lower, const double* upper, const double* rhs,
                                  const double* range, const char* sense, const double* values,
                                  const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                  int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols,
                                  const int32_t* rowFlip, const double* rowScale, int32_t* rowToNode,
                                  int32_t* status, int32_t* linkColumn = nullptr);
// GraphApi slot 21: the forwarder with the instance's environment.
GraphThin* QVGR_GraphThin_CreateFromLP(VelmarInst* inst, int32_t logLevel, int32_t ncols, int32_t nrows,
                                       int64_t unused, const double* cost, const double* lower, const double* upper,
                                       const double* rhs, const double* range, const char* sense,
                                       const double* values, const int32_t* rowIndex, const int32_t* colLength,
                                       const int32_t* colStart, int32_t nNetRows, const int32_t* netRows,
                                       int32_t nNetCols, const int32_t* netCols, const int32_t* rowFlip,
                                       const double* rowScale, int32_t* rowToNode, int32_t* status);

#endif
