// The front end's one conversion of an option or input number to an int,
// shared by the statement readers and the input readers.
#ifndef NODRIX_QUILLET_NDXCONV_H
#define NODRIX_QUILLET_NDXCONV_H

#include <cmath>
#include <cstdint>

// Truncated toward zero and held to the int32 range (NaN gives INT32_MIN), so
// out-of-range values reach the range checks instead of undefined behaviour.
inline int32_t Nodrix_DoubleToInt(double v) {
  const double t = std::trunc(v);
  if (!(t >= static_cast<double>(INT32_MIN))) return INT32_MIN;  // also NaN
  if (t > static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(t);
}

#endif
