// The implicitly restarted Lanczos kernel (lanczos.h).
//
// Layout of the routines, each a step of the method:
//   dsaupd  argument checks, work-array layout, hands over to dsaup2
//   dsaup2  the restart loop: factorization, Ritz values, shifts, restart
//   dgetv0  start vector (random or the caller's), orthogonal to the basis
//   dsaitr  Lanczos steps k+1 .. k+np with DGKS reorthogonalization
//   dsapps  np implicit shifted QR steps on H, applied to the basis
//   dseigt  Ritz values and their error bounds from H
//   dsgets  which Ritz values are unwanted (the shifts)
//   dsconv  convergence count
//   dseupd  Ritz values and vectors of the converged part
// H is the (ldh x 2) array of the symmetric tridiagonal matrix: column 0 the
// subdiagonal (h[j] couples j-1 and j; h[0] unused), column 1 the diagonal.
// Every value kept between reverse-communication calls is in ArpackState.
#include "matrix/lanczos.h"
#include "matrix/rowteam.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

extern "C" {
double dlamch_(const char* cmach, size_t len);
void dlarnv_(const int32_t* idist, int32_t* iseed, const int32_t* n, double* x);
void dlascl_(const char* type, const int32_t* kl, const int32_t* ku, const double* cfrom, const double* cto,
             const int32_t* m, const int32_t* n, double* a, const int32_t* lda, int32_t* info, size_t len);
void dlartg_(const double* f, const double* g, double* c, double* s, double* r);
void dlacpy_(const char* uplo, const int32_t* m, const int32_t* n, const double* a, const int32_t* lda, double* b,
             const int32_t* ldb, size_t len);
void dsteqr_(const char* compz, const int32_t* n, double* d, double* e, double* z, const int32_t* ldz,
             double* work, int32_t* info, size_t len);
void dgeqr2_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, double* tau, double* work,
             int32_t* info);
void dorm2r_(const char* side, const char* trans, const int32_t* m, const int32_t* n, const int32_t* k,
             const double* a, const int32_t* lda, const double* tau, double* c, const int32_t* ldc, double* work,
             int32_t* info, size_t lside, size_t ltrans);
void dger_(const int32_t* m, const int32_t* n, const double* alpha, const double* x, const int32_t* incx,
           const double* y, const int32_t* incy, double* a, const int32_t* lda);
void dcopy_(const int32_t* n, const double* x, const int32_t* incx, double* y, const int32_t* incy);
void dswap_(const int32_t* n, double* x, const int32_t* incx, double* y, const int32_t* incy);
void dscal_(const int32_t* n, const double* a, double* x, const int32_t* incx);
void daxpy_(const int32_t* n, const double* a, const double* x, const int32_t* incx, double* y, const int32_t* incy);
double dnrm2_(const int32_t* n, const double* x, const int32_t* incx);
double ddot_(const int32_t* n, const double* x, const int32_t* incx, const double* y, const int32_t* incy);
}

namespace {

constexpr int32_t kOne = 1;

// ---------------------------------------------------------------- BLAS/LAPACK in C terms

void Copy(int32_t n, const double* x, double* y) {
  if (n > 0) dcopy_(&n, x, &kOne, y, &kOne);
}
void Scal(int32_t n, double a, double* x) {
  if (n > 0) dscal_(&n, &a, x, &kOne);
}
void Axpy(int32_t n, double a, const double* x, double* y) {
  if (n > 0) daxpy_(&n, &a, x, &kOne, y, &kOne);
}
void Swap(int32_t n, double* x, double* y) {
  if (n > 0) dswap_(&n, x, &kOne, y, &kOne);
}
double Nrm2(int32_t n, const double* x) { return n > 0 ? dnrm2_(&n, x, &kOne) : 0.0; }
double Dot(int32_t n, const double* x, const double* y) { return n > 0 ? ddot_(&n, x, &kOne, y, &kOne) : 0.0; }
// out[c] += the dot product of column c of the len x k block a with x,
// c < k, each summed in row order from 0; eight columns per pass over x.
void BlockDots(int32_t len, int32_t k, const double* a, int32_t lda, const double* x, double* out) {
  auto col = [&](int32_t c) { return a + static_cast<ptrdiff_t>(c) * lda; };
  int32_t c = 0;
  for (; c + 8 <= k; c += 8) {
    const double *a0 = col(c), *a1 = col(c + 1), *a2 = col(c + 2), *a3 = col(c + 3), *a4 = col(c + 4),
                 *a5 = col(c + 5), *a6 = col(c + 6), *a7 = col(c + 7);
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
    for (int32_t i = 0; i < len; ++i) {
      const double xi = x[i];
      s0 += a0[i] * xi;
      s1 += a1[i] * xi;
      s2 += a2[i] * xi;
      s3 += a3[i] * xi;
      s4 += a4[i] * xi;
      s5 += a5[i] * xi;
      s6 += a6[i] * xi;
      s7 += a7[i] * xi;
    }
    const double s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int32_t t = 0; t < 8; ++t) out[c + t] += s[t];
  }
  for (; c + 2 <= k; c += 2) {
    const double *a0 = col(c), *a1 = col(c + 1);
    double s0 = 0, s1 = 0;
    for (int32_t i = 0; i < len; ++i) {
      s0 += a0[i] * x[i];
      s1 += a1[i] * x[i];
    }
    out[c] += s0;
    out[c + 1] += s1;
  }
  if (c < k) {
    const double* a0 = col(c);
    double s0 = 0;
    for (int32_t i = 0; i < len; ++i) s0 += a0[i] * x[i];
    out[c] += s0;
  }
}

// y = alpha op(A) x + beta y, A m x k with leading dimension lda: the
// reference BLAS dgemv, operation for operation, so the values are the
// same bit for bit, with the columns taken several at a time. 'T': each
// y[c] is a dot product summed in row order (with alpha 1, eight of them
// side by side in BlockDots). 'N': y = beta y, then y += (alpha x[c])
// A(:, c) column after column, four columns per pass over y.
void Gemv(char trans, int32_t m, int32_t k, double alpha, const double* a, int32_t lda, const double* x,
          double beta, double* y) {
  const int32_t len = trans == 'T' ? k : m;
  if (m <= 0 || k <= 0) {
    // An empty product leaves beta y.
    for (int32_t i = 0; i < len; ++i) y[i] = beta == 0.0 ? 0.0 : beta * y[i];
    return;
  }
  if (beta != 1.0)
    for (int32_t i = 0; i < len; ++i) y[i] = beta == 0.0 ? 0.0 : beta * y[i];
  if (alpha == 0.0) return;
  auto col = [&](int32_t c) { return a + static_cast<ptrdiff_t>(c) * lda; };
  if (trans == 'T') {
    if (alpha == 1.0) {
      BlockDots(m, k, a, lda, x, y);
      return;
    }
    for (int32_t c = 0; c < k; ++c) {
      const double* a0 = col(c);
      double s0 = 0;
      for (int32_t i = 0; i < m; ++i) s0 += a0[i] * x[i];
      y[c] += alpha * s0;
    }
    return;
  }
  int32_t c = 0;
  for (; c + 4 <= k; c += 4) {
    const double *a0 = col(c), *a1 = col(c + 1), *a2 = col(c + 2), *a3 = col(c + 3);
    const double t0 = alpha * x[c], t1 = alpha * x[c + 1], t2 = alpha * x[c + 2], t3 = alpha * x[c + 3];
    for (int32_t i = 0; i < m; ++i) {
      double yi = y[i];
      yi += t0 * a0[i];
      yi += t1 * a1[i];
      yi += t2 * a2[i];
      yi += t3 * a3[i];
      y[i] = yi;
    }
  }
  for (; c < k; ++c) {
    const double* a0 = col(c);
    const double t0 = alpha * x[c];
    for (int32_t i = 0; i < m; ++i) y[i] += t0 * a0[i];
  }
}
// x := x * (cto / cfrom) without overflow or underflow.
void Lascl(int32_t n, double cfrom, double cto, double* x) {
  const int32_t zero = 0;
  int32_t info = 0;
  dlascl_("G", &zero, &zero, &cfrom, &cto, &n, &kOne, x, &n, &info, 1);
}

bool Is(const char* s, const char* t) { return s[0] == t[0] && s[1] == t[1]; }

// Runs f(first row, rows) over consecutive blocks of an n-row sweep that
// touches `vectors` n-vectors. A run of steps that are elementwise in the
// row (copies, scalings, y = A x + b y) goes block by block, so each block's
// rows stay in cache from one step to the next; every element sees the same
// operations in the same order as in whole-vector steps, so the values are
// the same. A block has at most 2048 rows and, down to 64 rows, at most
// 256 KB of rows of the vectors, well inside a core's second-level cache.
template <typename F>
void ForRowBlocks(int32_t n, int32_t vectors, F&& f) {
  constexpr int32_t kMaxRows = 2048, kMinRows = 64, kBlockBytes = 256 << 10;
  const int32_t fit = kBlockBytes / (static_cast<int32_t>(sizeof(double)) * std::max(vectors, 1));
  const int32_t rows = std::max(kMinRows, std::min(kMaxRows, fit));
  for (int32_t r0 = 0; r0 < n; r0 += rows) f(r0, std::min(rows, n - r0));
}

// ---------------------------------------------------------------- fixed row blocks

int32_t Blocks(int32_t n) { return (n + kArpackBlockRows - 1) / kArpackBlockRows; }

// f(r0, len) for every fixed block, on the state's team when it has one.
template <typename F>
void EachBlock(const ArpackState* st, int32_t n, F&& f) {
  const int32_t blocks = Blocks(n);
  auto one = [&](int32_t b) {
    const int32_t r0 = b * kArpackBlockRows;
    f(r0, std::min(kArpackBlockRows, n - r0));
  };
  if (st->team == nullptr || blocks < 2) {
    for (int32_t b = 0; b < blocks; ++b) one(b);
    return;
  }
  using One = decltype(one);
  RowTeam_RunEven(st->team, blocks, [](int32_t b0, int32_t b1, void* data) {
    const One& g = *static_cast<const One*>(data);
    for (int32_t b = b0; b < b1; ++b) g(b);
  }, &one);
}

// sums[0 .. width) and *extra = the sums over the blocks, in block order,
// of the parts that part(r0, len, out, outExtra) adds to out and *outExtra
// (each part summed from 0 within its block). On a team each block's parts
// go to the state's parts array and are added afterwards in the same
// order, so the sums are the same bit for bit. width is at most ncv.
template <typename P>
void BlockSums(const ArpackState* st, int32_t n, int32_t width, double* sums, double* extra, P&& part) {
  for (int32_t k = 0; k < width; ++k) sums[k] = 0.0;
  *extra = 0.0;
  const int32_t blocks = Blocks(n);
  if (st->team == nullptr || st->parts == nullptr || blocks < 2) {
    for (int32_t r0 = 0; r0 < n; r0 += kArpackBlockRows) part(r0, std::min(kArpackBlockRows, n - r0), sums, extra);
    return;
  }
  double* parts = st->parts;
  const int32_t stride = width + 1;
  EachBlock(st, n, [&](int32_t r0, int32_t len) {
    double* out = parts + static_cast<ptrdiff_t>(r0 / kArpackBlockRows) * stride;
    for (int32_t k = 0; k < stride; ++k) out[k] = 0.0;
    part(r0, len, out, out + width);
  });
  for (int32_t b = 0; b < blocks; ++b) {
    const double* out = parts + static_cast<ptrdiff_t>(b) * stride;
    for (int32_t k = 0; k < width; ++k) sums[k] += out[k];
    *extra += out[width];
  }
}

// The sum of squares of x[0 .. len), four sums side by side.
double SumSquares(int32_t len, const double* x) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    s0 += x[i] * x[i];
    s1 += x[i + 1] * x[i + 1];
    s2 += x[i + 2] * x[i + 2];
    s3 += x[i + 3] * x[i + 3];
  }
  for (; i < len; ++i) s0 += x[i] * x[i];
  return (s0 + s1) + (s2 + s3);
}

// The 2-norm from a sum of squares over the blocks; where that sum left
// the safe range (entries beyond about 1e+-150) the scaled library routine
// over the whole vector decides. Either way the value depends on x alone.
double NormFromSquares(double ssq, int32_t n, const double* x) {
  return ssq > 0x1p-960 && ssq < 0x1p960 ? std::sqrt(ssq) : Nrm2(n, x);
}

double BlockNorm(const ArpackState* st, int32_t n, const double* x) {
  double ssq = 0.0;
  BlockSums(st, n, 0, nullptr, &ssq,
            [&](int32_t r0, int32_t len, double*, double* sq) { *sq += SumSquares(len, x + r0); });
  return NormFromSquares(ssq, n, x);
}

// c[0 .. j) = V_j' w and the 2-norm of w, in one sweep.
double DotsAndNorm(const ArpackState* st, int32_t n, int32_t j, const double* v, int32_t ldv, const double* w,
                   double* c) {
  double ssq = 0.0;
  BlockSums(st, n, j, c, &ssq, [&](int32_t r0, int32_t len, double* out, double* sq) {
    BlockDots(len, j, v + r0, ldv, w + r0, out);
    *sq += SumSquares(len, w + r0);
  });
  return NormFromSquares(ssq, n, w);
}

// At most this many coefficients are formed beside the subtraction.
constexpr int32_t kMaxFusedDots = 64;

// r = (w, or r itself when w is null) - V_j c, and the 2-norm of the new r,
// in one sweep; with `dots` (j <= kMaxFusedDots entries) also V_j' r, from
// the rows of V while they are in cache after their part of the
// subtraction (the coefficients of the DGKS correction, should it follow).
double SubtractAndNorm(const ArpackState* st, int32_t n, int32_t j, const double* v, int32_t ldv, const double* c,
                       const double* w, double* r, double* dots) {
  double ssq = 0.0;
  BlockSums(st, n, dots != nullptr ? j : 0, dots, &ssq, [&](int32_t r0, int32_t len, double* out, double* sq) {
    double acc[kMaxFusedDots] = {};
    ForRowBlocks(len, j + 2, [&](int32_t s0, int32_t slen) {
      if (w != nullptr) Copy(slen, w + r0 + s0, r + r0 + s0);
      Gemv('N', slen, j, -1.0, v + r0 + s0, ldv, c, 1.0, r + r0 + s0);
      if (dots != nullptr) BlockDots(slen, j, v + r0 + s0, ldv, r + r0 + s0, acc);
    });
    *sq += SumSquares(len, r + r0);
    if (dots != nullptr)
      for (int32_t k = 0; k < j; ++k) out[k] += acc[k];
  });
  return NormFromSquares(ssq, n, r);
}

// The B-norm of r (bmat "G": sqrt |r' B r| with B r at br), else the 2-norm
// over the fixed blocks.
double BNorm(const ArpackState* st, bool gen, int32_t n, const double* r, const double* br) {
  return gen ? std::sqrt(std::fabs(Dot(n, r, br))) : BlockNorm(st, n, r);
}

// Asks the caller for y = B x: x (a copy of r) at the 1-based position xPos
// of workd, y at yPos.
void AskB(int32_t n, const double* r, double* workd, int32_t xPos, int32_t yPos, int32_t* ipntr, int32_t* ido) {
  Copy(n, r, workd + xPos - 1);
  ipntr[0] = xPos;
  ipntr[1] = yPos;
  *ido = 2;
}

// ---------------------------------------------------------------- sorting

// True when a must come after b in the order named by `which`.
bool OutOfOrder(const char* which, double a, double b) {
  if (Is(which, "SA")) return a < b;                      // decreasing algebraic
  if (Is(which, "SM")) return std::fabs(a) < std::fabs(b);  // decreasing magnitude
  if (Is(which, "LA")) return a > b;                      // increasing algebraic
  return std::fabs(a) > std::fabs(b);                     // "LM": increasing magnitude
}

// ---------------------------------------------------------------- the steps

// Start vector in resid, B-orthogonal to the first j - 1 basis vectors, and
// its norm in *rnorm. Reverse communication for B products only (bmat "G");
// for a generalized problem a random start vector is also moved into the
// range of OP (ido -1). *ierr -1 when the vector stays zero.
void dgetv0(int32_t* ido, const char* bmat, int32_t itry, int32_t initv, int32_t n, int32_t j, double* v,
            int32_t ldv, double* resid, double* rnorm, int32_t* ipntr, double* workd, int32_t* ierr,
            ArpackState* st) {
  (void)itry;
  const bool gen = bmat[0] == 'G';
  // The generator needs a seed whose last element is odd; a zeroed state
  // would otherwise draw only zeros.
  if (st->v0Inits || (st->iseed[0] == 0 && st->iseed[1] == 0 && st->iseed[2] == 0 && st->iseed[3] == 0) ||
      st->iseed[3] % 2 == 0) {
    st->iseed[0] = 1;
    st->iseed[1] = 3;
    st->iseed[2] = 5;
    st->iseed[3] = 7;
    st->v0Inits = 0;
  }
  if (*ido == 0) {
    *ierr = 0;
    st->v0Iter = 0;
    st->v0First = 0;
    st->v0Orth = 0;
    if (!initv) {
      const int32_t idist = 2;
      dlarnv_(&idist, st->iseed, &n, resid);
    }
    if (gen) {  // into the range of OP
      ipntr[0] = 1;
      ipntr[1] = n + 1;
      Copy(n, resid, workd);
      *ido = -1;
      return;
    }
  }
  if (st->v0First == 1) goto after_first_norm;
  if (st->v0Orth == 1) goto after_orth_norm;
  if (gen && *ido == -1) Copy(n, workd + n, resid);  // back from OP

  // B-norm of the start vector.
  st->v0First = 1;
  if (gen) {
    AskB(n, resid, workd, n + 1, 1, ipntr, ido);
    return;
  }
  Copy(n, resid, workd);
after_first_norm:
  st->v0First = 0;
  st->rnorm0 = BNorm(st, gen, n, resid, workd);
  *rnorm = st->rnorm0;
  if (j == 1) {
    *ido = 99;
    return;
  }
  // Orthogonalize against the basis, refining while the norm drops sharply.
  st->v0Orth = 1;
  for (;;) {
    Gemv('T', n, j - 1, 1.0, v, ldv, workd, 0.0, workd + n);
    Gemv('N', n, j - 1, -1.0, v, ldv, workd + n, 1.0, resid);
    if (gen) {
      AskB(n, resid, workd, n + 1, 1, ipntr, ido);
      return;
    }
    Copy(n, resid, workd);
  after_orth_norm:
    *rnorm = BNorm(st, gen, n, resid, workd);
    if (*rnorm > 0.717 * st->rnorm0) break;
    ++st->v0Iter;
    if (st->v0Iter <= 5) {
      st->rnorm0 = *rnorm;
      continue;
    }
    for (int32_t i = 0; i < n; ++i) resid[i] = 0.0;
    *rnorm = 0.0;
    *ierr = -1;
    break;
  }
  st->v0Orth = 0;
  *ido = 99;
}

// Lanczos steps k+1 .. k+np extending V and H; info > 0 is the length
// reached when no new start vector could be found after a breakdown.
void dsaitr(EngineEnv* /*env*/, int32_t* ido, const char* bmat, int32_t n, int32_t k, int32_t np, int32_t mode,
            double* resid, double* rnorm, double* v, int32_t ldv, double* h, int32_t ldh, int32_t* ipntr,
            double* workd, int32_t* info, ArpackState* st) {
  const bool gen = bmat[0] == 'G';
  double* h1 = h;        // subdiagonal
  double* h2 = h + ldh;  // diagonal
  double* pj = nullptr;
  double* vj = nullptr;
  // V_j' r formed beside r in mode 1, for the first DGKS correction of the
  // same step.
  double* fused = nullptr;
  if (*ido == 0) {
    *info = 0;
    st->step3 = st->step4 = st->rstart = st->orth1 = st->orth2 = 0;
    st->j = k + 1;
    st->ipj = 1;
    st->irj = st->ipj + n;
    st->ivj = st->irj + n;
  } else if (st->step3) {
    goto step3_back;
  } else if (st->step4) {
    goto step4_back;
  } else if (st->orth1) {
    goto orth1_back;
  } else if (st->orth2) {
    goto orth2_back;
  } else if (st->rstart) {
    goto restart_back;
  }

  for (;;) {
    if (*rnorm > 0.0) goto have_residual;
    // An invariant subspace: continue from a new random vector orthogonal
    // to the basis.
    st->itry = 1;
  new_start:
    st->rstart = 1;
    *ido = 0;
  restart_back:
    dgetv0(ido, bmat, st->itry, 0, n, st->j, v, ldv, resid, rnorm, ipntr, workd, &st->ierr, st);
    if (*ido != 99) return;
    if (st->ierr < 0) {
      ++st->itry;
      if (st->itry <= 3) goto new_start;
      *info = st->j - 1;
      *ido = 99;
      return;
    }
  have_residual:
    pj = workd + st->ipj - 1;
    vj = v + static_cast<ptrdiff_t>(st->j - 1) * ldv;
    // v_j = r / rnorm and p_j = B v_j (nothing reads p_j in mode 1); the
    // operator's x is a copy of v_j.
    if (*rnorm >= st->safmin) {
      const double scale = 1.0 / *rnorm;
      double* xj = workd + st->ivj - 1;
      EachBlock(st, n, [&](int32_t r0, int32_t len) {
        Copy(len, resid + r0, vj + r0);
        Scal(len, scale, vj + r0);
        Copy(len, vj + r0, xj + r0);
      });
      if (mode != 1) Scal(n, scale, pj);
    } else {
      Copy(n, resid, vj);
      Lascl(n, *rnorm, 1.0, vj);
      if (mode != 1) Lascl(n, *rnorm, 1.0, pj);
      Copy(n, vj, workd + st->ivj - 1);
    }
    // r = OP v_j
    st->step3 = 1;
    ipntr[0] = st->ivj;
    ipntr[1] = st->irj;
    ipntr[2] = st->ipj;
    *ido = 1;
    return;
  step3_back:
    st->step3 = 0;
    if (mode == 1) {
      // B = I: two sweeps over the rows of w = OP v_j where the caller left
      // it, the norm of w with c = V_j' w, then r = w - V_j c with the norm
      // of r and, where they fit behind c in workd(ipj), which holds nothing
      // else in this mode, the coefficients V_j' r of a DGKS correction.
      const double* w = workd + st->irj - 1;
      double* c = workd + st->ipj - 1;
      const int32_t j = st->j;
      st->wnorm = DotsAndNorm(st, n, j, v, ldv, w, c);
      fused = j <= kMaxFusedDots && 2 * j <= n ? c + j : nullptr;
      const double rn = SubtractAndNorm(st, n, j, v, ldv, c, w, resid, fused);
      h2[j - 1] = c[j - 1];
      h1[j - 1] = (j == 1 || st->rstart) ? 0.0 : *rnorm;
      st->itIter = 0;
      *rnorm = rn;
      goto have_norm;
    }
    Copy(n, workd + st->irj - 1, resid);
    if (mode != 2) {
      if (gen) {
        st->step4 = 1;
        AskB(n, resid, workd, st->irj, st->ipj, ipntr, ido);
        return;
      }
      Copy(n, resid, workd + st->ipj - 1);
    }
  step4_back:
    st->step4 = 0;
    {
      const double* pj = workd + st->ipj - 1;
      double* rj = workd + st->irj - 1;
      const int32_t j = st->j;
      if (mode == 2) {
        st->wnorm = std::sqrt(std::fabs(Dot(n, resid, workd + st->ivj - 1)));
      } else if (gen) {
        st->wnorm = std::sqrt(std::fabs(Dot(n, resid, pj)));
      } else {
        st->wnorm = Nrm2(n, resid);
      }
      // Classical Gram-Schmidt: h = V_j' B r, r = r - V_j h.
      Gemv('T', n, j, 1.0, v, ldv, mode == 2 ? workd + st->ivj - 1 : pj, 0.0, rj);
      ForRowBlocks(n, j + 1, [&](int32_t r0, int32_t len) {
        Gemv('N', len, j, -1.0, v + r0, ldv, rj, 1.0, resid + r0);
      });
      h2[j - 1] = rj[j - 1];
      h1[j - 1] = (j == 1 || st->rstart) ? 0.0 : *rnorm;
      st->orth1 = 1;
      st->itIter = 0;
      if (gen) {
        AskB(n, resid, workd, st->irj, st->ipj, ipntr, ido);
        return;
      }
      Copy(n, resid, workd + st->ipj - 1);
    }
  orth1_back:
    st->orth1 = 0;
    *rnorm = BNorm(st, gen, n, resid, workd + st->ipj - 1);
  have_norm:
    if (*rnorm > 0.717 * st->wnorm) goto step_done;
    // DGKS correction, repeated once when the norm keeps dropping.
    for (;;) {
      {
        double* rj = workd + st->irj - 1;
        const int32_t j = st->j;
        if (mode == 1) {
          // B r is r itself: c = V_j' r (formed with r when it fit), then
          // r = r - V_j c with its norm.
          if (fused != nullptr) {
            Copy(j, fused, rj);
            fused = nullptr;
          } else {
            (void)DotsAndNorm(st, n, j, v, ldv, resid, rj);
          }
          st->rnorm1 = SubtractAndNorm(st, n, j, v, ldv, rj, nullptr, resid, nullptr);
          if (j == 1 || st->rstart) h1[j - 1] = 0.0;
          h2[j - 1] += rj[j - 1];
          goto have_norm1;
        }
        Gemv('T', n, j, 1.0, v, ldv, workd + st->ipj - 1, 0.0, rj);
        ForRowBlocks(n, j + 1, [&](int32_t r0, int32_t len) {
          Gemv('N', len, j, -1.0, v + r0, ldv, rj, 1.0, resid + r0);
        });
        if (j == 1 || st->rstart) h1[j - 1] = 0.0;
        h2[j - 1] += rj[j - 1];
        st->orth2 = 1;
        if (gen) {
          AskB(n, resid, workd, st->irj, st->ipj, ipntr, ido);
          return;
        }
        if (mode != 1) Copy(n, resid, workd + st->ipj - 1);
      }
    orth2_back:
      st->orth2 = 0;
      st->rnorm1 = BNorm(st, gen, n, resid, workd + st->ipj - 1);
    have_norm1:
      if (st->rnorm1 > 0.717 * *rnorm) {
        *rnorm = st->rnorm1;
        break;
      }
      *rnorm = st->rnorm1;
      ++st->itIter;
      if (st->itIter <= 1) continue;
      // The residual lies in the span of the basis: take it as zero.
      for (int32_t i = 0; i < n; ++i) resid[i] = 0.0;
      *rnorm = 0.0;
      break;
    }
  step_done:
    st->rstart = 0;
    st->orth2 = 0;
    ++st->j;
    if (st->j > k + np) {
      *ido = 99;
      return;
    }
  }
}

// Applies np shifts by implicit QR steps to H (kev + np) and the basis, and
// forms the new residual. q (ldq x kplusp) accumulates the rotations; workd
// needs 2n.
void dsapps(int32_t n, int32_t kev, int32_t np, const double* shift, double* v, int32_t ldv, double* h,
            int32_t ldh, double* resid, double* q, int32_t ldq, double* workd, const ArpackState* st) {
  const int32_t kplusp = kev + np;
  double* h1 = h;
  double* h2 = h + ldh;
  auto Q = [&](int32_t i, int32_t j) -> double& { return q[static_cast<ptrdiff_t>(j) * ldq + i]; };
  for (int32_t j = 0; j < kplusp; ++j)
    for (int32_t i = 0; i < kplusp; ++i) Q(i, j) = i == j ? 1.0 : 0.0;
  if (np == 0) return;
  const double epsmch = st->eps;
  // Rotation of the planes (i, i+1) applied to H from both sides and to Q.
  auto rotateH = [&](int32_t i, double c, double s) {
    const double a1 = c * h2[i] + s * h1[i + 1];
    const double a2 = c * h1[i + 1] + s * h2[i + 1];
    const double a3 = c * h1[i + 1] - s * h2[i];
    const double a4 = c * h2[i + 1] - s * h1[i + 1];
    h2[i] = c * a1 + s * a2;
    h2[i + 1] = c * a4 - s * a3;
    h1[i + 1] = c * a3 + s * a4;
  };
  auto rotateQ = [&](int32_t i, int32_t rows, double c, double s) {
    for (int32_t r = 0; r < rows; ++r) {
      const double a1 = c * Q(r, i) + s * Q(r, i + 1);
      Q(r, i + 1) = -s * Q(r, i) + c * Q(r, i + 1);
      Q(r, i) = a1;
    }
  };
  int32_t itop = 0;
  for (int32_t jj = 0; jj < np; ++jj) {
    const double sigma = shift[jj];
    int32_t istart = itop;
    for (;;) {
      // The unreduced block istart .. iend.
      int32_t iend = kplusp - 1;
      for (int32_t i = istart; i < kplusp - 1; ++i) {
        const double big = std::fabs(h2[i]) + std::fabs(h2[i + 1]);
        if (h1[i + 1] <= epsmch * big) {
          h1[i + 1] = 0.0;
          iend = i;
          break;
        }
      }
      if (istart < iend) {
        double f = h2[istart] - sigma, g = h1[istart + 1], c = 0, s = 0, r = 0;
        dlartg_(&f, &g, &c, &s, &r);
        rotateH(istart, c, s);
        rotateQ(istart, std::min(istart + jj + 2, kplusp), c, s);
        for (int32_t i = istart + 1; i < iend; ++i) {
          // Chase the bulge at (i+1, i-1).
          f = h1[i];
          g = s * h1[i + 1];
          h1[i + 1] = c * h1[i + 1];
          dlartg_(&f, &g, &c, &s, &r);
          if (r < 0.0) {
            r = -r;
            c = -c;
            s = -s;
          }
          h1[i] = r;
          rotateH(i, c, s);
          rotateQ(i, std::min(i + jj + 2, kplusp), c, s);
        }
      }
      istart = iend + 1;
      // Keep the coupling of the block's end non-negative (a similarity by
      // a sign flip of one column of Q).
      if (h1[iend] < 0.0) {
        h1[iend] = -h1[iend];
        Scal(kplusp, -1.0, &Q(0, iend));
      }
      if (iend >= kplusp - 1) break;
    }
    // Move the top past leading blocks that split off.
    while (itop < kplusp - 1 && !(h1[itop + 1] > 0.0)) ++itop;
  }
  for (int32_t i = itop; i < kplusp - 1; ++i) {
    const double big = std::fabs(h2[i]) + std::fabs(h2[i + 1]);
    if (h1[i + 1] <= epsmch * big) h1[i + 1] = 0.0;
  }
  // Each row of V and r changes on its own: the update goes over the fixed
  // blocks (on the team, when the state has one) and within each in
  // cache-sized runs of rows, each run with its own rows of workd as
  // scratch.
  const bool carry = h1[kev] > 0.0;
  const double sigmak = Q(kplusp - 1, kev - 1), betak = h1[kev];
  EachBlock(st, n, [&](int32_t b0, int32_t blen) {
    ForRowBlocks(blen, kplusp + 3, [&](int32_t s0, int32_t len) {
      const int32_t r0 = b0 + s0;
      double* vb = v + r0;
      // The new residual direction V Q(:, kev) before V changes.
      double* next = workd + n + r0;
      double* col0 = workd + r0;
      if (carry) Gemv('N', len, kplusp, 1.0, vb, ldv, &Q(0, kev), 0.0, next);
      // V(:, 0 .. kev-1) = V Q(:, 0 .. kev-1), last column first, each
      // written over a column no later product needs (Q has np
      // subdiagonals).
      for (int32_t i = 0; i < kev; ++i) {
        const int32_t col = kev - 1 - i;
        Gemv('N', len, kplusp - i, 1.0, vb, ldv, &Q(0, col), 0.0, col0);
        Copy(len, col0, vb + static_cast<ptrdiff_t>(kplusp - 1 - i) * ldv);
      }
      for (int32_t i = 0; i < kev; ++i)
        Copy(len, vb + static_cast<ptrdiff_t>(np + i) * ldv, vb + static_cast<ptrdiff_t>(i) * ldv);
      if (carry) Copy(len, next, vb + static_cast<ptrdiff_t>(kev) * ldv);
      // r = sigmak r + betak V(:, kev)
      Scal(len, sigmak, resid + r0);
      if (carry) Axpy(len, betak, vb + static_cast<ptrdiff_t>(kev) * ldv, resid + r0);
    });
  });
}

// Eigenvalues (ascending) of the tridiagonal H of order n and the last
// components of its eigenvectors; z is n x n scratch. The same LAPACK routine
// serves the extraction, so both see identical values.
int32_t dstqrb(int32_t n, const double* h, int32_t ldh, double* d, double* last, double* z, double* work) {
  Copy(n, h + ldh, d);
  double* e = work;
  for (int32_t i = 0; i + 1 < n; ++i) e[i] = h[i + 1];
  int32_t info = 0;
  dsteqr_("I", &n, d, e, z, &n, work + n, &info, 1);
  if (info != 0) return info;
  for (int32_t j = 0; j < n; ++j) last[j] = z[static_cast<ptrdiff_t>(j) * n + n - 1];
  return 0;
}

// Ritz values of H and their error bounds |rnorm x last component|.
int32_t dseigt(double rnorm, int32_t n, const double* h, int32_t ldh, double* eig, double* bounds, double* z,
               double* work) {
  const int32_t ierr = dstqrb(n, h, ldh, eig, bounds, z, work);
  if (ierr != 0) return ierr;
  for (int32_t k = 0; k < n; ++k) bounds[k] = rnorm * std::fabs(bounds[k]);
  return 0;
}

// Sorts the kev + np Ritz values so that the np unwanted come first; with
// exact shifts the unwanted are ordered by their bounds and become the shifts.
void dsgets(int32_t ishift, const char* which, int32_t kev, int32_t np, double* ritz, double* bounds,
            double* shifts) {
  if (Is(which, "BE")) {
    // Wanted values from both ends: sort increasing and move half of the
    // largest ones to the front of the wanted part.
    dsortr("LA", 1, kev + np, ritz, bounds);
    if (kev > 1) {
      const int32_t cnt = std::min(kev / 2, np);
      const int32_t from = std::max(kev / 2, np);
      Swap(cnt, ritz, ritz + from);
      Swap(cnt, bounds, bounds + from);
    }
  } else {
    dsortr(which, 1, kev + np, ritz, bounds);
  }
  if (ishift == 1 && np > 0) {
    dsortr("SM", 1, np, bounds, ritz);
    Copy(np, ritz, shifts);
  }
}

int32_t dsconv(int32_t n, const double* ritz, const double* bounds, double tol, const ArpackState* st) {
  int32_t nconv = 0;
  for (int32_t i = 0; i < n; ++i)
    if (bounds[i] <= tol * std::max(st->eps23, std::fabs(ritz[i]))) ++nconv;
  return nconv;
}

// The restart loop. `workl` is the 3 x ncv work area: shifts, then copies of
// the Ritz values and bounds in the order the extraction recomputes them.
void dsaup2(EngineEnv* env, int32_t* ido, const char* bmat, int32_t n, const char* which, int32_t* nev,
            int32_t* np, double tol, double* resid, int32_t mode, int32_t ishift, int32_t* mxiter, double* v,
            int32_t ldv, double* h, int32_t ldh, double* ritz, double* bounds, double* q, int32_t ldq,
            double* workl, int32_t* ipntr, double* workd, int32_t* info, ArpackState* st) {
  const bool gen = bmat[0] == 'G';
  if (*ido == 0) {
    st->eps23 = std::pow(st->eps, 2.0 / 3.0);
    st->nev0Loop = *nev;
    st->np0 = *np;
    st->kplusp = *nev + *np;
    st->nconv = 0;
    st->iter = 0;
    st->getv0 = 1;
    st->update = st->ushift = st->cnorm = 0;
    st->initv = *info != 0 ? 1 : 0;
    *info = 0;
  }
  const int32_t kplusp = st->kplusp;
  const int32_t nev0 = st->nev0Loop;

  if (st->getv0) {
    int32_t ierr = 0;
    dgetv0(ido, bmat, 1, st->initv, n, 1, v, ldv, resid, &st->rnorm, ipntr, workd, &ierr, st);
    if (*ido != 99) return;
    if (st->rnorm == 0.0) {
      *info = -9;
      goto done;
    }
    st->getv0 = 0;
    *ido = 0;
  }
  if (st->update) goto extend;
  if (st->ushift) goto apply_shifts;
  if (st->cnorm) goto residual_norm;

  // The first factorization, of length nev.
  dsaitr(env, ido, bmat, n, 0, nev0, mode, resid, &st->rnorm, v, ldv, h, ldh, ipntr, workd, info, st);
  if (*ido != 99) return;
  if (*info > 0) {
    *np = *info;
    *mxiter = st->iter;
    *info = -9999;
    goto done;
  }

  for (;;) {
    ++st->iter;
    *ido = 0;
  extend:
    st->update = 1;
    dsaitr(env, ido, bmat, n, *nev, *np, mode, resid, &st->rnorm, v, ldv, h, ldh, ipntr, workd, info, st);
    if (*ido != 99) return;
    if (*info > 0) {
      *np = *info;
      *mxiter = st->iter;
      *info = -9999;
      goto done;
    }
    st->update = 0;

    if (dseigt(st->rnorm, kplusp, h, ldh, ritz, bounds, q, workl) != 0) {
      *info = -8;
      goto done;
    }
    Copy(kplusp, ritz, workl + kplusp);
    Copy(kplusp, bounds, workl + 2 * kplusp);

    *nev = nev0;
    *np = st->np0;
    dsgets(ishift, which, *nev, *np, ritz, bounds, workl);
    st->nconv = dsconv(nev0, ritz + *np, bounds + *np, tol, st);

    // Unwanted Ritz values with zero bounds belong to a block that split
    // off; they cannot be shifted away.
    {
      const int32_t nptemp = *np;
      for (int32_t j = 0; j < nptemp; ++j)
        if (bounds[j] == 0.0) {
          --*np;
          ++*nev;
        }
    }

    if (st->nconv >= nev0 || st->iter > *mxiter || *np == 0) {
      // Wanted values first in the order of their bounds' sort, then sorted
      // by `which`, for a caller reading ritz and bounds directly.
      if (Is(which, "BE")) {
        dsortr("SA", 1, kplusp, ritz, bounds);
        const int32_t nevd2 = nev0 / 2, nevm2 = nev0 - nevd2;
        if (*nev > 1) {
          *np = kplusp - nev0;
          const int32_t cnt = std::min(nevd2, *np);
          const int32_t from = std::max(kplusp - nevd2, kplusp - *np);
          Swap(cnt, ritz + nevm2, ritz + from);
          Swap(cnt, bounds + nevm2, bounds + from);
        }
      } else {
        const char* wprime = Is(which, "LM") ? "SM" : Is(which, "SM") ? "LM" : Is(which, "LA") ? "SA" : "LA";
        dsortr(wprime, 1, kplusp, ritz, bounds);
      }
      for (int32_t j = 0; j < nev0; ++j) bounds[j] /= std::max(st->eps23, std::fabs(ritz[j]));
      dsortr("LA", 1, nev0, bounds, ritz);
      for (int32_t j = 0; j < nev0; ++j) bounds[j] *= std::max(st->eps23, std::fabs(ritz[j]));
      dsortr(Is(which, "BE") ? "LA" : which, 1, st->nconv, ritz, bounds);

      if (st->iter > *mxiter && st->nconv < nev0) *info = 1;
      if (*np == 0 && st->nconv < nev0) *info = 2;
      *np = st->nconv;
      goto done;
    }
    if (st->nconv < nev0 && ishift == 1) {
      // Keep more of the basis to speed up convergence.
      const int32_t nevbef = *nev;
      *nev += std::min(st->nconv, *np / 2);
      if (*nev == 1 && kplusp >= 6) {
        *nev = kplusp / 2;
      } else if (*nev == 1 && kplusp > 2) {
        *nev = 2;
      }
      *np = kplusp - *nev;
      if (nevbef < *nev) dsgets(ishift, which, *nev, *np, ritz, bounds, workl);
    }
    if (ishift == 0) {
      st->ushift = 1;
      *ido = 3;
      return;
    }
  apply_shifts:
    st->ushift = 0;
    if (ishift == 0) Copy(*np, workl, ritz);
    dsapps(n, *nev, *np, ritz, v, ldv, h, ldh, resid, q, ldq, workd, st);
    st->cnorm = 1;
    if (gen) {
      AskB(n, resid, workd, n + 1, 1, ipntr, ido);
      return;
    }
    // workd(1 .. n) holds B r, the next step's p_j; nothing reads it in mode 1.
    if (mode != 1) Copy(n, resid, workd);
  residual_norm:
    st->rnorm = BNorm(st, gen, n, resid, workd);
    st->cnorm = 0;
  }

done:
  *mxiter = st->iter;
  *nev = st->nconv;
  *ido = 99;
}

bool ValidWhich(const char* which) {
  return Is(which, "LM") || Is(which, "SM") || Is(which, "LA") || Is(which, "SA") || Is(which, "BE");
}

}  // namespace

// ---------------------------------------------------------------- public routines

void dsortr(const char* which, int32_t apply, int32_t n, double* x1, double* x2) {
  for (int32_t igap = n / 2; igap > 0; igap /= 2) {
    for (int32_t i = igap; i < n; ++i) {
      for (int32_t j = i - igap; j >= 0 && OutOfOrder(which, x1[j], x1[j + igap]); j -= igap) {
        std::swap(x1[j], x1[j + igap]);
        if (apply) std::swap(x2[j], x2[j + igap]);
      }
    }
  }
}

void dsesrt(const char* which, int32_t apply, int32_t n, double* x, int32_t na, double* a, int32_t lda) {
  for (int32_t igap = n / 2; igap > 0; igap /= 2) {
    for (int32_t i = igap; i < n; ++i) {
      for (int32_t j = i - igap; j >= 0 && OutOfOrder(which, x[j], x[j + igap]); j -= igap) {
        std::swap(x[j], x[j + igap]);
        if (apply)
          Swap(na, a + static_cast<ptrdiff_t>(j) * lda, a + static_cast<ptrdiff_t>(j + igap) * lda);
      }
    }
  }
}

void Arpack_InitState(ArpackState* st) {
  std::memset(st, 0, sizeof(*st));
  st->eps = dlamch_("Epsilon-Machine", 15);
  st->safmin = dlamch_("safmin", 6);
  st->v0Inits = 1;
  const double base = dlamch_("B", 1);
  st->safmn2 = std::pow(base, std::trunc(std::log(st->safmin / st->eps) / std::log(base) / 2.0));
  st->safmx2 = 1.0 / st->safmn2;
}

int64_t Arpack_PartSlots(int32_t n, int32_t ncv) {
  return static_cast<int64_t>(Blocks(n)) * (static_cast<int64_t>(ncv) + 1);
}

void Arpack_RandomStart(int32_t n, double* x) {
  int32_t iseed[4] = {1, 3, 5, 7};
  const int32_t idist = 2;
  if (n > 0) dlarnv_(&idist, iseed, &n, x);
}

void dsaupd(EngineEnv* env, int32_t* ido, const char* bmat, int32_t n, const char* which, int32_t nev, double* tol,
            double* resid, int32_t ncv, double* v, int32_t ldv, int32_t* iparam, int32_t* ipntr, double* workd,
            double* workl, int32_t lworkl, int32_t* info, ArpackState* st) {
  if (*ido == 0) {
    if (st->eps == 0.0) {  // machine constants of a state the caller only zeroed
      const int32_t inits = st->v0Inits;
      Arpack_InitState(st);
      st->v0Inits = inits;
    }
    st->ishift = iparam[0];
    st->mxiter = iparam[2];
    st->nb = iparam[3];
    st->mode = iparam[6];
    int32_t ierr = 0;
    if (n <= 0) ierr = -1;
    else if (nev <= 0) ierr = -2;
    else if (ncv <= nev || ncv > n) ierr = -3;
    if (ierr == 0) {
      // Later checks take precedence over earlier ones.
      if (st->mxiter <= 0) ierr = -4;
      if (!ValidWhich(which)) ierr = -5;
      if (bmat[0] != 'I' && bmat[0] != 'G') ierr = -6;
      if (static_cast<int64_t>(lworkl) < static_cast<int64_t>(ncv) * ncv + 8LL * ncv) ierr = -7;
      if (st->mode < 1 || st->mode > 5) {
        ierr = -10;
      } else if (st->mode == 1 && bmat[0] == 'G') {
        ierr = -11;
      } else if (st->ishift < 0 || st->ishift > 1) {
        ierr = -12;
      } else if (nev == 1 && Is(which, "BE")) {
        ierr = -13;
      }
    }
    if (ierr != 0) {
      *info = ierr;
      *ido = 99;
      return;
    }
    if (st->nb <= 0) st->nb = 1;
    if (*tol <= 0.0) *tol = st->eps;
    st->np = ncv - nev;
    st->nev0 = nev;
    const int64_t clear = static_cast<int64_t>(ncv) * ncv + 8LL * ncv;
    for (int64_t i = 0; i < clear; ++i) workl[i] = 0.0;
    st->ldh = ncv;
    st->ldq = ncv;
    st->ih = 1;
    st->ritz = st->ih + 2 * st->ldh;
    st->bounds = st->ritz + ncv;
    st->iq = st->bounds + ncv;
    st->iw = st->iq + ncv * ncv;
    ipntr[3] = st->iw + 3 * ncv;
    ipntr[4] = st->ih;
    ipntr[5] = st->ritz;
    ipntr[6] = st->bounds;
    ipntr[10] = st->iw;
  }

  dsaup2(env, ido, bmat, n, which, &st->nev0, &st->np, *tol, resid, st->mode, st->ishift, &st->mxiter, v, ldv,
         workl + st->ih - 1, st->ldh, workl + st->ritz - 1, workl + st->bounds - 1, workl + st->iq - 1, st->ldq,
         workl + st->iw - 1, ipntr, workd, info, st);
  if (*ido == 3) iparam[7] = st->np;
  if (*ido != 99) return;
  iparam[2] = st->mxiter;
  iparam[4] = st->np;
  if (*info == 2) *info = 3;
}

void dseupd(int32_t rvec, const char* howmny, int32_t* select, double* d, double* z, int32_t ldz, double sigma,
            const char* bmat, int32_t n, const char* which, int32_t nev, double tol, double* resid, int32_t ncv,
            double* v, int32_t ldv, int32_t* iparam, int32_t* ipntr, double* workd, double* workl, int32_t lworkl,
            int32_t* info, ArpackState* st) {
  const int32_t mode = iparam[6];
  const int32_t nconv = iparam[4];
  *info = 0;
  if (nconv == 0) return;
  int32_t ierr = 0;
  if (nconv < 0) ierr = -14;
  if (n <= 0) ierr = -1;
  if (nev <= 0) ierr = -2;
  if (ncv <= nev || ncv > n) ierr = -3;
  if (!ValidWhich(which)) ierr = -5;
  if (bmat[0] != 'I' && bmat[0] != 'G') ierr = -6;
  if (rvec && howmny[0] != 'A' && howmny[0] != 'P' && howmny[0] != 'S') ierr = -15;
  if (rvec && howmny[0] == 'S') ierr = -16;
  if (static_cast<int64_t>(lworkl) < static_cast<int64_t>(ncv) * ncv + 8LL * ncv) ierr = -7;
  if (mode == 1 || mode == 2) {
    std::memcpy(st->type, "REGULR", 7);
  } else if (mode == 3) {
    std::memcpy(st->type, "SHIFTI", 7);
  } else if (mode == 4) {
    std::memcpy(st->type, "BUCKLE", 7);
  } else if (mode == 5) {
    std::memcpy(st->type, "CAYLEY", 7);
  } else {
    ierr = -10;
  }
  if (mode == 1 && bmat[0] == 'G') ierr = -11;
  if (nev == 1 && Is(which, "BE")) ierr = -12;
  if (ierr != 0) {
    *info = ierr;
    return;
  }

  // Layout: H, Ritz values and bounds as dsaupd left them, then the
  // eigenvalues of H, their bounds, the eigenvector matrix and work.
  const int32_t ih = ipntr[4], bounds = ipntr[6];
  const int32_t ldh = ncv, ldq = ncv;
  const int32_t ihd = bounds + ldh, ihb = ihd + ldh, iq = ihb + ldh, iw = iq + ldh * ncv;
  ipntr[7] = ihd;
  ipntr[8] = ihb;
  ipntr[9] = iq;
  double* hd = workl + ihd - 1;
  double* hb = workl + ihb - 1;
  double* qm = workl + iq - 1;
  double* work = workl + iw - 1;
  const double eps23 = std::pow(st->eps, 2.0 / 3.0);

  // All eigenpairs of H (ascending), as the restart loop computed them.
  {
    Copy(ncv, workl + ih - 1 + ldh, hd);
    for (int32_t i = 0; i + 1 < ncv; ++i) hb[i] = workl[ih - 1 + i + 1];  // the subdiagonal
    int32_t lerr = 0;
    dsteqr_("I", &ncv, hd, hb, qm, &ldq, work, &lerr, 1);
    if (lerr != 0) {
      *info = -8;
      return;
    }
    for (int32_t j = 0; j < ncv; ++j) hb[j] = st->rnorm * std::fabs(qm[static_cast<ptrdiff_t>(j) * ldq + ncv - 1]);
  }

  // The wanted Ritz values that pass the convergence test, most wanted
  // first: sorted as the shifts were chosen (unwanted first), the wanted
  // ones are scanned from the end. order[] (in select) lists their columns.
  int32_t* order = select;
  {
    double* key = work;          // ncv values
    double* idx = work + ncv;    // their column numbers
    for (int32_t j = 0; j < ncv; ++j) {
      key[j] = hd[j];
      idx[j] = j;
    }
    const int32_t kev = nev, np = ncv - nev;
    if (Is(which, "BE")) {
      dsortr("LA", 1, ncv, key, idx);
      if (kev > 1) {
        const int32_t cnt = std::min(kev / 2, np), from = std::max(kev / 2, np);
        Swap(cnt, key, key + from);
        Swap(cnt, idx, idx + from);
      }
    } else {
      dsortr(which, 1, ncv, key, idx);
    }
    int32_t numcnv = 0;
    for (int32_t j = ncv - 1; j >= 0 && numcnv < nconv; --j) {
      const int32_t col = static_cast<int32_t>(idx[j]);
      if (hb[col] <= tol * std::max(eps23, std::fabs(hd[col]))) order[numcnv++] = col;
    }
    if (numcnv != nconv) {
      *info = -17;
      return;
    }
  }

  // The selected pairs in ascending order of their values.
  double* dsel = d;
  for (int32_t k = 0; k < nconv; ++k) dsel[k] = hd[order[k]];
  for (int32_t k = 1; k < nconv; ++k) {  // insertion sort: nconv is small
    const double val = dsel[k];
    const int32_t col = order[k];
    int32_t m = k - 1;
    while (m >= 0 && dsel[m] > val) {
      dsel[m + 1] = dsel[m];
      order[m + 1] = order[m];
      --m;
    }
    dsel[m + 1] = val;
    order[m + 1] = col;
  }

  if (rvec) {
    // Move the selected eigenvectors of H to the front of qm, in that
    // order: select[] becomes the full column permutation, work holds the
    // current position of every column and the column at every position.
    {
      int32_t next = nconv;
      for (int32_t c = 0; c < ncv; ++c) {
        bool used = false;
        for (int32_t k = 0; k < nconv && !used; ++k) used = order[k] == c;
        if (!used) order[next++] = c;
      }
      double* where = work;
      double* at = work + ncv;
      for (int32_t c = 0; c < ncv; ++c) where[c] = at[c] = c;
      for (int32_t k = 0; k < ncv; ++k) {
        const int32_t c = order[k];
        const int32_t p = static_cast<int32_t>(where[c]);
        if (p == k) continue;
        Swap(ncv, qm + static_cast<ptrdiff_t>(k) * ldq, qm + static_cast<ptrdiff_t>(p) * ldq);
        const int32_t c2 = static_cast<int32_t>(at[k]);
        at[p] = c2;
        where[c2] = p;
        at[k] = c;
        where[c] = k;
      }
    }
    // Purification weights of the spectral transformations that need them:
    // the last components over the Ritz values (kept in hd).
    if (mode == 3 || mode == 5) {
      for (int32_t k = 0; k < nconv; ++k) {
        const double lastc = qm[static_cast<ptrdiff_t>(k) * ldq + ncv - 1];
        hd[k] = dsel[k] != 0.0 ? lastc / dsel[k] : 0.0;
      }
    }
    // Ritz vectors: V times the selected eigenvectors of H, through the QR
    // factorization of those vectors so that V is overwritten in place:
    // V Q_full has the Ritz vectors in its first nconv columns up to the
    // signs of R's diagonal.
    double* tau = hb;
    int32_t lerr = 0;
    dgeqr2_(&ncv, &nconv, qm, &ldq, tau, work, &lerr);
    dorm2r_("R", "N", &n, &ncv, &nconv, qm, &ldq, tau, v, &ldv, workd + n, &lerr, 1, 1);
    for (int32_t k = 0; k < nconv; ++k) {
      if (qm[static_cast<ptrdiff_t>(k) * ldq + k] < 0.0) Scal(n, -1.0, v + static_cast<ptrdiff_t>(k) * ldv);
    }
    if (z != v) {
      for (int32_t k = 0; k < nconv; ++k)
        Copy(n, v + static_cast<ptrdiff_t>(k) * ldv, z + static_cast<ptrdiff_t>(k) * ldz);
    }
    if (mode == 3 || mode == 5) {
      const double alpha = 1.0;
      dger_(&n, &nconv, &alpha, resid, &kOne, hd, &kOne, z, &ldz);
    }
  }

  // Back to the eigenvalues of the original problem.
  for (int32_t k = 0; k < nconv; ++k) {
    const double t = dsel[k];
    if (mode == 3) {
      dsel[k] = t != 0.0 ? sigma + 1.0 / t : t;
    } else if (mode == 4) {
      dsel[k] = t != 1.0 ? sigma * t / (t - 1.0) : t;
    } else if (mode == 5) {
      dsel[k] = t != 1.0 ? sigma * (t + 1.0) / (t - 1.0) : t;
    }
  }
  if (mode >= 3 && mode <= 5) dsesrt("LA", rvec, nconv, dsel, n, z, ldz);
  for (int32_t k = 0; k < ncv; ++k) select[k] = 0;
}
