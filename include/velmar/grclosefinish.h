/*
** The closeness finish of one node: the summed distances of a node and its
** unreached counts become closeness values. The engine's own passes and the
** grid client (which adds up the units' sums first) both finish with this,
** so the two give the same bits.
**
** With s a summed distance and u its unreached count, the rule gives an
** adjusted sum S and a count c (0: S = s, c = N - u; 1: every unreached pair
** adds the largest distance, c = N; 2: it adds N, c = N); a value is
** (c - 1) / S (the largest finite double where that is beyond it), the
** largest finite double when S is 0 and c is not 1, else the missing
** value. S is 0 only where every distance is (links of weight 0): a sum of
** tiny weights is a sum like any other. Directed: in- and out-closeness from their own sums,
** closeness from the mean of the two sums with the out count. Rule 0 then
** scales every value by (c - 1)/(N - 1), c of the out step on directed
** graphs, leaving missing values alone.
*/
#ifndef VELMAR_GRCLOSEFINISH_H
#define VELMAR_GRCLOSEFINISH_H

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus

#include <initializer_list>

/* The engine's missing value, by its bits. */
constexpr uint64_t kCentrMissingBits = 0xFFFFD10000000000ull;

inline double Centr_Missing() {
  double v;
  memcpy(&v, &kCentrMissingBits, sizeof v);
  return v;
}

inline bool Centr_IsMissing(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b == kCentrMissingBits;
}

struct CentrAdjusted {
  double sum;
  double count;
};

inline CentrAdjusted Centr_CloseAdjust(int32_t rule, double sum, int32_t unreached, double n, double maxDist) {
  switch (rule) {
    case 0:
      return {sum, n - unreached};
    case 1:
      return {sum + unreached * maxDist, n};
    default:
      return {sum + unreached * n, n};
  }
}

inline double Centr_CloseValue(double sum, double count) {
  if (sum != 0) {
    const double v = (count - 1) / sum;
    return v > DBL_MAX ? DBL_MAX : v < -DBL_MAX ? -DBL_MAX : v;
  }
  if (count != 1) return DBL_MAX;
  return Centr_Missing();
}

/* Finishes node v of a graph of n nodes in place; on a directed graph
** closeIn, closeOut and unreachedIn must be given. */
inline void Centr_CloseFinishNode(bool directed, int32_t rule, double n, double maxDist, int32_t v, double* close,
                                  double* closeIn, double* closeOut, const int32_t* unreachedIn,
                                  const int32_t* unreachedOut) {
  double c = 0;
  if (!directed) {
    const CentrAdjusted a = Centr_CloseAdjust(rule, close[v], unreachedOut[v], n, maxDist);
    close[v] = Centr_CloseValue(a.sum, a.count);
    c = a.count;
  } else {
    const CentrAdjusted in = Centr_CloseAdjust(rule, closeIn[v], unreachedIn[v], n, maxDist);
    const CentrAdjusted out = Centr_CloseAdjust(rule, closeOut[v], unreachedOut[v], n, maxDist);
    closeIn[v] = Centr_CloseValue(in.sum, in.count);
    closeOut[v] = Centr_CloseValue(out.sum, out.count);
    close[v] = Centr_CloseValue((in.sum + out.sum) / 2, out.count);
    c = out.count;
  }
  if (rule == 0) {
    // The share of the graph the node reaches: (c - 1)/(N - 1).
    const double scale = n > 1 ? (c - 1) / (n - 1) : 0;
    for (double* a : {close, closeIn, closeOut}) {
      if (a == nullptr || (!directed && a != close)) continue;
      if (!Centr_IsMissing(a[v])) a[v] *= scale;
    }
  }
}

#endif

#endif
