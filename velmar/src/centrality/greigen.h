// Eigenvector computations on graphs and matrices: eigenvector centrality of
// an undirected graph, hub and authority scores of a directed graph (the
// principal eigenvectors of A, A A' and A' A, by the Lanczos solver or, for
// eigenvector centrality, the power method) and the power method itself.
//
// The solver's operators read A from the graph's adjacency (its neighbour-id
// caches, built where missing, flattened with the link weights once per
// call, and transposed where a hub is solved), adding the same terms in the
// same order as the product with the matrix of
// QVGR_GenMatrix_CreateFromGraph; the power method takes that matrix. Every array and work record comes from the
// graph's environment pool and is freed before the call returns.
#ifndef VELMAR_GREIGEN_H
#define VELMAR_GREIGEN_H

#include <cstdint>

#include "velmar/velapi.h"

struct GenArpack;
struct RowTeam;

// Eigenvector centrality, weighted (link weights; 1 without them) and
// unweighted, into the outputs that are not null (n entries each). The
// solver (one pair of the largest algebraic eigenvalue, 3 basis vectors,
// tol 1e-10, at most maxIter operator applications; GraphEigen_Principal)
// gives the eigenvector scaled so that its largest entry is 1, as does the
// power method with `power` nonzero. Link weights whose largest is beyond
// 2^+-16 are scaled by its GraphEigen_UnitScale before solving (as are the
// power method's products), so the scores do not depend on their unit. One node gives 1.0, no node
// nothing, without a solve. A directed graph prints message 511 and returns
// 0x82FFF1FF. Solver statuses and QV_NOMEM are passed up. The solver's
// products split their rows over nThreads threads (below 2: one), each row
// summed as on one thread, so the results are the same at any count.
int32_t GraphEigen_CalcEigen(Graph* graph, int32_t logLevel, int32_t maxIter, int32_t power, double* weighted,
                             double* unweighted, int32_t nThreads);
// Hub (A A') and authority (A' A) scores, weighted and unweighted, by the
// solver with the settings above, each scaled to a largest entry of 1; a
// hub asked for with the authority of the same kind is A auth, scaled (the
// same eigenvector, one product instead of a solve). Only direction 1 (else
// message 510, 0x82FFF1FE). One node gives 1.0 for every given output.
// logLevel is not used; nThreads as above.
int32_t GraphEigen_CalcHubAuth(Graph* graph, int32_t logLevel, int32_t maxIter, double* hubWt, double* hubUnwt,
                               double* authWt, double* authUnwt, int32_t nThreads);

// What the hub/authority operator reads: y = first (second x), each matrix
// walked line by line as stored. (A, A reoriented) applies A A', (A
// reoriented, A) applies A' A. scratch holds n doubles.
struct HubAuthData {
  const GenMatrix* first;
  const GenMatrix* second;
  double* scratch;
};
// The solver operator over a HubAuthData; 0.
int32_t GraphEigen_HubAuthMult(double* y, const double* x, int32_t n, void* data);

// output[j] = vector[j] / vector[k], k the first entry of largest magnitude;
// entries of magnitude at most 1e-14 become 0. The sign is kept, so the
// largest entry becomes +1. Returns vector[k]; an all-zero vector (or n = 0)
// writes zeros and returns 0. output may be vector.
double GraphEigen_Normalize(const double* vector, double* output, int32_t n);

// The principal eigenvector of a symmetric operator (y = op(x), n >= 2) into
// out, as the centrality metrics compute it: when the start vector (the
// line lengths, 0 counting as 1) already solves the eigen-equation of an
// operator with non-negative entries it is the answer; else the solver (one
// pair, largest algebraic, 3 basis vectors, tol 1e-10, at most maxIter
// applications; started from the line lengths when nonNegative, else from
// the kernel's random vector; its sweeps on the team's threads when one is
// given), one more product divided by the eigenvalue (so empty rows give
// exactly 0), absolute values when nonNegative, and the scaling to a
// largest entry of 1. Solver statuses, QV_NOMEM, QV_ARGERROR for a failed
// operator or a bad argument.
int32_t GraphEigen_Principal(EngineEnv* env, GenArpackOpFn op, void* data, const int32_t* lineLengths, int32_t n,
                             int32_t maxIter, bool nonNegative, double* out, RowTeam* team = nullptr);

// The first eigenvector of a solved work record, normalised into output.
// A record without one is an assertion stop (source greigen); QV_ARGERROR
// when the stop returns.
int32_t GraphEigen_TakeVector(const GenArpack* work, double* output, int32_t n);

// 2^-k for the largest finite magnitude `largest` in [2^k, 2^(k+1)): the
// factor that brings it to [1, 2) exactly (k kept within the exponents of
// normal numbers). 1 for 0, NaN or infinity.
double GraphEigen_UnitScale(double largest);

// GenArpackApi slot 4: the dominant eigenpair of a square GenMatrix by the
// power method, iterating with A x (mode 1) or
// A' x (mode 0), the products scaled by the power of two that brings the
// largest entry into [1, 2) (at the ends of the range of doubles half of it
// applied to x before the product), each iterate divided by its largest
// magnitude. A matrix without
// negative entries is iterated as A + I (scaled) from the all-ones vector,
// so that its Perron root dominates on a bipartite graph too; one with a
// negative entry as A from the Lanczos kernel's random start vector
// (Arpack_RandomStart), which has a component along every eigenvector.
// Two eigenvalues of the same largest magnitude end at the limit. Stops when the residual
// |A x - lambda x| (lambda the Rayleigh quotient) is at most 1e-10 of
// |lambda| |x|; x (n entries) then receives A x / lambda scaled by
// GraphEigen_Normalize (largest entry +1, an empty row exactly 0) and
// *eigenvalue lambda, in the matrix's own unit. Not converged within maxIter
// products (maxIter < 1: none), an error line naming the limit and
// QV_ARGERROR; so too for a matrix entry or a product that is not a finite
// number. QV_ARGERROR for a null or non-square matrix, null x or
// eigenvalue, or a mode other than 0 and 1; QV_NOMEM. Log level above 3
// prints each iteration.
int32_t QVGR_GraphEigen_PowerMethod(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode, double* x,
                                    double* eigenvalue);

#endif
