// Minimum-cost flow problems for the engine's tests: a small description, its
// thin graph, a solve through the engine's routines, and the certificate of
// an optimum read from the engine's own outputs.
#ifndef TESTS_MCF_MCF_FIXTURE_H
#define TESTS_MCF_MCF_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "optim/grmcf.h"
#include "optim/grmcflp.h"
#include "graph/grthin.h"

namespace mcf_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Arc {
  int32_t from, to;
  double cost;
  double lower = 0;
  double upper = kInf;  // no upper bound
};

// Node u's net outflow (out minus in) must lie in [lo[u], up[u]].
struct Net {
  std::string name;
  int32_t n = 0;
  std::vector<double> lo, up;
  std::vector<Arc> arcs;

  void Supplies(const std::vector<double>& s) { lo = up = s; }
  bool AllEqual() const {
    for (int32_t u = 0; u < n; ++u)
      if (lo[u] != up[u]) return false;
    return true;
  }
};

// The thin graph of a net: weights are costs, bounds as given (an infinite
// upper bound as the input readers give it, 1e20), supplies as node weights
// and, when some range is not a single value, upper node values.
inline GraphThin* BuildThin(EngineEnv* env, const Net& net) {
  int32_t st = 0;
  GraphThin* thin = GraphThin_Alloc(env, std::max(net.n, 1), std::max<int32_t>(net.arcs.size(), 1), 1, 0, 1, 1, 0, 0,
                                    1, &st);
  EXPECT_EQ(st, 0);
  if (thin == nullptr) return nullptr;
  for (const Arc& a : net.arcs)
    EXPECT_EQ(QVGR_GraphThin_AddLinkWithBounds(thin, a.from, a.to, a.cost, 0, a.lower,
                                               std::isinf(a.upper) ? 1e20 : a.upper),
              0);
  thin->numNodes = net.n;
  for (int32_t u = 0; u < net.n; ++u) thin->nodeWeights[u] = std::isinf(net.lo[u]) ? -1e20 : net.lo[u];
  if (!net.AllEqual()) {
    thin->nodeUpper = static_cast<double*>(qvmAlloc(env->pool, sizeof(double) * std::max(net.n, 1), 0));
    for (int32_t u = 0; u < net.n; ++u) thin->nodeUpper[u] = std::isinf(net.up[u]) ? 1e20 : net.up[u];
  }
  return thin;
}

struct Result {
  int32_t rc = -1;
  int32_t status = -1;
  double objective = 0;
  int32_t iterations = 0;
  std::vector<double> flows;
};

// The certificate of an optimum from the records' own outputs: arc bounds
// and node ranges met by the reported flows, no dual infeasibility, and
// reduced costs >= 0 at the lower and <= 0 at the upper bound. The
// tolerances are those of data in units of 1 and are multiplied by the
// units the data were given in.
inline void Certify(const GraphMCF* rec, const std::string& what, double flowUnit = 1, double costUnit = 1) {
  SCOPED_TRACE(what);
  EXPECT_EQ(rec->boundInfeas, 0.0);
  EXPECT_EQ(rec->supplyInfeas, 0.0);
  EXPECT_EQ(rec->dualInfeas, 0.0);
  const double ft = 1e-9 * flowUnit, ct = 1e-6 * costUnit, st = 1e-6 * flowUnit;
  for (int32_t p = 0; p < rec->_arc_num; ++p) {
    const double flow = rec->_arc_flow[p];
    const double rc = rec->_cost[p] + rec->_potential[rec->_arc_src[p]] - rec->_potential[rec->_arc_tgt[p]];
    EXPECT_GE(flow, rec->_arc_lower[p] - ft) << "arc " << p;
    EXPECT_LE(flow, rec->_arc_upper[p] + ft) << "arc " << p;
    if (flow <= rec->_arc_lower[p] + ft && flow < rec->_arc_upper[p] - ft) { EXPECT_GE(rc, -ct) << "arc " << p; }
    if (flow >= rec->_arc_upper[p] - ft && flow > rec->_arc_lower[p] + ft) { EXPECT_LE(rc, ct) << "arc " << p; }
    if (flow > rec->_arc_lower[p] + ft && flow < rec->_arc_upper[p] - ft) { EXPECT_NEAR(rc, 0, ct) << "arc " << p; }
  }
  for (int32_t u = 0; u < rec->node_num; ++u) {
    EXPECT_GE(rec->_row_act[u], rec->_supply[0][u] - st) << "node " << u;
    EXPECT_LE(rec->_row_act[u], rec->_supply[1][u] + st) << "node " << u;
  }
}

inline void CertifyProblem(const GraphMCF* mcf, const std::string& what, double flowUnit = 1, double costUnit = 1) {
  if (mcf->comps == nullptr) {
    Certify(mcf, what, flowUnit, costUnit);
    return;
  }
  for (int32_t c = 0; c < mcf->numComps; ++c)
    Certify(mcf->comps[c], what + " component " + std::to_string(c), flowUnit, costUnit);
}

class McfFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    parms_ = GraphMCFParms_Create(&env_, nullptr);
    ASSERT_NE(parms_, nullptr);
    parms_->msgLevel = 0;
    parms_->timeLimit = 600;  // the default has none
  }
  void TearDown() override {
    QVGR_GraphMCFParms_Free(parms_);
    EngineFixture::TearDown();
  }

  // Creates and solves `net`; certifies an optimum (at the units the data
  // were given in); frees everything.
  Result Solve(const Net& net, bool certify = true, double flowUnit = 1, double costUnit = 1) {
    Result r;
    GraphThin* thin = BuildThin(&env_, net);
    GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &r.rc);
    if (mcf != nullptr) {
      r.status = QVGR_GraphMCF_GetStatus(mcf);
      r.objective = QVGR_GraphMCF_GetObjective(mcf);
      r.iterations = QVGR_GraphMCF_GetNumIterations(mcf);
      r.flows.assign(net.arcs.size() + 1, 0.0);
      EXPECT_EQ(QVGR_GraphMCF_GetPrimal(mcf, r.flows.data()), 0);
      r.flows.pop_back();
      if (certify && r.status == kMcfOptimal) CertifyProblem(mcf, net.name, flowUnit, costUnit);
    }
    QVGR_GraphMCF_Free(mcf);
    QVGR_GraphThin_Free(thin);
    return r;
  }

  GraphMCFParms* parms_ = nullptr;
};

// ---------------------------------------------------------------- generated instances

// Random arcs over n nodes (no self arcs), integer costs and capacities, and
// `pairs` supply/demand pairs of integer amounts.
inline Net RandomNet(const std::string& name, uint32_t seed, int32_t n, int32_t m, int32_t pairs, int32_t maxCost,
                     int32_t maxCap, bool negativeCosts = false, bool withLower = false) {
  std::mt19937 rng(seed);
  Net net;
  net.name = name;
  net.n = n;
  std::vector<double> s(n, 0.0);
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t a = rng() % n, b = rng() % n;
    const double amount = 1 + rng() % 10;
    s[a] += amount;
    s[b] -= amount;
  }
  net.Supplies(s);
  for (int32_t k = 0; k < m; ++k) {
    int32_t f = rng() % n, t = rng() % n;
    if (f == t) t = (t + 1) % n;
    const double cost = negativeCosts ? static_cast<double>(rng() % (2 * maxCost + 1)) - maxCost
                                      : static_cast<double>(rng() % (maxCost + 1));
    Arc a{f, t, cost};
    if (maxCap > 0) a.upper = 1 + rng() % maxCap;
    if (withLower && maxCap > 0 && rng() % 4 == 0) a.lower = rng() % static_cast<int32_t>(a.upper);
    net.arcs.push_back(a);
  }
  return net;
}

// A rows x cols grid with arcs both ways, supply in one corner and demand in
// the opposite one.
inline Net GridNet(const std::string& name, uint32_t seed, int32_t rows, int32_t cols, double amount) {
  std::mt19937 rng(seed);
  Net net;
  net.name = name;
  net.n = rows * cols;
  std::vector<double> s(net.n, 0.0);
  s[0] = amount;
  s[net.n - 1] = -amount;
  net.Supplies(s);
  auto id = [cols](int32_t r, int32_t c) { return r * cols + c; };
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      if (c + 1 < cols) {
        net.arcs.push_back({id(r, c), id(r, c + 1), double(1 + rng() % 9), 0, double(1 + rng() % 8)});
        net.arcs.push_back({id(r, c + 1), id(r, c), double(1 + rng() % 9), 0, double(1 + rng() % 8)});
      }
      if (r + 1 < rows) {
        net.arcs.push_back({id(r, c), id(r + 1, c), double(1 + rng() % 9), 0, double(1 + rng() % 8)});
        net.arcs.push_back({id(r + 1, c), id(r, c), double(1 + rng() % 9), 0, double(1 + rng() % 8)});
      }
    }
  return net;
}

// Sources 0..s-1 with supplies, sinks s..s+t-1 with demands of the same
// total, an arc from every source to every sink.
inline Net TransportNet(const std::string& name, uint32_t seed, int32_t sources, int32_t sinks) {
  std::mt19937 rng(seed);
  Net net;
  net.name = name;
  net.n = sources + sinks;
  std::vector<double> s(net.n, 0.0);
  double total = 0;
  for (int32_t i = 0; i < sources; ++i) total += s[i] = 5 + rng() % 20;
  const double share = std::floor(total / sinks);
  for (int32_t j = 0; j < sinks; ++j) s[sources + j] = -(j + 1 < sinks ? share : total - share * (sinks - 1));
  net.Supplies(s);
  for (int32_t i = 0; i < sources; ++i)
    for (int32_t j = 0; j < sinks; ++j) net.arcs.push_back({i, sources + j, double(1 + rng() % 50)});
  return net;
}

// The same net with every cost times costUnit and every supply and finite
// bound times flowUnit.
inline Net Scaled(const Net& net, double costUnit, double flowUnit) {
  Net s = net;
  for (Arc& a : s.arcs) {
    a.cost *= costUnit;
    a.lower *= flowUnit;
    a.upper *= flowUnit;
  }
  for (int32_t u = 0; u < s.n; ++u) {
    s.lo[u] *= flowUnit;
    s.up[u] *= flowUnit;
  }
  return s;
}

// Disjoint copies of random nets side by side.
inline Net Concat(const std::string& name, const std::vector<Net>& parts) {
  Net net;
  net.name = name;
  for (const Net& p : parts) {
    for (int32_t u = 0; u < p.n; ++u) {
      net.lo.push_back(p.lo[u]);
      net.up.push_back(p.up[u]);
    }
    for (Arc a : p.arcs) {
      a.from += net.n;
      a.to += net.n;
      net.arcs.push_back(a);
    }
    net.n += p.n;
  }
  return net;
}

}  // namespace mcf_test

#endif
