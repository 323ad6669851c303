// The runner of matrix input (ndxmatrix.h). Each step belongs to its
// statement's family.
#include "ndxmatrix.h"

#include "ndxeigen.h"

int32_t NodrixInfo_AlgoMatrix(NodrixInfo* info) {
  // 1. Linear assignment joins here with its family.

  // 2-4. Eigenvectors.
  if (info->doEigenvector) {
    if (const int32_t status = NodrixInfo_AlgoMatrixEigen(info); status != 0) return status;
  }
  return 0;
}

int32_t NodrixInfo_OutputMatrix(NodrixInfo* info) {
  // 1. LINEAR_ASSIGNMENT OUT joins here with its family.

  // 2. EIGENVECTOR OUT.
  if (const int32_t rc = NodrixInfo_OutputMatrixEigen(info); rc < 0) return rc;
  return 0;
}
