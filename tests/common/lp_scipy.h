// Optimal objectives of small linear programs from scipy's HiGHS, through
// tests/netex/lp_reference.py, for the engine's tests; and the probe for a
// python with scipy (absent: the caller skips its test).
#ifndef TESTS_COMMON_LP_SCIPY_H
#define TESTS_COMMON_LP_SCIPY_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lp_test {

// A program by columns: (row, value) entries, senses 'E', 'G' or 'L'.
struct LpView {
  std::string name;
  int32_t nrows, ncols;
  const std::vector<std::vector<std::pair<int32_t, double>>>& cols;
  const std::string& sense;
  const std::vector<double>& cost;
  const std::vector<double>& lower;
  const std::vector<double>& upper;
  const std::vector<double>& rhs;
};

struct ScipyResult {
  std::string status;  // optimal, infeasible, unbounded or error
  double objective = 0;
};

inline std::string ScipyPython() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(py) + " -c 'import scipy.optimize, numpy' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return {};
}

// name -> result; bounds at or beyond 1e11 go to the script as infinite.
inline std::map<std::string, ScipyResult> SolveWithScipy(const std::string& python, const std::string& script,
                                                         const std::vector<LpView>& lps) {
  char path[] = "/tmp/lp_scipy_XXXXXX";
  close(mkstemp(path));
  {
    std::ofstream out(path);
    out.precision(17);
    auto bound = [](double b) { return std::fabs(b) >= 1e11 ? (b < 0 ? -1e30 : 1e30) : b; };
    for (const LpView& lp : lps) {
      out << "lp " << lp.name << " " << lp.nrows << " " << lp.ncols << "\n";
      for (int32_t j = 0; j < lp.ncols; ++j)
        out << lp.cost[j] << " " << bound(lp.lower[j]) << " " << bound(lp.upper[j]) << "\n";
      std::vector<std::vector<std::pair<int32_t, double>>> rows(lp.nrows);
      for (int32_t j = 0; j < lp.ncols; ++j)
        for (auto [r, v] : lp.cols[j]) rows[r].push_back({j, v});
      for (int32_t r = 0; r < lp.nrows; ++r) {
        out << lp.sense[r] << " " << lp.rhs[r] << " " << rows[r].size();
        for (auto [j, v] : rows[r]) out << " " << j << " " << v;
        out << "\n";
      }
    }
  }
  std::map<std::string, ScipyResult> refs;
  const std::string cmd = python + " " + script + " " + path;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
      std::istringstream line(buf);
      std::string name;
      ScipyResult s;
      line >> name >> s.status >> s.objective;
      refs[name] = s;
    }
    EXPECT_EQ(pclose(f), 0);
  }
  std::remove(path);
  return refs;
}

}  // namespace lp_test

#endif
