// GenArpack: a few eigenpairs of a real symmetric matrix by the implicitly
// restarted Lanczos kernel (lanczos.h), with an operator y = A x that is by
// default the product with a row-lines GenMatrix.
//
// Options are set (defaults, then which / nev / maxOuter / ncv, and `tol`
// directly), a work record is made for the order n, solved once or more and
// freed. All solver state is in the work record and a fresh kernel state of
// each solve, so solves on different work records may run on different
// threads at once. The records come from the EngineEnv's pool.
#ifndef VELMAR_GENARPACK_H
#define VELMAR_GENARPACK_H

#include <cstdint>

#include "velmar/genarpackrec.h"
#include "velmar/velapi.h"

struct RowTeam;

// GenArpackApi slot 1: the defaults (LM, one pair, 3 vectors, 5000
// applications, tol 0). QV_ARGERROR for null options.
int32_t QVGR_GenArpack_Options_SetDefaults(GenArpackOptions* options);
// GenArpackApi slot 2: which code (0 LA, 1 SA, 2 LM, 3 SM, 4 BE, 5-8 the
// non-symmetric codes LR SR LI SI, others "XX"; the kernel refuses all but
// the first five), the caller's mode word, nev, maxOuter, ncv and the user
// word; lworkl = ncv (ncv + 8). `tol` is left as it is.
int32_t QVGR_GenArpack_Options_Set(GenArpackOptions* options, int32_t which, int32_t userMode, int32_t nev,
                                   int32_t maxOuter, int32_t ncv, int64_t userWord);

// The work record for order n, arrays sized from the options (at most n
// basis vectors). rc 0, or QV_NOMEM with the part made (GenArpack_Free
// releases it), or QV_ARGERROR (null) for a null environment or options or
// a negative n, or message 541 (0x82FFF21D, null, nothing allocated) when
// nev >= n.
GenArpack* GenArpack_Create(EngineEnv* env, GenArpackOptions* options, int32_t n, int32_t* rc);
// GenArpackApi slot 0: GenArpack_Create with the instance's environment.
GenArpack* QVGR_GenArpack_Create(VelmarInst* inst, GenArpackOptions* options, int32_t n, int32_t* status);
// Frees every array and the record; null is ignored.
void GenArpack_Free(GenArpack* work);

// GenArpackApi slot 3: the nev eigenpairs of the part of the spectrum named
// by options->which, into work->values (ascending) and work->vectors, from
// the kernel's random start vector (its fixed seed: the same pairs on every
// run); one pair of the largest eigenvalue or magnitude of a matrix without
// negative entries from its row lengths. A null
// operator means GenArpack_DefaultMatVec with the matrix as its data; the
// matrix then must be symmetric with finite entries (else an error line,
// naming an asymmetric entry, and QV_ARGERROR); it is solved at the power
// of two that brings its largest magnitude into [1, 2). options->maxOuter bounds the operator applications of the
// whole solve (also the kernel's restarts): one that has not converged
// within it prints an error naming the limit and returns QV_ARGERROR.
// Statuses: 541 (0x82FFF21D) nev >= n, 540 (0x82FFF21C) BE with nev <= 1,
// QV_ARGERROR for the limit, kernel errors, operator failures and pairs
// whose residual exceeds 1e-6 |lambda| ||x|| in a component, QV_NOMEM.
int32_t QVGR_GenArpack_SymEigenSolve(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op,
                                     GenMatrix* matrix, void* opData);

// The same solve for an operator without a matrix: the start vector is
// taken from lineLengths (n entries; a length of 0 counts as 1), or is the
// kernel's random one when lineLengths is null. Row lengths suit only an
// operator whose wanted eigenvector they cannot miss (the largest
// eigenvalue of one with non-negative entries). There is no symmetry
// screen, so the operator must be symmetric. With a team (null: one
// thread) the kernel's sweeps over the basis share its threads; the pairs
// are the same bit for bit. Statuses as above; QV_ARGERROR for a null
// operator.
int32_t GenArpack_SymEigenSolveOp(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op, void* opData,
                                  const int32_t* lineLengths, RowTeam* team = nullptr);

// The exponent k of the power of two 2^k that brings the largest magnitude
// into [1, 2): the solver's convergence test and final check, and the
// power method's, have floors near 0 (of about 1e-11 of the eigenvalue's
// unit), so a matrix is solved at this scale and its eigenvalues taken back
// afterwards. Multiplying by a power of two is exact, so the pairs are
// those of the matrix itself. 0 for 0 or a magnitude that is not finite.
// k lies in -1023 .. 1074, beyond the exponents of doubles at either end,
// so 2^k itself need not be a double.
int32_t GenArpack_ScaleExponent(double largest);
// Scales 2^k with |k| up to this are applied to the products: A x stays far
// inside the range of doubles and its rounding far below the scaled
// spectrum's. Beyond it (entries near the ends of the range) the factor is
// applied before the products, so that neither an overflow nor the lost
// digits of subnormal products reach the solver.
constexpr int32_t kGenArpackProductScaleLimit = 960;

// y = A x for the first n rows of a row-lines GenMatrix (data).
int32_t GenArpack_DefaultMatVec(double* y, const double* x, int32_t n, void* matrix);

#endif
