// Dense linear assignment: the edge cases as one table, bad costs and
// misuse, the graph form, optimal totals against scipy on generated tables
// and on the Davis southern women graph, and out of memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assign/assign_ref.h"
#include "engine_util/engine_fixture.h"
#include "graph/graph.h"
#include "optim/grassign.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace {

using assign_test::M;
using assign_test::RefAnswer;
using assign_test::Reference;
using assign_test::ReferencePython;
using assign_test::RunCapture;
using assign_test::Table;

struct Link {
  int32_t from, to;
  double w;
};

// What a solve gave: the total over the pairs not at bigM and how many
// caller rows sit on bigM.
struct Result {
  int32_t rc = -1;
  double total = 0;
  int32_t onBigM = 0;
  int32_t status = -1;
};

class AssignFixture : public engine_test::EngineFixture {
 protected:
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (GraphLinearAssign* p : problems_) GraphLinearAssign_Free(p);
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    EngineFixture::TearDown();
  }

  GraphLinearAssign* Dense(const Table& t, int32_t cols = -1) {
    const int32_t rows = static_cast<int32_t>(t.size());
    if (cols < 0) cols = rows > 0 ? static_cast<int32_t>(t[0].size()) : 0;
    int32_t rc = -1;
    GraphLinearAssign* p = GraphLinearAssign_Create(&env_, 0, rows, cols, &rc);
    EXPECT_EQ(rc, 0);
    if (p == nullptr) return nullptr;
    problems_.push_back(p);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) p->costRows[r][c] = t[r][c];
    return p;
  }

  // A directed graph (links on their from node) with weights.
  Graph* Build(int32_t n, const std::vector<Link>& links, bool weights = true) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    if (g == nullptr) return nullptr;
    graphs_.push_back(g);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (weights) {
      EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
    }
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, 1), 0);
    for (const Link& l : links) {
      QVGR_Graph_AddLinkWeighted(g, l.from, l.to, l.w, 0.0, &rc);
      EXPECT_EQ(rc, 0) << l.from << "->" << l.to;
    }
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }

  // Solves and checks that `assign` is a matching of min(rows, cols) pairs.
  Result Solve(GraphLinearAssign* p, const Table* original = nullptr) {
    Result out;
    out.rc = QVGR_GraphLinearAssign_Solve(p, nullptr);
    if (out.rc != 0) return out;
    out.status = p->status;
    std::vector<int> used(static_cast<size_t>(p->numCols), 0);
    int32_t pairs = 0;
    for (int32_t r = 0; r < p->numRows; ++r) {
      const int32_t c = p->assign[r];
      if (c < 0) continue;
      EXPECT_LT(c, p->numCols);
      EXPECT_EQ(used[c]++, 0) << "column " << c << " assigned twice";
      ++pairs;
      double cost = 0;
      if (p->graph != nullptr) {
        int32_t rc = 0;
        GraphLink* link = QVGR_Graph_FindLink(p->graph, p->rowNodes[r], p->colNodes[c], &rc);
        cost = link != nullptr ? QVGR_Graph_GetLinkWeight(link, p->graph) : p->bigM;
      } else {
        cost = p->costRows[r][c];
        if (original != nullptr && LinearAssign_IsMissing((*original)[r][c])) {
          EXPECT_EQ(cost, p->bigM);
        }
      }
      if (cost == p->bigM) ++out.onBigM;
      else out.total += cost;
    }
    EXPECT_EQ(pairs, std::min(p->numRows, p->numCols));
    return out;
  }

  bool Logged(const std::string& part, int32_t level) {
    for (size_t k = 0; k < capture_.lines.size(); ++k)
      if (capture_.lines[k].find(part) != std::string::npos && capture_.levels[k] == level) return true;
    return false;
  }

  std::vector<GraphLinearAssign*> problems_;
  std::vector<Graph*> graphs_;
};

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

// ---------------------------------------------------------------- edge cases

struct EdgeCase {
  const char* name;
  Table costs;
  double total;     // over the pairs not at bigM
  int32_t status;   // 0 feasible, 2 some row at bigM
  double bigM;      // 2 (1 + sum of |cost|)
  int32_t unassigned;
};

TEST_F(AssignFixture, EdgeCases) {
  const EdgeCase cases[] = {
      {"ThreeByTwoSolvedTransposed", {{1, 2}, {3, 4}, {5, 0}}, 1, 0, 32, 1},
      {"AllMissingRow", {{M, M}, {1, 2}}, 1, 2, 8, 0},
      {"NegativeCostOneRow", {{1, -4}}, -4, 0, 12, 0},
      {"NegativeCostsTwoRows", {{6, 7, -4, -2}, {-5, -5, -1, 1}}, -9, 0, 64, 0},
      {"OneByOne", {{3.5}}, 3.5, 0, 9, 0},
      {"OneFiniteEntry", {{M, M, 2, M}}, 2, 0, 6, 0},
      {"AllEqual", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, 21, 0, 128, 0},
      {"Fractions", {{0.25, 0.5}, {0.125, 1.75}}, 0.625, 0, 7.25, 0},
      {"MissingForcesTheDearPair", {{1, M}, {2, 100}}, 101, 0, 208, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.lines.clear();
    capture_.levels.clear();
    UseLog();
    GraphLinearAssign* p = Dense(c.costs);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->transposed, c.costs[0].size() < c.costs.size() ? 1 : 0);
    const Result r = Solve(p, &c.costs);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(Near(r.total, c.total)) << r.total;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(p->bigM, c.bigM);
    EXPECT_EQ(r.onBigM > 0, c.status == 2);
    int32_t unassigned = 0;
    for (int32_t k = 0; k < p->numRows; ++k) unassigned += p->assign[k] < 0;
    EXPECT_EQ(unassigned, c.unassigned);
    EXPECT_EQ(Logged("Linear Assignment Problem is INFEASIBLE", 3), c.status == 2);
    char line[128];
    std::snprintf(line, sizeof line, "Linear Assignment Problem Minimum-Cost is       %10g", c.total);
    EXPECT_TRUE(Logged(line, 2)) << line;
    EXPECT_TRUE(Logged("Linear Assignment Problem Number of Rows is", 2));
  }
}

// Nothing written stays missing (so infeasible, never garbage); a table
// without rows solves to nothing.
TEST_F(AssignFixture, UnwrittenCostsAreMissing) {
  int32_t rc = -1;
  GraphLinearAssign* p = GraphLinearAssign_Create(&env_, 0, 2, 3, &rc);
  ASSERT_EQ(rc, 0);
  problems_.push_back(p);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_TRUE(LinearAssign_IsMissing(p->costRows[r][c]));
  p->costRows[0][1] = 4;
  const Result res = Solve(p);
  ASSERT_EQ(res.rc, 0);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(p->assign[0], 1);
  EXPECT_EQ(res.onBigM, 1);
  EXPECT_EQ(p->numCosts, 1);

  GraphLinearAssign* empty = Dense({}, 3);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Solve(empty).rc, 0);
  EXPECT_EQ(empty->status, 0);

  // Rows without columns: nothing assigned, whatever the never-filled
  // solution arrays hold (set to a column here).
  GraphLinearAssign* noCols = Dense({{}, {}, {}}, 0);
  ASSERT_NE(noCols, nullptr);
  ASSERT_EQ(noCols->transposed, 1);
  std::fill(noCols->colSol, noCols->colSol + 4, 1);
  const Result none = Solve(noCols);
  ASSERT_EQ(none.rc, 0);
  EXPECT_EQ(noCols->status, 0);
  EXPECT_EQ(std::vector<int32_t>(noCols->assign, noCols->assign + 3), (std::vector<int32_t>{-1, -1, -1}));
}

// Costs that are not finite (and not missing), or too large for bigM to stay
// below the solver's infinity, a second solve and bad create arguments are
// refused with a line naming the place, and the table is left alone.
TEST_F(AssignFixture, BadCostsAndMisuseAreRefused) {
  UseLog();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double bad;
    int32_t col;  // in row 2 of a table of three columns (the last one is checked on its own)
    const char* line;
  } cases[] = {
      {nan, 0, "the cost at row 2, column 1 is not a finite number"},
      {inf, 1, "the cost at row 2, column 2 is not a finite number"},
      {-inf, 2, "the cost at row 2, column 3 is not a finite number"},
      {nan, 2, "the cost at row 2, column 3 is not a finite number"},
      {6e299, 0, "the costs are too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Table t = {{1, M, 4}, {2, 2, 5}};
    t[1][c.col] = c.bad;
    GraphLinearAssign* p = Dense(t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QVGR_GraphLinearAssign_Solve(p, nullptr), QV_ARGERROR);
    EXPECT_TRUE(Logged(c.line, 4));
    EXPECT_TRUE(LinearAssign_IsMissing(p->costRows[0][1])) << "the table changed";
    EXPECT_EQ(p->solved, 0);
  }

  GraphLinearAssign* p = Dense({{1, M}, {3, 2}});
  ASSERT_EQ(QVGR_GraphLinearAssign_Solve(p, nullptr), 0);
  EXPECT_EQ(p->costRows[0][1], p->bigM);
  EXPECT_EQ(QVGR_GraphLinearAssign_Solve(p, nullptr), QV_ARGERROR);
  EXPECT_TRUE(Logged("already solved", 4));
  EXPECT_EQ(p->status, 0);
  EXPECT_EQ(QVGR_GraphLinearAssign_Solve(nullptr, nullptr), QV_ARGERROR);

  int32_t rc = 0;
  for (const std::array<int32_t, 3>& args : {std::array<int32_t, 3>{1, 2, 2}, {0, -1, 2}, {0, 2, -1}}) {
    GraphLinearAssign* bad = GraphLinearAssign_Create(&env_, args[0], args[1], args[2], &rc);
    EXPECT_EQ(rc, QV_ARGERROR);
    problems_.push_back(bad);
  }
}

// ---------------------------------------------------------------- graph form

// Rows are the nodes with out-links, every other node a column (an isolated
// one too); numCosts is the link count; the weights are the costs.
TEST_F(AssignFixture, GraphRowsColumnsAndCosts) {
  //  0 -> 3 (5), 0 -> 4 (1), 1 -> 3 (2), 1 -> 4 (9); node 2 is isolated.
  Graph* g = Build(5, {{0, 3, 5}, {0, 4, 1}, {1, 3, 2}, {1, 4, 9}});
  int32_t rc = -1;
  GraphLinearAssign* p = GraphLinearAssign_CreateFromGraph(g, &rc);
  problems_.push_back(p);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(p->numRows, 2);
  EXPECT_EQ(p->numCols, 3);
  EXPECT_EQ(p->colNodes[0], 2);
  EXPECT_EQ(p->transposed, 0);
  const Result r = Solve(p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(p->numCosts, 4);
  EXPECT_EQ(r.total, 3);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(p->colNodes[p->assign[0]], 4);
  EXPECT_EQ(p->colNodes[p->assign[1]], 3);

  std::vector<double> buf(static_cast<size_t>(p->dimCols) + 1);
  GraphLinearAssign_GetCostRow(p, buf.data(), 1);
  EXPECT_EQ(buf, (std::vector<double>{p->bigM, p->bigM, 5, 1}));
}

// More rows than columns goes through the reversed graph; a row node that
// reaches no free column sits on bigM.
TEST_F(AssignFixture, GraphTransposedAndInfeasible) {
  //  0 -> 3, 1 -> 3, 2 -> 3: three rows, one column.
  Graph* g = Build(4, {{0, 3, 4}, {1, 3, 2}, {2, 3, 7}});
  int32_t rc = -1;
  GraphLinearAssign* p = GraphLinearAssign_CreateFromGraph(g, &rc);
  problems_.push_back(p);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(p->transposed, 1);
  ASSERT_NE(p->revGraph, nullptr);
  const Result r = Solve(p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.total, 2);
  EXPECT_EQ(p->assign[1], 0);
  EXPECT_EQ(p->assign[0], -1);

  //  0 -> 2 and 1 -> 2: two rows want column 2, so one takes column 3 at
  //  bigM.
  Graph* h = Build(4, {{0, 2, 1}, {1, 2, 1}});
  GraphLinearAssign* q = GraphLinearAssign_CreateFromGraph(h, &rc);
  problems_.push_back(q);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(q->numCols, 2);  // nodes 2 and 3
  const Result s = Solve(q);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.onBigM, 1);
  EXPECT_EQ(s.total, 1);
}

// A link into a node that has out-links (a graph that is not bipartite in
// row-to-column form) is refused rather than read outside the maps.
TEST_F(AssignFixture, GraphLinkIntoARowIsRefused) {
  UseLog();
  Graph* g = Build(3, {{0, 1, 1}, {1, 2, 1}});
  int32_t rc = 0;
  problems_.push_back(GraphLinearAssign_CreateFromGraph(g, &rc));
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_TRUE(Logged("the link from node 0 to node 1 does not run from a row node to a column node", 4));
  EXPECT_EQ(GraphLinearAssign_CreateFromGraph(nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

// ---------------------------------------------------------------- against scipy

// Generated tables: the shape, the cost range, whether the costs are whole
// numbers and the share of missing entries.
struct GenCase {
  const char* name;
  int32_t rows, cols;
  double lo, hi;
  bool integral;
  double missing;
};

Table Generate(const GenCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(c.lo, c.hi), coin(0, 1);
  Table t(static_cast<size_t>(c.rows), std::vector<double>(static_cast<size_t>(c.cols)));
  for (auto& row : t)
    for (double& v : row) {
      v = c.integral ? std::floor(u(rng)) : u(rng);
      if (coin(rng) < c.missing) v = M;
    }
  return t;
}

TEST_F(AssignFixture, OptimalTotalsAgreeWithScipy) {
  const std::string py = ReferencePython();
  if (py.empty()) GTEST_SKIP() << "python3 with scipy and networkx is not available";
  const GenCase cases[] = {
      {"Square", 60, 60, 0, 1, false, 0},
      {"MoreRows", 70, 40, 0, 100, true, 0},
      {"MoreColumns", 35, 90, 0, 1000, true, 0},
      {"NegativeAndFractional", 50, 50, -10.5, 10.5, false, 0},
      {"ThirtyPercentMissing", 45, 45, 0, 50, true, 0.3},
      {"MostlyMissingMoreRows", 30, 12, 1, 9, true, 0.8},
      {"MostlyMissingMoreColumns", 10, 25, -5, 5, false, 0.85},
      {"ManyTies", 40, 40, 0, 3, true, 0},
  };
  std::vector<Table> tables;
  for (size_t k = 0; k < std::size(cases); ++k) tables.push_back(Generate(cases[k], 1234u + static_cast<uint32_t>(k)));
  const std::vector<RefAnswer> ref = Reference(py, tables);
  ASSERT_EQ(ref.size(), tables.size());
  for (size_t k = 0; k < tables.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    GraphLinearAssign* p = Dense(tables[k]);
    ASSERT_NE(p, nullptr);
    const Result r = Solve(p, &tables[k]);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(Near(r.total, ref[k].total)) << r.total << " vs " << ref[k].total;
    EXPECT_EQ(r.onBigM, std::min(cases[k].rows, cases[k].cols) - ref[k].matched);
    EXPECT_EQ(r.onBigM, ref[k].onBigM);
    EXPECT_EQ(r.status, r.onBigM > 0 ? 2 : 0);
  }
}

// Women -> events of the Davis southern women graph: unweighted, all 14
// events are matched at cost 14; with weights, the total agrees with scipy on
// the biadjacency table (missing links forbidden).
TEST_F(AssignFixture, DavisSouthernWomen) {
  const std::string py = ReferencePython();
  if (py.empty()) GTEST_SKIP() << "python3 with scipy and networkx is not available";
  std::istringstream in(RunCapture(py + " " + ASSIGN_REFERENCE + " davis"));
  constexpr int32_t kWomen = 18, kEvents = 14;
  std::vector<Link> links;
  int32_t w = 0, e = 0;
  while (in >> w >> e) links.push_back({w, kWomen + e, 1.0 + (3 * w + 7 * e) % 11});
  ASSERT_EQ(links.size(), 89u);

  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    Graph* g = Build(kWomen + kEvents, links, weighted);
    int32_t rc = -1;
    GraphLinearAssign* p = GraphLinearAssign_CreateFromGraph(g, &rc);
    problems_.push_back(p);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(p->numRows, kWomen);
    EXPECT_EQ(p->numCols, kEvents);
    EXPECT_EQ(p->transposed, 1);
    const Result r = Solve(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(p->numCosts, 89);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.onBigM, 0);
    if (!weighted) {
      EXPECT_EQ(r.total, 14);
      continue;
    }
    Table t(kWomen, std::vector<double>(kEvents, M));
    for (const Link& l : links) t[l.from][l.to - kWomen] = l.w;
    const std::vector<RefAnswer> ref = Reference(py, {t});
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_TRUE(Near(r.total, ref[0].total)) << r.total << " vs " << ref[0].total;
  }
}

// ---------------------------------------------------------------- out of memory

// Fail the Nth allocation, once and for good, until a run injects nothing:
// create and solve end with the right total or a clean QV_NOMEM, and the pool
// balances after the free.
TEST_F(AssignFixture, OutOfMemoryEndsCleanly) {
  const Table t = {{4, M, 1}, {2, 0, 3}, {5, 5, M}, {1, 2, 3}};
  Graph* g = Build(6, {{0, 3, 4}, {0, 4, 1}, {1, 3, 2}, {1, 5, 0}, {2, 4, 5}, {2, 5, 1}});
  for (int form = 0; form < 2; ++form) {
    for (bool keep : {false, true}) {
      int64_t injected = 1, sawNoMem = 0;
      for (int64_t n = 1; injected > 0 && n < 1000; ++n) {
        const int64_t inUse = InUse();
        qvk::SetFaultPlan({n, keep, 0});
        int32_t rc = -1;
        GraphLinearAssign* p = form == 0 ? GraphLinearAssign_Create(&env_, 0, 4, 3, &rc)
                                         : GraphLinearAssign_CreateFromGraph(g, &rc);
        if (rc == QV_OK && form == 0)
          for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 3; ++c) p->costRows[r][c] = t[r][c];
        int32_t solved = rc == QV_OK ? QVGR_GraphLinearAssign_Solve(p, nullptr) : rc;
        double total = 0;
        if (solved == QV_OK)
          for (int32_t r = 0; r < p->numRows; ++r)
            if (p->assign[r] >= 0) {
              const double c = form == 0 ? p->costRows[r][p->assign[r]] : -1;
              total += c;
            }
        GraphLinearAssign_Free(p);
        injected = qvk::FaultsInjected();
        qvk::SetFaultPlan({});
        EXPECT_EQ(InUse(), inUse) << n;
        if (solved == QV_NOMEM) {
          ++sawNoMem;
          continue;
        }
        ASSERT_EQ(solved, 0) << n;
        if (form == 0) {
          EXPECT_EQ(total, 2) << n;  // rows 0, 1 and 3 at 1 + 0 + 1
        }
        EXPECT_EQ(injected, 0) << "a failure passed for success at " << n;
      }
      EXPECT_GT(sawNoMem, 0);
    }
  }
}

}  // namespace
