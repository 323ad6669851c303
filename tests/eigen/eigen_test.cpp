// The eigen-solver: the Lanczos kernel on matrices with known spectra, the
// wrapper's rules and messages, concurrent solves, the power method, a
// reference comparison with numpy/scipy on graph adjacency and random
// matrices, and the repeated eigenvalues of disjoint copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "matrix/genarpack.h"
#include "matrix/genmatrix.h"
#include "centrality/greigen.h"
#include "matrix/lanczos.h"
#include "base/grenv.h"

namespace {

const double kPi = std::acos(-1.0);

// A symmetric test matrix as (row, column, value) triplets of order n.
struct Sym {
  int32_t n = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  explicit Sym(int32_t order = 0) : n(order), rows(order) {}
  void Add(int32_t i, int32_t j, double v) {
    rows[i].push_back({j, v});
    if (i != j) rows[j].push_back({i, v});
  }
  void AddOne(int32_t i, int32_t j, double v) { rows[i].push_back({j, v}); }
};

Sym Path(int32_t n) {
  Sym s(n);
  for (int32_t i = 0; i + 1 < n; ++i) s.Add(i, i + 1, 1.0);
  return s;
}
Sym Cycle(int32_t n) {
  Sym s = Path(n);
  s.Add(n - 1, 0, 1.0);
  return s;
}
Sym Complete(int32_t n) {
  Sym s(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) s.Add(i, j, 1.0);
  return s;
}
Sym Star(int32_t n) {
  Sym s(n);
  for (int32_t j = 1; j < n; ++j) s.Add(0, j, 1.0);
  return s;
}
Sym Diagonal(const std::vector<double>& d) {
  Sym s(static_cast<int32_t>(d.size()));
  for (size_t i = 0; i < d.size(); ++i) s.AddOne(static_cast<int32_t>(i), static_cast<int32_t>(i), d[i]);
  return s;
}
// The 4 x 4 tridiagonal with 2 on the diagonal and 1 beside it
// (eigenvalues 2 + 2 cos(k pi / 5)).
Sym Tridiagonal4() {
  Sym s = Path(4);
  for (int32_t i = 0; i < 4; ++i) s.AddOne(i, i, 2.0);
  return s;
}
// The Laplacian of the r x c grid.
Sym GridLaplacian(int32_t r, int32_t c) {
  Sym s(r * c);
  std::vector<double> deg(r * c, 0.0);
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j) {
      const int32_t k = i * c + j;
      if (j + 1 < c) {
        s.Add(k, k + 1, -1.0);
        deg[k] += 1;
        deg[k + 1] += 1;
      }
      if (i + 1 < r) {
        s.Add(k, k + c, -1.0);
        deg[k] += 1;
        deg[k + c] += 1;
      }
    }
  for (int32_t k = 0; k < r * c; ++k) s.AddOne(k, k, deg[k]);
  return s;
}

std::vector<double> Sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The nev eigenvalues the solver must return for `which`, ascending.
std::vector<double> Wanted(std::vector<double> all, const std::string& which, int32_t nev) {
  std::sort(all.begin(), all.end());
  std::vector<double> out;
  const int32_t n = static_cast<int32_t>(all.size());
  if (which == "LA") {
    out.assign(all.end() - nev, all.end());
  } else if (which == "SA") {
    out.assign(all.begin(), all.begin() + nev);
  } else if (which == "BE") {
    const int32_t low = nev / 2, high = nev - low;
    out.assign(all.begin(), all.begin() + low);
    out.insert(out.end(), all.end() - high, all.end());
  } else {
    std::vector<double> byMag = all;
    std::stable_sort(byMag.begin(), byMag.end(),
                     [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    if (which == "SM") {
      out.assign(byMag.begin(), byMag.begin() + nev);
    } else {
      out.assign(byMag.begin() + (n - nev), byMag.end());
    }
  }
  return Sorted(out);
}

class EigenTest : public engine_test::EngineFixture {
 protected:
  GenMatrix* Make(const Sym& s) {
    std::vector<int32_t> starts, lengths, cols;
    std::vector<double> vals;
    for (int32_t i = 0; i < s.n; ++i) {
      starts.push_back(static_cast<int32_t>(cols.size()));
      lengths.push_back(static_cast<int32_t>(s.rows[i].size()));
      for (auto [j, v] : s.rows[i]) {
        cols.push_back(j);
        vals.push_back(v);
      }
    }
    int32_t rc = 0;
    GenMatrix* m = GenMatrix_Create(&env_, 1, s.n, s.n, static_cast<int32_t>(cols.size()), starts.data(),
                                    lengths.data(), cols.data(), vals.data(), &rc);
    EXPECT_EQ(rc, 0);
    matrices_.push_back(m);
    return m;
  }
  void TearDown() override {
    for (GenMatrix* m : matrices_) GenMatrix_Free(m);
    for (GenArpack* w : works_) GenArpack_Free(w);
    EngineFixture::TearDown();
  }
  GenArpackOptions Options(int32_t whichCode, int32_t nev, int32_t ncv) {
    GenArpackOptions o{};
    EXPECT_EQ(QVGR_GenArpack_Options_SetDefaults(&o), 0);
    EXPECT_EQ(QVGR_GenArpack_Options_Set(&o, whichCode, 2, nev, 5000, ncv, 0), 0);
    return o;
  }
  GenArpack* Work(GenArpackOptions* o, int32_t n) {
    int32_t rc = -1;
    GenArpack* w = GenArpack_Create(&env_, o, n, &rc);
    EXPECT_EQ(rc, 0);
    works_.push_back(w);
    return w;
  }
  // Solves and checks values against `want` and every pair's residual and
  // the vectors' orthonormality.
  void SolveAndCheck(const Sym& s, int32_t whichCode, int32_t nev, const std::vector<double>& want,
                     double tolValue = 1e-10) {
    GenMatrix* m = Make(s);
    GenArpackOptions o = Options(whichCode, nev, 2 * nev + 1);
    GenArpack* w = Work(&o, s.n);
    ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
    std::vector<double> got(w->values, w->values + nev);
    ASSERT_EQ(want.size(), got.size());
    for (int32_t k = 0; k < nev; ++k) {
      EXPECT_NEAR(got[k], want[k], tolValue * std::max(1.0, std::fabs(want[k]))) << "pair " << k;
      if (k > 0) {
        EXPECT_LE(got[k - 1], got[k]);
      }
      std::vector<double> y(s.n);
      GenMatrix_MultVec(m, w->vectors[k], y.data());
      double res = 0, norm = 0;
      for (int32_t i = 0; i < s.n; ++i) {
        res = std::max(res, std::fabs(y[i] - got[k] * w->vectors[k][i]));
        norm += w->vectors[k][i] * w->vectors[k][i];
      }
      EXPECT_LT(res, 1e-8) << "pair " << k;
      EXPECT_NEAR(norm, 1.0, 1e-10);
    }
  }

  // The pairs of a solve of m (of order n) against the wanted values
  // `want` (by magnitude for LM and SM, as a tie of +v and -v may go
  // either way): each value within 1e-9 of `scale`, each residual within
  // `vectorTol` of it, and vectors orthonormal to `vectorTol`.
  static void ExpectPairs(GenMatrix* m, int32_t n, const GenArpack* w, std::vector<double> want, const char* which,
                          double scale, double vectorTol = 1e-9) {
    const int32_t nev = static_cast<int32_t>(want.size());
    std::vector<double> got(w->values, w->values + nev);
    if (which[1] == 'M') {
      for (double* v : {want.data(), got.data()})
        for (int32_t k = 0; k < nev; ++k) v[k] = std::fabs(v[k]);
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
    }
    for (int32_t k = 0; k < nev; ++k) EXPECT_NEAR(got[k], want[k], 1e-9 * scale) << "pair " << k;
    for (int32_t k = 0; k < nev; ++k) {
      std::vector<double> y(n);
      GenMatrix_MultVec(m, w->vectors[k], y.data());
      double res = 0;
      for (int32_t i = 0; i < n; ++i) res = std::max(res, std::fabs(y[i] - w->values[k] * w->vectors[k][i]));
      EXPECT_LE(res, vectorTol * scale) << "pair " << k;
      for (int32_t l = 0; l <= k; ++l) {
        double dot = 0;
        for (int32_t i = 0; i < n; ++i) dot += w->vectors[k][i] * w->vectors[l][i];
        EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, vectorTol) << "pairs " << k << ", " << l;
      }
    }
  }

  std::vector<GenMatrix*> matrices_;
  std::vector<GenArpack*> works_;
};

// ---------------------------------------------------------------- known spectra

struct SpectrumCase {
  const char* name;
  Sym (*make)();
  std::vector<double> (*spectrum)();
  const char* which;
  int32_t nev;
};

std::vector<double> PathSpectrum(int32_t n) {
  std::vector<double> v;
  for (int32_t k = 1; k <= n; ++k) v.push_back(2 * std::cos(k * kPi / (n + 1)));
  return v;
}
std::vector<double> CycleSpectrum(int32_t n) {
  std::vector<double> v;
  for (int32_t k = 0; k < n; ++k) v.push_back(2 * std::cos(2 * kPi * k / n));
  return v;
}
std::vector<double> GridSpectrum(int32_t r, int32_t c) {
  std::vector<double> v;
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j)
      v.push_back(2 - 2 * std::cos(i * kPi / r) + 2 - 2 * std::cos(j * kPi / c));
  return v;
}
// A star of m leaves beside a path of p nodes: +-sqrt(m), m - 1 zeros and
// the path's values, all below 2. Of order 5000, its vectors span three row
// blocks of the kernel's sweeps, the last one partial.
Sym StarAndPath(int32_t m, int32_t p) {
  Sym s(m + 1 + p);
  for (int32_t j = 1; j <= m; ++j) s.Add(0, j, 1.0);
  for (int32_t i = m + 1; i + 1 < m + 1 + p; ++i) s.Add(i, i + 1, 1.0);
  return s;
}
std::vector<double> StarAndPathSpectrum(int32_t m, int32_t p) {
  std::vector<double> v = PathSpectrum(p);
  v.push_back(std::sqrt(static_cast<double>(m)));
  v.push_back(-std::sqrt(static_cast<double>(m)));
  v.insert(v.end(), m - 1, 0.0);
  return v;
}
// Disjoint stars of the given leaf counts: +-sqrt(m) for each, the rest 0.
Sym Stars(const std::vector<int32_t>& leaves) {
  int32_t n = 0;
  for (int32_t m : leaves) n += m + 1;
  Sym s(n);
  int32_t hub = 0;
  for (int32_t m : leaves) {
    for (int32_t j = 1; j <= m; ++j) s.Add(hub, hub + j, 1.0);
    hub += m + 1;
  }
  return s;
}
std::vector<double> StarsSpectrum(const std::vector<int32_t>& leaves) {
  std::vector<double> v;
  for (int32_t m : leaves) {
    v.push_back(std::sqrt(static_cast<double>(m)));
    v.push_back(-std::sqrt(static_cast<double>(m)));
    v.insert(v.end(), m - 1, 0.0);
  }
  return v;
}
// n - 7 values spread over [0, 1), then 10, 11, ..., 16.
std::vector<double> SpreadAndTop7(int32_t n) {
  std::vector<double> v;
  for (int32_t i = 0; i < n - 7; ++i) v.push_back(static_cast<double>(i) / n);
  for (int32_t k = 0; k < 7; ++k) v.push_back(10.0 + k);
  return v;
}
std::vector<double> Range(int32_t n) {
  std::vector<double> v;
  for (int32_t i = 0; i < n; ++i) v.push_back(i - 4.5 + 0.1 * i * i);
  return v;
}

int32_t WhichCode(const std::string& w) {
  static const std::map<std::string, int32_t> kCodes = {{"LA", 0}, {"SA", 1}, {"LM", 2}, {"SM", 3}, {"BE", 4}};
  return kCodes.at(w);
}

// Wanted parts without repeated eigenvalues at their edge, so the answer is
// one set of values. The even paths' smallest eigenvalue, the negated
// path's largest and the path's 0 have eigenvectors that change sign under
// the reversal of the path, which every vector made from the row lengths
// keeps.
const SpectrumCase kSpectra[] = {
    {"diagonal_LA3", [] { return Diagonal(Range(12)); }, [] { return Range(12); }, "LA", 3},
    {"diagonal_SM2", [] { return Diagonal(Range(12)); }, [] { return Range(12); }, "SM", 2},
    {"diagonal_BE4", [] { return Diagonal(Range(12)); }, [] { return Range(12); }, "BE", 4},
    {"path_LA1", [] { return Path(30); }, [] { return PathSpectrum(30); }, "LA", 1},
    {"path_SA1", [] { return Path(31); }, [] { return PathSpectrum(31); }, "SA", 1},
    {"path_BE2", [] { return Path(31); }, [] { return PathSpectrum(31); }, "BE", 2},
    {"path22_SA1", [] { return Path(22); }, [] { return PathSpectrum(22); }, "SA", 1},
    {"path22_BE2", [] { return Path(22); }, [] { return PathSpectrum(22); }, "BE", 2},
    {"path40_SA3", [] { return Path(40); }, [] { return PathSpectrum(40); }, "SA", 3},
    {"path7_SM1", [] { return Path(7); }, [] { return PathSpectrum(7); }, "SM", 1},
    {"negated_path22_LA1",
     [] {
       Sym s(22);
       for (int32_t i = 0; i + 1 < 22; ++i) s.Add(i, i + 1, -1.0);
       return s;
     },
     [] {
       auto v = PathSpectrum(22);
       for (double& x : v) x = -x;
       return v;
     },
     "LA", 1},
    {"diagonal_SM3", [] { return Diagonal({5, -3, 0, 0, 7, 1, 2, 6}); },
     [] { return std::vector<double>{5, -3, 0, 0, 7, 1, 2, 6}; }, "SM", 3},
    {"cycle_LA1", [] { return Cycle(12); }, [] { return CycleSpectrum(12); }, "LA", 1},
    {"cycle_BE2", [] { return Cycle(12); }, [] { return CycleSpectrum(12); }, "BE", 2},
    {"complete_LA1", [] { return Complete(7); }, [] { return std::vector<double>{6, -1, -1, -1, -1, -1, -1}; },
     "LA", 1},
    {"star_LM2", [] { return Star(10); }, [] { return std::vector<double>{3, -3, 0, 0, 0, 0, 0, 0, 0, 0}; }, "LM", 2},
    {"star_LA1", [] { return Star(10); }, [] { return std::vector<double>{3, -3, 0, 0, 0, 0, 0, 0, 0, 0}; }, "LA", 1},
    {"grid_SA2", [] { return GridLaplacian(4, 5); }, [] { return GridSpectrum(4, 5); }, "SA", 2},
    {"grid_LA1", [] { return GridLaplacian(4, 5); }, [] { return GridSpectrum(4, 5); }, "LA", 1},
    {"star_and_path_LA1", [] { return StarAndPath(3000, 1999); }, [] { return StarAndPathSpectrum(3000, 1999); },
     "LA", 1},
    {"star_and_path_SA1", [] { return StarAndPath(3000, 1999); }, [] { return StarAndPathSpectrum(3000, 1999); },
     "SA", 1},
    {"star_and_path_BE2", [] { return StarAndPath(3000, 1999); }, [] { return StarAndPathSpectrum(3000, 1999); },
     "BE", 2},
    // 15 Lanczos vectors: the row blocks of the sweeps are narrower.
    {"diagonal_5000_LA7", [] { return Diagonal(SpreadAndTop7(5000)); }, [] { return SpreadAndTop7(5000); }, "LA", 7},
    // Orders beyond the basis with repeated eigenvalues at the wanted end:
    // copies of values better than the worst one wanted (LA 3, LM 3, BE 6,
    // the grids, the stars) and of the worst one itself (LA 2).
    {"cycle100_LA3", [] { return Cycle(100); }, [] { return CycleSpectrum(100); }, "LA", 3},
    {"cycle100_LA2", [] { return Cycle(100); }, [] { return CycleSpectrum(100); }, "LA", 2},
    {"cycle101_LM3", [] { return Cycle(101); }, [] { return CycleSpectrum(101); }, "LM", 3},
    {"cycle100_BE6", [] { return Cycle(100); }, [] { return CycleSpectrum(100); }, "BE", 6},
    {"grid15_SA4", [] { return GridLaplacian(15, 15); }, [] { return GridSpectrum(15, 15); }, "SA", 4},
    {"grid15_LA5", [] { return GridLaplacian(15, 15); }, [] { return GridSpectrum(15, 15); }, "LA", 5},
    {"stars_LA4", [] { return Stars({40, 20, 40, 40}); }, [] { return StarsSpectrum({40, 20, 40, 40}); }, "LA", 4},
};

class SpectrumTest : public EigenTest, public ::testing::WithParamInterface<SpectrumCase> {};

TEST_P(SpectrumTest, FindsTheWantedEigenpairs) {
  const SpectrumCase& c = GetParam();
  SolveAndCheck(c.make(), WhichCode(c.which), c.nev, Wanted(c.spectrum(), c.which, c.nev));
}

INSTANTIATE_TEST_SUITE_P(Known, SpectrumTest, ::testing::ValuesIn(kSpectra),
                         [](const auto& info) { return std::string(info.param.name); });

// A regular graph's start vector (the row lengths) is already an eigenvector,
// and a graph without links is the zero matrix: both converge.
TEST_F(EigenTest, StartVectorAlreadyAnEigenvectorAndTheZeroMatrix) {
  SolveAndCheck(Complete(6), WhichCode("LA"), 2, {-1, 5});
  SolveAndCheck(Sym(5), WhichCode("LM"), 1, {0});
  SolveAndCheck(Sym(5), WhichCode("SA"), 2, {0, 0});
}

// ---------------------------------------------------------------- wrapper rules

TEST_F(EigenTest, OptionsDefaultsAndCodes) {
  GenArpackOptions o{};
  ASSERT_EQ(QVGR_GenArpack_Options_SetDefaults(&o), 0);
  EXPECT_EQ(o.userMode, 2);
  EXPECT_EQ(o.maxOuter, 5000);
  EXPECT_EQ(o.nev, 1);
  EXPECT_EQ(o.tol, 0.0);
  EXPECT_STREQ(o.which, "LM");
  EXPECT_EQ(o.ncv, 3);
  EXPECT_EQ(o.lworkl, 33);
  o.tol = 1e-6;
  ASSERT_EQ(QVGR_GenArpack_Options_Set(&o, 4, -1, 3, 100, 7, 1234), 0);
  EXPECT_STREQ(o.which, "BE");
  EXPECT_EQ(o.lworkl, 7 * 15);
  EXPECT_EQ(o.userWord, 1234);
  EXPECT_EQ(o.tol, 1e-6);  // left as it was
  const char* texts[] = {"LA", "SA", "LM", "SM", "BE", "LR", "SR", "LI", "SI", "XX", "XX"};
  for (int32_t code = 0; code <= 10; ++code) {
    QVGR_GenArpack_Options_Set(&o, code == 10 ? -1 : code, 2, 1, 10, 3, 0);
    EXPECT_STREQ(o.which, texts[code]) << code;
  }
  EXPECT_EQ(QVGR_GenArpack_Options_SetDefaults(nullptr), QV_ARGERROR);
}

TEST_F(EigenTest, TwoByTwoDefaultsLowerNcvToTheOrder) {
  Sym s(2);
  s.AddOne(0, 0, 2);
  s.Add(0, 1, 1);
  s.AddOne(1, 1, 2);
  GenMatrix* m = Make(s);
  GenArpackOptions o{};
  QVGR_GenArpack_Options_SetDefaults(&o);
  GenArpack* w = Work(&o, 2);
  ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
  EXPECT_EQ(o.ncv, 2);
  EXPECT_NEAR(w->values[0], 3.0, 1e-12);
  EXPECT_EQ(o.tol, 0.0);  // restored
  EXPECT_STREQ(o.which, "LM");
}

// nev 5 with ncv 3 raises ncv to 6: the work array and the record's arrays
// follow, so the kernel does not refuse and nothing is written past them.
TEST_F(EigenTest, RaisedNcvRemakesTheWorkArrays) {
  GenMatrix* m = Make(Diagonal(Range(12)));
  GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
  GenArpack* w = Work(&o, 12);  // made for nev 1, ncv 3
  o.nev = 5;
  ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
  EXPECT_EQ(o.ncv, 6);
  EXPECT_EQ(o.lworkl, 6 * 14);
  const auto want = Wanted(Range(12), "LA", 5);
  for (int32_t k = 0; k < 5; ++k) EXPECT_NEAR(w->values[k], want[k], 1e-10);
}

TEST_F(EigenTest, RefusalsAndTheirMessages) {
  UseLog();
  GenMatrix* m = Make(Path(4));
  struct Case {
    int32_t which, nev;
    int32_t status;
    const char* line;
  } cases[] = {
      {WhichCode("LA"), 4, static_cast<int32_t>(0x82FFF21Du), "message -2097155555"},  // 541
      {WhichCode("BE"), 1, static_cast<int32_t>(0x82FFF21Cu), "message -2097155556"},  // 540
      {5, 1, QV_ARGERROR, "ARPACKdsaupd_ info= -5"},
  };
  for (const Case& c : cases) {
    capture_.lines.clear();
    GenArpackOptions o = Options(c.which, 1, 3);
    GenArpack* w = Work(&o, 4);
    o.nev = c.nev;  // the solve checks the count again
    EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), c.status);
    ASSERT_FALSE(capture_.lines.empty());
    EXPECT_EQ(capture_.lines[0], c.line);
  }
  // A pair count at or beyond the order is refused by the work record's
  // creation, before anything is sized from it.
  for (int32_t nev : {4, 5, INT32_MAX}) {
    capture_.lines.clear();
    GenArpackOptions o = Options(WhichCode("LA"), nev, static_cast<int32_t>(std::min<int64_t>(2LL * nev + 1, INT32_MAX)));
    int32_t rc = 0;
    qvk::SetFaultPlan({1, true});  // any allocation would fail and be counted
    EXPECT_EQ(GenArpack_Create(&env_, &o, 4, &rc), nullptr) << nev;
    const int64_t faults = qvk::FaultsInjected();
    qvk::SetFaultPlan({});
    EXPECT_EQ(faults, 0) << nev;
    EXPECT_EQ(rc, static_cast<int32_t>(0x82FFF21Du)) << nev;
    ASSERT_EQ(capture_.lines.size(), 1u);
    EXPECT_EQ(capture_.lines[0], "message -2097155555");
  }
  // A matrix that is not symmetric is refused before the solve.
  Sym a = Path(4);
  a.AddOne(0, 3, 2.0);
  GenMatrix* am = Make(a);
  capture_.lines.clear();
  GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
  GenArpack* w = Work(&o, 4);
  EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, am, am), QV_ARGERROR);
  ASSERT_EQ(capture_.lines.size(), 1u);
  EXPECT_NE(capture_.lines[0].find("symmetric"), std::string::npos) << capture_.lines[0];
  EXPECT_NE(capture_.lines[0].find("a(0,3) = 2"), std::string::npos) << capture_.lines[0];
}

// Symmetry is a matter of the values a(i, j) and a(j, i), summed over the
// elements stored at a position, within a relative 1e-12: how the elements
// are stored does not decide it.
TEST_F(EigenTest, SymmetryIsDecidedByTheValues) {
  UseLog();
  struct Case {
    const char* name;
    void (*edit)(Sym&);  // on a path of 6 nodes
    bool symmetric;
    const char* entry;  // the entry named when refused
  } cases[] = {
      {"a(1,2) stored as two elements", [](Sym& s) { s.rows[1][1].second = 0.25; s.AddOne(1, 2, 0.75); }, true, ""},
      {"a stored zero without its mirror", [](Sym& s) { s.AddOne(0, 4, 0.0); }, true, ""},
      {"a stored -0 without its mirror", [](Sym& s) { s.AddOne(5, 1, -0.0); }, true, ""},
      {"a(2,3) apart by rounding", [](Sym& s) { s.rows[2][1].second = 1.0 + 1e-15; }, true, ""},
      {"a(2,3) apart by 1e-9", [](Sym& s) { s.rows[2][1].second = 1.0 + 1e-9; }, false, "a(2,3) = 1"},
      {"a(0,2) without its mirror", [](Sym& s) { s.AddOne(0, 2, 1.0); }, false, "a(0,2) = 1"},
      // Every row and column sum is unchanged: a directed cycle 0 -> 2 -> 4 -> 0.
      {"a directed cycle",
       [](Sym& s) {
         s.AddOne(0, 2, 1.0);
         s.AddOne(2, 4, 1.0);
         s.AddOne(4, 0, 1.0);
       },
       false, "a(0,2) = 1"},
      {"a(1,2) and a(2,1) of two elements each, sums apart",
       [](Sym& s) {
         s.rows[1][1].second = 0.5;
         s.AddOne(1, 2, 0.5);
         s.rows[2][0].second = 0.5;
         s.AddOne(2, 1, 0.75);
       },
       false, "a(1,2) = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sym s = Path(6);
    c.edit(s);
    GenMatrix* m = Make(s);
    capture_.lines.clear();
    GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
    GenArpack* w = Work(&o, 6);
    const int32_t rc = QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m);
    if (c.symmetric) {
      ASSERT_EQ(rc, 0) << (capture_.lines.empty() ? std::string() : capture_.lines.back());
    } else {
      EXPECT_EQ(rc, QV_ARGERROR);
      ASSERT_EQ(capture_.lines.size(), 1u);
      EXPECT_NE(capture_.lines[0].find("symmetric"), std::string::npos) << capture_.lines[0];
      EXPECT_NE(capture_.lines[0].find(c.entry), std::string::npos) << capture_.lines[0];
    }
  }
}

// The default operator gives the values and vectors that the product of
// GenArpack_DefaultMatVec gives, bit for bit, whether every element is 1,
// one stored element is 0, or the elements are weights.
TEST_F(EigenTest, DefaultOperatorEqualsTheGeneralProduct) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> node(0, 299);
  for (const char* kind : {"ones", "ones and a stored 0", "weights"}) {
    SCOPED_TRACE(kind);
    Sym s(300);
    for (int32_t e = 0; e < 1200; ++e) {
      const int32_t i = node(rng), j = node(rng);
      if (i != j) s.Add(i, j, std::string(kind) == "weights" ? 0.5 + (e % 7) : 1.0);
    }
    if (std::string(kind) == "ones and a stored 0") s.AddOne(7, 8, 0.0);  // symmetric all the same
    GenMatrix* m = Make(s);
    GenArpackOptions o1 = Options(WhichCode("LA"), 2, 5), o2 = o1;
    GenArpack* w1 = Work(&o1, 300);
    GenArpack* w2 = Work(&o2, 300);
    ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w1, &o1, nullptr, m, m), 0);
    ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w2, &o2, GenArpack_DefaultMatVec, m, m), 0);
    EXPECT_EQ(std::memcmp(w1->values, w2->values, 2 * sizeof(double)), 0);
    for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(std::memcmp(w1->vectors[k], w2->vectors[k], 300 * sizeof(double)), 0);
  }
}

TEST_F(EigenTest, NullMatrixAfterTheAssertionStopIsAnArgumentError) {
  UseLog();
  QvKernel* k = qvk::Kernel();
  const uint32_t saved = k->flags;
  k->flags |= QV_KFLAG_ASSERT_RETURN;
  GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
  GenArpack* w = Work(&o, 4);
  EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, nullptr, nullptr), QV_ARGERROR);
  auto op = [](double* y, const double* x, int32_t n, void*) -> int32_t {
    std::copy(x, x + n, y);
    return 0;
  };
  int dummy = 0;
  EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, op, nullptr, &dummy), QV_ARGERROR);
  k->flags = saved;
  ASSERT_GE(capture_.lines.size(), 2u);
  EXPECT_EQ(capture_.lines[0].rfind("ASSERTION FILE: genarpack, LINE: ", 0), 0u) << capture_.lines[0];
  // A matrix with fewer rows than the order is refused, never read past.
  GenMatrix* m = Make(Path(3));
  EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), QV_ARGERROR);
}

// The iteration limit is the whole budget of operator applications: a solve
// that has not converged within it ends with an error naming the limit and
// what to change, never with the unconverged pair.
TEST_F(EigenTest, IterationLimitIsAnError) {
  UseLog();
  GenMatrix* path = Make(Path(30));
  GenMatrix* tri = Make(Tridiagonal4());
  struct Case {
    GenMatrix* m;
    int32_t n, nev, maxOuter;
  } cases[] = {{path, 30, 1, 1}, {path, 30, 1, 5}, {path, 30, 3, 8}, {tri, 4, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " nev " + std::to_string(c.nev) + " limit " +
                 std::to_string(c.maxOuter));
    capture_.lines.clear();
    GenArpackOptions o = Options(WhichCode("LA"), c.nev, 2 * c.nev + 1);
    o.maxOuter = c.maxOuter;
    GenArpack* w = Work(&o, c.n);
    int32_t applications = 0;
    struct Counted {
      GenMatrix* m;
      int32_t* count;
    } data{c.m, &applications};
    auto op = [](double* y, const double* x, int32_t n, void* d) -> int32_t {
      auto* k = static_cast<Counted*>(d);
      ++*k->count;
      return GenArpack_DefaultMatVec(y, x, n, k->m);
    };
    EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, op, c.m, &data), QV_ARGERROR);
    EXPECT_EQ(applications, c.maxOuter);
    ASSERT_FALSE(capture_.lines.empty());
    const std::string& last = capture_.lines.back();
    EXPECT_EQ(last.rfind("The eigen-solver did not converge within its iteration limit of " +
                             std::to_string(c.maxOuter) + " matrix products",
                         0),
              0u)
        << last;
    EXPECT_NE(last.find("MAXITER="), std::string::npos) << last;
    EXPECT_NE(last.find("NEIGEN="), std::string::npos) << last;
  }
  // The 4 x 4 tridiagonal converges within 20 products: that budget is
  // enough, whatever the kernel's own restart count would allow.
  GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
  o.maxOuter = 20;
  GenArpack* w = Work(&o, 4);
  ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, tri, tri), 0);
  EXPECT_NEAR(w->values[0], 2 + 2 * std::cos(std::acos(-1.0) / 5), 1e-13);
}

// The final check is relative to |lambda| and the vector's norm: pairs of
// very large (or very small) eigenvalues pass when converged, with no
// absolute bound failing them.
TEST_F(EigenTest, ResidualCheckIsRelative) {
  UseLog();
  for (double scale : {3e4, 2e9, 1e15, 1e-9}) {
    for (double sign : {1.0, -1.0}) {
      Sym s(40);
      for (int32_t i = 0; i < 40; ++i) s.AddOne(i, i, sign * scale * (1.0 - 0.01 * i));
      for (int32_t i = 0; i + 1 < 40; ++i) s.Add(i, i + 1, 0.15 * scale);
      GenMatrix* m = Make(s);
      GenArpackOptions o = Options(WhichCode("LM"), 2, 5);
      GenArpack* w = Work(&o, 40);
      capture_.lines.clear();
      EXPECT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0)
          << scale << " " << sign << (capture_.lines.empty() ? "" : capture_.lines.back());
    }
  }
}

// ---------------------------------------------------------------- the kernel alone

struct KernelArgs {
  int32_t n = 10, nev = 2, ncv = 5, mxiter = 300, mode = 1, ishift = 1;
  const char* which = "LA";
  const char* bmat = "I";
  int32_t lworkl = 5 * 13;
};

int32_t KernelInfo(const KernelArgs& a) {
  std::vector<double> resid(a.n > 0 ? a.n : 1, 1.0), v(100), workd(300), workl(400);
  int32_t iparam[11] = {a.ishift, 0, a.mxiter, 1, 0, 0, a.mode, 0, 0, 0, 0};
  int32_t ipntr[11] = {};
  int32_t ido = 0, info = 1;
  double tol = 0;
  ArpackState st;
  Arpack_InitState(&st);
  dsaupd(nullptr, &ido, a.bmat, a.n, a.which, a.nev, &tol, resid.data(), a.ncv, v.data(), 10, iparam, ipntr,
         workd.data(), workl.data(), a.lworkl, &info, &st);
  EXPECT_EQ(ido, 99);
  return info;
}

TEST(LanczosKernel, ArgumentChecksAndTheirPrecedence) {
  struct Case {
    const char* name;
    void (*edit)(KernelArgs&);
    int32_t info;
  } cases[] = {
      {"n", [](KernelArgs& a) { a.n = 0; }, -1},
      {"nev", [](KernelArgs& a) { a.nev = 0; }, -2},
      {"ncv not above nev", [](KernelArgs& a) { a.ncv = 2; }, -3},
      {"ncv above n", [](KernelArgs& a) { a.ncv = 11; }, -3},
      {"iterations", [](KernelArgs& a) { a.mxiter = 0; }, -4},
      {"which", [](KernelArgs& a) { a.which = "LR"; }, -5},
      {"bmat", [](KernelArgs& a) { a.bmat = "X"; }, -6},
      {"lworkl", [](KernelArgs& a) { a.lworkl = 64; }, -7},
      {"mode", [](KernelArgs& a) { a.mode = 6; }, -10},
      {"mode 1 with G", [](KernelArgs& a) { a.bmat = "G"; }, -11},
      {"ishift", [](KernelArgs& a) { a.ishift = 2; }, -12},
      {"BE with nev 1", [](KernelArgs& a) { a.which = "BE"; a.nev = 1; }, -13},
      {"later check wins: which then bmat", [](KernelArgs& a) { a.which = "XX"; a.bmat = "X"; }, -6},
      {"later check wins: lworkl then mode", [](KernelArgs& a) { a.lworkl = 1; a.mode = 0; }, -10},
      {"n before which", [](KernelArgs& a) { a.n = -1; a.which = "XX"; }, -1},
  };
  for (const Case& c : cases) {
    KernelArgs a;
    c.edit(a);
    EXPECT_EQ(KernelInfo(a), c.info) << c.name;
  }
}

TEST(LanczosKernel, ZeroStartVectorOfTheCallerIsRefused) {
  const int32_t n = 6, ncv = 3;
  std::vector<double> resid(n, 0.0), v(n * ncv), workd(3 * n), workl(ncv * ncv + 8 * ncv);
  int32_t iparam[11] = {1, 0, 300, 1, 0, 0, 1, 0, 0, 0, 0};
  int32_t ipntr[11] = {};
  int32_t ido = 0, info = 1;
  double tol = 0;
  ArpackState st;
  Arpack_InitState(&st);
  dsaupd(nullptr, &ido, "I", n, "LA", 1, &tol, resid.data(), ncv, v.data(), n, iparam, ipntr, workd.data(),
         workl.data(), static_cast<int32_t>(workl.size()), &info, &st);
  EXPECT_EQ(ido, 99);
  EXPECT_EQ(info, -9);
  EXPECT_EQ(tol, st.eps);  // tol 0 becomes the machine epsilon
}

// A zeroed state (no first-call flag) still draws a random start vector,
// and the shell sorts order as named.
TEST(LanczosKernel, ZeroedStateRandomStartAndSorts) {
  const int32_t n = 8, ncv = 4;
  std::vector<double> resid(n), v(n * ncv), workd(3 * n), workl(ncv * ncv + 8 * ncv);
  int32_t iparam[11] = {1, 0, 300, 1, 0, 0, 1, 0, 0, 0, 0};
  int32_t ipntr[11] = {};
  int32_t ido = 0, info = 0;  // random start
  double tol = 0;
  ArpackState st;
  std::memset(&st, 0, sizeof(st));
  for (;;) {
    dsaupd(nullptr, &ido, "I", n, "LA", 1, &tol, resid.data(), ncv, v.data(), n, iparam, ipntr, workd.data(),
           workl.data(), static_cast<int32_t>(workl.size()), &info, &st);
    if (ido != 1 && ido != -1) break;
    const double* x = workd.data() + ipntr[0] - 1;
    double* y = workd.data() + ipntr[1] - 1;
    for (int32_t i = 0; i < n; ++i) y[i] = (i + 1) * x[i];  // diag(1..8)
  }
  EXPECT_EQ(info, 0);
  EXPECT_EQ(iparam[4], 1);

  const std::map<std::string, std::vector<double>> want = {
      {"LA", {-3, -1, 2, 4}}, {"SA", {4, 2, -1, -3}}, {"LM", {-1, 2, -3, 4}}, {"SM", {4, -3, 2, -1}}};
  for (const auto& [which, order] : want) {
    std::vector<double> x = {2, -3, 4, -1}, tag = {20, -30, 40, -10};
    dsortr(which.c_str(), 1, 4, x.data(), tag.data());
    EXPECT_EQ(x, order) << which;
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(tag[i], 10 * x[i]);
  }
}

// ---------------------------------------------------------------- threads

TEST_F(EigenTest, TwoThreadsGiveBitIdenticalResults) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> node(0, 199);
  Sym s(200);
  for (int32_t e = 0; e < 800; ++e) {
    const int32_t i = node(rng), j = node(rng);
    if (i != j) s.Add(i, j, 1.0 + (e % 5));
  }
  GenMatrix* m = Make(s);
  GenArpackOptions o1 = Options(WhichCode("LA"), 4, 9), o2 = o1;
  GenArpack* w1 = Work(&o1, 200);
  // A pool serves one thread: the second solver draws from its own.
  QvPoolDesc desc{};
  QvPool* pool2 = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "second thread");
  ASSERT_NE(pool2, nullptr);
  EngineEnv env2{};
  env2.pool = pool2;
  int32_t rc = -1;
  GenArpack* w2 = GenArpack_Create(&env2, &o2, 200, &rc);
  ASSERT_EQ(rc, 0);
  int32_t rc1 = -1, rc2 = -1;
  std::thread t1([&] { rc1 = QVGR_GenArpack_SymEigenSolve(w1, &o1, nullptr, m, m); });
  std::thread t2([&] { rc2 = QVGR_GenArpack_SymEigenSolve(w2, &o2, nullptr, m, m); });
  t1.join();
  t2.join();
  ASSERT_EQ(rc1, 0);
  ASSERT_EQ(rc2, 0);
  EXPECT_EQ(std::memcmp(w1->values, w2->values, 4 * sizeof(double)), 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(std::memcmp(w1->vectors[k], w2->vectors[k], 200 * sizeof(double)), 0);
  GenArpack_Free(w2);
  qvPoolDestroy(pool2);
}

// ---------------------------------------------------------------- power method

TEST_F(EigenTest, PowerMethodStops) {
  UseLog();
  GenMatrix* pair = Make(Path(2));
  std::vector<double> x(2, 0.0);
  double lambda = -1;
  // The 2-node graph: the start vector passes at the first product.
  ASSERT_EQ(QVGR_GraphEigen_PowerMethod(pair, 0, 100, 1, x.data(), &lambda), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 1}));
  EXPECT_EQ(lambda, 1.0);
  // The iteration limit is an error naming it, also a limit of 0.
  GenMatrix* path = Make(Path(9));
  std::vector<double> y(9);
  for (int32_t limit : {0, 3}) {
    capture_.lines.clear();
    ASSERT_EQ(QVGR_GraphEigen_PowerMethod(path, 0, limit, 1, y.data(), &lambda), QV_ARGERROR);
    ASSERT_EQ(capture_.lines.size(), 1u);
    EXPECT_EQ(capture_.lines[0].rfind("The power method did not converge within its iteration limit of " +
                                          std::to_string(limit) + " iterations",
                                      0),
              0u)
        << capture_.lines[0];
  }
  EXPECT_EQ(QVGR_GraphEigen_PowerMethod(path, 0, 3, 7, y.data(), &lambda), QV_ARGERROR);
  // A bipartite graph (eigenvalues +-2): the iteration on A + I converges
  // to the Perron pair.
  GenMatrix* star = Make(Star(5));
  std::vector<double> z(5);
  ASSERT_EQ(QVGR_GraphEigen_PowerMethod(star, 0, 1000, 1, z.data(), &lambda), 0);
  EXPECT_NEAR(lambda, 2.0, 1e-12);
  EXPECT_EQ(z[0], 1.0);
  for (int32_t i = 1; i < 5; ++i) EXPECT_NEAR(z[i], 0.5, 1e-10) << i;
  // With a negative entry there is no shift: the eigenvalue of largest
  // magnitude, -1 - sqrt 8 of [[1, 2], [2, -3]], vector (1 - sqrt 2, 1).
  Sym neg(2);
  neg.Add(0, 0, 1.0);
  neg.Add(0, 1, 2.0);
  neg.Add(1, 1, -3.0);
  ASSERT_EQ(QVGR_GraphEigen_PowerMethod(Make(neg), 0, 1000, 1, x.data(), &lambda), 0);
  EXPECT_NEAR(lambda, -1 - std::sqrt(8.0), 1e-12);
  EXPECT_NEAR(x[0], 1 - std::sqrt(2.0), 1e-10);
  EXPECT_EQ(x[1], 1.0);
}

// Matrices with negative entries whose all-ones vector lies in the span of
// eigenvectors other than the dominant one (equal row sums, mirror
// symmetry): the dominant pair all the same, or, where two eigenvalues share
// the largest magnitude, the error naming the limit.
TEST_F(EigenTest, PowerMethodFindsTheDominantPairWhateverTheAllOnesVectorHolds) {
  UseLog();
  struct Case {
    const char* name;
    Sym matrix;
    double dominant;  // NaN: two eigenvalues of the largest magnitude
  };
  Sym laplacian(3);  // the path's Laplacian: 0, 1, 3
  laplacian.Add(0, 0, 1.0);
  laplacian.Add(0, 1, -1.0);
  laplacian.Add(1, 1, 2.0);
  laplacian.Add(1, 2, -1.0);
  laplacian.Add(2, 2, 1.0);
  Sym two(2);  // 1 and -3
  two.Add(0, 0, -1.0);
  two.Add(0, 1, 2.0);
  two.Add(1, 1, -1.0);
  Sym shifted = Path(22);  // the path's adjacency minus 0.1 I
  for (int32_t i = 0; i < 22; ++i) shifted.AddOne(i, i, -0.1);
  Sym grid = GridLaplacian(4, 5);
  const Case cases[] = {
      {"laplacian", laplacian, 3.0},
      {"two", two, -3.0},
      {"shifted path", shifted, -2 * std::cos(kPi / 23) - 0.1},
      {"grid laplacian", grid, GridSpectrum(4, 5).back()},
      {"tie", Diagonal({1.0, -1.0, 0.5}), std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenMatrix* m = Make(c.matrix);
    const int32_t n = c.matrix.n;
    std::vector<double> x(n);
    double lambda = 0;
    capture_.lines.clear();
    const int32_t rc = QVGR_GraphEigen_PowerMethod(m, 0, 20000, 1, x.data(), &lambda);
    if (std::isnan(c.dominant)) {
      ASSERT_EQ(rc, QV_ARGERROR);
      ASSERT_FALSE(capture_.lines.empty());
      EXPECT_NE(capture_.lines.back().find("iteration limit of 20000"), std::string::npos) << capture_.lines.back();
      continue;
    }
    ASSERT_EQ(rc, 0) << (capture_.lines.empty() ? "" : capture_.lines.back());
    EXPECT_NEAR(lambda, c.dominant, 1e-9 * std::fabs(c.dominant));
    std::vector<double> y(n);
    GenMatrix_MultVec(m, x.data(), y.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(y[i], lambda * x[i], 1e-8 * std::fabs(lambda)) << i;
  }
}

// The dominant pair of non-bipartite graphs against the Lanczos solve.
TEST_F(EigenTest, PowerMethodDominantPairMatchesLanczos) {
  std::mt19937 rng(11);
  for (int32_t trial = 0; trial < 3; ++trial) {
    const int32_t n = 60;
    Sym s = Cycle(n);
    s.Add(0, 2, 1.0);  // a triangle: not bipartite
    std::uniform_int_distribution<int32_t> node(0, n - 1);
    for (int32_t e = 0; e < 40; ++e) {
      const int32_t i = node(rng), j = node(rng);
      if (i != j) s.Add(i, j, 1.0);
    }
    GenMatrix* m = Make(s);
    std::vector<double> x(n);
    double lambda = 0;
    ASSERT_EQ(QVGR_GraphEigen_PowerMethod(m, 0, 10000, 1, x.data(), &lambda), 0);
    GenArpackOptions o = Options(WhichCode("LA"), 1, 3);
    GenArpack* w = Work(&o, n);
    ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
    EXPECT_NEAR(lambda, w->values[0], 1e-12 * w->values[0]);
    double big = 0;
    for (int32_t i = 0; i < n; ++i) big = std::max(big, std::fabs(w->vectors[0][i]));
    const double sign = std::fabs(*std::max_element(w->vectors[0], w->vectors[0] + n)) == big ? 1.0 : -1.0;
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], sign * w->vectors[0][i] / big, 1e-7) << i;
  }
}

// ---------------------------------------------------------------- reference

Sym FromLinks(const std::string& file, bool weighted) {
  std::ifstream f(file);
  std::string line;
  std::getline(f, line);
  std::vector<std::tuple<int32_t, int32_t, double>> links;
  int32_t n = 0;
  while (std::getline(f, line)) {
    int32_t a = 0, b = 0;
    double w = 1;
    if (std::sscanf(line.c_str(), "%d,%d,%lf", &a, &b, &w) < 2) continue;
    links.emplace_back(a, b, weighted ? w : 1.0);
    n = std::max({n, a + 1, b + 1});
  }
  Sym s(n);
  for (auto [a, b, w] : links) s.Add(a, b, w);
  return s;
}

std::string Fixture(const char* name) {
  const char* src = std::getenv("NODRIX_SOURCE_DIR");
  return std::string(src ? src : NODRIX_SOURCE_DIR) + "/tests/data/" + name;
}

// A case for the reference: the matrix, solved as `copies` disjoint copies
// of it (whose eigenvalues are its own, each `copies` times).
struct RefCase {
  std::string tag;
  Sym s;
  int32_t copies = 1;
};

Sym DisjointCopies(const Sym& s, int32_t copies) {
  Sym out(s.n * copies);
  for (int32_t c = 0; c < copies; ++c)
    for (int32_t i = 0; i < s.n; ++i)
      for (auto [j, v] : s.rows[i]) out.AddOne(c * s.n + i, c * s.n + j, v);
  return out;
}

// Every eigenvalue of each case by numpy's eigvalsh (eigen_reference.py, one
// run for all cases), ascending; false when python or numpy is missing.
bool RunReference(const std::vector<RefCase>& cases, std::map<std::string, std::vector<double>>* values) {
  const char* src = std::getenv("NODRIX_SOURCE_DIR");
  const std::string file = testing::TempDir() + "/eigen_ref_" + cases.front().tag + ".txt", out = file + ".out";
  {
    std::ofstream f(file);
    for (const RefCase& c : cases) {
      f << "case " << c.tag << " " << c.s.n << "\n";
      for (int32_t i = 0; i < c.s.n; ++i)
        for (auto [j, v] : c.s.rows[i]) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%d,%d,%.17g\n", i, j, v);
          f << buf;
        }
    }
  }
  const std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : NODRIX_SOURCE_DIR) +
                          "/tests/eigen/eigen_reference.py " + file + " > " + out + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string tag;
    is >> tag;
    for (double x; is >> x;) (*values)[tag].push_back(x);
  }
  return values->size() == cases.size();
}

class EigenReferenceTest : public EigenTest {
 protected:
  // Every case (solved as its copies) with every which of the list and 1
  // to 6 pairs (fewer than n) at the default iteration limit. A solve that
  // succeeds must return the wanted
  // part of numpy's spectrum (to 1e-9 of the largest magnitude; for LM and
  // SM by magnitude, as a tie of +v and -v may go either way), pairs
  // whose residual is as small and orthonormal vectors. A solve may fail
  // only with the error that names the limit; with `converge` it must not.
  void CompareAll(const std::vector<RefCase>& cases, bool converge,
                  std::initializer_list<const char*> whichList = {"LA", "SA", "LM", "SM", "BE"}) {
    std::map<std::string, std::vector<double>> ref;
    if (!RunReference(cases, &ref)) GTEST_SKIP() << "numpy not available";
    UseLog();
    int32_t limited = 0;
    for (const RefCase& rc : cases) {
      ASSERT_EQ(ref[rc.tag].size(), static_cast<size_t>(rc.s.n)) << rc.tag;
      const RefCase c{rc.tag, rc.copies > 1 ? DisjointCopies(rc.s, rc.copies) : rc.s};
      std::vector<double> all;
      for (double x : ref[c.tag]) all.insert(all.end(), rc.copies, x);
      const double scale = std::max({std::fabs(all.front()), std::fabs(all.back()), 1e-300});
      GenMatrix* m = Make(c.s);
      for (const char* which : whichList) {
        for (int32_t nev = 1; nev <= std::min(6, c.s.n - 1); ++nev) {
          if (std::string(which) == "BE" && nev == 1) continue;
          SCOPED_TRACE(c.tag + " " + which + " nev " + std::to_string(nev));
          GenArpackOptions o = Options(WhichCode(which), nev, 2 * nev + 1);
          GenArpack* w = Work(&o, c.s.n);
          capture_.lines.clear();
          const int32_t rc = QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m);
          if (rc != 0) {
            const std::string last = capture_.lines.empty() ? std::string() : capture_.lines.back();
            EXPECT_NE(last.find("iteration limit"), std::string::npos) << last;
            EXPECT_FALSE(converge) << last;
            ++limited;
            continue;
          }
          ExpectPairs(m, c.s.n, w, Wanted(all, which, nev), which, scale);
        }
      }
    }
    RecordProperty("limited", limited);
  }
};

// Small real graphs, whose symmetries (twin leaves, mirrored parts) give
// repeated eigenvalues and eigenvectors that change sign under them; every
// solve converges at the default limit.
TEST_F(EigenReferenceTest, SmallRealGraphs) {
  std::vector<RefCase> cases = {
      {"karate", FromLinks(Fixture("eigen_karate_links.csv"), false)},
      {"karatew", FromLinks(Fixture("eigen_karate_links.csv"), true)},
      {"lesmisw", FromLinks(Fixture("eigen_lesmis_links.csv"), true)},
      {"florentine", FromLinks(Fixture("eigen_florentine_links.csv"), false)},
      {"dolphins", FromLinks(Fixture("eigen_dolphins_links.csv"), false)},
      {"polbooks", FromLinks(Fixture("eigen_polbooks_links.csv"), false)},
      {"football", FromLinks(Fixture("eigen_football_links.csv"), false)},
      {"celegans", FromLinks(Fixture("eigen_celegansneural_links.csv"), false)},
  };
  CompareAll(cases, true);
}

// Random symmetric matrices and graphs, alone and mirrored (two copies of
// one joined by a link between a node and its copy, or entries equal under
// the reversal of the numbering), and the closed families with their
// symmetries: paths, their negatives, cycles, stars, complete graphs.
TEST_F(EigenReferenceTest, RandomAndMirroredMatricesAndGraphs) {
  std::mt19937 rng(64);
  auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  auto value = [&] { return std::uniform_real_distribution<double>(-2, 2)(rng); };
  auto randomGraph = [&](int32_t n, int32_t links, bool weighted) {
    Sym s(n);
    for (int32_t e = 0; e < links; ++e) {
      const int32_t a = uniform(0, n - 1), b = uniform(0, n - 1);
      if (a != b) s.Add(a, b, weighted ? value() : 1.0);
    }
    return s;
  };
  std::vector<RefCase> cases;
  auto add = [&](const std::string& tag, Sym s) { cases.push_back({tag + std::to_string(cases.size()), s}); };
  for (int32_t t = 0; t < 70; ++t) {  // matrices with diagonal entries
    const int32_t n = uniform(2, 50);
    Sym s = randomGraph(n, uniform(n / 2, 3 * n), true);
    for (int32_t i = 0; i < n; ++i)
      if (uniform(0, 2) == 0) s.AddOne(i, i, value());
    add("matrix", s);
  }
  for (int32_t t = 0; t < 60; ++t) {
    const int32_t n = uniform(3, 50);
    add("graph", randomGraph(n, uniform(n, 3 * n), false));
  }
  for (int32_t t = 0; t < 70; ++t) {  // two copies joined at a node and its copy
    const int32_t half = uniform(2, 25);
    const bool weighted = t % 2 == 1;
    Sym g = randomGraph(half, uniform(half, 3 * half), weighted);
    Sym s(2 * half);
    for (int32_t i = 0; i < half; ++i)
      for (auto [j, v] : g.rows[i]) {
        s.AddOne(i, j, v);
        s.AddOne(half + i, half + j, v);
      }
    const int32_t k = uniform(0, half - 1);
    s.Add(k, half + k, weighted ? value() : 1.0);
    add("twins", s);
  }
  for (int32_t t = 0; t < 50; ++t) {  // a(i, j) = a(n-1-i, n-1-j)
    const int32_t n = uniform(2, 50);
    const bool weighted = t % 2 == 0;
    Sym s(n);
    std::map<std::pair<int32_t, int32_t>, double> entries;
    const int32_t links = uniform(n / 2, 2 * n);
    for (int32_t e = 0; e < links; ++e) {
      int32_t a = uniform(0, n - 1), b = uniform(0, n - 1);
      if (a > b) std::swap(a, b);
      const double v = weighted ? value() : 1.0;
      for (auto p : {std::pair{a, b}, std::pair{n - 1 - b, n - 1 - a}}) entries[p] = v;
    }
    for (auto [p, v] : entries) s.Add(p.first, p.second, v);
    add("mirror", s);
  }
  for (int32_t n = 2; n <= 41; n += 3) {
    add("path", Path(n));
    Sym neg(n);
    for (int32_t i = 0; i + 1 < n; ++i) neg.Add(i, i + 1, -1.0);
    add("negpath", neg);
  }
  for (int32_t n : {3, 4, 12, 17, 30}) add("cycle", Cycle(n));
  for (int32_t n : {3, 9, 20}) add("star", Star(n));
  for (int32_t n : {3, 7, 16}) add("complete", Complete(n));
  add("diagonal", Diagonal({5, -3, 0, 0, 7, 1, 2, 6}));
  CompareAll(cases, false);
}

// Two disjoint copies of a random graph of 1000 nodes: every eigenvalue is
// double and one start vector reaches one vector of each eigenspace (the
// other copy comes in only through rounding); every solve must return each
// value twice.
TEST_F(EigenReferenceTest, DisjointCopiesOfRandomGraphs) {
  std::mt19937 rng(4099);
  std::vector<RefCase> cases;
  for (int32_t t = 0; t < 2; ++t) {
    constexpr int32_t kHalf = 1000;
    std::uniform_int_distribution<int32_t> node(0, kHalf - 1);
    Sym g(kHalf);
    for (int32_t e = 0; e < 3 * kHalf; ++e) {
      const int32_t a = node(rng), b = node(rng);
      if (a != b) g.Add(a, b, 1.0);
    }
    cases.push_back({"copies" + std::to_string(t), g, 2});
  }
  CompareAll(cases, true, {"LA", "SA", "LM", "BE"});
}

// ---------------------------------------------------------------- missed copies

// n nodes and `draws` random links between them (a draw of a self-link is
// skipped, a repeated link adds up).
Sym RandomGraph(int32_t n, int32_t draws, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> node(0, n - 1);
  Sym s(n);
  for (int32_t e = 0; e < draws; ++e) {
    const int32_t a = node(rng), b = node(rng);
    if (a != b) s.Add(a, b, 1.0);
  }
  return s;
}

// Disjoint copies have every eigenvalue of one copy once per copy, and one
// start vector reaches one vector of each eigenspace: the other copies
// enter the Krylov space only through rounding, grown by the same filter
// that converges the pairs. Solved to 1e-10, the pairs converge long
// before rounding has grown those copies (from about 1e-16 by about
// 1e10), so a solve that does not look for what its first run missed
// reports the next values in their place: on these paths every solve but
// LM 2 and BE 2, whose wanted values are distinct. At machine precision
// rounding mostly brings the copies in in time (as on the smaller
// graphs of the other tests), but not for SA 2 on two paths of 120 nodes
// nor for LA 4 and LM 4 on two random graphs of 5000.
struct CopiesCase {
  const char* name;
  Sym (*one)();
  // One copy's eigenvalues; null: its 8 lowest and 8 highest by the solver.
  std::vector<double> (*spectrum)();
  int32_t copies;
  double tol;
  // The solves (which, nev); none: LA, SA, LM and BE with 2 to 6 pairs (SM
  // solves these orders with a basis of the whole space).
  std::vector<std::pair<const char*, int32_t>> solves;
};

const CopiesCase kCopies[] = {
    {"paths60x2", [] { return Path(60); }, [] { return PathSpectrum(60); }, 2, 1e-10, {}},
    {"paths100x3", [] { return Path(100); }, [] { return PathSpectrum(100); }, 3, 1e-10, {}},
    {"paths120x2_eps", [] { return Path(120); }, [] { return PathSpectrum(120); }, 2, 0.0, {{"SA", 2}}},
    {"random5000x2_eps", [] { return RandomGraph(5000, 15000, 4099); }, nullptr, 2, 0.0, {{"LA", 4}, {"LM", 4}}},
};

void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

class EigenCopiesTest : public EigenTest, public ::testing::WithParamInterface<CopiesCase> {};

TEST_P(EigenCopiesTest, EveryCopyOfARepeatedValueIsFound) {
  const CopiesCase& c = GetParam();
  const Sym one = c.one();
  std::vector<double> values;
  if (c.spectrum != nullptr) {
    values = c.spectrum();
  } else {
    GenMatrix* m = Make(one);
    for (const char* which : {"SA", "LA"}) {
      GenArpackOptions o = Options(WhichCode(which), 8, 17);
      GenArpack* w = Work(&o, one.n);
      ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
      values.insert(values.end(), w->values, w->values + 8);
    }
  }
  std::vector<double> all;
  for (double x : values) all.insert(all.end(), c.copies, x);
  const auto [low, high] = std::minmax_element(all.begin(), all.end());
  const double scale = std::max(std::fabs(*low), std::fabs(*high));
  std::vector<std::pair<const char*, int32_t>> solves = c.solves;
  if (solves.empty())
    for (const char* which : {"LA", "SA", "LM", "BE"})
      for (int32_t nev = 2; nev <= 6; ++nev) solves.push_back({which, nev});

  const Sym s = DisjointCopies(one, c.copies);
  GenMatrix* m = Make(s);
  for (auto [which, nev] : solves) {
    SCOPED_TRACE(std::string(which) + " nev " + std::to_string(nev));
    GenArpackOptions o = Options(WhichCode(which), nev, 2 * nev + 1);
    o.tol = c.tol;
    GenArpack* w = Work(&o, s.n);
    ASSERT_EQ(QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, m, m), 0);
    // Solved to 1e-10, a vector is an eigenvector to about 1e-10 over the
    // gap to the next value (down to 3e-3 on these paths); the kernel's
    // own vectors are orthonormal to rounding, the ones found afterwards
    // only to that.
    ExpectPairs(m, s.n, w, Wanted(all, which, nev), which, scale, c.tol > 0 ? 1e-7 : 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Disjoint, EigenCopiesTest, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
