// Sparse core linear assignment: the core size rule, the edge cases as one
// table against the dense solver, a dual certificate on every solve, the
// optimality check's repairs (a freed row, a grown list), totals against
// scipy and the dense solver on generated tables, misuse and out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "assign/assign_ref.h"
#include "engine_util/engine_fixture.h"
#include "optim/grassign.h"
#include "optim/grlapcore.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace {

using assign_test::M;
using assign_test::RefAnswer;
using assign_test::Reference;
using assign_test::ReferencePython;
using assign_test::Table;

struct Solved {
  int32_t rc = -1;
  double total = 0;  // over caller rows and columns, pairs not at bigM
  int32_t onBigM = 0;
  int32_t status = -1;
};

class CoreFixture : public engine_test::EngineFixture {
 protected:
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (GraphLAP* p : cores_) GraphLAP_Free(p);
    for (GraphLinearAssign* p : dense_) GraphLinearAssign_Free(p);
    EngineFixture::TearDown();
  }

  GraphLAP* Core(const Table& t) {
    const int32_t rows = static_cast<int32_t>(t.size()), cols = static_cast<int32_t>(t[0].size());
    int32_t rc = -1;
    GraphLAP* p = GraphLAP_Create(&env_, 0, 0, rows, cols, &rc);
    EXPECT_EQ(rc, 0);
    if (p == nullptr) return nullptr;
    cores_.push_back(p);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) p->costRows[r][c] = t[r][c];
    return p;
  }

  // The core solve, its matching of the caller's part and the certificate:
  // no entry of the square table has a reduced cost below -tolerance, and
  // every assigned entry has 0.
  Solved SolveCore(GraphLAP* p) {
    Solved s;
    s.rc = QVGR_GraphLAP_SolveC(p);
    if (s.rc != 0) return s;
    s.status = p->status;
    const int32_t n = p->dim;
    std::vector<int> used(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = p->rowSol[i];
      EXPECT_TRUE(c >= 0 && c < n) << i;
      if (c < 0 || c >= n) return s;
      EXPECT_EQ(used[c]++, 0) << "column " << c << " twice";
      EXPECT_EQ(p->colSol[c], i);
      for (int32_t k = 0; k < n; ++k) {
        const double cost = p->costRows[i][k];
        const double e = cost - p->rowDual[i] - p->colDual[k];
        const double scale = std::fabs(cost) + std::fabs(p->rowDual[i]) + std::fabs(p->colDual[k]);
        EXPECT_GE(e, -1e-12 * scale) << i << "," << k;
        if (k == c) { EXPECT_NEAR(e, 0.0, 1e-12 * scale) << i; }
      }
    }
    for (int32_t r = 0; r < p->numRows; ++r) {
      const int32_t c = p->assign[r];
      if (c < 0) continue;
      const double cost = p->costRows[r][c];
      if (cost == p->bigM) ++s.onBigM;
      else s.total += cost;
    }
    return s;
  }

  double DenseTotal(const Table& t, int32_t* onBigM) {
    int32_t rc = -1;
    const int32_t rows = static_cast<int32_t>(t.size()), cols = static_cast<int32_t>(t[0].size());
    GraphLinearAssign* p = GraphLinearAssign_Create(&env_, 0, rows, cols, &rc);
    EXPECT_EQ(rc, 0);
    dense_.push_back(p);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) p->costRows[r][c] = t[r][c];
    EXPECT_EQ(QVGR_GraphLinearAssign_Solve(p, nullptr), 0);
    double total = 0;
    *onBigM = 0;
    for (int32_t r = 0; r < rows; ++r) {
      if (p->assign[r] < 0) continue;
      const double c = p->costRows[r][p->assign[r]];
      if (c == p->bigM) ++*onBigM;
      else total += c;
    }
    return total;
  }

  int32_t Lines(const std::string& start) {
    int32_t n = 0;
    for (const std::string& l : capture_.lines) n += l.rfind(start, 0) == 0;
    return n;
  }

  std::vector<GraphLAP*> cores_;
  std::vector<GraphLinearAssign*> dense_;
};

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

TEST(CoreSize, ByColumnCount) {
  const int32_t cases[][2] = {{0, 0}, {1, 1}, {299, 299}, {300, 300}, {2000, 300}, {9999, 300}, {10000, 1000},
                              {50000, 1000}};
  for (const auto& c : cases) EXPECT_EQ(GraphLAP_CoreSize(c[0]), c[1]) << c[0];
}

// Small tables (every caller row's list holds all its columns): the core
// solve matches the dense one, and a square table needs one check only.
TEST_F(CoreFixture, EdgeCases) {
  const struct {
    const char* name;
    Table costs;
    double total;
    int32_t status;
    double bigM;
  } cases[] = {
      {"ThreeByThree", {{5, 1, 9}, {7, 8, 2}, {1, 6, 7}}, 4, 0, 94},
      {"FourByThree", {{1, 2, 3}, {4, M, 6}, {7, 8, 9}, {0, 5, 5}}, 8, 0, 102},
      {"TwoByFive", {{4, 3, 9, 1, 5}, {2, 8, 1, 7, 6}}, 2, 0, 94},
      {"AllZeroOneMissing", {{0, M}, {0, 0}}, 0, 0, 2},
      {"MissingTiesNoFeasiblePair", {{5, M}, {0, 0}}, 5, 0, 12},
      {"NegativeCosts", {{6, 7, -4, -2}, {-5, -5, -1, 1}}, -9, 0, 64},
      {"AllMissingRow", {{M, M}, {1, 2}}, 1, 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.lines.clear();
    UseLog();
    GraphLAP* p = Core(c.costs);
    ASSERT_NE(p, nullptr);
    const Solved s = SolveCore(p);
    ASSERT_EQ(s.rc, 0);
    EXPECT_TRUE(Near(s.total, c.total)) << s.total;
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(p->bigM, c.bigM);
    int32_t onBigM = -1;
    EXPECT_TRUE(Near(DenseTotal(c.costs, &onBigM), s.total));
    EXPECT_EQ(onBigM, s.onBigM);
    for (const char* step : {"GraphLAP_MakeSquare", "GraphLAP_SelectCR", "GraphLAP_RedTransfer", "GraphLAP_AugRowRed",
                             "GraphLAP_Augment", "LAP Core Size = ", "LAP Memory Block = "})
      EXPECT_EQ(Lines(step), 1) << step;
    if (c.costs.size() == c.costs[0].size()) {
      EXPECT_EQ(Lines("OptCheck NumFree="), 1);
      EXPECT_EQ(Lines("LapCost="), 1);
    }
  }
}

// 400 x 400: every row's cheapest columns are 0 .. 299 (cost 1); beyond them
// the rows below 300 pay 1 and the rows from 300 their diagonal 5. The
// lists miss the cheap columns beyond 300, so the check finds violations,
// frees rows and a second sweep reaches the optimum 400.
TEST_F(CoreFixture, ViolationFreesRowsAndSweepsAgain) {
  UseLog();
  Table t(400, std::vector<double>(400, 1.0));
  for (int32_t i = 300; i < 400; ++i) t[i][i] = 5;
  GraphLAP* p = Core(t);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->coreSize, 300);
  const Solved s = SolveCore(p);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.total, 400);
  EXPECT_GE(Lines("numFree="), 2);
  EXPECT_GE(Lines("i:"), 1);
  EXPECT_EQ(capture_.lines.back().rfind("GraphLAP_Augment", 0), 0u);
}

// Ten rows and two columns: the dummy columns (cost 0) fill the short
// lists, the check adds the real columns to the rows that need them and a
// full list doubles (the trace names the row and the new size).
TEST_F(CoreFixture, ListGrowsAndFewerColumnsThanRows) {
  UseLog();
  Table t(10, std::vector<double>(2));
  for (int32_t i = 0; i < 10; ++i) t[i] = {5.0 + i, 20.0 - i};
  GraphLAP* p = Core(t);
  ASSERT_NE(p, nullptr);
  const Solved s = SolveCore(p);
  ASSERT_EQ(s.rc, 0);
  int32_t onBigM = -1;
  EXPECT_TRUE(Near(s.total, DenseTotal(t, &onBigM)));
  EXPECT_EQ(s.total, 5 + 11);
  EXPECT_GE(Lines("REALLOC indI:"), 1);
  for (const std::string& l : capture_.lines)
    if (l.rfind("REALLOC", 0) == 0) {
      EXPECT_NE(l.find("newSize:8"), std::string::npos) << l;  // the first growth doubles 4
      break;
    }
}

// Generated tables beyond the core size: totals agree with scipy and with
// the dense solver, also with missing entries and costs near 1e6 with
// fractions (where rounding alone once made the check loop).
TEST_F(CoreFixture, TotalsAgreeWithScipyAndTheDenseSolver) {
  const std::string& py = ReferencePython();
  if (py.empty()) GTEST_SKIP() << "python3 with scipy and networkx is not available";
  const struct {
    const char* name;
    int32_t rows, cols;
    double lo, hi, missing;
    bool integral;
  } cases[] = {
      {"Square", 350, 350, 0, 1000, 0, true},
      {"MoreRows", 380, 320, 0, 100, 0, true},
      {"MoreColumns", 120, 420, -50, 50, 0, false},
      {"Missing", 330, 330, 0, 100, 0.3, true},
      {"NearAMillion", 330, 330, 1e6, 1e6 + 1, 0, false},
  };
  std::vector<Table> tables;
  for (const auto& c : cases) {
    std::mt19937 rng(static_cast<uint32_t>(c.rows * 7 + c.cols));
    std::uniform_real_distribution<double> u(c.lo, c.hi), coin(0, 1);
    Table t(static_cast<size_t>(c.rows), std::vector<double>(static_cast<size_t>(c.cols)));
    for (auto& row : t)
      for (double& v : row) v = coin(rng) < c.missing ? M : (c.integral ? std::floor(u(rng)) : u(rng));
    tables.push_back(t);
  }
  const std::vector<RefAnswer> ref = Reference(py, tables);
  ASSERT_EQ(ref.size(), tables.size());
  for (size_t k = 0; k < tables.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    GraphLAP* p = Core(tables[k]);
    ASSERT_NE(p, nullptr);
    const Solved s = SolveCore(p);
    ASSERT_EQ(s.rc, 0);
    const double slack = 1e-12 * std::max(1.0, std::fabs(ref[k].total));
    EXPECT_NEAR(s.total, ref[k].total, slack);
    EXPECT_EQ(s.onBigM, ref[k].onBigM);
    int32_t onBigM = -1;
    EXPECT_NEAR(DenseTotal(tables[k], &onBigM), s.total, slack);
    EXPECT_EQ(onBigM, s.onBigM);
  }
}

// A record without cost rows, a bad type or size, a second solve and bad
// costs are refused.
TEST_F(CoreFixture, MisuseIsRefused) {
  UseLog();
  int32_t rc = -1;
  for (int32_t type : {1, 2, 3, 4}) {
    GraphLAP* p = GraphLAP_Create(&env_, type, 0, 2, 2, &rc);
    cores_.push_back(p);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p->costRows, nullptr);
    EXPECT_EQ(p->typeData1 != nullptr, type == 4);
    EXPECT_EQ(QVGR_GraphLAP_SolveC(p), QV_ARGERROR);
  }
  cores_.push_back(GraphLAP_Create(&env_, 5, 0, 2, 2, &rc));
  EXPECT_EQ(rc, QV_ARGERROR);
  cores_.push_back(GraphLAP_Create(&env_, 0, 0, -1, 2, &rc));
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphLAP_SolveC(nullptr), QV_ARGERROR);

  GraphLAP* p = Core({{1, 2}, {3, 4}});
  ASSERT_EQ(QVGR_GraphLAP_SolveC(p), 0);
  EXPECT_EQ(QVGR_GraphLAP_SolveC(p), QV_ARGERROR);
  GraphLAP* q = Core({{1, std::nan("")}, {3, 4}});
  EXPECT_EQ(QVGR_GraphLAP_SolveC(q), QV_ARGERROR);
  EXPECT_EQ(q->solved, 0);
}

// Fail the Nth allocation, once and for good, through create and solve.
TEST_F(CoreFixture, OutOfMemoryEndsCleanly) {
  const Table t = {{4, M, 1}, {2, 0, 3}, {5, 5, M}, {1, 2, 3}};
  for (bool keep : {false, true}) {
    int64_t injected = 1, sawNoMem = 0;
    for (int64_t n = 1; injected > 0 && n < 1000; ++n) {
      const int64_t inUse = InUse();
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = -1;
      GraphLAP* p = GraphLAP_Create(&env_, 0, 0, 4, 3, &rc);
      if (rc == QV_OK)
        for (int32_t r = 0; r < 4; ++r)
          for (int32_t c = 0; c < 3; ++c) p->costRows[r][c] = t[r][c];
      const int32_t solved = rc == QV_OK ? QVGR_GraphLAP_SolveC(p) : rc;
      double total = 0;
      if (solved == QV_OK)
        for (int32_t r = 0; r < 4; ++r)
          if (p->assign[r] >= 0) total += p->costRows[r][p->assign[r]];
      GraphLAP_Free(p);
      injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      EXPECT_EQ(InUse(), inUse) << n;
      if (solved == QV_NOMEM) {
        ++sawNoMem;
        continue;
      }
      ASSERT_EQ(solved, 0) << n;
      EXPECT_EQ(total, 2) << n;
      EXPECT_EQ(injected, 0) << "a failure passed for success at " << n;
    }
    EXPECT_GT(sawNoMem, 0);
  }
}

}  // namespace
