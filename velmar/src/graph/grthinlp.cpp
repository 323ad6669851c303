// The thin graph of the network part of a linear program (see grthinlp.h).
#include "graph/grthinlp.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "graph/grthin.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// Bounds beyond this magnitude count as infinite; it is also the size of the unbounded side of a
// node's supply range.
constexpr double kUnbounded = 1e20;

template <size_t N, typename... A>
void Print(const EngineEnv* env, int32_t level, const char16_t (&fmt)[N], A... args) {
  // N - 1 drops the terminator of the char16_t literal from the length. With no environment or no
  // log, nothing is printed.
  if (env != nullptr && env->log != nullptr) env->log->PrintText(env->log, level, fmt, static_cast<int32_t>(N - 1), args...);
}

template <size_t N, typename... A>
int32_t ArgError(const EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  Print(env, LOG_LEVEL_ERROR, fmt, args...);
  // Every input check logs its message at the error level and then returns this status.
  return QV_ARGERROR;
}

inline bool IsSense(char s) { return s == 'E' || s == 'G' || s == 'L' || s == 'R'; }

// Everything the build reads, checked before anything is built.
int32_t CheckInput(const EngineEnv* env, int32_t ncols, int32_t nrows, const double* cost, const double* lower,
                   const double* upper, const double* rhs, const double* range, const char* sense,
                   const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                   int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols,
                   const double* rowScale, std::vector<int32_t>* nodeOf) {
  if (cost == nullptr || lower == nullptr || upper == nullptr)
    return ArgError(env, u"GraphThin_CreateFromLP: the column costs, lower or upper bounds are missing.");
  if (ncols < 0 || nrows < 0 || nNetRows > nrows || nNetCols > ncols || netRows == nullptr || netCols == nullptr ||
      values == nullptr || rowIndex == nullptr || colLength == nullptr || colStart == nullptr || rowScale == nullptr)
    return ArgError(env, u"GraphThin_CreateFromLP: the matrix or the network lists are missing or too long.");
  if (rhs != nullptr && (sense == nullptr || range == nullptr))
    return ArgError(env, u"GraphThin_CreateFromLP: right-hand sides are given without senses or ranges.");
  // nodeOf maps each row to its list position among the network rows, or -1. The build reads it to
  // turn a row index into a node id.
  nodeOf->assign(static_cast<size_t>(nrows), -1);
  for (int32_t i = 0; i < nNetRows; ++i) {
    const int32_t r = netRows[i];
    if (r < 0 || r >= nrows) return ArgError(env, u"GraphThin_CreateFromLP: network row %d is row %d, outside 0..%d.", i, r, nrows - 1);
    // A row that already has a node was listed earlier, so repeats are rejected here rather than
    // silently renumbered.
    if ((*nodeOf)[r] >= 0) return ArgError(env, u"GraphThin_CreateFromLP: row %d is listed twice.", r);
    (*nodeOf)[r] = i;
    // The negated comparison also catches NaN. isfinite rejects infinities, so the division by the
    // scale later always has a finite nonzero divisor.
    if (!(rowScale[i] != 0.0) || !std::isfinite(rowScale[i]))
      return ArgError(env, u"GraphThin_CreateFromLP: network row %d (row %d) has scale %g.", i, r, rowScale[i]);
    // Senses are checked only on network rows; other rows may carry any byte.
    if (sense != nullptr && !IsSense(sense[r]))
      return ArgError(env, u"GraphThin_CreateFromLP: row %d has sense %d, not E, G, L or R.", r,
                      static_cast<int32_t>(static_cast<unsigned char>(sense[r])));
  }
  for (int32_t i = 0; i < nNetCols; ++i) {
    const int32_t j = netCols[i];
    if (j < 0 || j >= ncols) return ArgError(env, u"GraphThin_CreateFromLP: network column %d is column %d, outside 0..%d.", i, j, ncols - 1);
    // Widening to 64 bits keeps start + len from overflowing in the loop bound below.
    const int64_t start = colStart[j], len = colLength[j];
    if (len < 0 || start < 0) return ArgError(env, u"GraphThin_CreateFromLP: column %d has start %d and length %d.", j, colStart[j], colLength[j]);
    // The nonzero count is the furthest end of any column.
    for (int64_t k = start; k < start + len; ++k)
      if (rowIndex[k] < 0 || rowIndex[k] >= nrows)
        return ArgError(env, u"GraphThin_CreateFromLP: column %d has row index %d, outside 0..%d.", j, rowIndex[k], nrows - 1);
  }
  return QV_OK;
}

}  // namespace

GraphThin* GraphThin_CreateFromLP(EngineEnv* env, int32_t logLevel, int32_t ncols, int32_t nrows, int64_t nnz,
                                  const double* cost, const double* lower, const double* upper, const double* rhs,
                                  const double* range, const char* sense, const double* values,
                                  const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                  int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols,
                                  const int32_t* rowFlip, const double* rowScale, int32_t* rowToNode,
                                  int32_t* status, int32_t* linkColumn) {
  // Every exit goes through this lambda, which writes the status only when the caller gave
  // somewhere to put it.
  auto done = [status](GraphThin* thin, int32_t rc) {
    if (status != nullptr) *status = rc;
    return thin;
  };
  if (env == nullptr || env->pool == nullptr) return done(nullptr, QV_ARGERROR);
  // With no network part, every row maps to -1 and the result is null. The status is an error only
  // when a cost or bound array is missing.
  if (nNetRows <= 0 || nNetCols <= 0) {
    if (rowToNode != nullptr)
      for (int32_t r = 0; r < nrows; ++r) rowToNode[r] = -1;
    return done(nullptr, cost == nullptr || lower == nullptr || upper == nullptr ? QV_ARGERROR : QV_OK);
  }
  std::vector<int32_t> nodeOf;
  int32_t rc = CheckInput(env, ncols, nrows, cost, lower, upper, rhs, range, sense, values, rowIndex, colLength,
                          colStart, nNetRows, netRows, nNetCols, netCols, rowScale, &nodeOf);
  // A column must end within the nonzeros when their count is given.
  for (int32_t i = 0; rc == QV_OK && nnz > 0 && i < nNetCols; ++i) {
    const int32_t j = netCols[i];
    // The sum is taken in 64 bits, so a huge start or length cannot wrap past the check.
    if (static_cast<int64_t>(colStart[j]) + colLength[j] > nnz)
      rc = ArgError(env, u"GraphThin_CreateFromLP: column %d ends beyond the %d nonzeros.", j, static_cast<int32_t>(nnz));
  }
  if (rc != QV_OK) return done(nullptr, rc);

  // Network nodes take ids 0..c-1, so the dummy node is the first free id.
  const int32_t c = nNetRows;  // the dummy node
  // Capacity is one node more than the network rows, for the dummy. Node weights exist only when
  // right-hand sides are given; they hold the lower end of each supply range.
  GraphThin* thin = GraphThin_Alloc(env, c + 1, nNetCols, 1, 0, 1, 1, 0, 0, rhs != nullptr ? 1 : 0, &rc);
  if (thin == nullptr) return done(nullptr, rc);
  if (rhs != nullptr) {
    // nodeUpper holds the upper end of each supply range and is sized like the node weights.
    thin->nodeUpper = static_cast<double*>(qvmAlloc(env->pool, sizeof(double) * static_cast<size_t>(c + 1), 0));
    if (thin->nodeUpper == nullptr) {
      QVGR_GraphThin_Free(thin);
      return done(nullptr, QV_NOMEM);
    }
  }
  if (rowToNode != nullptr)
    for (int32_t r = 0; r < nrows; ++r) rowToNode[r] = nodeOf[r];

  // Row scales, negated for flipped rows.
  std::vector<double> scale(static_cast<size_t>(nrows), 1.0);
  for (int32_t i = 0; i < nNetRows; ++i) {
    const int32_t r = netRows[i];
    // A flipped row's scale is negated. For example, a coefficient of -2 on a flipped row with
    // scale 2 divides to +1.
    scale[r] = rowFlip != nullptr && rowFlip[i] != 0 ? -rowScale[i] : rowScale[i];
    if (logLevel >= 3)
      Print(env, LOG_LEVEL_TEXT, u"NetRow i:%d r:%d scale=%g sense=%c", i, r, scale[r],
            static_cast<int32_t>(sense != nullptr ? sense[r] : ' '));
  }

  // d accumulates the dummy's supply: plus the lower bound of each column into a single -1, minus
  // the upper bound of each column out of a single +1. For example, lower 2 on one and upper 5 on
  // the other give d = -3.
  double d = 0.0;  // the dummy's balance
  int32_t n00 = 0, n10 = 0, n01 = 0;
  bool dummy = false;
  for (int32_t i = 0; i < nNetCols && rc == QV_OK; ++i) {
    const int32_t j = netCols[i];
    if (logLevel >= 4) Print(env, LOG_LEVEL_TEXT, u"Column c=%d", j);
    int32_t p = 0, q = 0, orig = -1, dest = -1;
    for (int32_t k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      const int32_t r = rowIndex[k];
      // Entries in rows outside the network do not affect the classification.
      if (nodeOf[r] < 0) continue;
      const double a = values[k] / scale[r];
      // The absolute tolerance 1e-14 decides whether a scaled coefficient counts as +1 or -1.
      // Other values in network rows are ignored, so a column with +1, -1 and 3 still becomes a
      // link.
      if (std::fabs(a - 1.0) <= 1e-14) {
        ++p;
        orig = nodeOf[r];
      } else if (std::fabs(a + 1.0) <= 1e-14) {
        ++q;
        dest = nodeOf[r];
      }
      if (logLevel >= 4)
        Print(env, LOG_LEVEL_TEXT, u"Row r=%d, Coeff=%g Scale=%g orig=%d dest=%d nOnePos=%d nOneNeg=%d", r, values[k],
              scale[r], orig, dest, p, q);
    }
    if (p == 1 && q == 1) {
      if (logLevel >= 3) Print(env, LOG_LEVEL_TEXT, u"Add real link orig:%d -> dest:%d", orig, dest);
      // Before the addition, numLinks is the index the new link will take.
      if (linkColumn != nullptr) linkColumn[thin->numLinks] = j;
      // The cost becomes the link weight, and the second weight is 0.
      rc = QVGR_GraphThin_AddLinkWithBounds(thin, orig, dest, cost[j], 0.0, lower[j], upper[j]);
    } else if (p == 0 && q == 0) {
      ++n00;
      if (logLevel >= 3) Print(env, LOG_LEVEL_TEXT, u"Column %d -> 00", j);
    } else if (p == 0 && q == 1) {
      ++n10;
      if (logLevel >= 3) Print(env, LOG_LEVEL_TEXT, u"Column %d -> one -1", j);
      // A lower bound below -1e20 lowers d by 1e20 instead of by its own value.
      d = lower[j] < -kUnbounded ? d - kUnbounded : d + lower[j];
      if (logLevel >= 3)
        Print(env, LOG_LEVEL_TEXT, u"Add art link dummy:%d -> dest:%d colLB=%g dummySD=%g", c, dest, lower[j], d);
      if (linkColumn != nullptr) linkColumn[thin->numLinks] = j;
      rc = QVGR_GraphThin_AddLinkWithBounds(thin, c, dest, cost[j], 0.0, lower[j], upper[j]);
      dummy = true;
    } else {
      // Every other mix (a single +1, or more than one of either sign) is counted here. Only the
      // single +1 case adds a link.
      ++n01;
      if (logLevel >= 3) Print(env, LOG_LEVEL_TEXT, u"Column %d -> one +1", j);
      if (p == 1 && q == 0) {
        // An upper bound above 1e20 lowers d by 1e20, the same as an infinite one would.
        d = upper[j] > kUnbounded ? d - kUnbounded : d - upper[j];
        if (logLevel >= 3)
          Print(env, LOG_LEVEL_TEXT, u"Add art link orig:%d -> dummy:%d colUB=%g dummySD=%g", orig, c, upper[j], d);
        if (linkColumn != nullptr) linkColumn[thin->numLinks] = j;
        rc = QVGR_GraphThin_AddLinkWithBounds(thin, orig, c, cost[j], 0.0, lower[j], upper[j]);
        dummy = true;
      }
    }
  }
  // Any failed addition frees the partly built graph and returns null with that status.
  if (rc != QV_OK) {
    QVGR_GraphThin_Free(thin);
    return done(nullptr, rc);
  }
  if (logLevel >= 3) {
    if (n00 != 0) Print(env, LOG_LEVEL_TEXT, u"Not a pure network. Num 00: %d", n00);
    if (n10 != 0) Print(env, LOG_LEVEL_TEXT, u"Not a pure network. Num 10: %d", n10);
    if (n01 != 0) Print(env, LOG_LEVEL_TEXT, u"Not a pure network. Num 01: %d", n01);
  }

  // Supplies: network row list[i] is node i.
  if (rhs != nullptr) {
    for (int32_t i = 0; i < nNetRows; ++i) {
      const int32_t r = netRows[i];
      const double s = scale[r];
      // The supply is the right-hand side divided by the row's scale. Dividing by a negative scale
      // reverses the inequality, hence the sign tests below.
      const double h = rhs[r] / s;
      double lo = h, up = h;
      switch (sense[r]) {
        case 'G':
          // For example, rhs 6 with scale 2 gives [3, 1e20]. With scale -2 it gives [-1e20, -3].
          if (s >= 0) up = kUnbounded; else lo = -kUnbounded;
          break;
        case 'L':
          if (s > 0) lo = -kUnbounded; else up = kUnbounded;
          break;
        case 'R':
          // For example, rhs 10, range 4 and scale 2 give lo = 3 and up = 5. For a negative scale,
          // the lower end rhs - range lands on the upper side.
          if (s > 0) lo = (rhs[r] - range[r]) / s; else up = (rhs[r] - range[r]) / s;
          break;
        default:
          break;
      }
      thin->nodeWeights[i] = lo;
      thin->nodeUpper[i] = up;
    }
  }
  // Every network row is a node, whether or not a link reaches it; the dummy
  // is one more exactly when a link uses it.
  thin->numNodes = c + (dummy ? 1 : 0);
  // The dummy's range is [d, 1e20], written only when a link uses it. Otherwise slot c stays
  // outside the node count.
  if (rhs != nullptr && dummy) {
    thin->nodeWeights[c] = d;
    thin->nodeUpper[c] = kUnbounded;
  }
  return done(thin, QV_OK);
}

GraphThin* QVGR_GraphThin_CreateFromLP(VelmarInst* inst, int32_t logLevel, int32_t ncols, int32_t nrows,
                                       int64_t unused, const double* cost, const double* lower, const double* upper,
                                       const double* rhs, const double* range, const char* sense,
                                       const double* values, const int32_t* rowIndex, const int32_t* colLength,
                                       const int32_t* colStart, int32_t nNetRows, const int32_t* netRows,
                                       int32_t nNetCols, const int32_t* netCols, const int32_t* rowFlip,
                                       const double* rowScale, int32_t* rowToNode, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  // Without an environment for the instance, nothing can be allocated or logged, so the call fails
  // at once.
  if (env == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  // The fifth argument is passed on as nnz, so a positive value still limits where columns may
  // end. No link-column array is requested.
  return GraphThin_CreateFromLP(env, logLevel, ncols, nrows, unused, cost, lower, upper, rhs, range, sense, values,
                                rowIndex, colLength, colStart, nNetRows, netRows, nNetCols, netCols, rowFlip,
                                rowScale, rowToNode, status);
}
