// GenArpack: options, the work record and the symmetric solve over the
// Lanczos kernel (genarpack.h).
#include "matrix/genarpack.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

#include "matrix/genmatrix.h"
#include "matrix/lanczos.h"
#include "qv/hostglue.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kMsgBeNeedsTwo = static_cast<int32_t>(0x82FFF21Cu);    // 540
constexpr int32_t kMsgNevTooLarge = static_cast<int32_t>(0x82FFF21Du);   // 541
// Values of a(i, j) and a(j, i) further apart than this share of the larger
// make the matrix asymmetric, unless they are apart by less than
// kNegligible of the matrix's largest magnitude (an entry that small next to
// the largest is 0 at every scale).
constexpr double kAsymmetryTol = 1e-12;
constexpr double kNegligible = 1e-14;
// A pair passes the final check when every component of A x - lambda x is
// within this share of |lambda| ||x||, |lambda| taken as at least the same
// share of the operator's scale (and the kernel's floor eps^(2/3)) for
// eigenvalues near 0. The kernel converges far below it; an unconverged
// pair misses it by orders of magnitude.
constexpr double kResidualTol = 1e-6;
constexpr double kLambdaFloor = 3.7e-11;

// Prints a text line through the environment's LogHandler, when one is set.
template <typename... Args>
void Say(EngineEnv* env, int32_t level, const char16_t* fmt, Args... args) {
  if (env == nullptr || env->log == nullptr) return;
  const auto len = static_cast<int32_t>(std::char_traits<char16_t>::length(fmt));
  env->log->PrintText(env->log, level, fmt, len, args...);
}

// The assertion stop: the line, then the kernel's abort (which may return).
void AssertStop(EngineEnv* env, int32_t line) {
  Say(env, LOG_LEVEL_ERROR, u"ASSERTION FILE: %s, LINE: %d", u"genarpack", line);
  Host_AbortOnAssert();
}

template <typename T>
T* Alloc(EngineEnv* env, int64_t count) {
  if (env == nullptr || env->pool == nullptr || count < 0) return nullptr;
  return static_cast<T*>(env->pool->ops->qvmAlloc(env->pool, static_cast<size_t>(count) * sizeof(T), QV_ALLOC_ZERO));
}

void FreeArrays(GenArpack* w) {
  EngineEnv* env = w->env;
  Env_Free(env, w->resid);
  Env_Free(env, w->v);
  Env_Free(env, w->workd);
  Env_Free(env, w->workl);
  Env_Free(env, w->select);
  Env_Free(env, w->d);
  Env_Free(env, w->values);
  if (w->vectors != nullptr) {
    for (int32_t k = 0; k < w->madeNev; ++k) Env_Free(env, w->vectors[k]);
  }
  Env_Free(env, w->vectors);
  w->resid = w->v = w->workd = w->workl = w->d = w->values = nullptr;
  w->select = nullptr;
  w->vectors = nullptr;
  w->madeN = w->madeNcv = w->madeNev = w->madeLworkl = 0;
}

// Makes every array for order n, ncv vectors, nev pairs and lworkl; the old
// arrays are freed first. QV_NOMEM leaves a partly made, freeable record.
int32_t MakeArrays(GenArpack* w, int32_t n, int32_t ncv, int32_t nev, int32_t lworkl) {
  FreeArrays(w);
  EngineEnv* env = w->env;
  ncv = std::max(ncv, 0);
  nev = std::max(nev, 0);
  lworkl = std::max(lworkl, 0);
  w->madeN = n;
  w->madeNcv = ncv;
  w->madeLworkl = lworkl;
  w->resid = Alloc<double>(env, n);
  w->v = Alloc<double>(env, static_cast<int64_t>(n) * ncv);
  w->workd = Alloc<double>(env, 3LL * n);
  w->workl = Alloc<double>(env, lworkl);
  w->select = Alloc<int32_t>(env, ncv);
  w->d = Alloc<double>(env, 2LL * ncv);
  w->values = Alloc<double>(env, nev);
  w->vectors = Alloc<double*>(env, nev);
  if (w->vectors != nullptr) {
    w->madeNev = nev;
    for (int32_t k = 0; k < nev; ++k)
      if ((w->vectors[k] = Alloc<double>(env, n)) == nullptr) return QV_NOMEM;
  }
  if (w->resid == nullptr || w->v == nullptr || w->workd == nullptr || w->workl == nullptr ||
      w->select == nullptr || w->d == nullptr || w->values == nullptr || w->vectors == nullptr)
    return QV_NOMEM;
  return QV_OK;
}

// The finalizer of splitmix64: a bijection of 64-bit words that spreads
// every input bit over the output.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Screens the first n rows of a row-lines matrix in one pass that reads the
// matrix only: over the nonzero elements, the sum of a hash of (i, j, value)
// equals the sum of the hash of (j, i, value) when the matrix is symmetric
// with at most one element per position; any other set of elements almost
// surely gives two different sums. False when the sums agree. An element
// stored twice, or values of a(i, j) and a(j, i) apart by rounding, make the
// matrix suspect, and the exact comparison then clears it. *unit tells
// whether every element of these rows is 1, *largest their largest magnitude,
// *finite whether none is an infinity or NaN, *nonNegative whether none is
// below 0.
bool MayBeAsymmetric(const GenMatrix* a, int32_t n, bool* unit, double* largest, bool* finite, bool* nonNegative) {
  uint64_t forward = 0, mirrored = 0;
  uint64_t lastBits = 0, lastMix = Mix(0);
  bool allOne = true, allFinite = true, noneNegative = true;
  double big = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t row = static_cast<uint32_t>(i);
    for (int32_t e = a->start[i]; e < a->start[i] + a->length[i]; ++e) {
      const double v = a->value[e];
      allOne = allOne && v == 1.0;
      if (v == 0.0) continue;  // as if absent, whatever its sign
      uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      if (bits != lastBits) {  // one hash per run of equal values
        lastBits = bits;
        lastMix = Mix(bits);
        big = std::max(big, std::fabs(v));
        allFinite = allFinite && std::isfinite(v);
        noneNegative = noneNegative && v > 0.0;
      }
      const uint64_t col = static_cast<uint32_t>(a->index[e]);
      forward += Mix(((row << 32) | col) ^ lastMix);
      mirrored += Mix(((col << 32) | row) ^ lastMix);
    }
  }
  *unit = allOne;
  *largest = big;
  *finite = allFinite;
  *nonNegative = noneNegative;
  return forward != mirrored;
}

// The first entry (i, j) with a(i, j) and a(j, i) apart by more than the
// relative tolerance, over the first n rows of a row-lines matrix, when the
// screen finds the matrix suspect. Returns 1 with the entry, 0 when
// symmetric, QV_NOMEM; *unit, *largest, *finite and *nonNegative as from
// the screen (a matrix with an entry that is not finite is not compared).
int32_t FindAsymmetry(const GenMatrix* a, int32_t n, bool* unit, double* largest, bool* finite, bool* nonNegative,
                      int32_t* ii, int32_t* jj, double* aij, double* aji) {
  *unit = false;
  *largest = 0.0;
  *finite = true;
  *nonNegative = true;
  if (a->nnz == 0) return 0;
  if (!MayBeAsymmetric(a, n, unit, largest, finite, nonNegative) || !*finite) return 0;
  const double floor = kNegligible * *largest;
  int32_t rc = QV_OK;
  GenMatrix* t = GenMatrix_Reorient(a, &rc);  // t's line i holds column i of a
  EngineEnv* env = a->env;
  double* row = Alloc<double>(env, n);
  double* col = Alloc<double>(env, n);
  int32_t* touched = Alloc<int32_t>(env, 2LL * n);
  char* seen = Alloc<char>(env, n);
  int32_t found = 0;
  if (t == nullptr || rc != QV_OK || row == nullptr || col == nullptr || touched == nullptr || seen == nullptr) {
    found = QV_NOMEM;
  } else {
    for (int32_t i = 0; i < n && found == 0; ++i) {
      int32_t count = 0;
      auto touch = [&](int32_t k) {
        if (!seen[k]) {
          seen[k] = 1;
          touched[count++] = k;
        }
      };
      for (int32_t e = a->start[i]; e < a->start[i] + a->length[i]; ++e) {
        row[a->index[e]] += a->value[e];
        touch(a->index[e]);
      }
      if (i < t->lineCount) {
        for (int32_t e = t->start[i]; e < t->start[i] + t->length[i]; ++e) {
          col[t->index[e]] += t->value[e];
          touch(t->index[e]);
        }
      }
      for (int32_t c = 0; c < count; ++c) {
        const int32_t k = touched[c];
        const double x = row[k], y = col[k];
        const double apart = std::fabs(x - y);
        if (found == 0 && apart > kAsymmetryTol * std::max(std::fabs(x), std::fabs(y)) && apart > floor) {
          *ii = i;
          *jj = k;
          *aij = x;
          *aji = y;
          found = 1;
        }
        row[k] = col[k] = 0.0;
        seen[k] = 0;
      }
    }
  }
  GenMatrix_Free(t);
  Env_Free(env, row);
  Env_Free(env, col);
  Env_Free(env, touched);
  Env_Free(env, seen);
  return found;
}

constexpr const char* kWhichText[] = {"LA", "SA", "LM", "SM", "BE", "LR", "SR", "LI", "SI"};

// The Lanczos basis of a solve: the options' ncv, but at least kMinBasis
// vectors (and at most n). A basis of 2 nev + 1 (3 for one pair) restarts
// after every other product and converges many times slower on a large
// matrix; 20 vectors, as common practice, cost 20 n doubles and keep the
// products per converged pair low. Values nearest 0 ("SM") lie inside the
// spectrum, where a restarted basis converges slowly and in no fixed order
// (a pair farther from 0 may converge first); up to kFullBasisOrder the
// basis spans the whole space, so that its Ritz pairs are every eigenpair.
constexpr int32_t kMinBasis = 20;
constexpr int32_t kFullBasisOrder = 512;
int32_t SolveBasis(const GenArpackOptions* options, int32_t n) {
  if (std::strcmp(options->which, "SM") == 0 && n <= kFullBasisOrder) return n;
  return std::min(std::max({options->ncv, options->nev + 1, kMinBasis}), n);
}

// The pair count against the order (541), then ncv raised to nev + 1 and
// lowered to n with lworkl following, then BE with one pair (540).
int32_t CheckCounts(EngineEnv* env, GenArpackOptions* options, int32_t n) {
  if (options->nev >= n) {
    if (env != nullptr && env->log != nullptr)
      env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kMsgNevTooLarge, options->nev, n);
    return kMsgNevTooLarge;
  }
  if (options->nev >= options->ncv) options->ncv = options->nev + 1;
  options->ncv = std::min(options->ncv, n);
  const int64_t need = static_cast<int64_t>(options->ncv) * (options->ncv + 8);
  if (options->lworkl < need) options->lworkl = static_cast<int32_t>(need);  // the work array follows ncv
  if (std::strcmp(options->which, "BE") == 0 && options->nev <= 1) {
    if (env != nullptr && env->log != nullptr) env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kMsgBeNeedsTwo);
    return kMsgBeNeedsTwo;
  }
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- options

int32_t QVGR_GenArpack_Options_SetDefaults(GenArpackOptions* options) {
  if (options == nullptr) return QV_ARGERROR;
  *options = GenArpackOptions{};
  options->userWord = 0;
  options->userMode = 2;
  options->maxOuter = 5000;
  options->nev = 1;
  options->tol = 0.0;
  std::memcpy(options->which, "LM", 3);
  options->ncv = 3;
  options->lworkl = 33;
  return QV_OK;
}

int32_t QVGR_GenArpack_Options_Set(GenArpackOptions* options, int32_t which, int32_t userMode, int32_t nev,
                                   int32_t maxOuter, int32_t ncv, int64_t userWord) {
  if (options == nullptr) return QV_ARGERROR;
  const char* text = (which >= 0 && which < 9) ? kWhichText[which] : "XX";
  std::memcpy(options->which, text, 3);
  options->userMode = userMode;
  options->nev = nev;
  options->maxOuter = maxOuter;
  options->ncv = ncv;
  options->userWord = userWord;
  options->lworkl = static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(ncv) * (static_cast<int64_t>(ncv) + 8), INT32_MAX));
  return QV_OK;
}

// ---------------------------------------------------------------- work record

GenArpack* GenArpack_Create(EngineEnv* env, GenArpackOptions* options, int32_t n, int32_t* rc) {
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  *rc = QV_OK;
  if (env == nullptr || env->pool == nullptr || options == nullptr || n < 0) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  // A pair count the solve would refuse is refused before anything is
  // sized from it (a huge NEIGEN would make arrays of its size).
  if (options->nev >= n) {
    if (env->log != nullptr) env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kMsgNevTooLarge, options->nev, n);
    *rc = kMsgNevTooLarge;
    return nullptr;
  }
  GenArpack* w = Alloc<GenArpack>(env, 1);
  if (w == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  w->env = env;
  w->options = options;
  w->n = n;
  // No solve uses more than n basis vectors (CheckCounts lowers ncv to n).
  const int32_t nev = std::max(options->nev, 0);
  const int32_t ncv = SolveBasis(options, n);
  *rc = MakeArrays(w, n, ncv, nev, ncv * (ncv + 8));
  return w;
}

GenArpack* QVGR_GenArpack_Create(VelmarInst* inst, GenArpackOptions* options, int32_t n, int32_t* status) {
  return GenArpack_Create(Velmar_Env(inst), options, n, status);
}

void GenArpack_Free(GenArpack* work) {
  if (work == nullptr || work->env == nullptr) return;
  FreeArrays(work);
  Env_Free(work->env, work);
}

namespace {

// y = A x over the first n rows of a row-lines matrix; kUnit: every element
// of those rows is 1, so the values are not read (1 x equals x exactly).
template <bool kUnit>
void RowProducts(double* y, const double* x, int32_t n, const GenMatrix* m) {
  const int32_t* start = m->start;
  const int32_t* length = m->length;
  const int32_t* index = m->index;
  const double* value = m->value;
  // x is read at random columns: the column of the slot kAhead further on
  // is fetched early. That slot may lie in the free room between two rows,
  // so its value is only a hint, kept inside x.
  constexpr int32_t kAhead = 24;
  const int32_t slots = m->elemSlots;
  const auto cols = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    const int32_t end = start[i] + length[i];
    for (int32_t e = start[i]; e < end; ++e) {
      if (e + kAhead < slots) {
        const auto c = static_cast<uint32_t>(index[e + kAhead]);
        __builtin_prefetch(x + (c < cols ? c : 0u));
      }
      sum += kUnit ? x[index[e]] : value[e] * x[index[e]];
    }
    y[i] = sum;
  }
}

// The default operator on a matrix whose elements are all 1.
int32_t UnitMatVec(double* y, const double* x, int32_t n, void* data) {
  RowProducts<true>(y, x, n, static_cast<const GenMatrix*>(data));
  return 0;
}

}  // namespace

int32_t GenArpack_DefaultMatVec(double* y, const double* x, int32_t n, void* data) {
  RowProducts<false>(y, x, n, static_cast<const GenMatrix*>(data));
  return 0;
}

// ---------------------------------------------------------------- the solve

int32_t GenArpack_ScaleExponent(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
  int exponent = 0;
  (void)std::frexp(largest, &exponent);  // largest = m 2^exponent, m in [0.5, 1)
  return 1 - exponent;
}

namespace {

// The default operator over a matrix whose entries are scaled by
// 2^(half + rest), the two factors applied one after the other (each a
// double; together exact).
struct ScaledMatrix {
  const GenMatrix* matrix;
  double half, rest;
};

int32_t ScaledMatVec(double* y, const double* x, int32_t n, void* data) {
  const auto* s = static_cast<const ScaledMatrix*>(data);
  const GenMatrix* m = s->matrix;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t e = m->start[i], end = m->start[i] + m->length[i]; e < end; ++e)
      sum += m->value[e] * s->half * s->rest * x[m->index[e]];
    y[i] = sum;
  }
  return 0;
}

// The solve's operator: y = 2^exponent A x.
struct Operator {
  GenArpackOpFn op;
  void* data;
  double scale;  // 2^exponent, applied to the products; 1 when op scales itself
  int32_t exponent;
};

int32_t Apply(const Operator& o, double* y, const double* x, int32_t n) {
  const int32_t rc = o.op(y, x, n, o.data);
  if (rc == 0 && o.scale != 1.0)
    for (int32_t i = 0; i < n; ++i) y[i] *= o.scale;
  return rc;
}

int32_t Solve(GenArpack* work, GenArpackOptions* options, const Operator& op, const int32_t* lineLengths,
              RowTeam* team);

}  // namespace

int32_t QVGR_GenArpack_SymEigenSolve(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op,
                                     GenMatrix* matrix, void* opData) {
  if (work == nullptr || options == nullptr) return QV_ARGERROR;
  EngineEnv* env = work->env;
  const int32_t n = work->n;
  work->options = options;
  const bool defaultOp = op == nullptr;
  if (defaultOp) {
    op = GenArpack_DefaultMatVec;
    opData = matrix;
  }
  if (opData == nullptr) {
    AssertStop(env, __LINE__);
    return QV_ARGERROR;
  }
  if (matrix == nullptr) {
    AssertStop(env, __LINE__);
    return QV_ARGERROR;
  }
  // The start vector (and the default operator) read the first n rows; the
  // default operator also reads x at every column index.
  if (matrix->orientation != 1 || matrix->lineCount < n || (defaultOp && matrix->minorCount > n)) {
    Say(env, LOG_LEVEL_ERROR, u"The eigen-solver needs a matrix stored by rows with %d rows and columns.", n);
    return QV_ARGERROR;
  }
  if (const int32_t rc = CheckCounts(env, options, n); rc != QV_OK) return rc;
  Operator o{op, opData, 1.0, 0};
  ScaledMatrix scaled{matrix, 1.0, 1.0};
  if (defaultOp) {
    // The symmetric kernel on another matrix would return pairs of a
    // different matrix or fail its residual check obscurely.
    int32_t i = 0, j = 0;
    double aij = 0, aji = 0, largest = 0;
    bool unit = false, finite = true, nonNegative = true;
    const int32_t asym = FindAsymmetry(matrix, n, &unit, &largest, &finite, &nonNegative, &i, &j, &aij, &aji);
    if (asym == QV_NOMEM) return QV_NOMEM;
    if (!finite) {
      Say(env, LOG_LEVEL_ERROR, u"The eigen-solver's matrix has an entry that is not a finite number.");
      return QV_ARGERROR;
    }
    if (asym == 1) {
      Say(env, LOG_LEVEL_ERROR,
          u"The eigen-solver works for symmetric matrices only: a(%d,%d) = %g but a(%d,%d) = %g.", i, j, aij, j,
          i, aji);
      return QV_ARGERROR;
    }
    if (unit) o.op = UnitMatVec;  // the same products without reading the values
    o.exponent = GenArpack_ScaleExponent(largest);
    if (std::abs(o.exponent) <= kGenArpackProductScaleLimit) {
      o.scale = std::ldexp(1.0, o.exponent);
    } else {
      scaled.half = std::ldexp(1.0, o.exponent / 2);
      scaled.rest = std::ldexp(1.0, o.exponent - o.exponent / 2);
      o.op = ScaledMatVec;
      o.data = &scaled;
    }
    // One pair of the largest eigenvalue (or magnitude) of a matrix without
    // negative entries: the row lengths, a positive vector, have a positive
    // component along its non-negative eigenvector, and start closer to it
    // than a random vector.
    const bool top = std::strcmp(options->which, "LA") == 0 || std::strcmp(options->which, "LM") == 0;
    if (nonNegative && top && options->nev == 1) return Solve(work, options, o, matrix->length, nullptr);
  }
  // Else the kernel's own random start from its fixed seed: a vector built
  // from the matrix (its row lengths) is fixed by every symmetry of the
  // matrix and has no component along the eigenvectors that change sign
  // under one.
  return Solve(work, options, o, nullptr, nullptr);
}

int32_t GenArpack_SymEigenSolveOp(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op, void* opData,
                                  const int32_t* lineLengths, RowTeam* team) {
  if (work == nullptr || options == nullptr || op == nullptr) return QV_ARGERROR;
  return Solve(work, options, Operator{op, opData, 1.0, 0}, lineLengths, team);
}

namespace {

// One run of the kernel from ido 0 to the extraction, over the work
// record's arrays: nev pairs of `which` with ncv vectors, at most *left
// more operator applications (lowered by those made). The start is resid
// with `fromResid`, else the kernel's random vector from `seed` (four
// numbers below 4096, the last odd). On success work->d holds the values
// (ascending) and work->v their vectors, *ritzScale the largest Ritz value
// of the last basis (a lower bound of the operator's norm). Statuses: 0,
// kLimit when the budget is spent or too few pairs converged, QV_ARGERROR
// after a kernel error or a failed operator (the error line printed).
constexpr int32_t kLimit = 1;
template <typename Op>
int32_t RunKernel(GenArpack* work, const char* which, int32_t nev, int32_t ncv, double* tol, bool fromResid,
                  const int32_t (&seed)[4], const Op& apply, int32_t* left, double* ritzScale, RowTeam* team,
                  double* parts) {
  EngineEnv* env = work->env;
  const int32_t n = work->n;
  const int32_t lworkl = ncv * (ncv + 8);
  // The kernel's restart limit is the budget too (every restart applies
  // the operator at least once, so the application count binds first).
  int32_t iparam[11] = {1, 0, std::max(*left, 1), 1, 0, 0, 1, 0, 0, 0, 0};
  int32_t ipntr[11] = {};
  int32_t info = fromResid ? 1 : 0;
  int32_t ido = 0;
  ArpackState state;
  Arpack_InitState(&state);
  state.v0Inits = 0;
  std::memcpy(state.iseed, seed, sizeof seed);
  state.team = team;
  state.parts = parts;
  for (;;) {
    dsaupd(env, &ido, "I", n, which, nev, tol, work->resid, ncv, work->v, n, iparam, ipntr, work->workd,
           work->workl, lworkl, &info, &state);
    if (info != 0) {
      Say(env, LOG_LEVEL_WARNING, u"ARPACKdsaupd_ info= %d", info);
      Say(env, LOG_LEVEL_TEXT, u"ncv= %d, nev= %d, n=%d, maxInnerIter=%d", ncv, nev, n, iparam[2]);
      if (info == 1) return kLimit;  // the restart limit
      if (info == 3) {
        Say(env, LOG_LEVEL_ERROR,
            u"The eigen-solver could not restart its Lanczos iteration (no shifts could be applied); ask for "
            u"more eigenpairs (NEIGEN=) to give it a larger basis.");
      }
      return QV_ARGERROR;
    }
    if (ido != -1 && ido != 1) break;
    // A product beyond the budget is not made: the pairs are unconverged.
    if (*left <= 0) return kLimit;
    --*left;
    if (apply(work->workd + ipntr[1] - 1, work->workd + ipntr[0] - 1) != 0) return QV_ARGERROR;
  }
  if (iparam[4] < nev) return kLimit;  // fewer converged pairs than wanted
  *ritzScale = 0.0;
  for (int32_t k = 0; k < ncv; ++k) *ritzScale = std::max(*ritzScale, std::fabs(work->workl[ipntr[5] - 1 + k]));

  dseupd(1, "All", work->select, work->d, work->v, n, 0.0, "I", n, which, nev, *tol, work->resid, ncv, work->v,
         n, iparam, ipntr, work->workd, work->workl, lworkl, &info, &state);
  if (info < 0) {
    const char16_t* what = info == -8   ? u"the eigen-decomposition of the Lanczos tridiagonal matrix failed"
                           : info == -14 ? u"the Lanczos iteration found no eigenvalue to sufficient accuracy"
                           : info == -17 ? u"the converged Ritz values differ from those of the Lanczos iteration"
                                         : u"its arguments were refused";
    Say(env, LOG_LEVEL_ERROR,
        u"The eigen-solver could not compute the eigenvectors from its Lanczos basis: %s (ARPACKdseupd_ info= %d).",
        what, info);
    return QV_ARGERROR;
  }
  return QV_OK;
}

// The Krylov space of one start vector holds one vector of each
// eigenspace, so a repeated eigenvalue is found once and the pairs behind
// it are reported in place of its other copies. A second run, from
// another random vector, on A with the pairs found moved to the threshold
// of the wanted part (A + sum (t - lambda_k) v_k v_k', the eigenvalue t, or
// 0 and a value beyond the spectrum for the ends by magnitude) finds the
// best eigenvalue the first run missed; one better than the worst kept
// replaces it, and the runs go on until none is. `side` is the end that a
// run looks at ("LA", "SA", "LM" or "SM"), [first, end) the kept pairs of
// that end (both ends of "BE" are checked, each against its own pairs).
constexpr double kCheckTol = 1e-8;
int32_t FindMissed(GenArpack* work, const char* side, int32_t first, int32_t end, int32_t ncv, double* tol,
                   const Operator& op, double norm, int32_t* left, int32_t* round, RowTeam* team, double* parts) {
  const int32_t n = work->n;
  const int32_t nev = work->options->nev;
  const bool magnitude = side[1] == 'M', largest = side[0] == 'L';
  // How far a value must pass the threshold to count as missed: above the
  // kernel's resolution of the eigenvalues.
  const double margin = 1e-10 * std::max(norm, 1e-300);
  for (;;) {
    // The worst kept pair of this end: its value is the threshold.
    int32_t worst = first;
    auto worse = [&](double a, double b) {  // a is worse than b
      if (magnitude) return largest ? std::fabs(a) < std::fabs(b) : std::fabs(a) > std::fabs(b);
      return largest ? a < b : a > b;
    };
    for (int32_t k = first; k < end; ++k)
      if (worse(work->values[k], work->values[worst])) worst = k;
    const double t = work->values[worst];
    // The value every kept vector gets in the second run.
    const double moved = !magnitude ? t : largest ? 0.0 : 4.0 * norm + 1.0;
    const int32_t seed[4] = {2 + *round % 4000, 3, 5, 9};
    ++*round;
    auto apply = [&](double* y, const double* x) {
      if (Apply(op, y, x, n) != 0) return 1;
      for (int32_t k = 0; k < nev; ++k) {
        const double* v = work->vectors[k];
        double dot = 0.0;
        for (int32_t i = 0; i < n; ++i) dot += v[i] * x[i];
        const double c = (moved - work->values[k]) * dot;
        for (int32_t i = 0; i < n; ++i) y[i] += c * v[i];
      }
      return 0;
    };
    // A missed value is the end of the second run's spectrum, which its
    // Ritz values approach from inside: a run to kCheckTol tells whether
    // one lies beyond the threshold, and only then a run to the caller's
    // tolerance (from the same start) gives its pair.
    auto missedBy = [&](double mu) {
      if (magnitude) return largest ? std::fabs(mu) > std::fabs(t) + margin : std::fabs(mu) < std::fabs(t) - margin;
      return largest ? mu > t + margin : mu < t - margin;
    };
    double scale = 0.0, checkTol = std::max(*tol, kCheckTol);
    if (const int32_t rc = RunKernel(work, side, 1, ncv, &checkTol, false, seed, apply, left, &scale, team, parts);
        rc != QV_OK)
      return rc;
    if (!missedBy(work->d[0])) return QV_OK;
    if (checkTol > *tol) {
      if (const int32_t rc = RunKernel(work, side, 1, ncv, tol, false, seed, apply, left, &scale, team, parts);
          rc != QV_OK)
        return rc;
    }
    const double mu = work->d[0];
    const bool missed = missedBy(mu);
    if (!missed) return QV_OK;
    work->values[worst] = mu;
    std::memcpy(work->vectors[worst], work->v, static_cast<size_t>(n) * sizeof(double));
  }
}

int32_t Solve(GenArpack* work, GenArpackOptions* options, const Operator& op, const int32_t* lineLengths,
              RowTeam* team) {
  EngineEnv* env = work->env;
  const int32_t n = work->n;
  work->options = options;
  if (const int32_t rc = CheckCounts(env, options, n); rc != QV_OK) return rc;
  const int32_t nev = options->nev;
  const int32_t ncv = SolveBasis(options, n);
  const int32_t lworkl = ncv * (ncv + 8);
  if (n > work->madeN || ncv > work->madeNcv || nev > work->madeNev || lworkl > work->madeLworkl ||
      work->resid == nullptr) {
    if (const int32_t rc = MakeArrays(work, n, ncv, nev, lworkl); rc != QV_OK) return rc;
  }

  if (lineLengths != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t len = lineLengths[i];
      work->resid[i] = len != 0 ? static_cast<double>(len) : 1.0;
    }
  }
  // The caller's limit on operator applications is the budget of the whole
  // solve, the runs that look for missed copies included.
  const int32_t budget = std::max(options->maxOuter, 1);
  int32_t left = budget;

  char savedWhich[3];
  std::memcpy(savedWhich, options->which, 3);
  const double savedTol = options->tol;
  const int32_t savedLworkl = options->lworkl;
  auto restore = [&]() {
    std::memcpy(options->which, savedWhich, 3);
    options->tol = savedTol;
    options->lworkl = savedLworkl;
  };
  // The parts of the kernel's reductions on a team.
  double* parts = team != nullptr ? Alloc<double>(env, Arpack_PartSlots(n, ncv)) : nullptr;
  if (team != nullptr && parts == nullptr) return QV_NOMEM;
  auto finish = [&](int32_t rc) {
    Env_Free(env, parts);
    if (rc == kLimit) {
      Say(env, LOG_LEVEL_ERROR,
          u"The eigen-solver did not converge within its iteration limit of %d matrix products (eigenpairs "
          u"wanted: %d, Lanczos vectors: %d, order: %d). Raise the limit (MAXITER= of EIGENVECTOR, EIGEN_MAXITER= "
          u"of CENTRALITY) or ask for fewer eigenpairs (NEIGEN=).",
          budget, nev, ncv, n);
      rc = QV_ARGERROR;
    }
    restore();
    return rc;
  };

  static constexpr int32_t kSeed[4] = {1, 3, 5, 7};
  double ritzScale = 0.0;
  auto apply = [&](double* y, const double* x) { return Apply(op, y, x, n); };
  if (const int32_t rc = RunKernel(work, options->which, nev, ncv, &options->tol, lineLengths != nullptr, kSeed,
                                   apply, &left, &ritzScale, team, parts);
      rc != QV_OK)
    return finish(rc);
  for (int32_t j = 0; j < nev; ++j) {
    work->values[j] = work->d[j];
    std::memcpy(work->vectors[j], work->v + static_cast<ptrdiff_t>(j) * n, static_cast<size_t>(n) * sizeof(double));
  }
  // A basis of the whole space holds every copy; a single pair has no
  // other copy to miss.
  if (nev >= 2 && ncv < n) {
    int32_t round = 0, rc = QV_OK;
    if (std::strcmp(options->which, "BE") == 0) {
      const int32_t low = nev / 2;  // the kernel's split: nev / 2 from the low end, the rest from the high
      if (low > 0) rc = FindMissed(work, "SA", 0, low, ncv, &options->tol, op, ritzScale, &left, &round, team, parts);
      if (rc == QV_OK) rc = FindMissed(work, "LA", low, nev, ncv, &options->tol, op, ritzScale, &left, &round, team, parts);
    } else {
      rc = FindMissed(work, options->which, 0, nev, ncv, &options->tol, op, ritzScale, &left, &round, team, parts);
    }
    if (rc != QV_OK) return finish(rc);
    // Ascending again, each vector with its value.
    for (int32_t j = 1; j < nev; ++j)
      for (int32_t k = j; k > 0 && work->values[k - 1] > work->values[k]; --k) {
        std::swap(work->values[k - 1], work->values[k]);
        std::swap(work->vectors[k - 1], work->vectors[k]);
      }
  }

  // Every pair against the operator, relative to |lambda| and the vector's
  // norm (an absolute bound fails good pairs of large eigenvalues and
  // passes bad ones of small).
  Env_Free(env, parts);
  double* y = Alloc<double>(env, n);
  if (y == nullptr) {
    restore();
    return QV_NOMEM;
  }
  int32_t rc = QV_OK;
  for (int32_t j = 0; j < nev && rc == QV_OK; ++j) {
    if (const int32_t s = Apply(op, y, work->vectors[j], n); s != 0) {
      rc = s;
      break;
    }
    const double lambda = work->values[j];
    double norm = 0.0;
    for (int32_t l = 0; l < n; ++l) norm += work->vectors[j][l] * work->vectors[j][l];
    const double bound =
        kResidualTol * std::max({std::fabs(lambda), kResidualTol * ritzScale, kLambdaFloor}) * std::sqrt(norm);
    for (int32_t l = 0; l < n; ++l) {
      const double dl = lambda * work->vectors[j][l];
      if (!(std::fabs(dl - y[l]) <= bound)) {
        Say(env, LOG_LEVEL_ERROR,
            u"For component %d, Ax=lambda.x has a large roundoff error lambda.X= %12.10f, Ax(%d)= %12.10f "
            u"lambda= %12.10f",
            l, dl, l, y[l], lambda);
        rc = QV_ARGERROR;
        break;
      }
    }
  }
  Env_Free(env, y);
  // Back to the caller's matrix: an eigenvalue beyond the range of doubles
  // cannot be written.
  for (int32_t j = 0; j < nev && rc == QV_OK && op.exponent != 0; ++j) {
    const double lambda = std::ldexp(work->values[j], -op.exponent);
    if (!std::isfinite(lambda)) {
      Say(env, LOG_LEVEL_ERROR,
          u"The eigenvalue %d of the matrix (%g times 2^%d) is beyond the range of double precision numbers.",
          j + 1, work->values[j], -op.exponent);
      rc = QV_ARGERROR;
    }
    work->values[j] = lambda;
  }
  restore();
  return rc;
}

}  // namespace
