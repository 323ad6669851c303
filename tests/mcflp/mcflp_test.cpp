// Min-cost flow on a constraint matrix: every export certified on generated
// programs with an embedded network (d = c - A^T y, the sign conditions,
// complementary slackness, no duality gap), objectives against GLPK and
// scipy's HiGHS, duals against GLPK where they are unique, the basis, the
// edge cases, refused arguments and out-of-memory through every entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/lp_scipy.h"
#include "engine_util/engine_fixture.h"
#include "optim/grmcf.h"
#include "optim/grmcflp.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

#ifdef MCFLP_HAVE_GLPK
#include "common/lp_glpk.h"
#endif

namespace {

// Passed as an infinite bound. The edge cases show finite bounds of magnitude 1e15 accepted and
// 2e15 refused.
constexpr double kInf = 1e30;
constexpr double kUnset = -777.25;  // what the caller put before an export
// Absolute tolerance for bounds, slackness and signs; relative checks scale it by 1 + |value|.
constexpr double kTol = 1e-7;

// A linear program by columns.
struct Program {
  int32_t nrows = 0, ncols = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;  // (row, value)
  std::string sense;
  std::vector<double> cost, lower, upper, rhs, range;
  // Column-major arrays built by Pack. Column j's entries sit at colStart[j] through colStart[j] +
  // colLength[j] - 1 of rowIndex and values.
  std::vector<double> values;
  std::vector<int32_t> rowIndex, colLength, colStart;

  // Appends a row with range 0 and returns its index; its right-hand side may later be changed
  // through rhs.
  int32_t Row(char s, double b) {
    sense.push_back(s);
    rhs.push_back(b);
    range.push_back(0);
    return nrows++;
  }
  int32_t Col(double c, double l, double u, std::vector<std::pair<int32_t, double>> entries) {
    cols.push_back(std::move(entries));
    cost.push_back(c);
    lower.push_back(l);
    upper.push_back(u);
    return ncols++;
  }
  // Rebuilds the packed arrays from scratch, so it can run again after cols change; Create calls
  // it before every solve.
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
    // A trailing zero element keeps each array's data() non-null even with no nonzeros. Nnz
    // subtracts it, and colLength and colStart keep one entry past the last column.
    values.push_back(0);  // never an empty array
    rowIndex.push_back(0);
    colLength.push_back(0);
    colStart.push_back(0);
    // After these, sense and rhs own storage, so rhs.data() is not null even for a program with no
    // rows.
    sense.reserve(sense.size() + 1);
    rhs.push_back(0);
    rhs.pop_back();
  }
  int32_t Nnz() const { return static_cast<int32_t>(values.size()) - 1; }
  // Sums row r's activity over netCols only. The exported activity is checked against this, so it
  // too must leave side columns out.
  double Activity(int32_t r, const std::vector<double>& x, const std::vector<int32_t>& netCols) const {
    double s = 0;
    for (int32_t j : netCols)
      for (auto [i, v] : cols[j])
        if (i == r) s += v * x[j];
    return s;
  }
};

// The exports of one solve, in the caller's numbering.
struct Exports {
  // -1 until a run sets them; Run puts -2 in status when no record came back.
  int32_t rc = -1, status = -1, numComps = 0;
  double objective = 0;
  std::vector<int32_t> rows, cols;  // network rows (by node) and columns (by arc)
  // Sized to the caller's program. Positions outside the network keep kUnset, and the status
  // strings keep '?'.
  std::vector<double> x, y, d, act;
  std::string colStat, rowStat;
};

struct Options {
  int32_t noSplit = 0;
  bool net = false;  // CreateFromLPNet with the rows, signs and scales below
  // Parallel lists for CreateFromLPNet: signs[i] and scales[i] belong to rows[i].
  std::vector<int32_t> rows, signs, cols;
  std::vector<double> scales;
};

class McfLp : public engine_test::EngineFixture {
 protected:
  // msgLevel 0 keeps runs silent unless a test raises it.
  void SetUp() override {
    EngineFixture::SetUp();
    parms_ = GraphMCFParms_Create(&env_, nullptr);
    ASSERT_NE(parms_, nullptr);
    parms_->msgLevel = 0;
  }
  void TearDown() override {
    // The fault plan is cleared before anything is freed, so a test stopped mid-plan by an
    // assertion cannot make the cleanup fail.
    qvk::SetFaultPlan({});
    QVGR_GraphMCFParms_Free(parms_);
    EngineFixture::TearDown();
  }

  // Packs the program, then either creates and solves in one call, or builds from the given
  // network rows and columns and solves afterwards. rc carries the first failure, and the record
  // may be null.
  GraphMCF* Create(Program& p, const Options& o, int32_t* rc) {
    p.Pack();
    parms_->noSplit = o.noSplit;
    if (!o.net)
      return QVGR_GraphMCF_CalcMcfLP(p.ncols, p.nrows, p.Nnz(), p.cost.data(), p.lower.data(), p.upper.data(),
                                     p.rhs.data(), p.range.data(), p.sense.data(), p.values.data(),
                                     p.rowIndex.data(), p.colLength.data(), p.colStart.data(), parms_, rc);
    GraphMCF* mcf = QVGR_GraphMCF_CreateFromLPNet(
        p.ncols, p.nrows, p.Nnz(), p.cost.data(), p.lower.data(), p.upper.data(), p.rhs.data(), p.range.data(),
        p.sense.data(), p.values.data(), p.rowIndex.data(), p.colLength.data(), p.colStart.data(),
        static_cast<int32_t>(o.rows.size()), o.rows.data(), static_cast<int32_t>(o.cols.size()), o.cols.data(),
        o.signs.data(), o.scales.data(), nullptr, parms_, rc);
    // Solve runs only after a successful creation, so a creation error is not overwritten.
    if (*rc == 0) *rc = QVGR_GraphMCF_Solve(mcf, parms_);
    return mcf;
  }

  // Reads every export of a solved record; with noSplit the outputs come at
  // the network's numbering and are put back at the columns and rows.
  Exports Read(GraphMCF* mcf, const Program& p) {
    Exports e;
    e.rc = 0;
    e.status = QVGR_GraphMCF_GetStatus(mcf);
    e.numComps = mcf->numComps;
    e.objective = QVGR_GraphMCF_GetObjective(mcf);
    int32_t origRows, origCols, netRows, netCols;
    EXPECT_EQ(QVGR_GraphMCF_GetLPCounts(mcf, &origRows, &origCols, &netRows, &netCols), 0);
    EXPECT_EQ(origRows, p.nrows);
    EXPECT_EQ(origCols, p.ncols);
    // A null column map means the record holds the whole network unsplit.
    const bool noSplit = mcf->netToLpColInd == nullptr;
    // lpNodeRow gives each network node's row in the caller's program, and lpArcCol gives each
    // arc's column.
    for (int32_t n = 0; n < netRows; ++n) e.rows.push_back(mcf->lpNodeRow[n]);
    const int32_t arcs = mcf->_arc_num;  // the links of the thin graph
    for (int32_t a = 0; a < arcs; ++a) e.cols.push_back(mcf->lpArcCol[a]);
    if (!noSplit) {
      // With components, the index maps must agree with the node and arc maps read above.
      EXPECT_EQ(std::vector<int32_t>(QVGR_GraphMCF_GetIndexMap(mcf), QVGR_GraphMCF_GetIndexMap(mcf) + netRows), e.rows);
      EXPECT_EQ(std::vector<int32_t>(mcf->netToLpColInd, mcf->netToLpColInd + arcs), e.cols);
    }
    // Buffers are prefilled with kUnset and '?' so that any position the exports skip stays
    // recognisable.
    std::vector<double> x(p.ncols, kUnset), d(p.ncols, kUnset), y(p.nrows, kUnset), act(p.nrows, kUnset);
    std::string cs(p.ncols, '?'), rs(p.nrows, '?');
    EXPECT_EQ(QVGR_GraphMCF_GetPrimal(mcf, x.data()), 0);
    EXPECT_EQ(QVGR_GraphMCF_GetReducedCosts(mcf, d.data()), 0);
    EXPECT_EQ(QVGR_GraphMCF_GetDuals(mcf, y.data()), 0);
    EXPECT_EQ(QVGR_GraphMCF_GetRowActivity(mcf, act.data()), 0);
    EXPECT_EQ(QVGR_GraphMCF_GetBasis(mcf, cs.data(), rs.data()), 0);
    e.x = e.d = std::vector<double>(p.ncols, kUnset);
    e.y = e.act = std::vector<double>(p.nrows, kUnset);
    e.colStat = std::string(p.ncols, '?');
    e.rowStat = std::string(p.nrows, '?');
    // With noSplit an arc's outputs sit at its network position a; otherwise they are already at
    // its column. For arc 0 of column 5, the flow is read from x[0] unsplit and from x[5] split.
    for (int32_t a = 0; a < arcs; ++a) {
      const int32_t at = noSplit ? a : e.cols[a];
      e.x[e.cols[a]] = x[at];
      e.d[e.cols[a]] = d[at];
      e.colStat[e.cols[a]] = cs[at];
    }
    for (int32_t n = 0; n < netRows; ++n) {
      const int32_t at = noSplit ? n : e.rows[n];
      e.y[e.rows[n]] = y[at];
      e.act[e.rows[n]] = act[at];
      e.rowStat[e.rows[n]] = rs[at];
    }
    // Split exports come in the caller's numbering, so the scattered copy must equal the raw
    // buffers exactly. That holds only if every non-network entry stays unwritten.
    if (!noSplit) {  // nothing written elsewhere
      EXPECT_EQ(x, e.x);
      EXPECT_EQ(d, e.d);
      EXPECT_EQ(y, e.y);
      EXPECT_EQ(act, e.act);
      EXPECT_EQ(cs, e.colStat);
      EXPECT_EQ(rs, e.rowStat);
    }
    return e;
  }

  Exports Run(Program& p, const Options& o = {}) {
    int32_t rc = -1;
    GraphMCF* mcf = Create(p, o, &rc);
    Exports e;
    // Only a created and solved record is read. rc is set afterwards, so a failure code survives
    // in a default Exports.
    if (rc == 0 && mcf != nullptr) e = Read(mcf, p);
    e.rc = rc;
    if (mcf == nullptr) e.status = -2;
    // Free runs on every path, null included.
    QVGR_GraphMCF_Free(mcf);
    return e;
  }

  GraphMCFParms* parms_ = nullptr;
};

// Feasibility in the caller's orientation and the optimality certificate of
// the exports on the network sub-program; returns the dual objective.
double Certify(const Program& p, const Exports& e) {
  // For one 'L' row x <= 4 with cost -1: x = 4, y = -1, d = -1 - 1 x (-1) = 0, and the dual
  // objective 4 x (-1) = -4 equals the primal -4.
  double primal = 0, dual = 0;
  // Rows outside the network take no part in the reduced costs or the dual objective.
  std::map<int32_t, bool> isNetRow;
  for (int32_t r : e.rows) isNetRow[r] = true;
  for (int32_t j : e.cols) {
    SCOPED_TRACE("column " + std::to_string(j));
    const double x = e.x[j], l = p.lower[j], u = p.upper[j];
    EXPECT_GE(x, l - kTol);
    EXPECT_LE(x, u + kTol);
    primal += p.cost[j] * x;
    double d = p.cost[j];
    // d = c minus a x y summed over network rows only; entries in side rows are skipped.
    for (auto [r, v] : p.cols[j])
      if (isNetRow.count(r)) d -= v * e.y[r];
    EXPECT_NEAR(e.d[j], d, kTol * (1 + std::fabs(d)));
    // A fixed column (l == u) is both atL and atU, so its reduced cost may take either sign.
    const bool atL = std::fabs(x - l) <= kTol, atU = std::fabs(x - u) <= kTol;
    if (!atL && !atU) { EXPECT_NEAR(e.d[j], 0.0, kTol); }
    if (atL && !atU) { EXPECT_GE(e.d[j], -kTol); }
    if (atU && !atL) { EXPECT_LE(e.d[j], kTol); }
    // A positive reduced cost counts against the lower bound and a negative one against the upper.
    // Together with b x y below, the sum must equal the primal objective.
    if (e.d[j] > kTol) dual += e.d[j] * l;
    if (e.d[j] < -kTol) dual += e.d[j] * u;
  }
  for (int32_t r : e.rows) {
    SCOPED_TRACE("row " + std::to_string(r) + " sense " + p.sense[r]);
    const double act = p.Activity(r, e.x, e.cols);
    EXPECT_NEAR(e.act[r], act, kTol * (1 + std::fabs(act)));
    const double b = p.rhs[r];
    // 'E' rows get both checks, 'G' rows only the lower one and 'L' rows only the upper one.
    if (p.sense[r] != 'L') { EXPECT_GE(act, b - kTol); }
    if (p.sense[r] != 'G') { EXPECT_LE(act, b + kTol); }
    // Dual signs: non-negative on 'G' and non-positive on 'L'; 'E' is free. A non-zero dual
    // requires a tight row.
    if (p.sense[r] == 'G') { EXPECT_GE(e.y[r], -kTol); }
    if (p.sense[r] == 'L') { EXPECT_LE(e.y[r], kTol); }
    if (std::fabs(e.y[r]) > kTol) { EXPECT_NEAR(act, b, kTol * (1 + std::fabs(b))); }
    dual += b * e.y[r];
  }
  // The exported objective must equal cost times flow, and the dual objective must match it,
  // leaving no duality gap.
  EXPECT_NEAR(primal, e.objective, 1e-9 * (1 + std::fabs(primal)));
  EXPECT_NEAR(dual, primal, 1e-9 * (1 + std::fabs(primal)));
  return dual;
}

// Basic columns plus basic rows make the network rows; a non-basic column
// sits at the bound its code names, in the caller's orientation.
void CheckBasis(const Program& p, const Exports& e) {
  // Only codes 2, 4 and 8 are accepted. Code 2 counts as basic, 4 needs x at its upper bound, and
  // 8 needs x at its lower bound.
  int32_t basic = 0;
  for (int32_t j : e.cols) {
    const char c = e.colStat[j];
    ASSERT_TRUE(c == 2 || c == 4 || c == 8) << "column " << j << " code " << int(c);
    basic += c == 2;
    if (c == 8) { EXPECT_NEAR(e.x[j], p.lower[j], kTol) << "column " << j; }
    if (c == 4) { EXPECT_NEAR(e.x[j], p.upper[j], kTol) << "column " << j; }
  }
  for (int32_t r : e.rows) {
    const char c = e.rowStat[r];
    ASSERT_TRUE(c == 2 || c == 4 || c == 8) << "row " << r << " code " << int(c);
    basic += c == 2;
  }
  // A spanning basis: basic columns plus basic rows equal the number of network rows.
  EXPECT_EQ(basic, static_cast<int32_t>(e.rows.size()));
}

// A program with an embedded network: rows scaled by 1 or 2 and negated at
// random, senses E, G and L, arcs within `groups` node groups (components),
// single-entry columns, columns bounded on both sides, below only and above
// only, and side rows that no network takes. Costs keep
// every cycle of unbounded arcs non-negative; right-hand sides come from a
// point within the bounds, so the program is feasible.
Program RandomProgram(uint32_t seed, int32_t nodes, int32_t arcs, int32_t singles, int32_t sideRows,
                      int32_t groups = 1) {
  // The seeded mt19937 makes each program identical on every run. pick(n) is rng() modulo n, so it
  // falls in 0..n-1.
  std::mt19937 rng(seed);
  auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  Program p;
  std::vector<double> rowMul(nodes);
  for (int32_t i = 0; i < nodes; ++i) {
    const int32_t s = pick(10);
    // Node rows are 'E' with chance 4/10, 'G' 3/10 and 'L' 3/10; their right-hand sides are set at
    // the end.
    p.Row(s < 4 ? 'E' : s < 7 ? 'G' : 'L', 0);
    // Each node row's entries are multiplied by 1 or 2 and a random sign, so the extraction must
    // scale and flip rows back.
    rowMul[i] = (pick(2) ? 2.0 : 1.0) * (pick(2) ? -1.0 : 1.0);
  }
  std::vector<double> x0;
  auto addCol = [&](std::vector<std::pair<int32_t, double>> entries) {
    // Type 2 with chance 1/4, otherwise type 0 or 1 with 3/8 each.
    const int32_t type = pick(4) == 0 ? 2 : pick(2);
    double c, l, u, x;
    // Type 0: lower 0..2, upper 2..11 above it, cost -5..14, and an integer start point within the
    // bounds.
    if (type == 0) {
      l = pick(3), u = l + 2 + pick(10), c = pick(20) - 5.0, x = l + pick(static_cast<int32_t>(u - l) + 1);
    } else if (type == 1) {
      // Type 1: unbounded above with cost 1..10, so raising its flow always costs more; the start
      // is l..l+5.
      l = pick(3), u = kInf, c = 1 + pick(10), x = l + pick(6);
    } else {
      // Type 2: unbounded below with cost -1..-10, so lowering its flow always costs more; the
      // start is u-5..u. Every unbounded direction therefore has positive cost.
      l = -kInf, u = pick(9), c = -1.0 - pick(10), x = u - pick(6);
    }
    p.Col(c, l, u, std::move(entries));
    x0.push_back(x);
  };
  for (int32_t k = 0; k < arcs; ++k) {
    // Group g owns nodes g, g + groups, g + 2 x groups, and so on. With 18 nodes and 2 groups, per
    // = 9 and group 1 is 1, 3, ..., 17.
    const int32_t g = pick(groups);
    const int32_t per = nodes / groups;
    int32_t i = g + groups * pick(per), j = g + groups * pick(per);
    // A loop i == j is moved to the next node of the group, wrapping around; this needs per of at
    // least 2.
    if (i == j) j = g + groups * ((j / groups + 1) % per);
    // Once each row is divided by its multiplier, the column is +1 at i and -1 at j: an arc from i
    // to j.
    addCol({{i, rowMul[i]}, {j, -rowMul[j]}});
  }
  for (int32_t k = 0; k < singles; ++k) {  // in group 0: the added node joins no groups
    const int32_t i = groups * pick(nodes / groups);
    addCol({{i, (pick(2) ? 1 : -1) * rowMul[i]}});
  }
  for (int32_t k = 0; k < sideRows; ++k) {
    const int32_t r = p.Row('G', 0);
    // Four entries of 1 or 3 on randomly picked columns. Two picks of the same column repeat a
    // row, which the next loop removes.
    for (int32_t t = 0; t < 4; ++t) p.cols[pick(p.ncols)].push_back({r, t % 2 ? 3.0 : 1.0});
  }
  for (auto& col : p.cols) {  // one entry per row and column
    // Sorting by row and then dropping equal rows keeps one entry per row. std::sort is not
    // stable, so which of two repeated side entries stays depends on the sort.
    std::sort(col.begin(), col.end(), [](auto& a, auto& b) { return a.first < b.first; });
    col.erase(std::unique(col.begin(), col.end(), [](auto& a, auto& b) { return a.first == b.first; }), col.end());
  }
  // Activity of the start point x0, which lies within every column's bounds.
  std::vector<double> act(p.nrows, 0.0);
  for (int32_t j = 0; j < p.ncols; ++j)
    for (auto [r, v] : p.cols[j]) act[r] += v * x0[j];
  for (int32_t r = 0; r < p.nrows; ++r) {
    // Node rows get slack 0..2 and side rows 50. 'G' rows sit below x0's activity, 'L' rows above
    // it, and 'E' rows equal it, so x0 is feasible.
    const double slack = r < nodes ? pick(3) : 50;
    p.rhs[r] = p.sense[r] == 'G' ? act[r] - slack : p.sense[r] == 'L' ? act[r] + slack : act[r];
  }
  return p;
}

// The program over the network rows and columns only.
Program SubProgram(const Program& p, const Exports& e) {
  // Rows and columns are renumbered in the order of e.rows and e.cols, so row i here is e.rows[i].
  // Entries in other rows are dropped.
  Program s;
  std::map<int32_t, int32_t> at;
  for (int32_t r : e.rows) at[r] = s.Row(p.sense[r], p.rhs[r]);
  for (int32_t j : e.cols) {
    std::vector<std::pair<int32_t, double>> entries;
    for (auto [r, v] : p.cols[j])
      if (at.count(r)) entries.push_back({at[r], v});
    s.Col(p.cost[j], p.lower[j], p.upper[j], entries);
  }
  return s;
}

std::vector<Program> Programs() {
  std::vector<Program> v;
  // Seed s gives 16 + 2s nodes, 40 + 5s arcs, 4 + s % 3 singles, s % 3 side rows and 1 + s % 3
  // groups. Seed 2, for example, gives 20 nodes, 50 arcs, 6 singles, 2 side rows and 3 groups.
  for (uint32_t seed = 1; seed <= 10; ++seed)
    v.push_back(RandomProgram(seed, 16 + 2 * seed, 40 + 5 * seed, 4 + seed % 3, seed % 3, 1 + seed % 3));
  return v;
}

// ---------------------------------------------------------------- certificates

TEST_F(McfLp, ExportsCertifyTheOptimumSplitOrNot) {
  // Counts the runs that produced more than one component.
  int32_t multi = 0;
  std::vector<Program> programs = Programs();
  for (size_t k = 0; k < programs.size(); ++k) {
    Program& p = programs[k];
    // Each program is solved both split into components and whole, and both must certify.
    for (int32_t noSplit : {0, 1}) {
      SCOPED_TRACE("program " + std::to_string(k) + " noSplit " + std::to_string(noSplit));
      Options o;
      o.noSplit = noSplit;
      const Exports e = Run(p, o);
      ASSERT_EQ(e.rc, 0);
      ASSERT_EQ(e.status, kMcfOptimal);
      // Every generated program contains a network, so an empty row list is a failure.
      ASSERT_FALSE(e.rows.empty());
      multi += e.numComps > 1;
      Certify(p, e);
      CheckBasis(p, e);
    }
  }
  EXPECT_GE(multi, 3);  // the component form is exercised
}

TEST_F(McfLp, BasisIsTheSameRunToRun) {
  Program p = RandomProgram(7, 30, 90, 6, 1, 2);
  // Two fresh solves of the same program must give identical codes.
  const Exports a = Run(p), b = Run(p);
  ASSERT_EQ(a.status, kMcfOptimal);
  EXPECT_EQ(a.colStat, b.colStat);
  EXPECT_EQ(a.rowStat, b.rowStat);
}

// ---------------------------------------------------------------- references

#ifdef MCFLP_HAVE_GLPK
struct Glpk {
  std::string status;
  double objective = 0;
  std::vector<double> x, y, d;
  bool unique = false;  // primal non-degenerate: the duals are unique
};

// Default GLPK simplex settings on the sub-program; GLPK indices start at 1.
Glpk SolveGlpk(const Program& s) {
  glp_prob* lp = lp_test::GlpkProblem({"", s.nrows, s.ncols, s.cols, s.sense, s.cost, s.lower, s.upper, s.rhs});
  glp_smcp parm;
  glp_init_smcp(&parm);
  glp_simplex(lp, &parm);
  Glpk g;
  const int st = glp_get_status(lp);
  g.status = st == GLP_OPT ? "optimal" : st == GLP_NOFEAS ? "infeasible" : st == GLP_UNBND ? "unbounded" : "other";
  g.objective = glp_get_obj_val(lp);
  // Duals count as unique only when the status is optimal and no basic variable is degenerate.
  g.unique = st == GLP_OPT;
  for (int32_t j = 0; j < s.ncols; ++j) {
    g.x.push_back(glp_get_col_prim(lp, j + 1));
    g.d.push_back(glp_get_col_dual(lp, j + 1));
    // A basic column within 1e-7 of a bound makes the solution degenerate.
    if (glp_get_col_stat(lp, j + 1) == GLP_BS)
      g.unique = g.unique && g.x[j] > s.lower[j] + 1e-7 && g.x[j] < s.upper[j] - 1e-7;
  }
  for (int32_t r = 0; r < s.nrows; ++r) {
    g.y.push_back(glp_get_row_dual(lp, r + 1));
    // A basic 'E' row, or a basic row whose activity is within 1e-7 of its right-hand side, is
    // degenerate too.
    if (glp_get_row_stat(lp, r + 1) == GLP_BS) {
      const double a = glp_get_row_prim(lp, r + 1);
      g.unique = g.unique && s.sense[r] != 'E' && std::fabs(a - s.rhs[r]) > 1e-7;
    }
  }
  glp_delete_prob(lp);
  return g;
}
#endif

TEST_F(McfLp, ObjectivesAndUniqueDualsMatchGlpk) {
#ifndef MCFLP_HAVE_GLPK
  GTEST_SKIP() << "libglpk-dev is not installed";
#else
  int32_t compared = 0;
  std::vector<Program> programs = Programs();
  // Non-degenerate: one supply row feeding two demand rows over distinct
  // costs, every column strictly inside its bounds or at a bound with a
  // non-zero reduced cost.
  Program t;
  // The optimum sends 2 units over the cost-3 column into the 'E' row and keeps the cost-2 and
  // cost-7 columns at 0. The cost -1 column sits at its bound 4, for an objective of 6 - 4 = 2.
  // The three basic variables lie strictly inside, and the 'E' row's dual is -3.
  const int32_t s0 = t.Row('L', 7), d1 = t.Row('G', 3), d2 = t.Row('E', -2);
  t.Col(2, 0, 10, {{s0, 1}, {d1, -1}});
  t.Col(3, 0, 10, {{d1, 1}, {d2, -1}});
  t.Col(7, 0, 10, {{s0, 1}, {d2, -1}});
  t.Col(-1, 0, 4, {{s0, -1}});
  // The d1 row becomes -x0 + x1 >= -3, which is loose at the optimum.
  t.rhs[d1] = -3;
  programs.push_back(t);
  for (Program& p : programs) {
    // The trace index is the program's position in programs.
    SCOPED_TRACE("program " + std::to_string(&p - &programs[0]));
    const Exports e = Run(p);
    ASSERT_EQ(e.rc, 0);
    // GLPK solves exactly the rows and columns the exports cover, in the same order. So g.y[i]
    // belongs to e.rows[i] and g.d[k] to e.cols[k].
    const Glpk g = SolveGlpk(SubProgram(p, e));
    ASSERT_EQ(g.status, "optimal");
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_NEAR(e.objective, g.objective, 1e-9 * (1 + std::fabs(g.objective)));
    EXPECT_NEAR(Certify(p, e), g.objective, 1e-9 * (1 + std::fabs(g.objective)));
    // With a degenerate reference, other dual solutions are equally optimal, so only the
    // objectives are compared.
    if (!g.unique) continue;
    ++compared;
    for (size_t i = 0; i < e.rows.size(); ++i) EXPECT_NEAR(e.y[e.rows[i]], g.y[i], kTol) << "row " << e.rows[i];
    for (size_t k = 0; k < e.cols.size(); ++k) EXPECT_NEAR(e.d[e.cols[k]], g.d[k], kTol) << "column " << e.cols[k];
  }
  // At least the hand-built program is non-degenerate.
  EXPECT_GE(compared, 1);
#endif
}

TEST_F(McfLp, ObjectivesMatchScipy) {
  const std::string python = lp_test::ScipyPython();
  // An empty interpreter path means scipy is not available.
  if (python.empty()) GTEST_SKIP() << "scipy is not installed";
  std::vector<Program> programs = Programs();
  std::vector<Exports> runs;
  std::vector<Program> subs;
  for (Program& p : programs) {
    runs.push_back(Run(p));
    // Each run's network sub-program is kept for a single batch call.
    subs.push_back(SubProgram(p, runs.back()));
  }
  std::vector<lp_test::LpView> views;
  for (size_t k = 0; k < subs.size(); ++k) {
    const Program& s = subs[k];
    views.push_back({"p" + std::to_string(k), s.nrows, s.ncols, s.cols, s.sense, s.cost, s.lower, s.upper, s.rhs});
  }
  // All programs go in one call, and the results come back keyed by the names "p0", "p1" and so
  // on.
  const auto refs = lp_test::SolveWithScipy(python, LP_REFERENCE, views);
  ASSERT_EQ(refs.size(), programs.size());
  for (size_t k = 0; k < programs.size(); ++k) {
    SCOPED_TRACE("program " + std::to_string(k));
    const lp_test::ScipyResult& ref = refs.at("p" + std::to_string(k));
    ASSERT_EQ(ref.status, "optimal");
    ASSERT_EQ(runs[k].status, kMcfOptimal);
    EXPECT_NEAR(runs[k].objective, ref.objective, 1e-9 * (1 + std::fabs(ref.objective)));
  }
}

// ---------------------------------------------------------------- edge cases

TEST_F(McfLp, EdgeCases) {
  {
    SCOPED_TRACE("an 'L' row enters as 'G'; its dual has an 'L' row's sign");
    Program p;
    const int32_t r = p.Row('L', 4);
    // One column in one 'L' row with cost -1 rises to 4. Then d = -1 - y = 0 gives y = -1, the
    // sign an 'L' row takes.
    p.Col(-1, 0, 10, {{r, 1}});
    const Exports e = Run(p);
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_DOUBLE_EQ(e.x[0], 4);
    EXPECT_DOUBLE_EQ(e.y[r], -1);
    EXPECT_DOUBLE_EQ(e.act[r], 4);
    Certify(p, e);
  }
  {
    SCOPED_TRACE("a column (-inf, 5] in the caller's orientation; its bound codes exchanged");
    Program p;
    const int32_t r = p.Row('E', 7);
    p.Col(-2, -kInf, 5, {{r, 1}});  // at its upper bound 5
    p.Col(1, 0, 10, {{r, 1}});      // basic at 2
    const int32_t r2 = p.Row('E', 3);
    p.Col(1, -kInf, 8, {{r2, -1}});  // at -3
    // Row r is x0 + x1 = 7, so x0 = 5 leaves x1 = 2. d1 = 1 - y = 0 gives y = 1, so d0 = -2 - 1 =
    // -3, non-positive at the upper bound. Row r2 is -x2 = 3, giving x2 = -3.
    const Exports e = Run(p);
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_DOUBLE_EQ(e.x[0], 5);
    EXPECT_DOUBLE_EQ(e.x[1], 2);
    EXPECT_DOUBLE_EQ(e.x[2], -3);
    // Code 4 is the upper bound in the caller's orientation, although the column is held reflected
    // inside.
    EXPECT_EQ(e.colStat[0], 4);
    EXPECT_DOUBLE_EQ(e.d[0], -3);
    Certify(p, e);
    CheckBasis(p, e);
  }
  {
    SCOPED_TRACE("a column (-1e15, 1e15) is not reflected, one (-1e15, 5] is");
    Program p;
    const int32_t r = p.Row('E', 3);
    p.Col(1, -1e15, 1e15, {{r, 1}});
    p.Col(1, -1e15, 5, {{r, 1}});
    int32_t rc = -1;
    // Only the column bounded above by 5 is reflected; the one bounded by 1e15 is not.
    GraphMCF* mcf = Create(p, {}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(mcf->colReflected, nullptr);
    EXPECT_EQ(mcf->colReflected[0], 0);
    EXPECT_EQ(mcf->colReflected[1], 1);
    QVGR_GraphMCF_Free(mcf);
  }
  {
    SCOPED_TRACE("columns bounded -1e15..1e15 and 0..10 on a path carry 5; a bound of 2e15 is refused");
    // Both path columns cost 1 and carry 5, for an objective of 10. With bounds of 2e15, creation
    // is refused instead.
    for (const double big : {1e15, 2e15}) {
      Program p;
      const int32_t r0 = p.Row('E', 5), r1 = p.Row('E', 0), r2 = p.Row('E', -5);
      p.Col(1, -big, big, {{r0, 1}, {r1, -1}});
      p.Col(1, 0, 10, {{r1, 1}, {r2, -1}});
      const Exports e = Run(p);
      if (big > 1e15) {
        EXPECT_EQ(e.rc, QV_ARGERROR);
        continue;
      }
      ASSERT_EQ(e.rc, 0);
      ASSERT_EQ(e.status, kMcfOptimal);
      EXPECT_EQ(e.x, (std::vector<double>{5, 5}));
      EXPECT_EQ(e.objective, 10);
    }
  }
  for (const bool apart : {false, true}) {
    // At capacity 3 the 5 units cannot pass, so the problem is infeasible despite the negative
    // cycle. At capacity 10 it is feasible, and the cycle of cost -1 - 1 = -2 has no bound, so it
    // is unbounded.
    for (auto [cap, status] : {std::pair{3.0, kMcfInfeasible}, std::pair{10.0, kMcfUnbounded}}) {
      SCOPED_TRACE(std::string("5 units over a column of capacity ") + std::to_string(cap) +
                   ", a negative cycle without bound " + (apart ? "in another component" : "behind it"));
      Program p;
      const int32_t r0 = p.Row('E', 5), r1 = p.Row('E', -5), r2 = p.Row('E', 0);
      p.Col(1, 0, cap, {{r0, 1}, {r1, -1}});
      // Apart, the cycle runs between a new row and r2, in a component without r0 and r1;
      // otherwise it hangs off r1.
      const int32_t a = apart ? p.Row('E', 0) : r1;
      p.Col(-1, 0, kInf, {{a, 1}, {r2, -1}});
      p.Col(-1, 0, kInf, {{r2, 1}, {a, -1}});
      const Exports e = Run(p);
      ASSERT_EQ(e.rc, 0);
      EXPECT_EQ(e.status, status);
    }
  }
  // For 'G' with entry 2 and rhs 6, 2x >= 6 gives x = 3 at cost 1, and d = 1 - 2y = 0 gives y =
  // 0.5. Negating the entry and rhs for 'L' or 'E' gives y = -0.5.
  for (auto [sense, entry, rhs, dual] : {std::tuple{'G', 2.0, 6.0, 0.5}, std::tuple{'L', -2.0, -6.0, -0.5},
                                         std::tuple{'E', -2.0, -6.0, -0.5}}) {
    SCOPED_TRACE(std::string("a row scaled by ") + std::to_string(entry) + " sense " + sense);
    Program p;
    const int32_t r = p.Row(sense, rhs);
    p.Col(1, 0, 10, {{r, entry}});
    const Exports e = Run(p);
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_DOUBLE_EQ(e.x[0], 3);
    EXPECT_DOUBLE_EQ(e.y[r], dual);
    EXPECT_DOUBLE_EQ(e.act[r], rhs);
    Certify(p, e);
  }
  {
    SCOPED_TRACE("the added node's balance binding: single-entry columns at the bounds that make it so");
    Program p;
    // Column 1 costs -5 and goes to its upper bound 3, while column 2 costs 5 and stays at its
    // lower bound 1. Row r1 then needs column 0 at 3 - 1 = 2, and r0 checks out: 2 + 3 = 5.
    const int32_t r0 = p.Row('E', 5), r1 = p.Row('E', -3);
    p.Col(1, 0, 10, {{r0, 1}, {r1, -1}});
    p.Col(-5, 0, 3, {{r0, 1}});  // into the added node, at its upper bound
    p.Col(5, 1, 4, {{r1, -1}});  // out of it, at its lower bound
    int32_t rc = -1;
    GraphMCF* mcf = Create(p, {}, &rc);
    ASSERT_EQ(rc, 0);
    // The single-entry columns attach to an added root, which hasArtRoot records.
    ASSERT_EQ(mcf->hasArtRoot, 1);
    // The instance is the one this case is about: the added node (node 2)
    // has a potential; the exports treat it as no row's.
    EXPECT_GT(std::fabs(mcf->_potential[2]), 1e-6);
    QVGR_GraphMCF_Free(mcf);
    // Solved again through Run, since the record above was freed.
    const Exports e = Run(p);
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_EQ(e.x, (std::vector<double>{2, 3, 1}));
    Certify(p, e);
    CheckBasis(p, e);
  }
  {
    SCOPED_TRACE("no network: status 1, nothing written");
    Program p;
    const int32_t r = p.Row('G', 1);
    p.Col(1, 0, 10, {{r, 1}});
    p.Col(1, 0, 10, {{r, 3}});
    // Return code 0 with status kMcfEmpty, and no network rows reported.
    const Exports e = Run(p);
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.status, kMcfEmpty);
    EXPECT_TRUE(e.rows.empty());
  }
  {
    SCOPED_TRACE("one component: the maps on the problem record; the log level 2 becomes 3");
    Program p;
    // A 'G' side row touches both columns, while the 'E' rows a and b form the network.
    const int32_t side = p.Row('G', -50), a = p.Row('E', 2), b = p.Row('E', -2);
    p.Col(1, 0, 5, {{side, 3}, {a, 1}, {b, -1}});
    p.Col(4, 0, 5, {{side, 1}, {a, 1}, {b, -1}});
    parms_->logLevel = 2;
    int32_t rc = -1;
    GraphMCF* mcf = Create(p, {}, &rc);
    ASSERT_EQ(rc, 0);
    // Creation raised the caller's logLevel from 2 to 3 for the single component.
    EXPECT_EQ(parms_->logLevel, 3);
    EXPECT_EQ(mcf->numComps, 1);
    EXPECT_EQ(mcf->comps, nullptr);
    ASSERT_NE(mcf->netToLpRowInd, nullptr);
    // With one component the maps sit on the problem record: network nodes 0 and 1 are rows a = 1
    // and b = 2.
    EXPECT_EQ(std::vector<int32_t>(mcf->netToLpRowInd, mcf->netToLpRowInd + 2), (std::vector<int32_t>{a, b}));
    std::vector<double> x(2, kUnset);
    EXPECT_EQ(QVGR_GraphMCF_GetPrimal(mcf, x.data()), 0);
    // Two units go over the cost-1 column and none over the cost-4 one.
    EXPECT_EQ(x, (std::vector<double>{2, 0}));
    QVGR_GraphMCF_Free(mcf);
    SCOPED_TRACE("noSplit: no maps, outputs at the network's numbering");
    // Reset so the noSplit run does not keep the raised level.
    parms_->logLevel = 0;
    Options o;
    o.noSplit = 1;
    mcf = Create(p, o, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(mcf->numComps, 0);
    EXPECT_EQ(QVGR_GraphMCF_GetIndexMap(mcf), nullptr);
    std::vector<double> y(3, kUnset);
    EXPECT_EQ(QVGR_GraphMCF_GetDuals(mcf, y.data()), 0);
    // Unsplit, the duals are written at network positions 0 and 1, and position 2 stays untouched.
    EXPECT_EQ(y[2], kUnset);  // nodes 0 and 1 only
    QVGR_GraphMCF_Free(mcf);
  }
  {
    SCOPED_TRACE("a free network column: message 529, null, status 0");
    UseLog();
    Program p;
    const int32_t r = p.Row('E', 1);
    // A column free on both sides, in the program's only row.
    p.Col(1, -kInf, kInf, {{r, 1}});
    int32_t rc = -1;
    GraphMCF* mcf = Create(p, {}, &rc);
    // Creation gives no record yet reports rc 0; message 529 is the only sign.
    EXPECT_EQ(mcf, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(std::find(capture_.lines.begin(), capture_.lines.end(), "message " + std::to_string(QVEGR_MSG(529))),
              capture_.lines.end());
  }
  {
    SCOPED_TRACE("CreateFromLPNet: an unsorted row list gives the sorted one's result");
    Program p = RandomProgram(3, 12, 30, 3, 0);
    const Exports whole = Run(p);
    ASSERT_EQ(whole.status, kMcfOptimal);
    Options sorted;
    sorted.net = true;
    sorted.rows = whole.rows;
    sorted.cols = whole.cols;
    // The extraction's signs and scales, as a caller would pass them.
    int32_t rc = -1;
    // A plain extraction whose per-row rowFlip and rowScale are copied as the caller's signs and
    // scales.
    GraphMCF* ref = Create(p, {}, &rc);
    ASSERT_EQ(rc, 0);
    for (int32_t r : sorted.rows) {
      sorted.signs.push_back(ref->rowFlip[r]);
      sorted.scales.push_back(ref->rowScale[r]);
    }
    QVGR_GraphMCF_Free(ref);
    Options unsorted = sorted;
    std::vector<size_t> perm(sorted.rows.size());
    // perm reverses the list. Rows, signs and scales move together, so each row keeps its own sign
    // and scale.
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = perm.size() - 1 - i;
    for (size_t i = 0; i < perm.size(); ++i) {
      unsorted.rows[i] = sorted.rows[perm[i]];
      unsorted.signs[i] = sorted.signs[perm[i]];
      unsorted.scales[i] = sorted.scales[perm[i]];
    }
    const Exports a = Run(p, sorted), b = Run(p, unsorted);
    ASSERT_EQ(a.status, kMcfOptimal);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.colStat, b.colStat);
    EXPECT_EQ(a.rowStat, b.rowStat);
    // The prescribed network must reach the same optimum as the extraction.
    EXPECT_NEAR(a.objective, whole.objective, 1e-9 * (1 + std::fabs(whole.objective)));
    Certify(p, a);
  }
}

// The network-size, setup-time and total-time messages at their levels.
TEST_F(McfLp, Messages) {
  UseLog();
  auto has = [this](int32_t number) {
    return std::find(capture_.lines.begin(), capture_.lines.end(),
                     "message " + std::to_string(QVEGR_MSG(number))) != capture_.lines.end();
  };
  for (auto [groups, sizeMessage] : {std::pair{1, 530}, std::pair{2, 531}}) {
    SCOPED_TRACE("groups " + std::to_string(groups));
    capture_.lines.clear();
    parms_->msgLevel = 2;
    parms_->logLevel = 1;
    // Twelve nodes, 30 arcs, no singles and one side row; groups 1 and 2 select message 530 or
    // 531.
    Program p = RandomProgram(9, 12, 30, 0, 1, groups);
    const Exports e = Run(p);
    ASSERT_EQ(e.status, kMcfOptimal);
    EXPECT_TRUE(has(sizeMessage));
    EXPECT_FALSE(has(sizeMessage == 530 ? 531 : 530));
    EXPECT_TRUE(has(534));
    EXPECT_TRUE(has(536));
    capture_.lines.clear();
    parms_->msgLevel = 0;
    Run(p);
    // At msgLevel 0 none of the three messages appears.
    EXPECT_FALSE(has(534) || has(536) || has(sizeMessage));
  }
}

// The added root node stays on the problem record: the caller's parameters,
// reused for a thin graph of two components, treat every node as real.
TEST_F(McfLp, AddedRootStaysOnTheRecord) {
  Program p;
  const int32_t r = p.Row('G', 1);
  p.Col(1, 0, 10, {{r, 1}});
  // This run leaves its settings on parms_, which the thin graph below reuses.
  const Exports e = Run(p);
  ASSERT_EQ(e.status, kMcfOptimal);
  int32_t rc = -1;
  GraphThin* thin = GraphThin_Alloc(&env_, 4, 2, 1, 0, 0, 0, 0, 0, 1, &rc);
  ASSERT_EQ(rc, 0);
  // Two links, 0->1 and 2->3, with zero node weights, form two separate components.
  ASSERT_EQ(QVGR_GraphThin_AddLink(thin, 0, 1, 1, 0), 0);
  ASSERT_EQ(QVGR_GraphThin_AddLink(thin, 2, 3, 1, 0), 0);
  for (int32_t v = 0; v < 4; ++v) ASSERT_EQ(QVGR_GraphThin_SetNodeWeight(thin, v, 0), 0);
  parms_->noSplit = 0;
  GraphMCF* mcf = QVGR_GraphMCF_Create(thin, parms_, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(mcf->numComps, 2);
  // Every node counts as real: no component holds a dummy node.
  for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(mcf->comps[c]->node_numNoDum, mcf->comps[c]->node_num);
  ASSERT_EQ(QVGR_GraphMCF_Solve(mcf, parms_), 0);
  std::vector<double> out(4, 0);
  // On this graph-built record, duals and reduced costs are refused, while row activity returns 0.
  EXPECT_EQ(QVGR_GraphMCF_GetDuals(mcf, out.data()), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCF_GetReducedCosts(mcf, out.data()), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCF_GetRowActivity(mcf, out.data()), 0);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

// Nothing is written before a record is optimal, and refused arguments
// leave nothing behind.
TEST_F(McfLp, RefusedArgumentsAndNoBasisBeforeOptimal) {
  Program p = RandomProgram(5, 10, 25, 2, 0);
  p.Pack();
  int32_t rc = -1;
  // Created without a solve, so the record is not optimal.
  GraphMCF* mcf = QVGR_GraphMCF_CreateFromLP(p.ncols, p.nrows, p.Nnz(), p.cost.data(), p.lower.data(),
                                             p.upper.data(), p.rhs.data(), p.range.data(), p.sense.data(),
                                             p.values.data(), p.rowIndex.data(), p.colLength.data(),
                                             p.colStart.data(), nullptr, parms_, &rc);
  ASSERT_EQ(rc, 0);
  std::string cs(p.ncols, '?'), rs(p.nrows, '?');
  // GetBasis returns 0 and leaves both buffers untouched.
  EXPECT_EQ(QVGR_GraphMCF_GetBasis(mcf, cs.data(), rs.data()), 0);
  EXPECT_EQ(cs, std::string(p.ncols, '?'));
  EXPECT_EQ(rs, std::string(p.nrows, '?'));
  QVGR_GraphMCF_Free(mcf);

  // Null parameters give a null record and QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphMCF_CalcMcfLP(p.ncols, p.nrows, p.Nnz(), p.cost.data(), p.lower.data(), p.upper.data(),
                                    p.rhs.data(), p.range.data(), p.sense.data(), p.values.data(), p.rowIndex.data(),
                                    p.colLength.data(), p.colStart.data(), nullptr, &rc),
            nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  std::vector<int32_t> badStart = p.colStart;
  // Column 0 then starts at Nnz, so its entries would run past the last one, and the call is
  // refused.
  badStart[0] = p.Nnz();
  EXPECT_EQ(QVGR_GraphMCF_CalcMcfLP(p.ncols, p.nrows, p.Nnz(), p.cost.data(), p.lower.data(), p.upper.data(),
                                    p.rhs.data(), p.range.data(), p.sense.data(), p.values.data(), p.rowIndex.data(),
                                    p.colLength.data(), badStart.data(), parms_, &rc),
            nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  struct Case {
    const char* what;
    std::vector<int32_t> rows, cols;
  };
  // The four lists: a repeated row, row index nrows, a repeated column and column -1.
  for (const Case& c : {Case{"repeated row", {0, 1, 0}, {0}}, Case{"row out of range", {0, p.nrows}, {0}},
                        Case{"repeated column", {0, 1}, {2, 2}}, Case{"column out of range", {0}, {-1}}}) {
    SCOPED_TRACE(c.what);
    Options o;
    o.net = true;
    o.rows = c.rows;
    o.cols = c.cols;
    // Signs of 0 and scales of 1 fill the parallel lists; only the row and column lists are at
    // fault.
    o.signs.assign(c.rows.size(), 0);
    o.scales.assign(c.rows.size(), 1.0);
    rc = -1;
    EXPECT_EQ(Create(p, o, &rc), nullptr);
    EXPECT_EQ(rc, QV_ARGERROR);
  }
}

// Every allocation of create, solve and every export fails in turn, once
// and for good: each run ends in success or QV_NOMEM and gives all back.
TEST_F(McfLp, OutOfMemoryEndsCleanly) {
  Program p = RandomProgram(11, 14, 36, 4, 1, 2);
  const Exports plain = Run(p);
  ASSERT_EQ(plain.status, kMcfOptimal);
  const int64_t before = InUse();
  for (bool keep : {false, true}) {
    for (int64_t k = 1;; ++k) {
      // With keep false only allocation k fails; with keep true, every later allocation fails as
      // well.
      qvk::SetFaultPlan({k, keep, 0});
      int32_t rc = -1;
      GraphMCF* mcf = Create(p, {}, &rc);
      // One buffer of the larger size serves every export.
      std::vector<double> out(std::max(p.ncols, p.nrows));
      std::string cs(p.ncols, '?'), rs(p.nrows, '?');
      std::vector<int32_t> rcs;
      // The exports run while the plan is still active, so their allocations can fail too.
      if (rc == 0) {
        rcs = {QVGR_GraphMCF_GetPrimal(mcf, out.data()), QVGR_GraphMCF_GetDuals(mcf, out.data()),
               QVGR_GraphMCF_GetReducedCosts(mcf, out.data()), QVGR_GraphMCF_GetRowActivity(mcf, out.data()),
               QVGR_GraphMCF_GetBasis(mcf, cs.data(), rs.data())};
      }
      // Read before clearing the plan. Zero means run k made fewer than k allocations, which ends
      // the loop.
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << "allocation " << k << " rc " << rc;
      if (rc == 0) { EXPECT_EQ(mcf->solverStatus, kMcfOptimal) << "allocation " << k; }
      for (int32_t r : rcs) EXPECT_TRUE(r == 0 || r == QV_NOMEM) << "allocation " << k << " export rc " << r;
      // A successful basis export must match the fault-free codes.
      if (!rcs.empty() && rcs.back() == 0) { EXPECT_EQ(cs, plain.colStat) << "allocation " << k; }
      // Freed on every path, null included.
      QVGR_GraphMCF_Free(mcf);
      EXPECT_EQ(InUse(), before) << "allocation " << k;
      if (injected == 0) break;
    }
  }
}

}  // namespace
