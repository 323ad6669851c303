// A linear program (the LpView of lp_scipy.h) loaded into GLPK for the
// engine's reference solves. Include only where glpk.h was found. Bounds
// at or beyond 1e11 in magnitude are infinite.
#ifndef TESTS_COMMON_LP_GLPK_H
#define TESTS_COMMON_LP_GLPK_H

#include <glpk.h>

#include <cmath>
#include <vector>

#include "common/lp_scipy.h"

namespace lp_test {

// A minimisation with the view's rows, bounds, costs and entries; the
// caller solves it and deletes it with glp_delete_prob.
inline glp_prob* GlpkProblem(const LpView& v) {
  glp_term_out(GLP_OFF);
  glp_prob* p = glp_create_prob();
  glp_set_obj_dir(p, GLP_MIN);
  if (v.nrows > 0) glp_add_rows(p, v.nrows);
  if (v.ncols > 0) glp_add_cols(p, v.ncols);
  for (int32_t r = 0; r < v.nrows; ++r) {
    const char s = v.sense[r];
    glp_set_row_bnds(p, r + 1, s == 'E' ? GLP_FX : s == 'G' ? GLP_LO : GLP_UP, v.rhs[r], v.rhs[r]);
  }
  auto infinite = [](double b) { return std::fabs(b) >= 1e11; };
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0};
  for (int32_t j = 0; j < v.ncols; ++j) {
    const double l = v.lower[j], u = v.upper[j];
    const int type = infinite(l) && infinite(u) ? GLP_FR : infinite(l) ? GLP_UP : infinite(u) ? GLP_LO
                     : l == u ? GLP_FX : GLP_DB;
    glp_set_col_bnds(p, j + 1, type, l, u);
    glp_set_obj_coef(p, j + 1, v.cost[j]);
    for (auto [r, a] : v.cols[j]) {
      ia.push_back(r + 1);
      ja.push_back(j + 1);
      ar.push_back(a);
    }
  }
  glp_load_matrix(p, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  return p;
}

}  // namespace lp_test

#endif
