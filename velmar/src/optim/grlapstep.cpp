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
  const double largest = count > 0 ? std::max(-lowest, highest) : 0.0;
  double unit = 1.0;
  if (largest > 0.0 && largest < 1.0) {
    int e = 0;
    (void)std::frexp(largest, &e);  // largest < 2^e <= 2 largest
    unit = std::ldexp(1.0, e);
  }
  return 2.0 * (unit + sum);
}

double LapCosts::MinGap() const { return count > 0 ? kLapGapShare * (highest - lowest) : 0.0; }

int32_t LinearAssign_PriceTable(EngineEnv* env, double* const* rows, int32_t numRows, int32_t numCols,
                                LapCosts* costs) {
  *costs = LapCosts{};
  for (int32_t r = 0; r < numRows; ++r) {
    const double* row = rows[r];
    // The row summed in the same order without a test per cost: a missing
    // cost is a NaN, which fails every comparison, so it adds +0 and moves
    // neither end of the range. Only the costs that are not finite are
    // looked at again, to tell missing ones from bad ones; a row with a bad
    // one, or that takes bigM out of range, is gone over again cost by cost
    // for the line that names the place.
    LapCosts next = *costs;
    int32_t present = 0;
    for (int32_t c = 0; c < numCols; ++c) {
      const double v = row[c], a = std::fabs(v);
      const bool finite = a <= std::numeric_limits<double>::max();
      next.sum += finite ? a : 0.0;
      next.lowest = v < next.lowest ? v : next.lowest;
      next.highest = v > next.highest ? v : next.highest;
      present += finite ? 1 : 0;
    }
    bool bad = false;
    for (int32_t c = 0; present < numCols && c < numCols; ++c)
      bad |= !(std::fabs(row[c]) <= std::numeric_limits<double>::max()) && !LinearAssign_IsMissing(row[c]);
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
      costs->Add(v);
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
