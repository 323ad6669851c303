// The runner of matrix input (DATA_MATRIX without a graph): its algorithms
// (the output step of matrix input is with the output step, output/ndxoutstep.h).
#ifndef NODRIX_QUILLET_NDXMATRIX_H
#define NODRIX_QUILLET_NDXMATRIX_H

#include <cstdint>

#include "call/ndxinfo.h"

// The matrix algorithms in order. Returns 0 or an engine status (unmapped;
// the caller maps it).
[[nodiscard]] int32_t NodrixInfo_AlgoMatrix(NodrixInfo* info);

#endif
