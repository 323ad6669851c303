// EIGENVECTOR: the power-method step shared by graph and matrix input and the
// eigenvector steps of the matrix runner.
#ifndef NODRIX_QUILLET_NDXEIGEN_H
#define NODRIX_QUILLET_NDXEIGEN_H

#include <cstdint>

#include "call/ndxinfo.h"

// The power method on eigenMatrix into powerVector and powerValue (the
// vector made here, one entry per column). Returns an engine status: slot 17
// and QV_ARGERROR when the vector's size overflows, QV_NOMEM when it cannot
// be allocated (*allocFailed set), else the power method's status.
[[nodiscard]] int32_t Nodrix_EigenPower(NodrixInfo* info, bool* allocFailed);

// Matrix input, the eigenvector steps of the matrix runner: the square
// check (slot 90), then the power method or the Lanczos solve into arpack.
// Returns 0 or an engine status, each failing call reported under its label
// at DBGLEVEL >= 1, each successful one followed by its timing line.
[[nodiscard]] int32_t NodrixInfo_AlgoMatrixEigen(NodrixInfo* info);

#endif
