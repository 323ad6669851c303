/*
** The tie rule of path lengths: two lengths a and b are one length when
** |a - b| <= 1e-14 max(|a|, |b|). It is symmetric and relative to the
** lengths compared, so it follows the unit of the weights: lengths times
** any unit tie as they do at unit 1, and sums of the same links that round
** differently (0.1 + 0.2 against 0.3, 1e-12 + 2e-12 against 3e-12) still
** tie. Every weighted search of the engine decides with it which path is
** shorter and which paths tie, and the front end's best-path record of
** SHORTPATH OUTFLAG= compares lengths of different pairs with it.
*/
#ifndef VELMAR_GRPATHTIE_H
#define VELMAR_GRPATHTIE_H

#ifdef __cplusplus

constexpr double kPathTieRel = 1e-14;  // relative margin of equal path lengths

inline bool PathLengths_Tie(double a, double b) {
  const double fa = a < 0 ? -a : a, fb = b < 0 ? -b : b;
  const double d = a - b;
  return (d < 0 ? -d : d) <= kPathTieRel * (fa > fb ? fa : fb);
}

#endif

#endif
