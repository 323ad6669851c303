// The EIGENVECTOR OUT writer, and the eigenvector output step of matrix input.
#ifndef NODRIX_QUILLET_NDXEIGENOUT_H
#define NODRIX_QUILLET_NDXEIGENOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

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
