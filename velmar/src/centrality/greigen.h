// Eigenvector computations on graphs and matrices: the power method.
#ifndef VELMAR_GREIGEN_H
#define VELMAR_GREIGEN_H

#include <cstdint>

#include "velmar/velapi.h"

// GenArpackApi slot 4: the dominant eigenvector of a square GenMatrix by
// the power method from the all-ones vector, iterating with A x (mode 1) or
// A' x (mode 0), each iterate scaled so that its largest magnitude is 1.
// Stops when the iterates change by at most n x 1e-5 in sum, after 20
// detections of an iteration whose maxima alternate with period 2 (the
// oscillation ends the run when x passes the eigen-equation test), or at
// maxIter iterations (a warning line; still success). x (n entries) receives
// the last iterate and *eigenvalue the largest magnitude of the last product
// (1 with x all ones when maxIter < 1). QV_ARGERROR for a null or
// non-square matrix, null x or eigenvalue, or a mode other than 0 and 1;
// QV_NOMEM. Log level above 3 prints each iteration, above 4 the history.
int32_t QVGR_GraphEigen_PowerMethod(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode, double* x,
                                    double* eigenvalue);

#endif
