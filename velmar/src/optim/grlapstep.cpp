// Steps shared by the two linear assignment methods (see grlapstep.h).
#include "optim/grlapstep.h"

#include <cmath>
#include <cstring>

bool LinearAssign_IsMissing(double cost) {
  uint64_t bits;
  std::memcpy(&bits, &cost, sizeof bits);
  return (bits >> 48) == 0xFFFFu;
}

double LinearAssign_MissingValue() {
  double v;
  std::memcpy(&v, &kLapMissingBits, sizeof v);
  return v;
}

double LapCosts::BigM() const {
  double unit = 1.0;
  if (largest > 0.0 && largest < 1.0) {
    int e = 0;
    (void)std::frexp(largest, &e);  // largest < 2^e <= 2 largest
    unit = std::ldexp(1.0, e);
  }
  return 2.0 * (unit + sum);
}

int32_t LinearAssign_PriceTable(EngineEnv* env, double* const* rows, int32_t numRows, int32_t numCols,
                                LapCosts* costs) {
  *costs = LapCosts{};
  for (int32_t r = 0; r < numRows; ++r) {
    const double* row = rows[r];
    // The row summed in the same order without a test per cost (a missing
    // one adds +0, which leaves the sum as it is); only a row with a cost
    // that is not finite, or that takes bigM out of range, is gone over
    // again cost by cost for the line that names the place.
    LapCosts next = *costs;
    int32_t present = 0;
    bool bad = false;
    for (int32_t c = 0; c < numCols; ++c) {
      const double v = row[c];
      const bool missing = LinearAssign_IsMissing(v);
      const double a = missing ? 0.0 : std::fabs(v);
      next.sum += a;
      next.largest = a > next.largest ? a : next.largest;
      present += missing ? 0 : 1;
      bad |= !missing && !std::isfinite(v);
    }
    next.count += present;
    if (!bad && next.InRange()) {
      *costs = next;
      continue;
    }
    for (int32_t c = 0; c < numCols; ++c) {
      const double v = row[c];
      if (LinearAssign_IsMissing(v)) continue;
      if (!std::isfinite(v))
        return LinearAssign_ArgError(
            env, u"Linear Assignment Problem: the cost at row %d, column %d is not a finite number.", r + 1, c + 1);
      costs->sum += std::fabs(v);
      if (!costs->InRange())
        return LinearAssign_ArgError(env,
                                     u"Linear Assignment Problem: the costs are too large (their magnitudes reach %g "
                                     u"at row %d, column %d).",
                                     costs->sum, r + 1, c + 1);
    }
  }
  return QV_OK;
}

void LinearAssign_FillMissing(double* const* rows, int32_t numRows, int32_t numCols, double bigM) {
  for (int32_t r = 0; r < numRows; ++r) {
    double* row = rows[r];
    for (int32_t c = 0; c < numCols; ++c)
      if (LinearAssign_IsMissing(row[c])) row[c] = bigM;
  }
}
