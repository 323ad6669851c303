// Steps shared by the two linear assignment methods (see grlapstep.h).
#include "optim/grlapstep.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Adds the real costs of a row to *costs (sum in column order, range) and
// returns how many there are; *bad tells of a cost that is neither finite
// nor missing. No branch per cost: a missing cost is a NaN, which fails
// every comparison, so it adds +0 and moves neither end of the range.
int32_t AddRow(const double* row, int32_t n, LapCosts* costs, bool* bad) {
  constexpr double kMax = std::numeric_limits<double>::max();
  double sum = costs->sum, lowest = costs->lowest, highest = costs->highest;
  int32_t present = 0, c = 0;
  bool notFinite = false;
#if defined(__SSE2__)
  // Two costs at a time; the sum still takes them one by one, in order.
  const __m128d sign = _mm_set1_pd(-0.0), max = _mm_set1_pd(kMax);
  const __m128i top = _mm_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
  __m128d lo = _mm_set1_pd(lowest), hi = _mm_set1_pd(highest);
  __m128i count = _mm_setzero_si128(), odd = _mm_setzero_si128();
  for (; c + 2 <= n; c += 2) {
    const __m128d v = _mm_loadu_pd(row + c);
    const __m128d a = _mm_andnot_pd(sign, v);
    const __m128d finite = _mm_cmple_pd(a, max);
    const __m128d real = _mm_and_pd(finite, a);
    sum += _mm_cvtsd_f64(real);
    sum += _mm_cvtsd_f64(_mm_unpackhi_pd(real, real));
    lo = _mm_min_pd(v, lo);  // the second operand where v is a NaN
    hi = _mm_max_pd(v, hi);
    count = _mm_sub_epi64(count, _mm_castpd_si128(finite));
    // Not finite and not missing: the top 16 bits not all ones (compared in
    // the upper 32 bits; the lower ones compare equal).
    const __m128i missing = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(v), top), top);
    odd = _mm_or_si128(odd, _mm_andnot_si128(missing, _mm_andnot_si128(_mm_castpd_si128(finite), top)));
  }
  double l[2], h[2];
  int64_t k[2], o[2];
  _mm_storeu_pd(l, lo);
  _mm_storeu_pd(h, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(k), count);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), odd);
  lowest = l[1] < l[0] ? l[1] : l[0];
  highest = h[1] > h[0] ? h[1] : h[0];
  present = static_cast<int32_t>(k[0] + k[1]);
  notFinite = (o[0] | o[1]) != 0;
#endif
  for (; c < n; ++c) {
    const double v = row[c], a = std::fabs(v);
    const bool finite = a <= kMax;
    sum += finite ? a : 0.0;
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
    present += finite ? 1 : 0;
    notFinite |= !finite && !LinearAssign_IsMissing(v);
  }
  costs->sum = sum;
  costs->lowest = lowest;
  costs->highest = highest;
  *bad = notFinite;
  return present;
}

}  // namespace

int32_t LinearAssign_PriceTable(EngineEnv* env, double* const* rows, int32_t numRows, int32_t numCols,
                                LapCosts* costs) {
  *costs = LapCosts{};
  for (int32_t r = 0; r < numRows; ++r) {
    // Only a row with a bad cost, or that takes bigM out of range, is gone
    // over again cost by cost for the line that names the place.
    const double* row = rows[r];
    LapCosts next = *costs;
    bool bad = false;
    const int32_t present = AddRow(row, numCols, &next, &bad);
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
    for (int32_t c = 0; c < numCols; ++c) row[c] = LinearAssign_IsMissing(row[c]) ? bigM : row[c];
  }
}
