// Network extraction and the thin graph of a constraint matrix: properties of
// every extracted set on generated matrices, the brute-force maximum on small
// ones, a hidden network found again, the edge cases, the two readings of
// the cross passes, the thin graph's incidence, its cases and refused input,
// and the min-cost flow of the built thin graph against GLPK and scipy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/lp_scipy.h"
#include "engine_util/engine_fixture.h"
#include "optim/grmcf.h"
#include "optim/grnetex.h"
#include "graph/grthin.h"
#include "graph/grthinlp.h"
#include "qv/qvstatus.h"

#ifdef NETEX_HAVE_GLPK
#include "common/lp_glpk.h"
#endif

namespace {

// A constraint matrix by columns, with row senses.
struct Matrix {
  int32_t nrows = 0, ncols = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;  // (row, value)
  std::string sense;
  // The compressed form.
  std::vector<double> values;
  std::vector<int32_t> rowIndex, colLength, colStart;

  Matrix(int32_t r, int32_t c, char s = 'E') : nrows(r), ncols(c), cols(c), sense(r, s) {}
  void Set(int32_t r, int32_t c, double v) { cols[c].push_back({r, v}); }
  void Pack() {
    values.clear();
    rowIndex.clear();
    colLength.clear();
    colStart.clear();
    for (const auto& col : cols) {
      colStart.push_back(static_cast<int32_t>(values.size()));
      colLength.push_back(static_cast<int32_t>(col.size()));
      for (auto [r, v] : col) {
        rowIndex.push_back(r);
        values.push_back(v);
      }
    }
    values.push_back(0);  // never a zero-length array
    rowIndex.push_back(0);
    colLength.reserve(1);
    colStart.reserve(1);
  }
  int32_t Nnz() const { return static_cast<int32_t>(values.size()) - 1; }
};

struct Extracted {
  int32_t status = -1;
  int32_t whole = 0;
  std::vector<int32_t> rows, signs, cols;
  std::vector<double> scales;
};

class NetExTest : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    parms_ = NetExParms_Create(&env_, nullptr);
    ASSERT_NE(parms_, nullptr);
  }
  void TearDown() override {
    QVGR_NetExParms_Free(parms_);
    EngineFixture::TearDown();
  }

  Extracted Extract(Matrix& a, int32_t strategy = 2) {
    a.Pack();
    parms_->strategy = strategy;
    Extracted out;
    NetEx* nx = QVGR_NetEx_Extract(a.ncols, a.nrows, a.Nnz(), a.values.data(), a.rowIndex.data(), a.colLength.data(),
                                   a.colStart.data(), a.sense.data(), parms_, &out.status);
    if (nx == nullptr) return out;
    out.status = QVGR_NetEx_Search(nx, parms_);
    EXPECT_EQ(QVGR_NetEx_Clear(nx), 0);
    out.whole = nx->wholeMatrix;
    const int32_t n = QVGR_NetEx_GetNumRows(nx), k = QVGR_NetEx_GetNumCols(nx);
    if (n > 0) {
      out.rows.assign(QVGR_NetEx_GetRows(nx), QVGR_NetEx_GetRows(nx) + n);
      out.signs.assign(QVGR_NetEx_GetRowSigns(nx), QVGR_NetEx_GetRowSigns(nx) + n);
      out.scales.assign(QVGR_NetEx_GetRowScales(nx), QVGR_NetEx_GetRowScales(nx) + n);
    }
    if (k > 0) out.cols.assign(QVGR_NetEx_GetCols(nx), QVGR_NetEx_GetCols(nx) + k);
    QVGR_NetEx_Free(nx);
    return out;
  }

  NetExParms* parms_ = nullptr;
};

// The properties every extracted set has.
void CheckProperties(const Matrix& a, const Extracted& x, bool candidatePassesOnly, const std::string& what) {
  SCOPED_TRACE(what);
  std::map<int32_t, size_t> at;
  for (size_t i = 0; i < x.rows.size(); ++i) at[x.rows[i]] = i;
  std::vector<int32_t> touched;
  std::set<int32_t> rowValues;
  std::map<int32_t, std::set<double>> absOf;
  for (int32_t j = 0; j < a.ncols; ++j) {
    int32_t plus = 0, minus = 0;
    bool touches = false;
    for (auto [r, v] : a.cols[j]) {
      auto it = at.find(r);
      if (it == at.end() || std::fabs(v) <= 1e-14) continue;
      touches = true;
      absOf[r].insert(std::fabs(v));
      const double s = (x.signs[it->second] ? -1.0 : 1.0) * v / x.scales[it->second];
      if (std::fabs(s - 1) <= 1e-12) ++plus;
      else if (std::fabs(s + 1) <= 1e-12) ++minus;
      else ADD_FAILURE() << "row " << r << " column " << j << " gives " << s;
    }
    EXPECT_LE(plus, 1) << "column " << j;
    EXPECT_LE(minus, 1) << "column " << j;
    if (touches) touched.push_back(j);
  }
  for (const auto& [r, values] : absOf) EXPECT_EQ(values.size(), 1u) << "row " << r << " mixes absolute values";
  EXPECT_EQ(x.cols, touched);
  if (candidatePassesOnly)
    for (size_t i = 0; i < x.rows.size(); ++i)
      if (a.sense[x.rows[i]] == 'G') { EXPECT_EQ(x.signs[i], 0) << "G row " << x.rows[i] << " flipped"; }
}

// Random sparse matrices: entries +-s (s per row), now and then another
// value, senses E, G and L.
Matrix RandomMatrix(uint32_t seed, int32_t nrows, int32_t ncols, int32_t perCol) {
  std::mt19937 rng(seed);
  Matrix a(nrows, ncols);
  for (int32_t r = 0; r < nrows; ++r) a.sense[r] = "EGL"[rng() % 3];
  std::vector<double> scale(nrows);
  for (double& s : scale) s = 1 + rng() % 3;
  for (int32_t j = 0; j < ncols; ++j) {
    std::set<int32_t> used;
    for (int32_t k = 0; k < perCol; ++k) {
      const int32_t r = rng() % nrows;
      if (!used.insert(r).second) continue;
      double v = (rng() % 2 ? 1.0 : -1.0) * scale[r];
      if (rng() % 25 == 0) v *= 1.5;
      a.Set(r, j, v);
    }
  }
  return a;
}

TEST_F(NetExTest, EveryExtractedSetIsANetwork) {
  for (uint32_t seed = 1; seed <= 10; ++seed)
    for (int32_t strategy : {0, 1, 2}) {
      Matrix a = RandomMatrix(seed, 15 + seed, 30 + 2 * seed, 2 + seed % 3);
      const Extracted x = Extract(a, strategy);
      ASSERT_EQ(x.status, 0);
      CheckProperties(a, x, strategy == 1, "seed " + std::to_string(seed) + " strategy " + std::to_string(strategy));
    }
}

// The largest network over every subset of candidate rows and every choice
// of signs.
int32_t BruteForce(const Matrix& a) {
  const int32_t n = a.nrows;
  std::vector<double> scale(n, 0.0);
  std::vector<bool> cand(n, true);
  for (const auto& col : a.cols)
    for (auto [r, v] : col) {
      if (std::fabs(v) <= 1e-14) continue;
      if (scale[r] == 0) scale[r] = std::fabs(v);
      if (std::fabs(std::fabs(v) - scale[r]) > 1e-14) cand[r] = false;
    }
  int32_t best = 0;
  std::vector<int32_t> choice(n, 0);  // 0 out, 1 plus, 2 minus
  for (int64_t code = 0, total = static_cast<int64_t>(std::pow(3, n)); code < total; ++code) {
    int64_t c = code;
    int32_t size = 0;
    bool ok = true;
    for (int32_t r = 0; r < n; ++r, c /= 3) {
      choice[r] = static_cast<int32_t>(c % 3);
      if (choice[r] != 0) {
        if (!cand[r] || scale[r] == 0) ok = false;
        ++size;
      }
    }
    if (!ok || size <= best) continue;
    for (const auto& col : a.cols) {
      int32_t plus = 0, minus = 0;
      for (auto [r, v] : col) {
        if (choice[r] == 0 || std::fabs(v) <= 1e-14) continue;
        ((v > 0) == (choice[r] == 1) ? plus : minus) += 1;
      }
      if (plus > 1 || minus > 1) ok = false;
    }
    if (ok) best = size;
  }
  return best;
}

TEST_F(NetExTest, NeverLargerThanTheBruteForceMaximum) {
  int32_t reached = 0, total = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Matrix a = RandomMatrix(100 + seed, 6 + seed % 4, 10, 3);
    const int32_t best = BruteForce(a);
    for (int32_t strategy : {0, 1, 2}) {
      const Extracted x = Extract(a, strategy);
      ASSERT_EQ(x.status, 0);
      EXPECT_LE(static_cast<int32_t>(x.rows.size()), best) << "seed " << seed;
      reached += static_cast<int32_t>(x.rows.size()) == best;
      ++total;
    }
  }
  RecordProperty("brute_force_reached", std::to_string(reached) + " of " + std::to_string(total));
  std::printf("heuristics reached the brute-force maximum in %d of %d runs\n", reached, total);
}

// A random connected network's incidence matrix with row negations and
// scales (its columns a spanning tree grown from node 0, then random arcs,
// or shuffled), and dense side rows of entries +-1 after the network rows
// (or anywhere).
Matrix HiddenNetwork(uint32_t seed, int32_t nodes, int32_t arcs, int32_t dense, bool denseLast = true,
                     bool shuffleColumns = false) {
  std::mt19937 rng(seed);
  const int32_t nrows = nodes + dense;
  Matrix a(nrows, arcs);
  std::vector<int32_t> rowOf(nodes);
  std::vector<int32_t> denseRows;
  {
    std::vector<int32_t> perm(nrows);
    for (int32_t i = 0; i < nrows; ++i) perm[i] = i;
    if (!denseLast) std::shuffle(perm.begin(), perm.end(), rng);
    for (int32_t u = 0; u < nodes; ++u) rowOf[u] = perm[u];
    for (int32_t k = 0; k < dense; ++k) denseRows.push_back(perm[nodes + k]);
  }
  std::vector<double> mult(nrows);
  for (double& m : mult) m = (rng() % 2 ? -1.0 : 1.0) * (1 + rng() % 3);
  std::vector<int32_t> order(arcs);
  for (int32_t j = 0; j < arcs; ++j) order[j] = j;
  if (shuffleColumns) std::shuffle(order.begin(), order.end(), rng);
  for (int32_t k = 0; k < arcs; ++k) {
    int32_t f, t;
    if (k + 1 < nodes) {  // the tree: node k + 1 hangs from an earlier node
      f = rng() % (k + 1);
      t = k + 1;
      if (rng() % 2) std::swap(f, t);
    } else {
      f = rng() % nodes;
      t = rng() % nodes;
      if (t == f) t = (t + 1) % nodes;
    }
    const int32_t j = order[k];
    a.Set(rowOf[f], j, mult[rowOf[f]]);
    a.Set(rowOf[t], j, -mult[rowOf[t]]);
    for (int32_t d : denseRows)
      if (rng() % 2) a.Set(d, j, rng() % 2 ? 1.0 : -1.0);
  }
  for (auto& col : a.cols) std::sort(col.begin(), col.end());
  for (int32_t r = 0; r < nrows; ++r) a.sense[r] = "EGL"[rng() % 3];
  return a;
}

constexpr uint32_t kRecoveredSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Whether the extraction keeps every one of the first `nodes` rows.
bool Recovered(const Extracted& x, int32_t nodes) {
  std::set<int32_t> kept(x.rows.begin(), x.rows.end());
  for (int32_t r = 0; r < nodes; ++r)
    if (!kept.count(r)) return false;
  return true;
}

TEST_F(NetExTest, CrossPassesRecoverAHiddenNetwork) {
  // Columns in tree order pair every row with one already oriented: the
  // whole network comes back.
  for (uint32_t seed : kRecoveredSeeds) {
    Matrix a = HiddenNetwork(seed, 40, 120, 3);
    const Extracted x = Extract(a, 2);
    ASSERT_EQ(x.status, 0);
    CheckProperties(a, x, false, "seed " + std::to_string(seed));
    EXPECT_TRUE(Recovered(x, 40)) << "seed " << seed;
  }
  // Shuffled columns grow separate oriented groups, and two that meet with
  // opposite orientations lose a row; side rows anywhere may win a column.
  // These rates are recorded only.
  int32_t shuffled = 0, anywhere = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    Matrix a = HiddenNetwork(seed, 40, 120, 3, true, true);
    shuffled += Recovered(Extract(a, 2), 40);
    Matrix b = HiddenNetwork(seed, 40, 120, 3, false);
    anywhere += Extract(b, 2).rows.size() >= 40u;
  }
  std::printf("hidden network recovered with shuffled columns in %d of 30 seeds, with side rows anywhere in %d\n",
              shuffled, anywhere);
}

TEST_F(NetExTest, EdgeCases) {
  {
    SCOPED_TRACE("the whole matrix a network");
    Matrix a(3, 3);
    a.Set(0, 0, 1), a.Set(1, 0, -1), a.Set(1, 1, 1), a.Set(2, 1, -1), a.Set(2, 2, -1), a.Set(0, 2, 1);
    const Extracted x = Extract(a);
    EXPECT_EQ(x.whole, 1);
    EXPECT_EQ(x.rows, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(x.signs, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(x.scales, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(x.cols, (std::vector<int32_t>{0, 1, 2}));
  }
  {
    SCOPED_TRACE("entries 2 and -2 make scale 2; entries 1 and 2 no candidate");
    Matrix a(2, 2);
    a.Set(0, 0, 2), a.Set(0, 1, -2), a.Set(1, 0, 1), a.Set(1, 1, 2);
    const Extracted x = Extract(a);
    EXPECT_EQ(x.rows, std::vector<int32_t>{0});
    EXPECT_EQ(x.scales, std::vector<double>{2});
  }
  {
    SCOPED_TRACE("two G rows in conflict: one is excluded, none flipped; the first largest set stays");
    Matrix a(2, 1, 'G');
    a.Set(0, 0, 1), a.Set(1, 0, 1);
    const Extracted x = Extract(a, 1);
    // Candidate order excludes row 0; the reverse order would keep row 0 alone.
    EXPECT_EQ(x.rows, std::vector<int32_t>{1});
    EXPECT_EQ(x.signs, std::vector<int32_t>{0});
  }
  {
    SCOPED_TRACE("three +1 in one column");
    Matrix e(3, 1, 'E'), g(3, 1, 'G');
    for (int32_t r = 0; r < 3; ++r) e.Set(r, 0, 1), g.Set(r, 0, 1);
    EXPECT_EQ(Extract(e, 1).rows.size(), 2u);  // one of them flipped
    EXPECT_EQ(Extract(g, 1).rows.size(), 1u);
  }
  {
    SCOPED_TRACE("a row listed twice in one column");
    // No sign makes row 0 a network row: the candidate passes flipped it for
    // ever; now they leave it out.
    Matrix a(3, 2);
    a.Set(0, 0, 1), a.Set(0, 0, 1), a.Set(1, 0, -1), a.Set(0, 1, 1), a.Set(2, 1, -1);
    for (int32_t strategy : {0, 1}) {
      const Extracted x = Extract(a, strategy);
      EXPECT_EQ(x.status, 0) << strategy;
      EXPECT_EQ(x.rows, (std::vector<int32_t>{1, 2})) << strategy;
    }
  }
  {
    SCOPED_TRACE("strategies");
    Matrix a = RandomMatrix(3, 12, 20, 3);
    for (int32_t strategy : {0, 1, 2}) EXPECT_FALSE(Extract(a, strategy).rows.empty()) << strategy;
    const Extracted none = Extract(a, 7);
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.rows.empty());
  }
  {
    SCOPED_TRACE("an empty matrix");
    Matrix a(0, 0);
    const Extracted x = Extract(a);
    EXPECT_EQ(x.status, 0);
    EXPECT_TRUE(x.rows.empty());
    EXPECT_TRUE(x.cols.empty());
  }
}

// The two readings the cross passes decide: after two fixed rows of one sign
// meet, the second is excluded and the next row of the column becomes the
// second; and a 'G' row may be flipped there.
TEST_F(NetExTest, CrossPassReadings) {
  {
    Matrix a(3, 2);
    a.Set(0, 0, 1), a.Set(1, 0, -1);                  // rows 0 and 1 fixed, opposite
    a.Set(0, 1, 1), a.Set(1, 1, 1), a.Set(2, 1, 1);   // same sign again, then row 2
    const Extracted x = Extract(a, 2);
    EXPECT_EQ(x.rows, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(x.signs, (std::vector<int32_t>{0, 1}));
  }
  {
    Matrix a(2, 1);
    a.sense = "GE";
    a.Set(0, 0, 1), a.Set(1, 0, 1);
    const Extracted x = Extract(a, 2);
    EXPECT_EQ(x.rows, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(x.signs, (std::vector<int32_t>{1, 0}));
  }
}

TEST_F(NetExTest, RefusedArgumentsAndParameters) {
  Matrix a(2, 1);
  a.Set(0, 0, 1), a.Set(1, 0, -1);
  a.Pack();
  int32_t st = 0;
  EXPECT_EQ(QVGR_NetEx_Extract(1, 2, 2, nullptr, a.rowIndex.data(), a.colLength.data(), a.colStart.data(),
                               a.sense.data(), parms_, &st),
            nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  a.colLength[0] = 3;  // beyond the nonzeros
  EXPECT_EQ(QVGR_NetEx_Extract(1, 2, 2, a.values.data(), a.rowIndex.data(), a.colLength.data(), a.colStart.data(),
                               a.sense.data(), parms_, &st),
            nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  a.colLength[0] = 2;
  parms_->variant = 1;  // needs a square matrix
  EXPECT_EQ(QVGR_NetEx_Extract(1, 2, 2, a.values.data(), a.rowIndex.data(), a.colLength.data(), a.colStart.data(),
                               a.sense.data(), parms_, &st),
            nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  parms_->variant = 3;
  EXPECT_EQ(QVGR_NetEx_Extract(1, 2, 2, a.values.data(), a.rowIndex.data(), a.colLength.data(), a.colStart.data(),
                               a.sense.data(), parms_, &st),
            nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  parms_->variant = 0;
  EXPECT_EQ(parms_->strategy, 2);
  EXPECT_EQ(QVGR_NetExParms_SetInt(parms_, 1, 0), QV_ARGERROR);
  EXPECT_EQ(QVGR_NetExParms_SetInt(parms_, 6, 0), QV_ARGERROR);
  for (int32_t id = 2; id <= 5; ++id) EXPECT_EQ(QVGR_NetExParms_SetInt(parms_, id, 1), 0);
  EXPECT_EQ(parms_->logLevel, 1);
  EXPECT_EQ(parms_->debugLevel, 1);
  EXPECT_EQ(parms_->strategy, 1);
  parms_->variant = 0;
}

TEST_F(NetExTest, SquareMatrixByColumns) {
  // Variant 1 screens columns: column 1 mixes 1 and 3 and drops out.
  Matrix a(3, 3);
  a.Set(0, 0, 1), a.Set(1, 0, -1), a.Set(0, 1, 1), a.Set(2, 1, 3), a.Set(1, 2, 1), a.Set(2, 2, -1);
  a.Pack();
  parms_->variant = 1;
  int32_t st = -1;
  NetEx* nx = QVGR_NetEx_Extract(3, 3, a.Nnz(), a.values.data(), a.rowIndex.data(), a.colLength.data(),
                                 a.colStart.data(), a.sense.data(), parms_, &st);
  ASSERT_EQ(st, 0);
  int32_t cand = 0, cross = 0, entries = 0;
  EXPECT_EQ(NetEx_GetNetworkSizes(nx, &cand, &cross, &entries), 0);
  EXPECT_EQ(cand, 2);
  EXPECT_EQ(cross, 3);
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(QVGR_NetEx_Search(nx, parms_), 0);
  EXPECT_EQ(QVGR_NetEx_GetNumRows(nx), 2);
  QVGR_NetEx_Free(nx);
}

// ---------------------------------------------------------------- the search against a plain reference

// The extraction written plainly: the linked form from counted triples with
// two stable counting sorts, the passes walking the linked lists, a flip
// negating the values in place and every change kept in the counters.
struct RefNetEx {
  std::vector<NetExEntry> entries;
  std::vector<NetExCandNode> cand;
  std::vector<NetExCrossNode> cross;
  std::vector<NetExSearch> s;
  std::vector<NetExCross> cnt;
  const char* sense = nullptr;
  bool kept = false;
  int32_t numActive = 0;
  std::vector<int32_t> rows, signs, cols;
  std::vector<double> scales;

  RefNetEx(const Matrix& a, int32_t variant) : sense(a.sense.data()) {
    const int32_t candLines = variant == 0 ? a.nrows : a.ncols, crossLines = variant == 0 ? a.ncols : a.nrows;
    std::vector<double> scale(candLines, 0.0);
    std::vector<int32_t> state(candLines, 0);
    struct T {
      int32_t c, x;
      double v;
    };
    std::vector<T> t;
    for (int32_t pass = 0; pass < 2; ++pass)
      for (int32_t j = 0; j < a.ncols; ++j)
        for (int32_t k = a.colStart[j]; k < a.colStart[j] + a.colLength[j]; ++k) {
          const double v = a.values[k];
          if (std::fabs(v) <= 1e-14) continue;
          const int32_t c = variant == 0 ? a.rowIndex[k] : j, x = variant == 0 ? j : a.rowIndex[k];
          if (pass == 1) {
            if (state[c] > 0) t.push_back({c, x, v});
            continue;
          }
          if (state[c] < 0) continue;
          if (state[c] == 0) scale[c] = std::fabs(v), state[c] = 1;
          if (std::fabs(v - scale[c]) > 1e-14 && std::fabs(v + scale[c]) > 1e-14) state[c] = -1;
        }
    std::vector<int32_t> candOf(candLines, -1), crossOf(crossLines, -1);
    for (const T& e : t) candOf[e.c] = crossOf[e.x] = 0;
    for (int32_t i = 0, n = 0; i < candLines; ++i)
      if (candOf[i] == 0) candOf[i] = n++, cand.push_back({i, scale[i], -1, 0});
    for (int32_t i = 0, n = 0; i < crossLines; ++i)
      if (crossOf[i] == 0) crossOf[i] = n++, cross.push_back({i, -1, -1, 0});
    std::stable_sort(t.begin(), t.end(), [&](const T& p, const T& q) { return crossOf[p.x] < crossOf[q.x]; });
    std::stable_sort(t.begin(), t.end(), [&](const T& p, const T& q) { return candOf[p.c] < candOf[q.c]; });
    for (size_t k = 0; k < t.size(); ++k) {
      const int32_t c = candOf[t[k].c], x = crossOf[t[k].x], e = static_cast<int32_t>(k);
      entries.push_back({t[k].v, c, x, -1, -1});
      if (cand[c].first < 0) cand[c].first = e;
      if (k + 1 < t.size() && candOf[t[k + 1].c] == c) entries[k].nextInCand = e + 1;
      ++cand[c].count;
      if (cross[x].last >= 0) entries[cross[x].last].nextInCross = e;
      else cross[x].first = e;
      cross[x].last = e;
      ++cross[x].count;
    }
    s.assign(cand.size(), NetExSearch{});
    cnt.assign(cross.size(), NetExCross{});
  }

  bool Pos(int32_t e) const { return entries[e].value > 0; }
  template <typename F>
  void Each(int32_t c, F f) {
    for (int32_t e = cand[c].first; e >= 0; e = entries[e].nextInCand) f(e);
  }
  void Add(int32_t e, int32_t d) { (Pos(e) ? cnt[entries[e].cross].pos : cnt[entries[e].cross].neg) += d; }
  void Count() {
    for (auto& k : cnt) k = {0, 0};
    for (size_t c = 0; c < cand.size(); ++c)
      if (!s[c].excluded) Each(c, [&](int32_t e) { Add(e, 1); });
  }
  void Flip(int32_t c) {
    const bool counted = !s[c].excluded;
    Each(c, [&](int32_t e) {
      if (counted) Add(e, -1);
      entries[e].value = -entries[e].value;
      if (counted) Add(e, 1);
    });
    s[c].flipped ^= 1;
  }
  void Exclude(int32_t c) { Each(c, [&](int32_t e) { Add(e, -1); }), s[c].excluded = 1; }
  void Reset() {
    for (size_t c = 0; c < cand.size(); ++c) {
      if (s[c].flipped) Each(c, [&](int32_t e) { entries[e].value = -entries[e].value; });
      s[c] = {};
    }
    Count();
  }
  void Conflicts(int32_t c) {
    s[c].sameConflicts = s[c].oppConflicts = 0;
    Each(c, [&](int32_t e) {
      const NetExCross& k = cnt[entries[e].cross];
      s[c].sameConflicts += (Pos(e) ? k.pos : k.neg) - 1;
      s[c].oppConflicts += Pos(e) ? k.neg : k.pos;
    });
  }
  void KeepBest() {
    numActive = 0;
    for (const auto& r : s) numActive += !r.excluded;
    if ((kept && numActive <= static_cast<int32_t>(rows.size())) || (!kept && numActive == 0)) return;
    Count();
    rows.clear(), signs.clear(), scales.clear(), cols.clear();
    for (size_t c = 0; c < cand.size(); ++c)
      if (!s[c].excluded) rows.push_back(cand[c].line), signs.push_back(s[c].flipped), scales.push_back(cand[c].scale);
    for (size_t x = 0; x < cross.size(); ++x)
      if (cnt[x].pos + cnt[x].neg > 0) cols.push_back(cross[x].line);
    kept = true;
  }
  void CandidatePasses() {
    const int32_t n = static_cast<int32_t>(cand.size());
    for (int32_t pass = 0; pass < 4; ++pass) {
      Reset();
      std::vector<int32_t> order(n);
      std::iota(order.begin(), order.end(), 0);
      if (pass == 1) std::reverse(order.begin(), order.end());
      if (pass >= 2) {
        for (int32_t c = 0; c < n; ++c) Conflicts(c);
        std::stable_sort(order.begin(), order.end(), [&](int32_t p, int32_t q) {
          return pass == 2 ? s[p].sameConflicts > s[q].sameConflicts : s[p].sameConflicts < s[q].sameConflicts;
        });
      }
      for (bool changed = true; changed;) {
        changed = false;
        for (int32_t c : order) {
          if (s[c].excluded) continue;
          Conflicts(c);
          if (s[c].sameConflicts <= 0) continue;
          if (s[c].oppConflicts < s[c].sameConflicts && sense[cand[c].line] != 'G') Flip(c);
          else Exclude(c);
          changed = true;
        }
      }
      for (int32_t c : order) {
        if (!s[c].excluded) continue;
        bool fits = true;
        Each(c, [&](int32_t e) { fits = fits && (Pos(e) ? cnt[entries[e].cross].pos : cnt[entries[e].cross].neg) == 0; });
        if (fits) Each(c, [&](int32_t e) { Add(e, 1); }), s[c].excluded = 0;
      }
      KeepBest();
    }
  }
  bool Same(int32_t e1, int32_t e2) const {
    return std::fabs(entries[e1].value / cand[entries[e1].cand].scale -
                     entries[e2].value / cand[entries[e2].cand].scale) <= 1e-6;
  }
  void CrossPasses() {
    const int32_t n = static_cast<int32_t>(cross.size());
    for (int32_t pass = 0; pass < 4; ++pass) {
      if (pass > 0) {
        if (rows.size() >= cand.size()) break;
        Reset();
      }
      std::vector<int32_t> order(n);
      std::iota(order.begin(), order.end(), 0);
      if (pass == 1) std::reverse(order.begin(), order.end());
      if (pass >= 2)
        std::stable_sort(order.begin(), order.end(), [&](int32_t p, int32_t q) {
          return pass == 2 ? cross[p].count > cross[q].count : cross[p].count < cross[q].count;
        });
      for (int32_t x : order) {
        int32_t pair[2] = {-1, -1}, m = 0;
        for (int32_t e = cross[x].first; e >= 0; e = entries[e].nextInCross) {
          const int32_t c = entries[e].cand;
          if (s[c].excluded) continue;
          if (m == 2) {
            Exclude(c);
            continue;
          }
          pair[m++] = e;
          if (m == 2 && Same(pair[0], pair[1]) && s[entries[pair[0]].cand].fixed && s[entries[pair[1]].cand].fixed)
            Exclude(c), m = 1;
        }
        if (m != 2) continue;
        const int32_t c1 = entries[pair[0]].cand, c2 = entries[pair[1]].cand;
        if (Same(pair[0], pair[1])) Flip(s[c1].fixed ? c2 : c1);
        s[c1].fixed = s[c2].fixed = 1;
      }
      KeepBest();
    }
  }
  void Search(int32_t strategy) {
    Count();
    if (strategy == 0 || strategy == 1) CandidatePasses();
    if (strategy == 0) Reset();
    if (strategy == 0 || strategy == 2) CrossPasses();
  }
};

bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The network, the search records, the counters and the kept set of the
// engine against the reference.
void ExpectAsReference(const NetEx* nx, const RefNetEx& ref) {
  const NetExNetwork* net = nx->network;
  ASSERT_EQ(net->numEntries, static_cast<int32_t>(ref.entries.size()));
  ASSERT_EQ(net->numCand, static_cast<int32_t>(ref.cand.size()));
  ASSERT_EQ(net->numCross, static_cast<int32_t>(ref.cross.size()));
  for (int32_t e = 0; e < net->numEntries; ++e) {
    const NetExEntry &p = net->entries[e], &q = ref.entries[e];
    EXPECT_TRUE(SameDouble(p.value, q.value) && p.cand == q.cand && p.cross == q.cross &&
                p.nextInCand == q.nextInCand && p.nextInCross == q.nextInCross)
        << "entry " << e;
  }
  for (int32_t c = 0; c < net->numCand; ++c) {
    const NetExCandNode &p = net->cand[c], &q = ref.cand[c];
    EXPECT_TRUE(p.line == q.line && SameDouble(p.scale, q.scale) && p.first == q.first && p.count == q.count)
        << "candidate " << c;
    const NetExSearch &u = nx->search[c], &w = ref.s[c];
    EXPECT_TRUE(u.excluded == w.excluded && u.flipped == w.flipped && u.fixed == w.fixed &&
                u.sameConflicts == w.sameConflicts && u.oppConflicts == w.oppConflicts)
        << "search record " << c;
  }
  for (int32_t x = 0; x < net->numCross; ++x) {
    const NetExCrossNode &p = net->cross[x], &q = ref.cross[x];
    EXPECT_TRUE(p.line == q.line && p.first == q.first && p.last == q.last && p.count == q.count) << "cross " << x;
    EXPECT_TRUE(nx->counters[x].pos == ref.cnt[x].pos && nx->counters[x].neg == ref.cnt[x].neg) << "counter " << x;
  }
  EXPECT_EQ(nx->numActive, ref.numActive);
  ASSERT_EQ(nx->numRows, static_cast<int32_t>(ref.rows.size()));
  ASSERT_EQ(nx->numCols, static_cast<int32_t>(ref.cols.size()));
  for (int32_t i = 0; i < nx->numRows; ++i)
    EXPECT_TRUE(nx->rows[i] == ref.rows[i] && nx->rowSigns[i] == ref.signs[i] &&
                SameDouble(nx->rowScales[i], ref.scales[i]))
        << "kept row " << i;
  for (int32_t i = 0; i < nx->numCols; ++i) EXPECT_EQ(nx->cols[i], ref.cols[i]) << "kept column " << i;
}

// Rows of scale 1, 3 or 1e-13 (where values a hair apart both pass
// screening and their quotients differ), a few dense rows; columns of up to
// five entries, now and then descending row indices, other values and
// uncounted entries; `messy` adds repeated rows in a column, NaN values and
// rows of infinities or NaNs, on which the candidate passes may flip one row
// for ever.
Matrix AwkwardMatrix(uint32_t seed, int32_t nrows, int32_t ncols, bool messy) {
  std::mt19937 rng(seed);
  Matrix a(nrows, ncols);
  for (int32_t r = 0; r < nrows; ++r) a.sense[r] = "EGLR"[rng() % 4];
  std::vector<double> scale(nrows);
  for (double& s : scale) {
    s = seed % 3 == 0 && rng() % 3 == 0 ? 1e-13 : 1 + 2 * (rng() % 2);
    if (messy && rng() % 8 == 0) s = rng() % 2 ? HUGE_VAL : std::nan("");
  }
  const int32_t dense = nrows / 8;
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t n = static_cast<int32_t>(rng() % 6);
    std::set<int32_t> used;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t r = k < 2 || rng() % 4 ? dense + static_cast<int32_t>(rng() % (nrows - dense))
                                           : static_cast<int32_t>(rng() % nrows);
      if (!used.insert(r).second && !messy) continue;
      double v = (rng() % 2 ? 1.0 : -1.0) * scale[r];
      const uint32_t odd = rng() % 60;
      if (odd == 0) v *= 1.5;
      else if (odd == 1) v = 1e-15;
      else if (odd < 5 && messy) v = std::nan("");
      else if (odd < 8 && scale[r] < 1e-12) v += 5e-15;
      a.Set(r, j, v);
    }
    for (int32_t d = 0; d < dense; ++d)
      if (rng() % 2 && used.insert(d).second) a.Set(d, j, rng() % 2 ? 1.0 : -1.0);
    if (rng() % 3) std::sort(a.cols[j].begin(), a.cols[j].end(), [](auto& p, auto& q) { return p.first < q.first; });
  }
  return a;
}

TEST_F(NetExTest, SearchMatchesThePlainReference) {
  struct Case {
    std::string name;
    Matrix a;
    bool messy;
  };
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const int32_t n = 8 + static_cast<int32_t>(seed % 5) * 6;
    const bool messy = seed % 4 == 1;
    cases.push_back({"awkward " + std::to_string(seed), AwkwardMatrix(seed, n, seed % 2 ? n : 3 * n, messy), messy});
  }
  for (uint32_t seed = 1; seed <= 6; ++seed)
    cases.push_back({"hidden " + std::to_string(seed), HiddenNetwork(seed, 40, 120, 3, seed % 2, seed % 3 == 0), false});
  {
    // Rows of infinities: inf / inf is NaN, so two of them never share a sign.
    Matrix a(3, 3);
    a.Set(0, 0, HUGE_VAL), a.Set(1, 0, HUGE_VAL), a.Set(1, 1, -HUGE_VAL), a.Set(2, 1, 1), a.Set(2, 2, 1);
    cases.push_back({"infinite entries", a, true});
  }
  for (auto& [name, a, messy] : cases) {
    a.Pack();
    for (int32_t variant : {0, 1}) {
      if (variant == 1 && a.nrows != a.ncols) continue;
      for (int32_t strategy : {0, 1, 2, 7}) {
        if (messy && (strategy == 0 || strategy == 1)) continue;
        SCOPED_TRACE(name + " variant " + std::to_string(variant) + " strategy " + std::to_string(strategy));
        parms_->variant = variant;
        int32_t st = -1;
        NetEx* nx = QVGR_NetEx_Extract(a.ncols, a.nrows, a.Nnz(), a.values.data(), a.rowIndex.data(),
                                       a.colLength.data(), a.colStart.data(), a.sense.data(), parms_, &st);
        ASSERT_EQ(st, 0);
        ASSERT_NE(nx->network, nullptr);
        RefNetEx ref(a, variant);
        // A second search starts from the state the first one left.
        for (int32_t round = 0; round < 2; ++round) {
          parms_->strategy = round == 0 ? strategy : 2;
          ASSERT_EQ(QVGR_NetEx_Search(nx, parms_), 0);
          ref.Search(parms_->strategy);
          ExpectAsReference(nx, ref);
        }
        QVGR_NetEx_Free(nx);
      }
    }
  }
  parms_->variant = 0;
}

// ---------------------------------------------------------------- the thin graph

struct Lp {
  Matrix a;
  std::vector<double> cost, lower, upper, rhs, range;
  explicit Lp(Matrix m)
      : a(std::move(m)), cost(a.ncols, 1.0), lower(a.ncols, 0.0), upper(a.ncols, 10.0), rhs(a.nrows, 0.0),
        range(a.nrows, 0.0) {}
};

struct Built {
  GraphThin* thin = nullptr;
  int32_t status = -1;
};

class ThinLpTest : public NetExTest {
 protected:
  Built Build(Lp& lp, const std::vector<int32_t>& rows, const std::vector<int32_t>& cols,
              const std::vector<int32_t>& flips, const std::vector<double>& scales, bool withRhs = true,
              int32_t* rowToNode = nullptr) {
    lp.a.Pack();
    Built b;
    b.thin = GraphThin_CreateFromLP(&env_, 0, lp.a.ncols, lp.a.nrows, lp.a.Nnz(), lp.cost.data(), lp.lower.data(),
                                    lp.upper.data(), withRhs ? lp.rhs.data() : nullptr, lp.range.data(),
                                    lp.a.sense.data(), lp.a.values.data(), lp.a.rowIndex.data(),
                                    lp.a.colLength.data(), lp.a.colStart.data(), static_cast<int32_t>(rows.size()),
                                    rows.data(), static_cast<int32_t>(cols.size()), cols.data(), flips.data(),
                                    scales.data(), rowToNode, &b.status);
    return b;
  }
};

struct Link {
  int32_t from, to;
  double cost, lower, upper;
  bool operator==(const Link& o) const {
    return from == o.from && to == o.to && cost == o.cost && lower == o.lower && upper == o.upper;
  }
};

std::vector<Link> LinksOf(const GraphThin* t) {
  std::vector<Link> v;
  for (int32_t k = 0; k < t->numLinks; ++k) v.push_back({t->from[k], t->to[k], t->weight[k], t->lower[k], t->upper[k]});
  return v;
}

TEST_F(ThinLpTest, Cases) {
  {
    SCOPED_TRACE("+1 in row 0 and -1 in row 1");
    Matrix m(2, 1);
    m.Set(0, 0, 1), m.Set(1, 0, -1);
    Lp lp(m);
    lp.cost[0] = 3, lp.lower[0] = 1, lp.upper[0] = 7;
    Built b = Build(lp, {0, 1}, {0}, {0, 0}, {1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(LinksOf(b.thin), (std::vector<Link>{{0, 1, 3, 1, 7}}));
    EXPECT_EQ(b.thin->numNodes, 2);
    QVGR_GraphThin_Free(b.thin);
  }
  {
    SCOPED_TRACE("a scale of -1 turns -1 into +1");
    Matrix m(2, 1);
    m.Set(0, 0, -1), m.Set(1, 0, -1);
    Lp lp(m);
    Built b = Build(lp, {0, 1}, {0}, {0, 0}, {-1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(LinksOf(b.thin), (std::vector<Link>{{0, 1, 1, 0, 10}}));
    QVGR_GraphThin_Free(b.thin);
  }
  {
    SCOPED_TRACE("a single -1 with lower bound 2, a single +1 with upper bound 1e30");
    Matrix m(2, 2);
    m.Set(1, 0, -1), m.Set(0, 1, 1);
    Lp lp(m);
    lp.lower[0] = 2;
    Built b = Build(lp, {0, 1}, {0}, {0, 0}, {1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(LinksOf(b.thin), (std::vector<Link>{{2, 1, 1, 2, 10}}));
    EXPECT_EQ(b.thin->numNodes, 3);
    EXPECT_EQ(b.thin->nodeWeights[2], 2);
    EXPECT_EQ(b.thin->nodeUpper[2], 1e20);
    QVGR_GraphThin_Free(b.thin);
    lp.upper[1] = 1e30;
    b = Build(lp, {0, 1}, {0, 1}, {0, 0}, {1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(LinksOf(b.thin), (std::vector<Link>{{2, 1, 1, 2, 10}, {0, 2, 1, 0, 1e30}}));
    EXPECT_EQ(b.thin->nodeWeights[2], 2 - 1e20);
    QVGR_GraphThin_Free(b.thin);
  }
  {
    SCOPED_TRACE("G with right-hand side 4 and scales 2 and -2; L and R");
    Matrix m(3, 1);
    m.sense = "GLR";
    m.Set(0, 0, 2), m.Set(1, 0, -1);
    Lp lp(m);
    lp.rhs = {4, 3, 5};
    lp.range = {0, 0, 2};
    Built b = Build(lp, {0, 1, 2}, {0}, {0, 0, 0}, {2, 1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(std::vector<double>(b.thin->nodeWeights, b.thin->nodeWeights + 3), (std::vector<double>{2, -1e20, 3}));
    EXPECT_EQ(std::vector<double>(b.thin->nodeUpper, b.thin->nodeUpper + 3), (std::vector<double>{1e20, 3, 5}));
    QVGR_GraphThin_Free(b.thin);
    b = Build(lp, {0, 1, 2}, {0}, {1, 1, 1}, {2, 1, 1});  // every row flipped
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(std::vector<double>(b.thin->nodeWeights, b.thin->nodeWeights + 3), (std::vector<double>{-1e20, -3, -5}));
    EXPECT_EQ(std::vector<double>(b.thin->nodeUpper, b.thin->nodeUpper + 3), (std::vector<double>{-2, 1e20, -3}));
    QVGR_GraphThin_Free(b.thin);
  }
  {
    SCOPED_TRACE("no network rows or columns");
    Matrix m(1, 1);
    m.Set(0, 0, 1);
    Lp lp(m);
    Built b = Build(lp, {}, {0}, {}, {});
    EXPECT_EQ(b.thin, nullptr);
    EXPECT_EQ(b.status, 0);
    b = Build(lp, {0}, {}, {0}, {1});
    EXPECT_EQ(b.thin, nullptr);
    EXPECT_EQ(b.status, 0);
  }
  {
    SCOPED_TRACE("an unsorted row list gives row list[i]'s supply to node i");
    Matrix m(3, 2);
    m.Set(2, 0, 1), m.Set(0, 0, -1), m.Set(0, 1, 1), m.Set(1, 1, -1);
    Lp lp(m);
    lp.rhs = {7, 8, 9};
    std::vector<int32_t> node(3, -5);
    Built b = Build(lp, {2, 0, 1}, {0, 1}, {0, 0, 0}, {1, 1, 1}, true, node.data());
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(node, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(std::vector<double>(b.thin->nodeWeights, b.thin->nodeWeights + 3), (std::vector<double>{9, 7, 8}));
    EXPECT_EQ(LinksOf(b.thin), (std::vector<Link>{{0, 1, 1, 0, 10}, {1, 2, 1, 0, 10}}));
    QVGR_GraphThin_Free(b.thin);
  }
  {
    SCOPED_TRACE("a last row without a kept column keeps its node and supply");
    Matrix m(3, 2);
    m.Set(0, 0, 1), m.Set(1, 0, -1);
    m.Set(0, 1, 1), m.Set(2, 1, 1);  // two +1: dropped
    Lp lp(m);
    lp.rhs = {0, 0, 5};
    Built b = Build(lp, {0, 1, 2}, {0, 1}, {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.thin->numNodes, 3);
    EXPECT_EQ(b.thin->nodeWeights[2], 5);
    GraphMCFParms* mp = GraphMCFParms_Create(&env_, nullptr);
    mp->msgLevel = 0;
    int32_t rc = -1;
    GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(b.thin, mp, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mcf->solverStatus, kMcfInfeasible);
    QVGR_GraphMCF_Free(mcf);
    QVGR_GraphMCFParms_Free(mp);
    QVGR_GraphThin_Free(b.thin);
  }
}

TEST_F(ThinLpTest, UnsafeInputIsRefusedBeforeAnythingIsBuilt) {
  auto base = [] {
    Matrix m(2, 1);
    m.Set(0, 0, 1), m.Set(1, 0, -1);
    return Lp(m);
  };
  const int64_t before = InUse();
  struct Case {
    const char* name;
    void (*spoil)(Lp&);
    bool withRhs;
    std::vector<double> scales;
  };
  const Case cases[] = {
      {"start + length beyond the nonzeros", [](Lp& lp) { lp.a.colLength[0] = 5; }, true, {1, 1}},
      {"negative length", [](Lp& lp) { lp.a.colLength[0] = -1; }, true, {1, 1}},
      {"row index out of range", [](Lp& lp) { lp.a.rowIndex[1] = 7; }, true, {1, 1}},
      {"unknown sense", [](Lp& lp) { lp.a.sense[1] = 'X'; }, true, {1, 1}},
      {"zero scale", [](Lp&) {}, true, {1, 0}},
      {"right-hand sides without senses", [](Lp& lp) { lp.a.sense.clear(); }, true, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp = base();
    lp.a.Pack();
    c.spoil(lp);
    const std::vector<int32_t> rows = {0, 1}, cols = {0}, flips = {0, 0};
    int32_t st = 0;
    GraphThin* t = GraphThin_CreateFromLP(&env_, 0, 1, 2, lp.a.Nnz(), lp.cost.data(), lp.lower.data(), lp.upper.data(),
                                          c.withRhs ? lp.rhs.data() : nullptr, lp.range.data(),
                                          lp.a.sense.empty() ? nullptr : lp.a.sense.data(), lp.a.values.data(),
                                          lp.a.rowIndex.data(), lp.a.colLength.data(), lp.a.colStart.data(), 2,
                                          rows.data(), 1, cols.data(), flips.data(), c.scales.data(), nullptr, &st);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(st, QV_ARGERROR);
    EXPECT_EQ(InUse(), before);
  }
  Lp lp = base();
  lp.a.Pack();
  int32_t st = 0;
  const std::vector<int32_t> rows = {0, 1}, cols = {0};
  const std::vector<double> scales = {1, 1};
  EXPECT_EQ(GraphThin_CreateFromLP(&env_, 0, 1, 2, 0, nullptr, lp.lower.data(), lp.upper.data(), nullptr, nullptr,
                                   nullptr, lp.a.values.data(), lp.a.rowIndex.data(), lp.a.colLength.data(),
                                   lp.a.colStart.data(), 2, rows.data(), 1, cols.data(), nullptr, scales.data(),
                                   nullptr, &st),
            nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
}

// A hidden network's sub-LP: senses E, G and L, scales and negations; the
// links rebuild the scaled, flipped incidence (a dummy link's column is the
// negated sum of the others).
Lp NetworkLp(uint32_t seed, int32_t nodes, int32_t arcs, int32_t singles) {
  Matrix m = HiddenNetwork(seed, nodes, arcs, 0);
  std::mt19937 rng(seed * 7);
  for (int32_t k = 0; k < singles; ++k) {  // columns with one entry
    std::vector<std::pair<int32_t, double>> col = {
        {static_cast<int32_t>(rng() % nodes), rng() % 2 ? 1.0 : -1.0}};
    m.cols.push_back(col);
    ++m.ncols;
  }
  Lp lp(m);
  for (int32_t j = 0; j < m.ncols; ++j) {
    lp.cost[j] = static_cast<double>(rng() % 20) - 5;
    lp.lower[j] = rng() % 3;
    lp.upper[j] = lp.lower[j] + 2 + rng() % 10;
  }
  // Right-hand sides around the activity of a point within the bounds, so
  // that most programs are feasible.
  std::vector<double> act(m.nrows, 0.0);
  for (int32_t j = 0; j < m.ncols; ++j) {
    const double x = lp.lower[j] + rng() % static_cast<int32_t>(lp.upper[j] - lp.lower[j] + 1);
    for (auto [r, v] : m.cols[j]) act[r] += v * x;
  }
  for (int32_t r = 0; r < m.nrows; ++r) {
    const double slack = rng() % 3;
    lp.rhs[r] = m.sense[r] == 'G' ? act[r] - slack : m.sense[r] == 'L' ? act[r] + slack : act[r];
  }
  if (seed % 4 == 0) lp.rhs[0] += 1000;  // now and then one that is not
  return lp;
}

TEST_F(ThinLpTest, LinksRebuildTheScaledIncidence) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Lp lp = NetworkLp(seed, 12, 30, 4);
    const Extracted x = Extract(lp.a, 2);
    ASSERT_FALSE(x.rows.empty());
    Built b = Build(lp, x.rows, x.cols, x.signs, x.scales);
    ASSERT_EQ(b.status, 0);
    const int32_t c = static_cast<int32_t>(x.rows.size());
    std::map<int32_t, int32_t> nodeOf;
    for (int32_t i = 0; i < c; ++i) nodeOf[x.rows[i]] = i;
    ASSERT_EQ(b.thin->numLinks, static_cast<int32_t>(x.cols.size()));
    for (size_t k = 0; k < x.cols.size(); ++k) {
      std::vector<double> expect(c + 1, 0.0), got(c + 1, 0.0);
      double sum = 0;
      for (auto [r, v] : lp.a.cols[x.cols[k]]) {
        if (!nodeOf.count(r)) continue;  // not a network row
        const int32_t i = nodeOf.at(r);
        expect[i] = (x.signs[i] ? -1 : 1) * v / x.scales[i];
        sum += expect[i];
      }
      expect[c] = -sum;
      got[b.thin->from[k]] += 1;
      got[b.thin->to[k]] -= 1;
      EXPECT_EQ(got, expect) << "seed " << seed << " column " << x.cols[k];
      EXPECT_EQ(b.thin->weight[k], lp.cost[x.cols[k]]);
    }
    QVGR_GraphThin_Free(b.thin);
  }
}

// ---------------------------------------------------------------- against the linear program

struct Solved {
  std::string status;
  // Column j's entries sit at values[colStart[j]] onward, colLength[j] of them, with their rows in
  // rowIndex.
  double objective = 0;
};

// Appends without checking for a repeated row, so a row may appear twice in one column, as one
// edge case needs.
Solved SolveThin(EngineEnv* env, GraphThin* thin) {
  // Rebuilds the compressed arrays from cols, column by column and in each column's insertion
  // order; every caller packs again after changing cols.
  GraphMCFParms* mp = GraphMCFParms_Create(env, nullptr);
  mp->msgLevel = 0;
  mp->timeLimit = 600;
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, mp, &rc);
  Solved s;
  s.status = rc != 0 ? "error" : mcf->solverStatus == kMcfOptimal ? "optimal"
                                : mcf->solverStatus == kMcfInfeasible ? "infeasible"
                                : mcf->solverStatus == kMcfUnbounded ? "unbounded" : "other";
  s.objective = QVGR_GraphMCF_GetObjective(mcf);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphMCFParms_Free(mp);
  return s;
}

#ifdef NETEX_HAVE_GLPK
Solved SolveGlpk(const Lp& lp) {
  glp_prob* p = lp_test::GlpkProblem(
      {"", lp.a.nrows, lp.a.ncols, lp.a.cols, lp.a.sense, lp.cost, lp.lower, lp.upper, lp.rhs});
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.presolve = GLP_ON;
  const int rc = glp_simplex(p, &parm);
  // The engine's wholeMatrix flag; the edge case where every row and column is kept expects 1.
  Solved s;
  // Kept rows with a sign per row, 1 for flipped, and the kept columns; scales holds one scale per
  // kept row.
  const int st = glp_get_status(p);
  s.status = rc == GLP_ENOPFS || st == GLP_NOFEAS ? "infeasible" : st == GLP_OPT ? "optimal" : "other";
  s.objective = glp_get_obj_val(p);
  glp_delete_prob(p);
  return s;
}
#endif

// Created without a status pointer; a null result fails the setup.
std::map<std::string, Solved> SolveScipy(const std::string& python, const std::vector<std::pair<std::string, Lp>>& lps) {
  std::vector<lp_test::LpView> views;
  for (const auto& [name, lp] : lps)
    views.push_back({name, lp.a.nrows, lp.a.ncols, lp.a.cols, lp.a.sense, lp.cost, lp.lower, lp.upper, lp.rhs});
  std::map<std::string, Solved> refs;
  for (const auto& [name, r] : lp_test::SolveWithScipy(python, std::string(NETEX_TEST_DIR) + "/lp_reference.py", views))
    refs[name] = {r.status, r.objective};
  return refs;
}

// The program over the network rows and columns only.
Lp SubLp(const Lp& lp, const Extracted& x) {
  std::map<int32_t, int32_t> rowAt;
  for (size_t i = 0; i < x.rows.size(); ++i) rowAt[x.rows[i]] = static_cast<int32_t>(i);
  // A failed extraction leaves every vector empty and whole at 0.
  Matrix m(static_cast<int32_t>(x.rows.size()), static_cast<int32_t>(x.cols.size()));
  for (size_t i = 0; i < x.rows.size(); ++i) m.sense[i] = lp.a.sense[x.rows[i]];
  // The kept set is read after Clear, and these copies are what every test compares.
  for (size_t k = 0; k < x.cols.size(); ++k)
    for (auto [r, v] : lp.a.cols[x.cols[k]])
      if (rowAt.count(r)) m.Set(rowAt[r], static_cast<int32_t>(k), v);
  // The row getters are read only when rows were kept, and the column getter only when columns
  // were.
  Lp sub(m);
  for (size_t k = 0; k < x.cols.size(); ++k) {
    sub.cost[k] = lp.cost[x.cols[k]];
    sub.lower[k] = lp.lower[x.cols[k]];
    sub.upper[k] = lp.upper[x.cols[k]];
  }
  for (size_t i = 0; i < x.rows.size(); ++i) sub.rhs[i] = lp.rhs[x.rows[i]];
  return sub;
}

std::vector<std::pair<std::string, Lp>> NetworkLps() {
  std::vector<std::pair<std::string, Lp>> v;
  for (uint32_t seed = 1; seed <= 8; ++seed) v.push_back({"net" + std::to_string(seed), NetworkLp(seed, 15, 45, 5)});
  return v;
}

TEST_F(ThinLpTest, FlowOfTheThinGraphMatchesGlpk) {
#ifndef NETEX_HAVE_GLPK
  GTEST_SKIP() << "libglpk-dev is not installed";
#else
  int32_t optimal = 0;
  for (auto& [name, lp] : NetworkLps()) {
    SCOPED_TRACE(name);
    const Extracted x = Extract(lp.a, 2);
    Built b = Build(lp, x.rows, x.cols, x.signs, x.scales);
    ASSERT_EQ(b.status, 0);
    // Entries of rows not kept, and entries of absolute value up to 1e-14, take no part.
    const Solved mine = SolveThin(&env_, b.thin);
    const Solved ref = SolveGlpk(SubLp(lp, x));
    EXPECT_EQ(mine.status, ref.status);
    // Worked example: a flipped row of scale 2 turns an entry -2 into (-1) * (-2) / 2 = 1.
    if (ref.status == "optimal") {
      ++optimal;
      EXPECT_NEAR(mine.objective, ref.objective, 1e-9 * (1 + std::fabs(ref.objective)));
    }
    QVGR_GraphThin_Free(b.thin);
  }
  EXPECT_GE(optimal, 5);
#endif
}

// touched is built in column order, so the kept columns must come ascending.
TEST_F(ThinLpTest, FlowOfTheThinGraphMatchesScipy) {
  // Only strategy 1 runs the candidate passes alone, and those never flip a 'G' row; the cross
  // passes may, as CrossPassReadings shows.
  const std::string python = lp_test::ScipyPython();
  if (python.empty()) GTEST_SKIP() << "scipy is not installed";
  auto lps = NetworkLps();
  std::vector<std::pair<std::string, Lp>> subs;
  std::vector<Extracted> found;
  for (auto& [name, lp] : lps) {
    found.push_back(Extract(lp.a, 2));
    subs.push_back({name, SubLp(lp, found.back())});
  }
  const auto refs = SolveScipy(python, subs);
  ASSERT_EQ(refs.size(), lps.size());
  for (size_t i = 0; i < lps.size(); ++i) {
    auto& [name, lp] = lps[i];
    SCOPED_TRACE(name);
    const Extracted& x = found[i];
    Built b = Build(lp, x.rows, x.cols, x.signs, x.scales);
    ASSERT_EQ(b.status, 0);
    // A repeated row is skipped, so perCol is only an upper bound on a column's entries.
    const Solved mine = SolveThin(&env_, b.thin);
    const Solved& ref = refs.at(name);
    // About one entry in 25 becomes 1.5 times its row's scale, which takes that row out of the
    // candidates.
    EXPECT_EQ(mine.status, ref.status);
    if (ref.status == "optimal") { EXPECT_NEAR(mine.objective, ref.objective, 1e-9 * (1 + std::fabs(ref.objective))); }
    QVGR_GraphThin_Free(b.thin);
  }
}

}  // namespace
