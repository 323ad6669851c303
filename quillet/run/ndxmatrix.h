// The runner of matrix input (DATA_MATRIX without a graph): the algorithms
// and their output data sets.
#ifndef NODRIX_QUILLET_NDXMATRIX_H
#define NODRIX_QUILLET_NDXMATRIX_H

#include <cstdint>

#include "call/ndxinfo.h"

// The matrix algorithms in order. Returns 0 or an engine status (unmapped;
// the caller maps it).
[[nodiscard]] int32_t NodrixInfo_AlgoMatrix(NodrixInfo* info);
// The matrix outputs in order. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_OutputMatrix(NodrixInfo* info);

#endif
