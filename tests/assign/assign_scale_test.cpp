// Answers that hold at every scale of the costs: the dense method on a table
// and on its bipartite graph and the core method, on generated tables at
// scales 1e-200 .. 1e200 (some with 1000 added to every cost, some
// infeasible), agree with scipy's totals to 1e-12 of the costs' size; a
// power-of-two rescaling gives the same assignment and renumbered rows and
// columns the same total; and small tables whose costs or their differences
// are tiny, where fixed tolerances once chose the wrong pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "assign/assign_ref.h"
#include "engine_util/engine_fixture.h"
#include "graph/graph.h"
#include "optim/grassign.h"
#include "optim/grlapcore.h"
#include "qv/qvstatus.h"

namespace {

using assign_test::M;
using assign_test::RefAnswer;
using assign_test::Reference;
using assign_test::ReferencePython;
using assign_test::Table;

enum Form { kDense, kCore, kGraph };
const char* const kFormNames[] = {"dense", "core", "graph"};

// An assignment of caller rows to caller columns (-1 none) scored on the
// original table: the total of its real costs and how many pairs sit on
// missing ones.
struct Scored {
  std::vector<int32_t> assign;
  double total = 0, size = 0;  // size: the sum of |cost| over the real pairs
  int32_t onMissing = 0, status = -1;
};

class AssignScale : public engine_test::EngineFixture {
 protected:
  // Solves `t` in one form; the record is freed before returning.
  Scored Solve(Form form, const Table& t) {
    const int32_t rows = static_cast<int32_t>(t.size()), cols = static_cast<int32_t>(t[0].size());
    Scored s;
    int32_t rc = -1;
    if (form == kCore) {
      GraphLAP* p = GraphLAP_Create(&env_, 0, 0, rows, cols, &rc);
      EXPECT_EQ(rc, 0);
      for (int32_t r = 0; r < rows; ++r) std::copy(t[r].begin(), t[r].end(), p->costRows[r]);
      EXPECT_EQ(QVGR_GraphLAP_SolveC(p), 0);
      s.assign.assign(p->assign, p->assign + rows);
      s.status = p->status;
      GraphLAP_Free(p);
    } else {
      Graph* g = form == kGraph ? Bipartite(t) : nullptr;
      GraphLinearAssign* p =
          g != nullptr ? GraphLinearAssign_CreateFromGraph(g, &rc) : GraphLinearAssign_Create(&env_, 0, rows, cols, &rc);
      EXPECT_EQ(rc, 0);
      if (g == nullptr)
        for (int32_t r = 0; r < rows; ++r) std::copy(t[r].begin(), t[r].end(), p->costRows[r]);
      EXPECT_EQ(QVGR_GraphLinearAssign_Solve(p, nullptr), 0);
      EXPECT_EQ(p->numRows, rows);
      for (int32_t r = 0; r < rows; ++r) {
        // Graph columns are the nodes rows .. rows + cols - 1, in order.
        const int32_t c = p->assign[r];
        s.assign.push_back(c < 0 || g == nullptr ? c : p->colNodes[c] - rows);
      }
      s.status = p->status;
      GraphLinearAssign_Free(p);
      (void)QVGR_Graph_Free(g);
    }
    std::vector<int> used(static_cast<size_t>(cols), 0);
    int32_t pairs = 0;
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t c = s.assign[r];
      if (c < 0) continue;
      EXPECT_EQ(used[c]++, 0) << "column " << c << " twice";
      ++pairs;
      if (LinearAssign_IsMissing(t[r][c])) {
        ++s.onMissing;
      } else {
        s.total += t[r][c];
        s.size += std::fabs(t[r][c]);
      }
    }
    EXPECT_EQ(pairs, std::min(rows, cols));
    EXPECT_EQ(s.status, s.onMissing > 0 ? 2 : 0);
    return s;
  }

  // Rows are nodes 0 .. rows - 1, columns the nodes after them; a link per
  // real cost. Every row needs a link (else it would be a column).
  Graph* Bipartite(const Table& t) {
    const int32_t rows = static_cast<int32_t>(t.size()), cols = static_cast<int32_t>(t[0].size());
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, rows + cols, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, 1), 0);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        if (!LinearAssign_IsMissing(t[r][c])) QVGR_Graph_AddLinkWeighted(g, r, rows + c, t[r][c], 0.0, &rc);
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }
};

bool EveryRowHasACost(const Table& t) {
  for (const auto& row : t)
    if (std::all_of(row.begin(), row.end(), [](double v) { return LinearAssign_IsMissing(v); })) return false;
  return true;
}

bool HasMissing(const Table& t) {
  for (const auto& row : t)
    if (std::any_of(row.begin(), row.end(), [](double v) { return LinearAssign_IsMissing(v); })) return true;
  return false;
}

// A generated table: shape, kind of costs, missing share, scale and offset.
struct Generated {
  Table table;
  std::string name;
};

Generated Generate(std::mt19937_64& rng, int32_t index) {
  std::uniform_int_distribution<int32_t> small(1, 9), exponent(-200, 200), pick(0, 5);
  std::uniform_real_distribution<double> u(0, 1);
  // Every hundredth table is beyond the core method's first lists (300
  // columns), so its optimality check and sweeps run.
  const bool large = index % 100 == 99;
  const int32_t rows = large ? 310 : small(rng), cols = large ? 320 : small(rng);
  const int kind = pick(rng);         // 0-2 reals, 3 whole numbers (ties), 4 signed, 5 reals near each other
  const int holes = pick(rng);
  const double missing = holes == 0 ? 0.3 : holes == 1 ? 0.6 : 0.0;
  const double offset = pick(rng) < 2 ? 1000.0 : 0.0;
  const double scale = std::pow(10.0, exponent(rng));
  Table t(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols)));
  for (auto& row : t)
    for (double& v : row) {
      double x = u(rng);
      if (kind == 3) x = std::floor(x * 4);
      if (kind == 4) x = 2 * x - 1;
      if (kind == 5) x = 1 + x * 1e-6;
      v = u(rng) < missing ? M : scale * (x + offset);
    }
  return {t, std::to_string(index) + ": " + std::to_string(rows) + "x" + std::to_string(cols) + " kind " +
                 std::to_string(kind) + " scale " + std::to_string(std::log10(scale)) + " offset " +
                 std::to_string(offset) + (missing > 0 ? " missing" : "")};
}

TEST_F(AssignScale, TotalsAgreeWithScipyAtEveryScaleAndOffset) {
  const std::string py = ReferencePython();
  if (py.empty()) GTEST_SKIP() << "python3 with scipy and networkx is not available";
  std::mt19937_64 rng(64);
  std::vector<Generated> cases;
  std::vector<Table> tables;
  for (int32_t k = 0; k < 300; ++k) {
    cases.push_back(Generate(rng, k));
    tables.push_back(cases.back().table);
  }
  const std::vector<RefAnswer> ref = Reference(py, tables);
  ASSERT_EQ(ref.size(), tables.size());
  int32_t infeasible = 0, graphs = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    infeasible += ref[k].onBigM > 0;
    for (Form form : {kDense, kCore, kGraph}) {
      if (form == kGraph && !EveryRowHasACost(tables[k])) continue;
      graphs += form == kGraph;
      SCOPED_TRACE(kFormNames[form]);
      const Scored s = Solve(form, tables[k]);
      EXPECT_EQ(s.onMissing, ref[k].onBigM);
      EXPECT_LE(std::fabs(s.total - ref[k].total), 1e-12 * std::max(s.size, std::fabs(ref[k].total)))
          << s.total << " vs " << ref[k].total;
    }
  }
  // The generator reaches what the test is for.
  EXPECT_GT(infeasible, 5);
  EXPECT_GT(graphs, 200);
}

// Multiplying every cost by a power of two changes no decision: the same
// assignment in each form (tables without missing costs, whose bigM keeps
// its unit of 1 above costs of 1).
TEST_F(AssignScale, PowerOfTwoScaleGivesTheSameAssignment) {
  std::mt19937_64 rng(65);
  for (int32_t k = 0; k < 120; ++k) {
    Generated g = Generate(rng, k);
    if (HasMissing(g.table)) continue;
    SCOPED_TRACE(g.name);
    const double factor = g.table[0][0] > 1 ? std::ldexp(1.0, -300) : std::ldexp(1.0, 300);
    Table scaled = g.table;
    for (auto& row : scaled)
      for (double& v : row) v *= factor;
    for (Form form : {kDense, kCore, kGraph}) {
      SCOPED_TRACE(kFormNames[form]);
      EXPECT_EQ(Solve(form, g.table).assign, Solve(form, scaled).assign);
    }
  }
}

// Rows and columns given in another order: the same total and the same
// number of pairs on missing costs, in each form.
TEST_F(AssignScale, RenumberedRowsAndColumnsGiveTheSameTotal) {
  std::mt19937_64 rng(66);
  for (int32_t k = 0; k < 100; ++k) {
    const Generated g = Generate(rng, k);
    SCOPED_TRACE(g.name);
    const size_t rows = g.table.size(), cols = g.table[0].size();
    std::vector<size_t> rowOrder(rows), colOrder(cols);
    for (size_t r = 0; r < rows; ++r) rowOrder[r] = r;
    for (size_t c = 0; c < cols; ++c) colOrder[c] = c;
    std::shuffle(rowOrder.begin(), rowOrder.end(), rng);
    std::shuffle(colOrder.begin(), colOrder.end(), rng);
    Table moved(rows, std::vector<double>(cols));
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < cols; ++c) moved[r][c] = g.table[rowOrder[r]][colOrder[c]];
    for (Form form : {kDense, kCore, kGraph}) {
      if (form == kGraph && !EveryRowHasACost(g.table)) continue;
      SCOPED_TRACE(kFormNames[form]);
      const Scored a = Solve(form, g.table), b = Solve(form, moved);
      EXPECT_EQ(a.onMissing, b.onMissing);
      EXPECT_LE(std::fabs(a.total - b.total), 1e-12 * std::max(a.size, b.size)) << a.total << " vs " << b.total;
    }
  }
}

// Tables whose costs, or the differences between them, are far below 1:
// each gives the one optimal assignment at every scale, with 1000 added to
// every cost, and in every form.
TEST_F(AssignScale, TinyCostsAndTinyDifferences) {
  const struct {
    const char* name;
    Table costs;
    std::vector<int32_t> assign;
  } cases[] = {
      {"TwoByTwo", {{3.1e-7, 4.5e-7}, {2.4e-7, 8.8e-7}}, {1, 0}},
      {"ThreeByThree", {{2e-9, 2e-9, 8e-9}, {5e-9, 6e-9, 6e-9}, {7e-9, 1e-9, 5e-9}}, {0, 2, 1}},
      {"ThreeByTwo", {{5e-8, 1e-8}, {4e-8, 3e-8}, {2e-8, 9e-8}}, {1, -1, 0}},
      {"ApartByAMillionth", {{1, 1 + 2e-7}, {1 + 1e-7, 1 + 4e-7}}, {1, 0}},
  };
  for (const auto& c : cases) {
    for (double scale : {1.0, 1e-100, 1e100, 1e-200}) {
      for (double offset : {0.0, 1000.0}) {
        SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(std::log10(scale)) +
                     (offset > 0 ? " +1000" : ""));
        Table t = c.costs;
        for (auto& row : t)
          for (double& v : row) v = scale * v + offset * scale;
        for (Form form : {kDense, kCore, kGraph}) {
          SCOPED_TRACE(kFormNames[form]);
          EXPECT_EQ(Solve(form, t).assign, c.assign);
        }
      }
    }
  }
}

}  // namespace
