// EIGENVECTOR: the power-method step shared by graph and matrix input, the
// eigenvector steps of the matrix runner and the EIGENVECTOR OUT writer.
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

// Matrix input, the eigenvector output step: EIGENVECTOR OUT when it was
// given and eigenpairs exist. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_OutputMatrixEigen(NodrixInfo* info);

// EIGENVECTOR OUT: node_id (or the inherited id variable), label when the
// graph has labels, eigen_1 .. eigen_k; one row per node (per matrix row),
// then one row with a missing node_id and the eigenvalues. The pairs come
// from arpack, or with ALGORITHM=POWER from powerVector and powerValue.
// Returns a front-end code or a host status.
[[nodiscard]] int32_t Nodrix_Output_Eigen(NodrixInfo* info, GenArpack* arpack);

#endif
