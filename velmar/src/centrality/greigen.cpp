// Eigenvector computations on graphs and matrices (greigen.h).
#include "centrality/greigen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "matrix/genarpack.h"
#include "matrix/genmatrix.h"
#include "matrix/lanczos.h"
#include "matrix/rowteam.h"
#include "graph/graph.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

template <typename... Args>
void Say(EngineEnv* env, int32_t level, const char16_t* fmt, Args... args) {
  if (env == nullptr || env->log == nullptr) return;
  const auto len = static_cast<int32_t>(std::char_traits<char16_t>::length(fmt));
  env->log->PrintText(env->log, level, fmt, len, args...);
}

double* AllocDoubles(EngineEnv* env, int32_t n) {
  if (env == nullptr || env->pool == nullptr || n < 0) return nullptr;
  return static_cast<double*>(
      env->pool->ops->qvmAlloc(env->pool, static_cast<size_t>(n) * sizeof(double) + 8, QV_ALLOC_ZERO));
}

constexpr int32_t kDirectedOnly = QVEGR_MSG(510);
constexpr int32_t kWhichLargestAlgebraic = 0;
constexpr int32_t kBasisVectors = 3;
// The centrality solves converge to this residual relative to the
// eigenvalue (the kernel's test), and a start vector that already solves
// A x = mu x to it is taken as it stands.
constexpr double kSolverTol = 1e-10;
constexpr double kZeroEntry = 1e-14;

// The power method stops when |A x - lambda x| <= kSolverTol max(|lambda|,
// kPowerFloor) |x| (2-norms, lambda the Rayleigh quotient), the matrix
// scaled to a largest entry in [1, 2): a pair that passes it passes the
// solver's pair check as well.
constexpr double kPowerFloor = 1e-6;

}  // namespace

double GraphEigen_UnitScale(double largest) {
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return std::ldexp(1.0, std::clamp(-std::ilogb(largest), -1022, 1023));
}

int32_t QVGR_GraphEigen_PowerMethod(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode, double* x,
                                    double* eigenvalue) {
  if (matrix == nullptr || x == nullptr || eigenvalue == nullptr || (mode != 0 && mode != 1)) return QV_ARGERROR;
  const int32_t n = QVGR_GenMatrix_GetNumCols(matrix);
  if (QVGR_GenMatrix_GetNumRows(matrix) != n) return QV_ARGERROR;  // y = A x must fit x's length
  EngineEnv* env = matrix->env;
  // The products are scaled by a power of two (exactly) to a largest entry
  // in [1, 2), so that the tolerances and the shift do not depend on the
  // matrix's unit. With no negative entry the iteration runs on A + I
  // (scaled) from all ones: the same eigenvectors, and the Perron root, now
  // the only eigenvalue of largest magnitude, dominates even on a bipartite
  // graph, and a positive start has a component along its non-negative
  // eigenvector. With a negative entry all ones may lie in the span of
  // other eigenvectors (a matrix whose rows sum to the same value has it as
  // an eigenvector): the start is the Lanczos kernel's random vector, which
  // has a component along every eigenvector. Two eigenvalues of the same
  // largest magnitude keep the iterate from settling: the iteration limit.
  double largest = 0.0;
  bool nonNegative = true, finite = true;
  for (int32_t i = 0; i < matrix->lineCount; ++i) {
    const double* v = matrix->value + matrix->start[i];
    for (int32_t k = 0; k < matrix->length[i]; ++k) {
      finite = finite && std::isfinite(v[k]);
      largest = std::max(largest, std::fabs(v[k]));
      if (v[k] < 0.0) nonNegative = false;
    }
  }
  if (!finite) {
    Say(env, LOG_LEVEL_ERROR, u"The power method's matrix has an entry that is not a finite number.");
    return QV_ARGERROR;
  }
  // 2^exponent brings the largest entry into [1, 2). Near the ends of the
  // range of doubles the factor is split: half of it scales x before the
  // product, so that the products neither overflow nor lose their digits
  // as subnormal numbers, the rest the product.
  const int32_t exponent = GenArpack_ScaleExponent(largest);
  const bool split = std::abs(exponent) > kGenArpackProductScaleLimit;
  const double before = split ? std::ldexp(1.0, exponent / 2) : 1.0;
  const double scale = std::ldexp(1.0, split ? exponent - exponent / 2 : exponent);
  const double shift = nonNegative ? 1.0 : 0.0;
  double* y = AllocDoubles(env, n);
  double* xs = split ? AllocDoubles(env, n) : nullptr;
  if (y == nullptr || (split && xs == nullptr)) {
    Env_Free(env, y);
    return QV_NOMEM;
  }
  if (nonNegative) {
    for (int32_t j = 0; j < n; ++j) x[j] = 1.0;
  } else {
    Arpack_RandomStart(n, x);
  }
  int32_t rc = QV_OK;
  double lambda = 0.0, relative = 0.0;
  for (int32_t iter = 0;; ++iter) {
    if (iter >= maxIter) {
      Say(env, LOG_LEVEL_ERROR,
          u"The power method did not converge within its iteration limit of %d iterations (order: %d; the "
          u"residual |Ax - lambda x| is %.3g of |lambda| |x|, above %.0e). Raise the limit (MAXITER= of "
          u"EIGENVECTOR, EIGEN_MAXITER= of CENTRALITY) or use the Lanczos solver; where two eigenvalues share the "
          u"largest magnitude the iteration never settles.",
          maxIter, n, relative, kSolverTol);
      rc = QV_ARGERROR;
      break;
    }
    const double* in = x;
    if (split) {
      for (int32_t j = 0; j < n; ++j) xs[j] = x[j] * before;
      in = xs;
    }
    rc = mode == 1 ? GenMatrix_MultVec(matrix, in, y) : GenMatrix_MultTransVec(matrix, in, y);
    if (rc != QV_OK) break;
    double xy = 0.0, xx = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      y[j] *= scale;
      xy += x[j] * y[j];
      xx += x[j] * x[j];
    }
    lambda = xy / xx;
    double rr = 0.0;
    for (int32_t j = 0; j < n; ++j) rr += (y[j] - lambda * x[j]) * (y[j] - lambda * x[j]);
    if (!std::isfinite(rr)) {
      Say(env, LOG_LEVEL_ERROR,
          u"The power method stopped at iteration %d: its products are no longer finite numbers (the matrix's "
          u"entries add up beyond the largest number).",
          iter + 1);
      rc = QV_ARGERROR;
      break;
    }
    const double bound = kSolverTol * std::max(std::fabs(lambda), kPowerFloor);
    relative = std::sqrt(rr / xx) / std::max(std::fabs(lambda), kPowerFloor);
    if (logLevel > 3)
      Say(env, LOG_LEVEL_TEXT, u"iter = %4d, eigenVal = %.12g, residual = %.3g, limit = %.0e", iter + 1,
          std::ldexp(lambda, -exponent), relative, kSolverTol);
    if (rr <= bound * bound * xx) {
      // One more step without the shift, A x / lambda: a node whose row is
      // empty gets exactly 0 instead of the iteration's residue.
      if (lambda != 0.0)
        for (int32_t j = 0; j < n; ++j) x[j] = y[j] / lambda;
      (void)GraphEigen_Normalize(x, x, n);
      *eigenvalue = std::ldexp(lambda, -exponent);
      if (!std::isfinite(*eigenvalue)) {
        Say(env, LOG_LEVEL_ERROR,
            u"The dominant eigenvalue of the matrix (%g times 2^%d) is beyond the range of double precision "
            u"numbers.",
            lambda, -exponent);
        rc = QV_ARGERROR;
      }
      break;
    }
    double e = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      y[j] += shift * x[j];
      e = std::max(e, std::fabs(y[j]));
    }
    // e > 0: y + shift x = 0 would be A x = -shift x, which passed the test.
    for (int32_t j = 0; j < n; ++j) x[j] = y[j] / e;
  }
  Env_Free(env, y);
  Env_Free(env, xs);
  return rc;
}

// ================================================================ centrality
//
// The operators read A straight from the graph: row i of A is node i's
// adjacency in order (its neighbour-id cache), each entry weighing its
// link's weight or 1, which is the matrix QVGR_GenMatrix_CreateFromGraph
// builds. Every product adds the same terms in the same order as the
// product with that matrix (A' x and A' (A x) by scattering along the rows
// in row order, as the reoriented matrix's columns are sorted by row), so
// the results are those of the matrices bit for bit, without a copy of the
// graph's links in memory.

namespace {

void RefuseDirection(EngineEnv* env, int32_t status, const char16_t* name) {
  if (env != nullptr && env->log != nullptr)
    (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, status, WStr_Len(name), name);
}

void Fill(double* out, int32_t n, double value) {
  if (out == nullptr) return;
  for (int32_t i = 0; i < n; ++i) out[i] = value;
}

// A over the graph's adjacency, flattened: row i holds node i's neighbour
// ids in adjacency order (start[i] .. start[i + 1]), the transpose (for A'
// products, made only for hubs and authorities) each column's rows in
// ascending order. weight / tweight hold the entries' weights in those
// orders (null: every weight 1); scratch n doubles for the two-step
// products. A' x as a gather over the transpose adds the terms of each
// entry in the order of a scatter along the rows, so the products equal
// those of the matrix QVGR_GenMatrix_CreateFromGraph builds bit for bit.
// team (null: one thread) splits the rows of each product over threads.
struct Adjacency {
  const int64_t* start;
  const int32_t* index;
  const double* weight;
  const int64_t* tstart;
  const int32_t* tindex;
  const double* tweight;
  double* scratch;
  RowTeam* team;
};

// Rows first .. end - 1 of the product of the rows (start, index, weight)
// with x.
inline void Gather(const int64_t* start, const int32_t* index, const double* w, const double* x, double* y,
                   int32_t first, int32_t end) {
  if (w != nullptr) {
    for (int32_t i = first; i < end; ++i) {
      double sum = 0.0;
      for (int64_t e = start[i], stop = start[i + 1]; e < stop; ++e) sum += w[e] * x[index[e]];
      y[i] = sum;
    }
  } else {
    for (int32_t i = first; i < end; ++i) {
      double sum = 0.0;
      for (int64_t e = start[i], stop = start[i + 1]; e < stop; ++e) sum += x[index[e]];
      y[i] = sum;
    }
  }
}

// y = A x (or A' x with `transposed`), the rows split over the team.
void Product(const Adjacency& a, bool transposed, const double* x, double* y, int32_t n) {
  struct Rows {
    const int64_t* start;
    const int32_t* index;
    const double* weight;
    const double* x;
    double* y;
  } rows{transposed ? a.tstart : a.start, transposed ? a.tindex : a.index, transposed ? a.tweight : a.weight, x,
         y};
  RowTeam_Run(a.team, n, [](int32_t first, int32_t end, void* data) {
    const auto* r = static_cast<const Rows*>(data);
    Gather(r->start, r->index, r->weight, r->x, r->y, first, end);
  }, &rows);
}

// y = A x.
void RowProduct(const Adjacency& a, const double* x, double* y, int32_t n) { Product(a, false, x, y, n); }

// y = A' x.
void ColumnProduct(const Adjacency& a, const double* x, double* y, int32_t n) { Product(a, true, x, y, n); }

int32_t AdjacencyMult(double* y, const double* x, int32_t n, void* data) {
  RowProduct(*static_cast<const Adjacency*>(data), x, y, n);
  return 0;
}
int32_t HubMult(double* y, const double* x, int32_t n, void* data) {
  const auto& a = *static_cast<const Adjacency*>(data);
  ColumnProduct(a, x, a.scratch, n);
  RowProduct(a, a.scratch, y, n);
  return 0;
}
// A' (A x) in one pass over the rows: each row's product with x, then
// scattered along the same row while it is in cache. Every y[j] adds its
// terms in ascending row order, as the gather over the transpose does.
// On threads (with the transpose) A x, then A' of it by rows: the same sums.
int32_t AuthMult(double* y, const double* x, int32_t n, void* data) {
  const auto& a = *static_cast<const Adjacency*>(data);
  if (a.team != nullptr && a.tstart != nullptr) {
    RowProduct(a, x, a.scratch, n);
    ColumnProduct(a, a.scratch, y, n);
    return 0;
  }
  for (int32_t j = 0; j < n; ++j) y[j] = 0.0;
  const int32_t* index = a.index;
  if (const double* w = a.weight; w != nullptr) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t begin = a.start[i], end = a.start[i + 1];
      double t = 0.0;
      for (int64_t e = begin; e < end; ++e) t += w[e] * x[index[e]];
      for (int64_t e = begin; e < end; ++e) y[index[e]] += w[e] * t;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t begin = a.start[i], end = a.start[i + 1];
      double t = 0.0;
      for (int64_t e = begin; e < end; ++e) t += x[index[e]];
      for (int64_t e = begin; e < end; ++e) y[index[e]] += t;
    }
  }
  return 0;
}

// The weights of the adjacency entries in row order, and in the
// transpose's order when tstart is given (cursor: n scratch int64), or
// nulls (and QV_OK) when the graph has no weights.
[[nodiscard]] int32_t GatherWeights(Graph* graph, const int64_t* start, const int32_t* index,
                                    const int64_t* tstart, double** out, double** tout, bool* nonNegative) {
  *out = *tout = nullptr;
  *nonNegative = true;
  if (graph->weightOffset < 0) return QV_OK;
  EngineEnv* env = graph->env;
  const int32_t n = graph->n;
  const int64_t total = start[n];
  double* w = static_cast<double*>(qvmAlloc(env->pool, sizeof(double) * static_cast<size_t>(total) + 8, 0));
  if (w == nullptr) return QV_NOMEM;
  double* p = w;
  double largest = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const GraphNode* node = graph->nodes[i];
    for (int32_t e = 0; e < node->degree; ++e) {
      *p = QVGR_Graph_GetLinkWeight(node->adj[e], graph);
      if (!(*p >= 0.0)) *nonNegative = false;
      largest = std::max(largest, std::fabs(*p));
      ++p;
    }
  }
  // The eigenvectors do not depend on the weights' unit; the solver's
  // floors (eps^(2/3) on the eigenvalue of A' A, about the square of the
  // largest weight) and the products' range do. Weights far from 1 are
  // scaled by a power of two (exact) to a largest weight in [1, 2); those
  // within 2^+-16 are solved as they are, at no cost.
  if (largest < 0x1p-16 || largest > 0x1p16) {
    const double scale = GraphEigen_UnitScale(largest);
    for (int64_t e = 0; e < total; ++e) w[e] *= scale;
  }
  *out = w;
  if (tstart == nullptr) return QV_OK;
  double* tw = static_cast<double*>(qvmAlloc(env->pool, sizeof(double) * static_cast<size_t>(total) + 8, 0));
  auto* cursor = static_cast<int64_t*>(qvmAlloc(env->pool, sizeof(int64_t) * static_cast<size_t>(n) + 8, 0));
  if (tw == nullptr || cursor == nullptr) {
    Env_Free(env, tw);
    Env_Free(env, cursor);
    return QV_NOMEM;
  }
  for (int32_t j = 0; j < n; ++j) cursor[j] = tstart[j];
  for (int32_t i = 0; i < n; ++i)
    for (int64_t e = start[i]; e < start[i + 1]; ++e) tw[cursor[index[e]]++] = w[e];
  Env_Free(env, cursor);
  *tout = tw;
  return QV_OK;
}

// What every solve of a graph shares: the neighbour-id caches (built where
// missing), the row lengths that give the solver's start vector as the
// matrix's would, and a scratch vector.
class EigenRun {
 public:
  EigenRun(Graph* graph, int32_t threads) : graph_(graph), env_(graph->env), n_(graph->n), threads_(threads) {}
  ~EigenRun() {
    RowTeam_Free(team_);
    for (void* p : {static_cast<void*>(lengths_), static_cast<void*>(scratch_), static_cast<void*>(weights_),
                    static_cast<void*>(tweights_), static_cast<void*>(start_), static_cast<void*>(index_),
                    static_cast<void*>(tstart_), static_cast<void*>(tindex_)})
      Env_Free(env_, p);
  }
  EigenRun(const EigenRun&) = delete;
  EigenRun& operator=(const EigenRun&) = delete;

  // The flattened adjacency (and with `transpose` its transpose and a
  // scratch vector for the two-step products).
  [[nodiscard]] int32_t Prepare(bool transpose) {
    if (QVGR_Graph_CreateAdjList(graph_) != QV_OK) return QV_NOMEM;
    const size_t n = static_cast<size_t>(n_);
    lengths_ = static_cast<int32_t*>(qvmAlloc(env_->pool, sizeof(int32_t) * n, 0));
    start_ = static_cast<int64_t*>(qvmAlloc(env_->pool, sizeof(int64_t) * (n + 1), 0));
    if (lengths_ == nullptr || start_ == nullptr) return QV_NOMEM;
    start_[0] = 0;
    for (int32_t i = 0; i < n_; ++i) {
      lengths_[i] = graph_->nodes[i]->degree;
      start_[i + 1] = start_[i] + lengths_[i];
    }
    const int64_t total = start_[n_];
    index_ = static_cast<int32_t*>(qvmAlloc(env_->pool, sizeof(int32_t) * static_cast<size_t>(total) + 8, 0));
    if (index_ == nullptr) return QV_NOMEM;
    for (int32_t i = 0; i < n_; ++i) {
      const GraphNode* node = graph_->nodes[i];
      std::memcpy(index_ + start_[i], node->nbrIds, sizeof(int32_t) * static_cast<size_t>(node->degree));
    }
    int32_t rc = QV_OK;
    team_ = RowTeam_Create(env_, threads_, n_, start_, &rc);
    if (rc != QV_OK) return rc;
    if (!transpose) return QV_OK;
    if ((scratch_ = AllocDoubles(env_, n_)) == nullptr) return QV_NOMEM;
    tstart_ = static_cast<int64_t*>(qvmAlloc(env_->pool, sizeof(int64_t) * (n + 1), QV_ALLOC_ZERO));
    tindex_ = static_cast<int32_t*>(qvmAlloc(env_->pool, sizeof(int32_t) * static_cast<size_t>(total) + 8, 0));
    if (tstart_ == nullptr || tindex_ == nullptr) return QV_NOMEM;
    // Counting sort by column, rows ascending; tstart_ ends as the starts.
    for (int64_t e = 0; e < total; ++e) ++tstart_[index_[e] + 1];
    for (int32_t j = 0; j < n_; ++j) tstart_[j + 1] += tstart_[j];
    for (int32_t i = 0; i < n_; ++i)
      for (int64_t e = start_[i]; e < start_[i + 1]; ++e) tindex_[tstart_[index_[e]]++] = i;
    for (int32_t j = n_; j > 0; --j) tstart_[j] = tstart_[j - 1];
    tstart_[0] = 0;
    return QV_OK;
  }

  // The principal eigenvector of op over A of the kind, normalised into out.
  // The weights are gathered at the first weighted solve.
  [[nodiscard]] int32_t Solve(GenArpackOpFn op, bool weighted, int32_t maxIter, double* out) {
    int32_t rc = QV_OK;
    if (weighted && weights_ == nullptr &&
        (rc = GatherWeights(graph_, start_, index_, tstart_, &weights_, &tweights_, &nonNegative_)) != QV_OK)
      return rc;
    Adjacency a{start_,  index_, weighted ? weights_ : nullptr, tstart_, tindex_, weighted ? tweights_ : nullptr,
                scratch_, team_};
    return GraphEigen_Principal(env_, op, &a, lengths_, n_, maxIter, !weighted || nonNegative_, out, team_);
  }

  // The hub scores from the authority scores of the same kind: A auth
  // scaled to a largest entry of 1 (a node without out-links gets exactly
  // 0). A auth = 0 means A = 0, where every node gets 1 as by the solve.
  [[nodiscard]] int32_t HubFromAuth(bool weighted, const double* auth, double* out) {
    double* y = AllocDoubles(env_, n_);
    if (y == nullptr) return QV_NOMEM;
    Adjacency a{start_, index_, weighted ? weights_ : nullptr, nullptr, nullptr, nullptr, nullptr, team_};
    RowProduct(a, auth, y, n_);
    if (GraphEigen_Normalize(y, out, n_) == 0.0) Fill(out, n_, 1.0);
    Env_Free(env_, y);
    return QV_OK;
  }

 private:
  Graph* graph_;
  EngineEnv* env_;
  int32_t n_;
  int32_t threads_;
  RowTeam* team_ = nullptr;  // null on one thread
  int32_t* lengths_ = nullptr;
  double* scratch_ = nullptr;
  double* weights_ = nullptr;   // null also for a graph without weights
  double* tweights_ = nullptr;  // the same in the transpose's order
  int64_t* start_ = nullptr;
  int32_t* index_ = nullptr;
  int64_t* tstart_ = nullptr;  // null without a transpose
  int32_t* tindex_ = nullptr;
  bool nonNegative_ = true;  // every gathered weight is at least 0
};

}  // namespace

double GraphEigen_Normalize(const double* vector, double* output, int32_t n) {
  int32_t k = -1;
  double largest = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (std::fabs(vector[j]) > largest) {
      largest = std::fabs(vector[j]);
      k = j;
    }
  }
  if (k < 0) {  // all zeros (or NaN): nothing to divide by
    Fill(output, n, 0.0);
    return 0.0;
  }
  const double divisor = vector[k];
  for (int32_t j = 0; j < n; ++j) {
    const double v = vector[j] / divisor;
    output[j] = std::fabs(v) <= kZeroEntry ? 0.0 : v;
  }
  return divisor;
}

int32_t GraphEigen_TakeVector(const GenArpack* work, double* output, int32_t n) {
  if (work == nullptr || work->vectors == nullptr || work->vectors[0] == nullptr) {
    Say(work != nullptr ? work->env : nullptr, LOG_LEVEL_ERROR, u"ASSERTION FILE: %s, LINE: %d", u"greigen",
        __LINE__);
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }
  (void)GraphEigen_Normalize(work->vectors[0], output, n);
  return QV_OK;
}

int32_t GraphEigen_Principal(EngineEnv* env, GenArpackOpFn op, void* data, const int32_t* lineLengths, int32_t n,
                             int32_t maxIter, bool nonNegative, double* out, RowTeam* team) {
  if (env == nullptr || op == nullptr || lineLengths == nullptr || out == nullptr || n < 2) return QV_ARGERROR;
  double* x = AllocDoubles(env, n);
  double* y = AllocDoubles(env, n);
  int32_t rc = x != nullptr && y != nullptr ? QV_OK : QV_NOMEM;
  // The solver's start vector. On a matrix with non-negative entries a
  // positive eigenvector belongs to the largest eigenvalue, so when the
  // start vector is one (a regular graph; a graph without links, or with
  // self links only, where every vector is one) it is the answer: the
  // kernel would restart from a random vector and return an arbitrary,
  // mixed-sign vector of a repeated eigenvalue.
  if (rc == QV_OK && nonNegative) {
    for (int32_t i = 0; i < n; ++i) x[i] = lineLengths[i] != 0 ? static_cast<double>(lineLengths[i]) : 1.0;
    rc = op(y, x, n, data) == 0 ? QV_OK : QV_ARGERROR;
    if (rc == QV_OK) {
      double xy = 0.0, xx = 0.0, yy = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        xy += x[i] * y[i];
        xx += x[i] * x[i];
        yy += y[i] * y[i];
      }
      const double mu = xy / xx;
      double rr = 0.0;
      for (int32_t i = 0; i < n; ++i) rr += (y[i] - mu * x[i]) * (y[i] - mu * x[i]);
      if (rr <= kSolverTol * kSolverTol * yy) {
        (void)GraphEigen_Normalize(x, out, n);
        Env_Free(env, x);
        Env_Free(env, y);
        return QV_OK;
      }
    }
  }
  GenArpack* work = nullptr;
  if (rc == QV_OK) {
    GenArpackOptions options{};
    (void)QVGR_GenArpack_Options_SetDefaults(&options);
    (void)QVGR_GenArpack_Options_Set(&options, kWhichLargestAlgebraic, -1, 1, maxIter, kBasisVectors, 0);
    options.tol = kSolverTol;
    work = GenArpack_Create(env, &options, n, &rc);
    // The row lengths have a positive component along the non-negative
    // eigenvector of the largest eigenvalue of a non-negative operator;
    // with negative entries the kernel's random start is taken instead.
    if (rc == QV_OK)
      rc = GenArpack_SymEigenSolveOp(work, &options, op, data, nonNegative ? lineLengths : nullptr, team);
  }
  if (rc == QV_OK && (work->vectors == nullptr || work->vectors[0] == nullptr)) rc = GraphEigen_TakeVector(work, out, n);
  if (rc == QV_OK) {
    // One more product, divided by the eigenvalue: a node whose row of the
    // operator is empty (authority without in-links, hub without out-links,
    // an isolated node) gets exactly 0 instead of the solver's residue.
    double* v = work->vectors[0];
    const double lambda = work->values[0];
    if (lambda > 0.0) {
      rc = op(y, v, n, data) == 0 ? QV_OK : QV_ARGERROR;
      if (rc == QV_OK)
        for (int32_t i = 0; i < n; ++i) v[i] = y[i] / lambda;
    }
    // With non-negative entries |v| is an eigenvector of the largest
    // eigenvalue whenever v is one: the scores are never negative.
    if (rc == QV_OK && nonNegative)
      for (int32_t i = 0; i < n; ++i) v[i] = std::fabs(v[i]);
    if (rc == QV_OK) rc = GraphEigen_TakeVector(work, out, n);
  }
  GenArpack_Free(work);
  Env_Free(env, x);
  Env_Free(env, y);
  return rc;
}

int32_t GraphEigen_HubAuthMult(double* y, const double* x, int32_t n, void* data) {
  // Each product walks the first n lines as stored, whatever the orientation.
  const auto* d = static_cast<const HubAuthData*>(data);
  (void)GenArpack_DefaultMatVec(d->scratch, x, n, const_cast<GenMatrix*>(d->second));
  (void)GenArpack_DefaultMatVec(y, d->scratch, n, const_cast<GenMatrix*>(d->first));
  return 0;
}

int32_t GraphEigen_CalcEigen(Graph* graph, int32_t logLevel, int32_t maxIter, int32_t power, double* weighted,
                             double* unweighted, int32_t nThreads) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  if (graph->direction != 0) {
    RefuseDirection(graph->env, QVEGR_UNDIRECTED_ONLY, u"eigenvector centrality");
    return QVEGR_UNDIRECTED_ONLY;
  }
  const int32_t n = graph->n;
  if (n <= 1) {  // the solver needs two nodes; a lone node is its own principal vector
    Fill(weighted, n, 1.0);
    Fill(unweighted, n, 1.0);
    return QV_OK;
  }
  EigenRun run(graph, nThreads);
  if (power == 0) {
    if (const int32_t rc = run.Prepare(false); rc != QV_OK) return rc;
  }
  double* outputs[2] = {weighted, unweighted};
  for (int32_t kind = 0; kind < 2; ++kind) {
    double* out = outputs[kind];
    if (out == nullptr) continue;
    int32_t rc = QV_OK;
    if (power != 0) {
      // The power method iterates over the matrix itself.
      GenMatrix* a = QVGR_GenMatrix_CreateFromGraph(graph, kind == 0 ? 1 : 0, &rc);
      double eigenvalue = 0.0;
      if (rc == QV_OK) rc = QVGR_GraphEigen_PowerMethod(a, logLevel, maxIter, 1, out, &eigenvalue);
      GenMatrix_Free(a);
    } else {
      rc = run.Solve(AdjacencyMult, kind == 0, maxIter, out);
    }
    if (rc != QV_OK) return rc;
  }
  return QV_OK;
}

int32_t GraphEigen_CalcHubAuth(Graph* graph, int32_t, int32_t maxIter, double* hubWt, double* hubUnwt,
                               double* authWt, double* authUnwt, int32_t nThreads) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  if (graph->direction != 1) {
    RefuseDirection(graph->env, kDirectedOnly, u"hub/auth centrality");
    return kDirectedOnly;
  }
  const int32_t n = graph->n;
  if (n <= 1) {
    for (double* out : {hubWt, hubUnwt, authWt, authUnwt}) Fill(out, n, 1.0);
    return QV_OK;
  }
  if (hubWt == nullptr && hubUnwt == nullptr && authWt == nullptr && authUnwt == nullptr) return QV_OK;
  EigenRun run(graph, nThreads);
  // A hub vector follows from the authority vector of the same kind: when
  // A' A v = s v, A A' (A v) = s (A v). The transpose is made only for a
  // hub solved on its own, or for authorities on threads (A' by rows).
  const bool hubWtAlone = hubWt != nullptr && authWt == nullptr;
  const bool hubUnwtAlone = hubUnwt != nullptr && authUnwt == nullptr;
  if (const int32_t rc = run.Prepare(hubWtAlone || hubUnwtAlone || nThreads > 1); rc != QV_OK) return rc;
  struct Output {
    bool weighted;
    double* hub;
    double* auth;
  };
  const Output outputs[] = {{true, hubWt, authWt}, {false, hubUnwt, authUnwt}};
  for (const Output& o : outputs) {
    int32_t rc = QV_OK;
    if (o.auth != nullptr) {
      rc = run.Solve(AuthMult, o.weighted, maxIter, o.auth);
      if (rc == QV_OK && o.hub != nullptr) rc = run.HubFromAuth(o.weighted, o.auth, o.hub);
    } else if (o.hub != nullptr) {
      rc = run.Solve(HubMult, o.weighted, maxIter, o.hub);
    }
    if (rc != QV_OK) return rc;
  }
  return QV_OK;
}
