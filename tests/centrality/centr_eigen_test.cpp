// Eigenvector, hub, authority and PageRank: the driver's results against
// networkx/igraph on real and random graphs, the closed forms, PageRank's
// stops and its zero weights, the one-node and empty graphs, the direction
// refusals and out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "centrality/centr_fixture.h"
#include "common/csv_rows.h"
#include "matrix/genarpack.h"
#include "matrix/genmatrix.h"
#include "centrality/greigen.h"
#include "centrality/grpagerank.h"
#include "qv/qvstatus.h"

namespace {

using centr_test::CentrFixture;
using centr_test::Defaults;
using centr_test::Links;

// ================================================================ against networkx and igraph

struct EigenRef {
  int32_t n = 0;
  Links links;
  std::map<std::string, std::vector<double>> expected;
};

const EigenRef& LoadEigenRef(const std::string& name) {
  static std::map<std::string, EigenRef> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  EigenRef& g = cache[name];
  const std::string dir = CENTR_TEST_DATA_DIR;
  for (auto& r : nodrix_test::FixtureRows(dir + "/centr_" + name + "_links.csv")) {
    g.links.push_back({std::stoi(r[0]), std::stoi(r[1]), std::stod(r[2])});
    g.n = std::max({g.n, g.links.back().from + 1, g.links.back().to + 1});
  }
  for (auto& r : nodrix_test::FixtureRows(dir + "/centr_" + name + "_eigen.csv")) {
    auto& v = g.expected[r[0]];
    const size_t i = std::stoul(r[1]);
    if (v.size() <= i) v.resize(i + 1);
    v[i] = std::stod(r[2]);
    g.n = std::max<int32_t>(g.n, static_cast<int32_t>(i) + 1);
  }
  return g;
}

void ExpectWithin(const std::vector<double>& want, const double* got, double tol, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " at node " << i;
}

struct EigenCase {
  const char* name;
  int32_t direction;
};

class EigenReferenceTest : public CentrFixture, public ::testing::WithParamInterface<EigenCase> {};

TEST_P(EigenReferenceTest, MatchesNetworkxAndIgraph) {
  const EigenRef& ref = LoadEigenRef(GetParam().name);
  const bool directed = GetParam().direction != 0;
  const auto& e = ref.expected;
  GraphCentrParms p = Defaults();
  p.pageRankWt = p.pageRankUnwt = 1;
  p.pageRankTol = 1e-12;
  if (directed)
    p.hubWt = p.hubUnwt = p.authWt = p.authUnwt = 1;
  else
    p.eigenWt = p.eigenUnwt = 1;
  Graph* g = Build(ref.n, ref.links, GetParam().direction, true, &p);
  const char* kinds[2] = {"unwt", "wt"};

  GraphCentr* c = RunOk(g, p);
  for (int32_t w = 0; w < 2; ++w) {
    const std::string k = kinds[w];
    if (directed) {
      ExpectWithin(e.at("hub_" + k), QVGR_GraphCentr_GetHub(c, w), 1e-9, "hub " + k);
      ExpectWithin(e.at("auth_" + k), QVGR_GraphCentr_GetAuth(c, w), 1e-9, "authority " + k);
    } else {
      ExpectWithin(e.at("eigen_" + k), QVGR_GraphCentr_GetEigen(c, w), 1e-9, "eigen " + k);
    }
    ExpectWithin(e.at("pagerank_" + k), QVGR_GraphCentr_GetPageRank(c, w), 1e-9, "pagerank " + k);
  }

  p.pageRankAlpha = 0.9;
  p.eigenAlgorithm = 1;  // the power method; none of these graphs is bipartite
  c = RunOk(g, p);
  for (int32_t w = 0; w < 2; ++w) {
    const std::string k = kinds[w];
    if (!directed) ExpectWithin(e.at("eigen_" + k), QVGR_GraphCentr_GetEigen(c, w), 1e-3, "power eigen " + k);
    ExpectWithin(e.at("pagerank_a90_" + k), QVGR_GraphCentr_GetPageRank(c, w), 1e-9, "pagerank 0.9 " + k);
  }

  // A node list restricts the per-node metrics only: these still cover
  // every node.
  const int32_t listed[] = {1, 2};
  p.pageRankAlpha = 0.85;
  p.eigenAlgorithm = 0;
  c = RunOk(g, p, 2, listed);
  ExpectWithin(e.at("pagerank_wt"), QVGR_GraphCentr_GetPageRank(c, 1), 1e-9, "pagerank with a node list");
  ExpectWithin(e.at(directed ? "hub_wt" : "eigen_wt"),
               directed ? QVGR_GraphCentr_GetHub(c, 1) : QVGR_GraphCentr_GetEigen(c, 1), 1e-5,
               "eigenvector with a node list");
}

INSTANTIATE_TEST_SUITE_P(Graphs, EigenReferenceTest,
                         ::testing::Values(EigenCase{"karate", 0}, EigenCase{"lesmis", 0},
                                           EigenCase{"florentine", 0}, EigenCase{"rdir", 1},
                                           EigenCase{"rdang", 1}, EigenCase{"rheavy", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ================================================================ closed forms

class EigenCaseTest : public CentrFixture {};

Links Complete(int32_t n) {
  Links l;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = u + 1; v < n; ++v) l.push_back({u, v});
  return l;
}
Links Cycle(int32_t n) {
  Links l;
  for (int32_t u = 0; u < n; ++u) l.push_back({u, (u + 1) % n});
  return l;
}
Links Star(int32_t leaves) {
  Links l;
  for (int32_t v = 1; v <= leaves; ++v) l.push_back({0, v});
  return l;
}

TEST_F(EigenCaseTest, ClosedForms) {
  struct Case {
    const char* name;
    int32_t n;
    Links links;
    bool power;       // also by the power method (not on bipartite graphs)
    double leaf;      // the value of nodes 1 .. n-1; node 0 gets 1
  };
  const Case cases[] = {
      {"triangle", 3, Complete(3), true, 1.0},
      {"K5", 5, Complete(5), true, 1.0},
      {"C6", 6, Cycle(6), false, 1.0},
      {"star of 3", 4, Star(3), false, 1 / std::sqrt(3.0)},
      {"star of 5", 6, Star(5), false, 1 / std::sqrt(5.0)},
  };
  for (const Case& k : cases) {
    for (int32_t power = 0; power <= (k.power ? 1 : 0); ++power) {
      GraphCentrParms p = Defaults();
      p.eigenWt = p.eigenUnwt = 1;
      p.eigenAlgorithm = power;
      Graph* g = Build(k.n, k.links, 0, false, &p);
      GraphCentr* c = RunOk(g, p);
      const double tol = power ? 1e-3 : 1e-6;
      EXPECT_NEAR(c->eigenWt[0], 1.0, tol) << k.name;
      for (int32_t v = 1; v < k.n; ++v) {
        EXPECT_NEAR(c->eigenWt[v], k.leaf, tol) << k.name << " node " << v << " power " << power;
        EXPECT_EQ(c->eigenUnwt[v], c->eigenWt[v]) << k.name;  // no weights: the same matrix
      }
    }
  }
}

// The solves over the graph's adjacency give the eigenvectors of the
// matrices the graph stands for, bit for bit: A for eigenvector centrality,
// A A' and A' A (by the two-matrix operator) for hubs and authorities.
TEST_F(EigenCaseTest, SolvesEqualThoseOfTheMatrices) {
  auto solve = [&](GenMatrix* a, GenArpackOpFn op, void* data, std::vector<double>* out) {
    out->assign(static_cast<size_t>(a->lineCount), -1.0);
    ASSERT_EQ(GraphEigen_Principal(&env_, op, data, a->length, a->lineCount, 5000, true, out->data()), 0);
  };
  for (const char* name : {"karate", "rdir"}) {
    const EigenRef& ref = LoadEigenRef(name);
    const bool directed = std::string(name) == "rdir";
    GraphCentrParms p = Defaults();
    (directed ? p.hubWt : p.eigenWt) = 1;
    p.authWt = directed;
    Graph* g = Build(ref.n, ref.links, directed ? 1 : 0, true, &p);
    GraphCentr* c = RunOk(g, p);
    int32_t rc = -1;
    GenMatrix* a = QVGR_GenMatrix_CreateFromGraph(g, 1, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<double> want;
    if (!directed) {
      solve(a, GenArpack_DefaultMatVec, a, &want);
      EXPECT_EQ(std::vector<double>(c->eigenWt, c->eigenWt + ref.n), want);
    } else {
      GenMatrix* b = GenMatrix_Reorient(a, &rc);
      ASSERT_EQ(rc, 0);
      std::vector<double> scratch(static_cast<size_t>(ref.n));
      HubAuthData hub{a, b, scratch.data()}, auth{b, a, scratch.data()};
      // With the authorities asked for too, the hubs are A auth scaled;
      // asked for alone they come from their own solve.
      solve(a, GraphEigen_HubAuthMult, &auth, &want);
      EXPECT_EQ(std::vector<double>(c->authWt, c->authWt + ref.n), want);
      std::vector<double> fromAuth(static_cast<size_t>(ref.n));
      ASSERT_EQ(GenMatrix_MultVec(a, want.data(), fromAuth.data()), 0);
      GraphEigen_Normalize(fromAuth.data(), fromAuth.data(), ref.n);
      EXPECT_EQ(std::vector<double>(c->hubWt, c->hubWt + ref.n), fromAuth);
      GraphCentrParms alone = Defaults();
      alone.hubWt = 1;
      GraphCentr* h = RunOk(g, alone);
      solve(a, GraphEigen_HubAuthMult, &hub, &want);
      EXPECT_EQ(std::vector<double>(h->hubWt, h->hubWt + ref.n), want);
      for (int32_t v = 0; v < ref.n; ++v) EXPECT_NEAR(h->hubWt[v], c->hubWt[v], 1e-9) << v;
      GenMatrix_Free(b);
    }
    GenMatrix_Free(a);
  }
}

// The products split their rows over threads, each row summed as on one
// thread: every score is the same bit for bit at 1 and 4 threads, for the
// eigenvector, for authorities with hubs (A' A by rows on threads) and for
// hubs alone (A A').
TEST_F(EigenCaseTest, ScoresAreTheSameAtAnyThreadCount) {
  struct Case {
    const char* graph;
    bool directed;
    bool auth;  // with the authorities, or hubs alone
  };
  // A random graph of 9,000 nodes besides the fixtures: the solver's sweeps
  // over the basis split into blocks of 4,096 rows, the last one partial,
  // dealt to the threads in different ways at each count.
  EigenRef big;
  big.n = 9000;
  std::mt19937 rng(67);
  std::uniform_int_distribution<int32_t> node(0, big.n - 1);
  std::uniform_int_distribution<int32_t> weight(1, 9);
  std::set<std::pair<int32_t, int32_t>> seen;
  while (big.links.size() < 40000) {
    const int32_t a = node(rng), b = node(rng);
    if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second)
      big.links.push_back({a, b, static_cast<double>(weight(rng))});
  }
  for (const Case& k : {Case{"karate", false, false}, Case{"rdir", true, true}, Case{"rdir", true, false},
                        Case{"big", false, false}, Case{"bigdir", true, true}}) {
    const EigenRef& ref = std::string(k.graph).rfind("big", 0) == 0 ? big : LoadEigenRef(k.graph);
    std::vector<double> first[4];
    for (int32_t threads : {1, 2, 3, 8}) {
      GraphCentrParms p = Defaults();
      p.nThreads = threads;
      if (k.directed) {
        p.hubWt = p.hubUnwt = 1;
        p.authWt = p.authUnwt = k.auth;
      } else {
        p.eigenWt = p.eigenUnwt = 1;
      }
      GraphCentr* c = RunOk(Build(ref.n, ref.links, k.directed ? 1 : 0, true, &p), p);
      const double* got[4] = {k.directed ? c->hubWt : c->eigenWt, k.directed ? c->hubUnwt : c->eigenUnwt,
                              k.auth ? c->authWt : nullptr, k.auth ? c->authUnwt : nullptr};
      for (int32_t m = 0; m < 4; ++m) {
        if (got[m] == nullptr) continue;
        std::vector<double> v(got[m], got[m] + ref.n);
        if (threads == 1)
          first[m] = v;
        else
          EXPECT_EQ(v, first[m]) << k.graph << " score " << m;
      }
    }
  }
}

TEST_F(EigenCaseTest, DirectedStarHubsAndAuthorities) {
  GraphCentrParms p = Defaults();
  p.hubWt = p.hubUnwt = p.authWt = p.authUnwt = 1;
  Graph* g = Build(4, {{0, 1, 2}, {0, 2, 2}, {0, 3, 2}}, 1, true, &p);
  GraphCentr* c = RunOk(g, p);
  const double hubs[] = {1, 0, 0, 0}, auths[] = {0, 1, 1, 1};
  for (int32_t v = 0; v < 4; ++v) {
    for (int32_t w = 0; w < 2; ++w) {
      EXPECT_NEAR(QVGR_GraphCentr_GetHub(c, w)[v], hubs[v], 1e-9) << v;
      EXPECT_NEAR(QVGR_GraphCentr_GetAuth(c, w)[v], auths[v], 1e-9) << v;
    }
  }
}

// Scores at the edges, each against its closed form: never negative, to
// 1e-10; exactly 0 where the operator's row is empty (authority without
// in-links, hub without out-links, an isolated node); and, where every
// vector is an eigenvector (no links, self links only) or the start vector
// is one (a regular graph, also with two components), equal scores.
TEST_F(EigenCaseTest, EdgeCasesAgainstClosedForms) {
  const Links fiveNodes = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 1}, {4, 3}, {4, 0}};
  Links heavy = fiveNodes;
  for (centr_test::Link& l : heavy) l.w = 1e4;  // eigenvalue 3e8 of A'A: the same vectors
  const Links twoTriangles = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}};
  enum Metric { kEigen, kHub, kAuth };
  struct Case {
    const char* name;
    int32_t n;
    Links links;
    int32_t direction;
    Metric metric;
    std::vector<double> want;
    std::vector<int32_t> exactZero;
  };
  const Case cases[] = {
      {"hub, node 4 without in-links", 5, fiveNodes, 1, kHub, {1, 0.5, 0, 0.5, 0}, {}},
      {"authority, node 4 without in-links", 5, fiveNodes, 1, kAuth, {0, 1, 1, 0, 0}, {4}},
      {"authority, weights 1e4", 5, heavy, 1, kAuth, {0, 1, 1, 0, 0}, {4}},
      {"hub, weights 1e4", 5, heavy, 1, kHub, {1, 0.5, 0, 0.5, 0}, {}},
      {"hub, leaves without out-links", 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}}, 1, kHub,
       {1, std::sqrt(2.0) - 1, 0, 0}, {2, 3}},
      {"authority, centre without in-links", 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}}, 1, kAuth,
       {0, 1 / std::sqrt(2.0), 1, 1 / std::sqrt(2.0)}, {0}},
      {"eigenvector, self links only", 3, {{0, 0}, {1, 1}, {2, 2}}, 0, kEigen, {1, 1, 1}, {}},
      {"hub, self links only", 3, {{0, 0}, {1, 1}, {2, 2}}, 1, kHub, {1, 1, 1}, {}},
      {"authority, self links only", 3, {{0, 0}, {1, 1}, {2, 2}}, 1, kAuth, {1, 1, 1}, {}},
      {"eigenvector, no links", 3, {}, 0, kEigen, {1, 1, 1}, {}},
      {"authority, no links", 3, {}, 1, kAuth, {1, 1, 1}, {}},
      {"eigenvector, two triangles", 6, twoTriangles, 0, kEigen, {1, 1, 1, 1, 1, 1}, {}},
      {"eigenvector, triangle and an isolated node", 4, {{0, 1}, {1, 2}, {2, 0}}, 0, kEigen, {1, 1, 1, 0}, {3}},
  };
  for (const Case& k : cases) {
    // Hubs alone (their own solve) and with the authorities asked for too
    // (the hubs then follow from the authorities of the same kind).
    for (bool withAuth : {false, true}) {
      if (withAuth && k.metric != kHub) continue;
      SCOPED_TRACE(std::string(k.name) + (withAuth ? ", with authorities" : ""));
      GraphCentrParms p = Defaults();
      (k.metric == kEigen ? p.eigenWt : k.metric == kHub ? p.hubWt : p.authWt) = 1;
      (k.metric == kEigen ? p.eigenUnwt : k.metric == kHub ? p.hubUnwt : p.authUnwt) = 1;
      p.authWt = p.authUnwt = p.authWt || withAuth;
      Graph* g = Build(k.n, k.links, k.direction, true, &p);
      GraphCentr* c = RunOk(g, p);
      for (int32_t w = 0; w < 2; ++w) {
        const double* got = k.metric == kEigen ? QVGR_GraphCentr_GetEigen(c, w)
                            : k.metric == kHub ? QVGR_GraphCentr_GetHub(c, w)
                                               : QVGR_GraphCentr_GetAuth(c, w);
        ASSERT_NE(got, nullptr);
        for (int32_t v = 0; v < k.n; ++v) {
          EXPECT_GE(got[v], 0.0) << "node " << v << " weighted " << w;
          EXPECT_NEAR(got[v], k.want[v], 1e-10) << "node " << v << " weighted " << w;
        }
        for (int32_t v : k.exactZero) EXPECT_EQ(got[v], 0.0) << "node " << v << " weighted " << w;
      }
    }
  }
}

// The power method on a bipartite graph converges to the Perron vector
// (the star: leaves 1 / sqrt 3), with nothing logged.
TEST_F(EigenCaseTest, PowerMethodOnABipartiteGraphConverges) {
  GraphCentrParms p = Defaults();
  p.eigenUnwt = 1;
  p.eigenAlgorithm = 1;
  GraphCentr* c = RunOk(Build(4, Star(3), 0, false, &p), p);
  EXPECT_EQ(c->eigenUnwt[0], 1.0);
  for (int32_t v = 1; v < 4; ++v) EXPECT_NEAR(c->eigenUnwt[v], 1 / std::sqrt(3.0), 1e-10) << v;
  EXPECT_TRUE(capture_.lines.empty());
}

// The iteration limit of the centrality solves ends the call with the
// solver's error, not with an unconverged vector.
TEST_F(EigenCaseTest, IterationLimitIsAnError) {
  const EigenRef& ref = LoadEigenRef("karate");
  GraphCentrParms p = Defaults();
  p.eigenWt = 1;
  p.eigenMaxIter = 5;
  int32_t rc = 0;
  Run(Build(ref.n, ref.links, 0, true, &p), p, &rc);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_TRUE(Logged("did not converge within its iteration limit of 5 matrix products"));
}

TEST_F(EigenCaseTest, OneNodeAndNoNode) {
  // One node has no second node for the solver (which would refuse it with
  // message 541): eigenvector, hub and authority are 1 by either method.
  for (int32_t power = 0; power <= 1; ++power) {
    GraphCentrParms p = Defaults();
    p.eigenWt = p.eigenUnwt = p.pageRankWt = 1;
    p.eigenAlgorithm = power;
    GraphCentr* c = RunOk(Build(1, {}, 0, false, &p), p);
    EXPECT_EQ(c->eigenWt[0], 1.0);
    EXPECT_EQ(c->eigenUnwt[0], 1.0);
    EXPECT_DOUBLE_EQ(c->pageRankWt[0], 0.15);  // undirected and isolated: (1 - alpha) / N
  }
  GraphCentrParms h = Defaults();
  h.hubWt = h.hubUnwt = h.authWt = h.authUnwt = 1;
  GraphCentr* c = RunOk(Build(1, {{0, 0}}, 1, false, &h), h);
  EXPECT_EQ(c->hubWt[0], 1.0);
  EXPECT_EQ(c->authUnwt[0], 1.0);
  EXPECT_TRUE(capture_.lines.empty()) << capture_.lines.front();

  GraphCentrParms all = Defaults();
  all.eigenWt = all.pageRankWt = all.pageRankUnwt = 1;
  RunOk(Build(0, {}, 0, false, &all), all);
  all.eigenWt = 0;
  all.hubWt = 1;
  RunOk(Build(0, {}, 1, false, &all), all);
}

TEST_F(EigenCaseTest, DirectionRefusals) {
  struct Case {
    int32_t GraphCentrParms::*flag;
    int32_t direction;
    int32_t status;
  };
  const Case cases[] = {{&GraphCentrParms::eigenWt, 1, QVEGR_MSG(511)},
                        {&GraphCentrParms::eigenUnwt, 2, QVEGR_MSG(511)},
                        {&GraphCentrParms::hubWt, 0, QVEGR_MSG(510)},
                        {&GraphCentrParms::authUnwt, 0, QVEGR_MSG(510)},
                        {&GraphCentrParms::hubUnwt, 2, QVEGR_MSG(510)}};
  for (const Case& k : cases) {
    capture_.lines.clear();
    GraphCentrParms p = Defaults();
    p.*k.flag = 1;
    p.degreeOut = 1;
    Graph* g = Build(3, {{0, 1}, {1, 2}}, k.direction, false, &p);
    int32_t rc = 0;
    GraphCentr* c = Run(g, p, &rc);
    EXPECT_EQ(rc, k.status);
    EXPECT_TRUE(Logged("message " + std::to_string(k.status)));
    EXPECT_EQ(c->degreeOut[1], 0);  // the run stops there
  }
}

TEST_F(EigenCaseTest, Normalize) {
  struct Case {
    std::vector<double> in;
    std::vector<double> out;
    double divisor;
  };
  const Case cases[] = {
      {{0.5, -2.0, 1.0}, {-0.25, 1.0, -0.5}, -2.0},  // the sign is kept
      {{2.0, 2.0, -2.0}, {1.0, 1.0, -1.0}, 2.0},      // the first of equal magnitudes
      {{1.0, 1e-15, 3.0}, {1.0 / 3, 0.0, 1.0}, 3.0},  // tiny entries become 0
      {{0.0, 0.0}, {0.0, 0.0}, 0.0},                  // nothing to divide by
  };
  for (const Case& k : cases) {
    std::vector<double> out(k.in.size(), 7.0);
    EXPECT_EQ(GraphEigen_Normalize(k.in.data(), out.data(), static_cast<int32_t>(k.in.size())), k.divisor);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], k.out[i]) << i;
  }
}

TEST_F(EigenCaseTest, SolveWithoutAVectorIsAnAssertionStop) {
  QvKernel* k = qvk::Kernel();
  __atomic_or_fetch(&k->flags, QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  GenArpack empty{};
  empty.env = &env_;
  double out[2] = {5, 5};
  EXPECT_EQ(GraphEigen_TakeVector(&empty, out, 2), QV_ARGERROR);
  EXPECT_EQ(out[0], 5);  // nothing read, nothing written
  __atomic_and_fetch(&k->flags, ~QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  EXPECT_TRUE(Logged("greigen"));
}

// ================================================================ PageRank

class PageRankTest : public CentrFixture {
 protected:
  // A solve over the links with the iteration lines captured.
  std::vector<double> Solve(int32_t n, const Links& links, bool directed, bool weighted, double alpha, double tol,
                            int32_t logLevel = 0, int32_t* status = nullptr, int32_t threads = 1) {
    std::vector<int32_t> from, to;
    std::vector<double> w;
    for (const auto& l : links) {
      from.push_back(l.from);
      to.push_back(l.to);
      w.push_back(l.w);
    }
    std::vector<double> out(static_cast<size_t>(n), -1.0);
    const int32_t rc = GraphPageRank_Solve(&env_, logLevel, from.data(), to.data(), weighted ? w.data() : nullptr, n,
                                           static_cast<int32_t>(links.size()), directed ? 1 : 0, alpha, tol,
                                           threads, out.data());
    if (status != nullptr)
      *status = rc;
    else
      EXPECT_EQ(rc, 0);
    return out;
  }
  std::vector<int32_t> IterationLines() {
    std::vector<int32_t> t;
    for (const std::string& l : capture_.lines)
      if (l.rfind("pagerank iteration #", 0) == 0) t.push_back(std::stoi(l.substr(20)));
    return t;
  }
};

TEST_F(PageRankTest, SmallGraphs) {
  std::vector<double> x = Solve(2, {{0, 1}}, true, false, 0.85, 1e-14);
  EXPECT_NEAR(x[0], 20.0 / 57, 1e-12);  // node 1 is dangling
  EXPECT_NEAR(x[1], 37.0 / 57, 1e-12);

  for (bool directed : {true, false}) {
    capture_.lines.clear();
    const Links links = directed ? Links{{0, 1}, {1, 0}} : Links{{0, 1}};
    x = Solve(2, links, directed, false, 0.85, 1e-9, 3);
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(IterationLines(), std::vector<int32_t>{1}) << "directed " << directed;
  }

  // An isolated node of an undirected graph keeps (1 - alpha) / N; the
  // scores are not renormalised.
  x = Solve(3, {{0, 1}}, false, false, 0.85, 1e-12);
  EXPECT_DOUBLE_EQ(x[2], 0.15 / 3);
  EXPECT_LT(std::accumulate(x.begin(), x.end(), 0.0), 1.0 - 0.1);
}

TEST_F(PageRankTest, WeightsOfOneGiveTheUnweightedScores) {
  const EigenRef& ref = LoadEigenRef("rdang");
  Links ones = ref.links;
  for (auto& l : ones) l.w = 1.0;
  for (bool directed : {true, false})
    EXPECT_EQ(Solve(ref.n, ones, directed, true, 0.85, 1e-10), Solve(ref.n, ones, directed, false, 0.85, 1e-10));
}

TEST_F(PageRankTest, ZeroWeightsAndUnreachableTolerancesTerminate) {
  // Node 0's only link weighs 0: it passes nothing on and, on a directed
  // graph, is dangling as if it had no link.
  std::vector<double> x = Solve(3, {{0, 1, 0.0}, {1, 2, 1.0}}, true, true, 0.85, 1e-13);
  std::vector<double> same = Solve(3, {{1, 2, 1.0}}, true, true, 0.85, 1e-13);
  for (int32_t v = 0; v < 3; ++v) EXPECT_NEAR(x[v], same[v], 1e-14) << v;
  x = Solve(3, {{0, 1, 0.0}, {1, 2, 1.0}}, false, true, 0.85, 1e-13);
  for (double v : x) EXPECT_TRUE(std::isfinite(v));
  EXPECT_DOUBLE_EQ(x[0], 0.15 / 3);  // receives nothing either

  // A tolerance of 0, and alpha 1 on a bipartite path (the scores swing
  // between two states for ever), end at the iteration limit with success.
  capture_.lines.clear();
  x = Solve(3, {{0, 1}, {1, 2}}, false, false, 1.0, 0.0);
  EXPECT_TRUE(Logged("Iteration Limit Hit"));
  EXPECT_NEAR(x[0] + x[1] + x[2], 1.0, 1e-12);
  const EigenRef& ref = LoadEigenRef("karate");
  x = Solve(ref.n, ref.links, false, true, 0.85, 0.0);
  ExpectWithin(ref.expected.at("pagerank_wt"), x.data(), 1e-12, "karate with tolerance 0");

  // Scores that stop being numbers end the solve with an error.
  capture_.lines.clear();
  int32_t rc = 0;
  Solve(2, {{0, 1, std::nan("")}, {1, 0, 1.0}}, true, true, 0.85, 1e-9, 0, &rc);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_TRUE(Logged("no longer numbers"));
}

TEST_F(PageRankTest, IterationLines) {
  // 0 -> 1 at the default tolerance takes 25 iterations: log level 3 prints
  // each, log level 2 every tenth.
  Solve(2, {{0, 1}}, true, false, 0.85, 1e-9, 3);
  std::vector<int32_t> every(25);
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(IterationLines(), every);
  capture_.lines.clear();
  Solve(2, {{0, 1}}, true, false, 0.85, 1e-9, 2);
  EXPECT_EQ(IterationLines(), (std::vector<int32_t>{10, 20}));
  capture_.lines.clear();
  Solve(2, {{0, 1}}, true, false, 0.85, 1e-9, 1);
  EXPECT_TRUE(IterationLines().empty());
}

// Threads share the blocks of every iteration; the scores are the same bit
// for bit at any thread count, and the weights' unit changes none.
TEST_F(PageRankTest, ThreadsAndScaleGiveTheSameScores) {
  const int32_t n = 30000;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> node(0, n - 1);
  std::uniform_real_distribution<double> weight(0.5, 4.0);
  Links links;
  for (int32_t e = 0; e < 5 * n; ++e) links.push_back({node(rng), node(rng) / 3, weight(rng)});  // some dangling
  Links scaled = links;
  for (auto& l : scaled) l.w *= 0x1p-500;
  for (bool directed : {true, false}) {
    const std::vector<double> one = Solve(n, links, directed, true, 0.85, 1e-10);
    for (int32_t threads : {2, 3, 8}) {
      EXPECT_EQ(Solve(n, links, directed, true, 0.85, 1e-10, 0, nullptr, threads), one)
          << threads << " threads, directed " << directed;
    }
    EXPECT_EQ(Solve(n, scaled, directed, true, 0.85, 1e-10, 0, nullptr, 8), one) << "directed " << directed;
  }
}

TEST_F(PageRankTest, BadArguments) {
  const int32_t from[] = {0}, to[] = {2};
  double out[2];
  EXPECT_EQ(GraphPageRank_Solve(&env_, 0, from, to, nullptr, 2, 1, 1, 0.85, 1e-9, 1, out), QV_ARGERROR);
  EXPECT_EQ(GraphPageRank_Solve(&env_, 0, from, to, nullptr, 2, 1, 1, 0.85, 1e-9, 1, nullptr), QV_ARGERROR);
  EXPECT_EQ(GraphPageRank_Solve(&env_, 0, nullptr, nullptr, nullptr, 0, 0, 1, 0.85, 1e-9, 1, out), 0);
}

// ================================================================ out of memory

class EigenMetricsMemoryTest : public CentrFixture {};

TEST_F(EigenMetricsMemoryTest, EveryFailedAllocationEndsCleanly) {
  const EigenRef& und = LoadEigenRef("florentine");
  const EigenRef& dir = LoadEigenRef("rdang");
  GraphCentrParms pu = Defaults();
  pu.eigenWt = pu.eigenUnwt = pu.pageRankWt = 1;
  GraphCentrParms pd = Defaults();
  pd.hubWt = pd.authUnwt = pd.pageRankUnwt = 1;
  struct Case {
    Graph* graph;
    GraphCentrParms* parms;
    const char* want;
  };
  const Case cases[] = {{Build(und.n, und.links, 0, true, &pu), &pu, "eigen_wt"},
                        {Build(dir.n, dir.links, 1, true, &pd), &pd, "hub_wt"}};
  for (const Case& k : cases) {
    const std::vector<double>& want = (k.parms == &pu ? und : dir).expected.at(k.want);
    for (bool keep : {false, true}) {
      for (int64_t at = 1;; ++at) {
        int32_t rc = -1;
        GraphCentr* c = GraphCentr_Create(&env_, k.graph->n, k.graph->numLinks, 1, k.parms, &rc);
        ASSERT_EQ(rc, 0);
        qvk::SetFaultPlan({at, keep});
        rc = QVGR_GraphCentr_CalcCentrality(k.graph, nullptr, nullptr, c, k.parms, -1, nullptr);
        const bool injected = qvk::FaultsInjected() > 0;
        qvk::SetFaultPlan({});
        if (!injected) {
          EXPECT_EQ(rc, 0);
          ExpectWithin(want, k.parms == &pu ? c->eigenWt : c->hubWt, 1e-5, "after the last fault");
          QVGR_GraphCentr_Free(c);
          break;
        }
        // Success is clean too where a failed allocation has a fallback.
        if (rc == 0)
          ExpectWithin(want, k.parms == &pu ? c->eigenWt : c->hubWt, 1e-5, "despite a fault");
        else
          EXPECT_EQ(rc, QV_NOMEM) << "allocation " << at;
        QVGR_GraphCentr_Free(c);
      }
    }
  }
}

}  // namespace
