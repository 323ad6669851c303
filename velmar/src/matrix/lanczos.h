// The implicitly restarted Lanczos kernel for real symmetric eigenproblems,
// in reverse communication.
//
// The kernel never sees the matrix: dsaupd returns to its caller whenever it
// needs y = OP x (ido -1 or 1; x at workd[ipntr[0] - 1], y at
// workd[ipntr[1] - 1]) or y = B x (ido 2, generalized problems only), and is
// called again with the same arguments until ido is 99. dseupd then forms the
// converged Ritz values and, when asked, their Ritz vectors. Arguments and
// their meaning follow the published routines of the method (iparam and ipntr
// hold 1-based positions, in C arrays indexed from 0).
//
// Re-entrant: every value kept between calls lives in the caller's
// ArpackState (zero-filled before the first call), so solves on different
// states share nothing. The kernel allocates nothing and prints nothing; the
// dense algebra comes from LAPACK and BLAS.
#ifndef VELMAR_LANCZOS_H
#define VELMAR_LANCZOS_H

#include <cstdint>

#include "velmar/loghandler.h"

struct RowTeam;

// The kernel's n-vector sweeps of a standard problem (bmat "I", mode 1)
// run over fixed blocks of kArpackBlockRows rows; a reduction (a norm, the
// coefficients V' w) sums each block's part from 0 and adds the parts in
// block order, so its value does not depend on how the blocks are dealt.
constexpr int32_t kArpackBlockRows = 4096;
// The doubles of the parts array that a team needs for ncv vectors.
int64_t Arpack_PartSlots(int32_t n, int32_t ncv);

struct ArpackState {
  // machine constants
  double eps, safmin;
  // start vector
  int32_t v0Inits, v0Iter, v0Orth, iseed[4], v0First;
  double rnorm0;
  // restart loop
  int32_t np0, nev0Loop;
  double eps23;
  int32_t iter, ushift, nconv, initv;
  double rnorm;
  int32_t update, kplusp, getv0, cnorm;
  // extraction
  char type[8];
  // Lanczos steps
  int32_t itFirst, ierr, ipj, irj, ivj, itIter, itry, j, orth1, orth2, rstart, step3, step4;
  double wnorm, rnorm1;
  // driver
  int32_t nb, np, ldq, nev0, mode, ishift, mxiter, ldh, iw, iq, bounds, ritz, ih;
  // plane rotations
  double safmn2, safmx2;
  // Set by the caller after Arpack_InitState, or left null: the threads
  // that share the blocks of the sweeps, and the caller's array of
  // Arpack_PartSlots doubles for their parts (both needed; the results
  // are the same without them, bit for bit).
  RowTeam* team;
  double* parts;
};

// The reverse-communication driver. `which` is "LM", "SM", "LA", "SA" or
// "BE"; bmat "I" (standard) or "G" (generalized). tol <= 0 becomes the
// machine epsilon (written back). info in: 0 random start vector, 1 the
// caller's resid; out: 0, 1 (iteration limit), 3 (no shifts could be applied)
// or a negative error (-1 .. -7, -10 .. -13 arguments, -8 tridiagonal
// eigenvalues, -9 zero start vector, -9999 no Lanczos factorization).
void dsaupd(EngineEnv* env, int32_t* ido, const char* bmat, int32_t n, const char* which, int32_t nev, double* tol,
            double* resid, int32_t ncv, double* v, int32_t ldv, int32_t* iparam, int32_t* ipntr, double* workd,
            double* workl, int32_t lworkl, int32_t* info, ArpackState* st);

// Extraction after dsaupd ended with ido 99: d receives the converged Ritz
// values in ascending order; with rvec, z (n x nconv, may be v) their Ritz
// vectors. howmny "A" (all; "P" is taken as "A"); "S" is refused (-16).
void dseupd(int32_t rvec, const char* howmny, int32_t* select, double* d, double* z, int32_t ldz, double sigma,
            const char* bmat, int32_t n, const char* which, int32_t nev, double tol, double* resid, int32_t ncv,
            double* v, int32_t ldv, int32_t* iparam, int32_t* ipntr, double* workd, double* workl, int32_t lworkl,
            int32_t* info, ArpackState* st);

// The state of a fresh solve: zero-filled, machine constants, the start
// vector's first-call flag and the rotation scale factors.
void Arpack_InitState(ArpackState* st);

// The kernel's first random start vector of a fresh state: n entries
// uniform on (-1, 1) from the generator's fixed seed 1, 3, 5, 7.
void Arpack_RandomStart(int32_t n, double* x);

// Sorting of the Ritz values (shell sort with halving gaps). which "SA":
// decreasing algebraic, "SM": decreasing magnitude, "LA": increasing
// algebraic, "LM": increasing magnitude. dsortr moves x2 with x1 when apply
// is set; dsesrt moves the columns of a (lda rows of na) with x.
void dsortr(const char* which, int32_t apply, int32_t n, double* x1, double* x2);
void dsesrt(const char* which, int32_t apply, int32_t n, double* x, int32_t na, double* a, int32_t lda);

#endif
