// Eigenvector computations on graphs and matrices (greigen.h).
#include "greigen.h"

#include <cmath>
#include <string>

#include "genmatrix.h"
#include "velmar.h"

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

constexpr int32_t kHistory = 6;
constexpr int32_t kMaxOscillationChecks = 20;
constexpr double kOscillationTol = 1e-4;

// With maxima alternating at period 2, the iterate may still solve the
// eigen-equation; true when every entry of A x is within the tolerance.
[[nodiscard]] int32_t PassesEigenTest(const GenMatrix* a, const double* x, double lambda, int32_t logLevel,
                                      bool* passes) {
  EngineEnv* env = a->env;
  const int32_t m = QVGR_GenMatrix_GetNumRows(const_cast<GenMatrix*>(a));
  double* t = AllocDoubles(env, m);
  if (t == nullptr) return QV_NOMEM;
  int32_t rc = GenMatrix_MultVec(a, x, t);
  *passes = true;
  for (int32_t j = 0; rc == QV_OK && j < m; ++j) {
    if (std::fabs(x[j] * lambda - t[j]) > kOscillationTol) {
      if (logLevel > 3)
        Say(env, LOG_LEVEL_TEXT, u"WARNING: lambdaX= %12.10f, Ax(%d)=%12.10f eigenVal = %12.10f", x[j] * lambda, j,
            t[j], lambda);
      *passes = false;
      break;
    }
  }
  Env_Free(env, t);
  return rc;
}

}  // namespace

int32_t QVGR_GraphEigen_PowerMethod(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode, double* x,
                                    double* eigenvalue) {
  if (matrix == nullptr || x == nullptr || eigenvalue == nullptr) return QV_ARGERROR;
  const int32_t n = QVGR_GenMatrix_GetNumCols(matrix);
  if (QVGR_GenMatrix_GetNumRows(matrix) != n) return QV_ARGERROR;  // y = A x must fit x's length
  EngineEnv* env = matrix->env;
  double* y = AllocDoubles(env, n);
  double* p = AllocDoubles(env, n);
  int32_t rc = QV_OK;
  if (y == nullptr || p == nullptr) {
    rc = QV_NOMEM;
  } else {
    *eigenvalue = 1.0;
    for (int32_t j = 0; j < n; ++j) x[j] = 1.0;
    const double limit = n * 1e-5;
    if (!(limit >= 1e20 || maxIter < 1)) {
      double h[kHistory] = {-1, -2, -3, -4, -5, -6};
      int32_t slot = 0, iter = 0, checks = 0;
      double change = 1e20, e = 0.0;
      for (;;) {
        if (logLevel > 3)
          Say(env, LOG_LEVEL_TEXT,
              u"iter = %4d, maxElem  = %12.10f, eigenVal = %12.10f sumDiff = %12.10f sumDiffLimit = %12.10f", iter,
              e, *eigenvalue, change, limit);
        *eigenvalue = e;
        if (logLevel > 4)
          for (int32_t j = 0; j < kHistory; ++j) Say(env, LOG_LEVEL_TEXT, u"maxHistory(%d) = %12.10f", j, h[j]);
        if (std::fabs(h[0] - h[2]) <= kOscillationTol && std::fabs(h[2] - h[4]) <= kOscillationTol &&
            std::fabs(h[1] - h[3]) <= kOscillationTol && std::fabs(h[3] - h[5]) <= kOscillationTol) {
          if (logLevel > 3) Say(env, LOG_LEVEL_TEXT, u"IS OSCILLATING");
          ++checks;
          bool passes = false;
          if ((rc = PassesEigenTest(matrix, x, *eigenvalue, logLevel, &passes)) != QV_OK || passes) break;
        }
        if (mode == 1) {
          rc = GenMatrix_MultVec(matrix, x, y);
        } else if (mode == 0) {
          rc = GenMatrix_MultTransVec(matrix, x, y);
        } else {
          rc = QV_ARGERROR;
        }
        if (rc != QV_OK) break;
        e = 0.0;
        for (int32_t j = 0; j < n; ++j) e = std::max(e, std::fabs(y[j]));
        h[slot] = e;
        change = 0.0;
        for (int32_t j = 0; j < n; ++j) {
          p[j] = x[j];
          if (e != 0.0) x[j] = y[j] / e;
          change += std::fabs(x[j] - p[j]);
        }
        ++iter;
        slot = (slot + 1) % kHistory;
        // The eigenvalue is that of the product just made, not of the one
        // before it.
        if (iter >= maxIter) {
          *eigenvalue = e;
          Say(env, LOG_LEVEL_WARNING, u"Power Method - Iteration Limit Hit");
          break;
        }
        if (change <= limit || checks >= kMaxOscillationChecks) {
          *eigenvalue = e;
          break;
        }
      }
    }
  }
  Env_Free(env, y);
  Env_Free(env, p);
  return rc;
}
