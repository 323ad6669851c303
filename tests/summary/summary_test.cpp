// Graph summary: hand cases of the counts and path statistics, the approximate
// diameter's sources, the direction refusals and the record; the reference
// graphs against the networkx answers in tests/data/summary_expected.csv
// (make_fixtures.py); per subgraph and on threads against the plain forms.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/graph.h"
#include "centrality/grsummary.h"
#include "graph/grthin.h"
#include "qv/qvstatus.h"

namespace {

// A test link between two node ids. The default weight of 1 lets {a, b} stand for an unweighted
// link. Build checks only the first link's w2 to decide whether the graph declares a second
// weight, so a list should give w2 to every link or to none.
struct Link {
  int32_t from, to;
  double w = 1, w2 = -1;  // w2 < 0: no second weight
};

// Fills the eight GraphSummaryParms fields in declaration order and leaves the two after the
// thread count at 0. In these tests shortPaths 1, 2 and 3 select weighted, unweighted and both.
// approx uses the same codes. components 1 asks for connected components and 2 adds biconnected
// ones and articulation points.
GraphSummaryParms Parms(int32_t nodeValues, int32_t components, int32_t shortPaths, int32_t noSelfPairs,
                        int32_t approx, int32_t threads = 1) {
  return GraphSummaryParms{nodeValues, components, shortPaths, noSelfPairs, approx, threads, 0, 0};
}

// Owns every graph, summary record and thin graph the tests make. Tests therefore never free
// anything themselves, and a failed expectation cannot leak.
class Summary : public engine_test::EngineFixture {
 protected:
  // Frees everything before the base tear-down. The allocation-failure test relies on the base
  // tear-down to see nothing left in the pool, so these frees must come first.
  void TearDown() override {
    for (GraphSummary* s : summaries_) GraphSummary_Free(s);
    for (Graph* g : graphs_) Graph_Free(g);
    for (GraphThin* t : thins_) QVGR_GraphThin_Free(t);
    EngineFixture::TearDown();
  }

  // Declarations and GraphSummary_Init must come before Graph_Finalize. The direction is set after
  // it, links are added next, and the adjacency list is built last. init=false skips the summary
  // registration so a run can report its absence.
  Graph* Build(int32_t n, const std::vector<Link>& links, int32_t direction, bool init = true) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    // Recorded before any further check, so TearDown frees the graph even when a later EXPECT
    // fails.
    graphs_.push_back(g);
    // The second weight is declared only when the first link carries one; an empty list never
    // declares it.
    const bool w2 = !links.empty() && links[0].w2 >= 0;
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
    if (w2) {
      EXPECT_EQ(Graph_DeclareLinkWeight2(g), 0);
    }
    if (init) GraphSummary_Init(g, direction);
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (const Link& l : links) {
      // Without a declared second weight, 0 fills its slot.
      QVGR_Graph_AddLinkWeighted(g, l.from, l.to, l.w, w2 ? l.w2 : 0, &rc);
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }

  // items is the number of per-cluster rows; 0 makes a record for the whole graph only.
  GraphSummary* Record(int32_t directed, int32_t n, const GraphSummaryParms& p, int32_t items = 0) {
    int32_t rc = -1;
    GraphSummary* s = GraphSummary_Create(&env_, directed, n, &p, items, &rc);
    EXPECT_EQ(rc, 0);
    summaries_.push_back(s);
    return s;
  }

  // Each call makes a fresh record sized to the graph and matching its direction, so several runs
  // on one graph never share results. expected is the return code the calculation must give.
  GraphSummary* Run(Graph* g, const GraphSummaryParms& p, int32_t expected = 0) {
    GraphSummary* s = Record(Graph_GetDirection(g), g->n, p);
    EXPECT_EQ(GraphSummary_CalcSummary(g, s, &p), expected);
    return s;
  }

  // Every thin link gets both weights: the second weight when given, otherwise the first repeated.
  // The node count is set to n after the links are added.
  GraphThin* Thin(int32_t n, const std::vector<Link>& links) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, n, 8, 1, 1, 0, 0, 0, 0, 0, &rc);
    EXPECT_EQ(rc, 0);
    thins_.push_back(t);
    for (const Link& l : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, l.w2 >= 0 ? l.w2 : l.w), 0);
    t->numNodes = n;
    return t;
  }

  std::vector<GraphSummary*> summaries_;
  std::vector<Graph*> graphs_;
  std::vector<GraphThin*> thins_;
};

// Builds the path 0-1-...-(n-1) from n-1 links of weight 1; n of 0 or 1 gives no links.
std::vector<Link> PathLinks(int32_t n) {
  std::vector<Link> links;
  for (int32_t i = 0; i + 1 < n; ++i) links.push_back({i, i + 1});
  return links;
}

// Copies n entries of an engine node array so gtest can compare and print it whole.
std::vector<double> Vec(const double* a, int32_t n) { return std::vector<double>(a, a + n); }

// ---------------------------------------------------------------- hand cases

TEST_F(Summary, PathStatisticsWithAndWithoutSelfPairs) {
  // Path 0-1-2 without self pairs: 3 * 2 = 6 ordered pairs. Their distances are 1, 2 and 1, each
  // counted twice, for a total of 8.
  Graph* g = Build(3, PathLinks(3), 0);
  GraphSummary* s = Run(g, Parms(1, 0, 2, 1, 0));
  EXPECT_EQ(s->whole.numNodes, 3);
  EXPECT_EQ(s->whole.numLinks, 2);
  EXPECT_DOUBLE_EQ(s->whole.diameterUnwt, 2);
  EXPECT_EQ(s->whole.pairCount, 6);
  EXPECT_DOUBLE_EQ(s->whole.aveShortPathUnwt, 8.0 / 6);
  // Density here is links over counted pairs: 2 / 6.
  EXPECT_DOUBLE_EQ(s->whole.density, 2.0 / 6);
  EXPECT_DOUBLE_EQ(s->whole.aveLinksPerNode, 2.0 / 3);
  EXPECT_EQ(Vec(s->eccUnwt, 3), (std::vector<double>{2, 1, 2}));
  // shortPaths 2 is unweighted only, so no weighted array is allocated.
  EXPECT_EQ(s->eccWt, nullptr);  // not asked for
  EXPECT_EQ(s->eccInUnwt, nullptr);  // undirected

  // With the zero-length pairs (v, v) counted.
  GraphSummary* t = Run(g, Parms(0, 0, 2, 0, 0));
  // Counting (v, v) gives 3 * 3 = 9 pairs. The zero-length self pairs leave the sum at 8, so both
  // averages fall.
  EXPECT_EQ(t->whole.pairCount, 9);
  EXPECT_DOUBLE_EQ(t->whole.aveShortPathUnwt, 8.0 / 9);
  EXPECT_DOUBLE_EQ(t->whole.density, 2.0 / 9);
  // nodeValues 0 allocates no per-node arrays.
  EXPECT_EQ(t->weightSum, nullptr);
}

// Cases with no pair having a path report an average of 1e20 and a pair count of 0. A graph with
// no pairs at all reports density 1. Two components: links 0-1 (weight 2) and 2-3 (weight 5) give
// 4 ordered pairs. The weighted average is (2 + 2 + 5 + 5) / 4 = 3.5 and the density is 2 / (4 *
// 3).
TEST_F(Summary, DegenerateGraphs) {
  const struct {
    const char* name;
    int32_t n;
    std::vector<Link> links;
    int32_t noSelf;
    double aveLinks, density, ave;
    int32_t pairs;
  } cases[] = {
      {"no nodes", 0, {}, 1, 0, 1.0, 1e20, 0},
      {"one node", 1, {}, 1, 0, 1.0, 1e20, 0},
      {"one node, self pair", 1, {}, 0, 0, 0, 0, 1},
      {"no path between two", 2, {}, 1, 0, 0, 1e20, 0},
      {"two components", 4, {{0, 1, 2}, {2, 3, 5}}, 1, 0.5, 2.0 / 12, 3.5, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Graph* g = Build(c.n, c.links, 0);
    GraphSummary* s = Run(g, Parms(1, 1, 3, c.noSelf, 0));
    EXPECT_DOUBLE_EQ(s->whole.aveLinksPerNode, c.aveLinks);
    EXPECT_DOUBLE_EQ(s->whole.density, c.density);
    EXPECT_DOUBLE_EQ(s->whole.aveShortPathWt, c.ave);
    EXPECT_EQ(s->whole.pairCount, c.pairs);
    // With no nodes, links per node must come out as 0, not the NaN of 0 / 0.
    EXPECT_FALSE(std::isnan(s->whole.aveLinksPerNode));
  }
}

TEST_F(Summary, WeightSumsCountEveryLinkAtBothEnds) {
  // Undirected sums: node 0 gets 2 + 4 = 6, node 1 gets 2 + 3 = 5 and node 2 gets 3 + 4 = 7. The
  // self link 3-3 adds its 5 once.
  const std::vector<Link> links = {{0, 1, 2}, {1, 2, 3}, {2, 0, 4}, {3, 3, 5}};
  GraphSummary* u = Run(Build(4, links, 0), Parms(1, 0, 0, 1, 0));
  EXPECT_EQ(Vec(u->weightSum, 4), (std::vector<double>{6, 5, 7, 5}));
  // A directed link adds to both ends; a directed self link twice to its node.
  GraphSummary* d = Run(Build(4, links, 1), Parms(1, 0, 0, 1, 0));
  EXPECT_EQ(Vec(d->weightSum, 4), (std::vector<double>{6, 5, 7, 10}));
}

TEST_F(Summary, DirectedEccentricitiesInAndOut) {
  // 0 -> 1 -> 2, 3 -> 1; weighted by the second weight.
  const std::vector<Link> links = {{0, 1, 9, 2}, {1, 2, 9, 3}, {3, 1, 9, 1}};
  GraphSummary* s = Run(Build(4, links, 1), Parms(1, 1, 3, 1, 0));
  // No two nodes reach each other, so each of the four counts as its own component.
  EXPECT_EQ(s->whole.numConComp, 4);
  EXPECT_EQ(Vec(s->eccWt, 4), (std::vector<double>{5, 3, 0, 4}));
  EXPECT_EQ(Vec(s->eccInWt, 4), (std::vector<double>{0, 2, 5, 0}));
  EXPECT_EQ(Vec(s->eccUnwt, 4), (std::vector<double>{2, 1, 0, 2}));
  EXPECT_EQ(Vec(s->eccInUnwt, 4), (std::vector<double>{0, 1, 2, 0}));
  EXPECT_DOUBLE_EQ(s->whole.diameterWt, 5);
  // The five reachable ordered pairs have lengths 0->1 2, 0->2 5, 1->2 3, 3->1 1 and 3->2 4, for
  // an average of 15 / 5.
  EXPECT_DOUBLE_EQ(s->whole.aveShortPathWt, (2 + 5 + 3 + 1 + 4) / 5.0);
}

TEST_F(Summary, DirectedGraphRefusesBiconnectedAndApproximate) {
  UseLog();
  Graph* g = Build(3, PathLinks(3), 1);
  const struct {
    GraphSummaryParms p;
  } cases[] = {{Parms(0, 2, 2, 1, 0)}, {Parms(0, 1, 2, 1, 2)}};
  for (const auto& c : cases) {
    GraphSummary* s = Run(g, c.p, QVEGR_UNDIRECTED_ONLY);
    // A refused call fills nothing in its fresh record.
    EXPECT_EQ(s->whole.numNodes, 0);  // nothing computed
    EXPECT_EQ(s->whole.diameterUnwt, 0);
  }
  // Exactly one log line per refused call.
  ASSERT_EQ(capture_.lines.size(), 2u);
  EXPECT_EQ(capture_.levels[0], LOG_LEVEL_ERROR);
  // The same refusal per subgraph, before the decomposition.
  GraphThin* t = Thin(3, PathLinks(3));
  std::vector<int32_t> cluster(3, 0);
  GraphSummaryParms p = Parms(0, 2, 0, 1, 0);
  // A directed record with one item, for cluster 0.
  GraphSummary* s = Record(1, 3, p, 1);
  // The argument after &env_ is the direction flag, here directed.
  EXPECT_EQ(GraphSummary_CalcSummaryDecomp(t, nullptr, s, &p, &env_, 1, cluster.data()), QVEGR_UNDIRECTED_ONLY);
}

TEST_F(Summary, MissingRegistrationIsReported) {
  // Built without GraphSummary_Init; the calculation must return this code and leave the counts
  // untouched.
  GraphSummary* s = Run(Build(3, PathLinks(3), 0, false), Parms(0, 1, 0, 1, 0), 0x82FFF1F7);
  EXPECT_EQ(s->whole.numConComp, 0);
}

// Per-node arrays follow nodeValues and the shortPaths code, and the in-eccentricity arrays exist
// only for directed records. The farthest-first arrays follow approx alone, as the first case
// shows: it has no node values but still has them.
TEST_F(Summary, RecordArraysFollowTheRequest) {
  const struct {
    int32_t directed;
    GraphSummaryParms p;
    bool weightSum, eccWt, eccUnwt, eccInWt, eccInUnwt, approx;
  } cases[] = {
      {0, Parms(0, 2, 3, 1, 3), false, false, false, false, false, true},
      {0, Parms(1, 0, 1, 1, 0), true, true, false, false, false, false},
      {0, Parms(1, 0, 3, 1, 0), true, true, true, false, false, false},
      {1, Parms(1, 0, 2, 1, 0), true, false, true, false, true, false},
      {1, Parms(1, 0, 3, 1, 0), true, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    GraphSummary* s = Record(c.directed, 5, c.p, 3);
    EXPECT_EQ(s->weightSum != nullptr, c.weightSum);
    EXPECT_EQ(s->eccWt != nullptr, c.eccWt);
    EXPECT_EQ(s->eccUnwt != nullptr, c.eccUnwt);
    EXPECT_EQ(s->eccInWt != nullptr, c.eccInWt);
    EXPECT_EQ(s->eccInUnwt != nullptr, c.eccInUnwt);
    EXPECT_EQ(s->approxNear != nullptr && s->approxUsed != nullptr, c.approx);
    EXPECT_EQ(s->numItems, 3);
    EXPECT_EQ(s->env, &env_);
  }
  int32_t rc = 0;
  const GraphSummaryParms p = Parms(0, 0, 0, 1, 0);
  // A negative node count gives no record and QV_ARGERROR.
  EXPECT_EQ(GraphSummary_Create(&env_, 0, -1, &p, 0, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // Freeing a null record must be accepted.
  GraphSummary_Free(nullptr);
}

// Every allocation failing in turn: the record comes back null or partly
// built with QV_NOMEM and frees cleanly; a calculation returns QV_NOMEM or
// succeeds, and nothing is left in the pool (checked at tear-down).
TEST_F(Summary, AllocationFailuresLeaveNothingBehind) {
  // Every option on, so each allocation path of creation and calculation is reached.
  const GraphSummaryParms p = Parms(1, 2, 3, 1, 3);
  Graph* g = Build(12, PathLinks(12), 0);
  GraphSummary* s = Record(0, 12, p);
  // keep=false fails only allocation k; keep=true fails k and every allocation after it.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // k rises until a run injects no fault, which means k has passed the last allocation and the
    // call must succeed.
    for (int64_t k = 1;; ++k) {
      qvk::SetFaultPlan({.failAt = k, .keepFailing = keep});
      int32_t rc = -1;
      GraphSummary* t = GraphSummary_Create(&env_, 0, 9, &p, 4, &rc);
      const int64_t injected = qvk::FaultsInjected();
      // The plan is cleared before the free, so freeing a partly built record is never itself
      // faulted.
      qvk::SetFaultPlan({});
      GraphSummary_Free(t);
      if (injected == 0) {
        EXPECT_EQ(rc, 0);
        break;
      }
      EXPECT_EQ(rc, QV_NOMEM) << k;
    }
    for (int64_t k = 1;; ++k) {
      qvk::SetFaultPlan({.failAt = k, .keepFailing = keep});
      // The same record is reused after each failed run. The final clean run must still find the
      // path's diameter of 12 - 1 = 11, so a failure leaves the record usable.
      const int32_t rc = GraphSummary_CalcSummary(g, s, &p);
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      if (injected == 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(s->whole.diameterUnwt, 11);
        break;
      }
      EXPECT_EQ(rc, QV_NOMEM) << k;
    }
  }
}

// ---------------------------------------------------------------- approximate diameter

TEST_F(Summary, ApproximateDiameterSources) {
  const struct {
    int32_t n;
    std::vector<int32_t> sources;
  } cases[] = {
      {9, {0, 4, 8}},      // 0, then 8, then 4
      {10, {0, 2, 4, 9}},  // ceil(sqrt(10)) = 4: 0, 9, 4 (lowest of 4 and 5), then 2 (near 2, lowest id)
      {1, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // approx 2 asks for the unweighted estimate only.
    GraphSummary* s = Run(Build(c.n, PathLinks(c.n), 0), Parms(0, 0, 0, 1, 2));
    std::vector<int32_t> used;
    for (int32_t j = 0; j < c.n; ++j)
      if (s->approxUsed[j]) used.push_back(j);
    EXPECT_EQ(used, c.sources);
    // On a path the farthest-first search always takes the far end, so the estimate equals the
    // exact n - 1.
    EXPECT_DOUBLE_EQ(s->whole.diameterApproxUnwt, c.n - 1);
  }
}

// Each connected component gets the farthest-first rule of its own: its
// lowest id first and ceil(sqrt(size)) sources.
TEST_F(Summary, ApproximateDiameterTakesEachComponentOnItsOwn) {
  // Components {0, 1} and {2 .. 5}: sources 0 and 1, then 2 and 5.
  GraphSummary* s = Run(Build(6, {{0, 1}, {2, 3}, {3, 4}, {4, 5}}, 0), Parms(0, 0, 0, 1, 2));
  // {0, 1} has 2 nodes, so ceil(sqrt(2)) = 2 sources. {2..5} has 4 nodes, so 2 sources: 2, then 5,
  // the farthest from 2.
  for (int32_t j : {0, 1, 2, 5}) EXPECT_EQ(s->approxUsed[j], 1) << j;
  EXPECT_EQ(s->approxUsed[3] + s->approxUsed[4], 0);
  EXPECT_DOUBLE_EQ(s->whole.diameterApproxUnwt, 3);

  // A path of 30 nodes beside 200 separate links: after the path's first
  // source the whole graph's unreached nodes would take every further one
  // (18 of 21 sources), leaving the path's far end unseen.
  std::vector<Link> links;
  // 200 separate links on nodes 0 to 399; the graph has 430 nodes, so ceil(sqrt(430)) = 21 sources
  // overall.
  for (int32_t k = 0; k < 200; ++k) links.push_back({2 * k, 2 * k + 1, 1});
  // 7 and 30 share no factor, so i * 7 mod 30 visits each of 400..429 once. That makes one path of
  // 29 links whose ends are not its lowest and highest ids.
  for (int32_t i = 0; i + 1 < 30; ++i) links.push_back({400 + (i * 7) % 30, 400 + ((i + 1) * 7) % 30, 1});
  s = Run(Build(430, links, 0), Parms(0, 0, 0, 1, 3));
  EXPECT_DOUBLE_EQ(s->whole.diameterApproxUnwt, 29);
  EXPECT_DOUBLE_EQ(s->whole.diameterApproxWt, 29);
}

// On random graphs of several components the estimate is the largest of
// the components' estimates, each as a graph of its own (its nodes in the
// same order), so never below the largest component's.
TEST_F(Summary, ApproximateDiameterIsTheLargestOverTheComponents) {
  // A fixed-seed linear congruential generator, so every run builds the same graphs; the value is
  // taken from the high bits.
  uint64_t seed = 9;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((seed >> 33) % bound);
  };
  for (int32_t round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // 20 to 79 nodes and n/2 to n/2 + n - 1 link attempts, so most rounds have several components.
    const int32_t n = 20 + next(60), m = n / 2 + next(static_cast<uint64_t>(n));
    std::vector<Link> links;
    std::set<std::pair<int32_t, int32_t>> seen;  // the graph takes a pair once
    for (int32_t e = 0; e < m; ++e) {
      const int32_t a = next(n), b = next(n);
      // Self links and repeated pairs are dropped.
      if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second) links.push_back({a, b, 1.0 + next(9)});
    }
    const GraphSummaryParms p = Parms(0, 0, 0, 1, 3);
    GraphSummary* whole = Run(Build(n, links, 0), p);
    // Components by union-find, then each one renumbered in id order.
    std::vector<int32_t> root(n);
    for (int32_t v = 0; v < n; ++v) root[v] = v;
    // Path-halving find: each step points a node at its grandparent.
    auto find = [&](int32_t v) {
      while (root[v] != v) v = root[v] = root[root[v]];
      return v;
    };
    for (const Link& l : links) root[find(l.from)] = find(l.to);
    double wt = 0, unwt = 0;
    // Members of each component are renumbered in increasing id order, so each separate graph
    // keeps the relative order the farthest-first start depends on.
    for (int32_t r = 0; r < n; ++r) {
      if (find(r) != r) continue;
      std::vector<int32_t> local(n, -1);
      int32_t size = 0;
      for (int32_t v = 0; v < n; ++v)
        if (find(v) == r) local[v] = size++;
      std::vector<Link> inside;
      for (const Link& l : links)
        if (local[l.from] >= 0) inside.push_back({local[l.from], local[l.to], l.w});
      GraphSummary* one = Run(Build(size, inside, 0), p);
      wt = std::max(wt, one->whole.diameterApproxWt);
      unwt = std::max(unwt, one->whole.diameterApproxUnwt);
    }
    // Exact equality: the whole-graph run must reproduce each component's estimate, not merely
    // bound it.
    EXPECT_EQ(whole->whole.diameterApproxWt, wt);
    EXPECT_EQ(whole->whole.diameterApproxUnwt, unwt);
  }
}

// The weights' unit multiplies every weighted value and changes nothing
// else: sums that tie at unit 1 (1 + 2 = 3) and round apart at other units
// are one length, lengths 1e-4 apart (2.9999) two, so the shortest paths,
// the eccentricities and the farthest-first sources are the same.
TEST_F(Summary, WeightedValuesFollowTheUnitOfTheWeights) {
  // Weighted values only (shortPaths 1, approx 1) over 50 nodes and 70 distinct links. The lengths
  // include sums that tie at unit 1 and one just under such a sum.
  const double values[] = {1, 2, 3, 2.9999, 1.5, 0.5, 1.0001};
  uint64_t seed = 69;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((seed >> 33) % bound);
  };
  std::vector<Link> links;
  std::set<std::pair<int32_t, int32_t>> seen;
  while (links.size() < 70) {
    const int32_t a = next(50), b = next(50);
    if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second) links.push_back({a, b, values[next(7)]});
  }
  const GraphSummaryParms p = Parms(1, 0, 1, 1, 1);
  const GraphSummary* one = Run(Build(50, links, 0), p);
  for (double unit : {1e-12, 1e-9, 1e-3, 7.0, 1e6, 1e12}) {
    SCOPED_TRACE(unit);
    std::vector<Link> scaled = links;
    for (Link& l : scaled) l.w *= unit;
    const GraphSummary* r = Run(Build(50, scaled, 0), p);
    // Relative tolerance of 1e-12 around the scaled value; a zero reference must stay exactly
    // zero.
    auto near = [unit](double got, double want) { return std::abs(got - want * unit) <= 1e-12 * want * unit; };
    EXPECT_PRED2(near, r->whole.diameterWt, one->whole.diameterWt);
    EXPECT_PRED2(near, r->whole.aveShortPathWt, one->whole.aveShortPathWt);
    EXPECT_PRED2(near, r->whole.diameterApproxWt, one->whole.diameterApproxWt);
    // Pair counts and chosen sources are unit-free and must match exactly.
    EXPECT_EQ(r->whole.pairCount, one->whole.pairCount);
    for (int32_t v = 0; v < 50; ++v) {
      EXPECT_PRED2(near, r->eccWt[v], one->eccWt[v]) << v;
      EXPECT_EQ(r->approxUsed[v], one->approxUsed[v]) << v;
    }
  }
}

TEST_F(Summary, ApproximateDiameterIsExactOnATree) {
  std::vector<Link> tree;
  // (i * 37 + 11) % i is below i, so each node from 1 to 59 links to an earlier node. That gives
  // 59 links, one component and no cycle, with weights from 1 to 5.
  for (int32_t i = 1; i < 60; ++i) tree.push_back({(i * 37 + 11) % i, i, 1.0 + i % 5, -1});
  GraphSummary* s = Run(Build(60, tree, 0), Parms(0, 0, 3, 1, 3));
  EXPECT_DOUBLE_EQ(s->whole.diameterApproxUnwt, s->whole.diameterUnwt);
  EXPECT_DOUBLE_EQ(s->whole.diameterApproxWt, s->whole.diameterWt);
}

// ---------------------------------------------------------------- reference graphs

struct Expected {
  // Graph-level values by name, and per-node arrays by name indexed by node id.
  std::map<std::string, double> graph;
  std::map<std::string, std::vector<double>> nodes;
};

// Columns are graph name, value name, node index and value. A negative index marks a graph-level
// value. Each array grows to fit its index, so rows may come in any order.
std::map<std::string, Expected> LoadExpected() {
  std::map<std::string, Expected> out;
  for (const auto& r : nodrix_test::FixtureRows(std::string(SUMMARY_TEST_DATA_DIR) + "/summary_expected.csv")) {
    Expected& e = out[r[0]];
    const int32_t index = std::stoi(r[2]);
    const double v = std::stod(r[3]);
    if (index < 0) {
      e.graph[r[1]] = v;
    } else {
      auto& a = e.nodes[r[1]];
      if (static_cast<int32_t>(a.size()) <= index) a.resize(index + 1);
      a[index] = v;
    }
  }
  return out;
}

std::vector<Link> LoadLinks(const std::string& name) {
  std::vector<Link> links;
  for (const auto& r :
       nodrix_test::FixtureRows(std::string(SUMMARY_TEST_DATA_DIR) + "/summary_" + name + "_links.csv", true))
    links.push_back({std::stoi(r[0]), std::stoi(r[1]), std::stod(r[2]), r[3].empty() ? -1 : std::stod(r[3])});
  return links;
}

TEST_F(Summary, ReferenceGraphsAgreeWithNetworkx) {
  const auto expected = LoadExpected();
  for (const char* name : {"karate", "lesmis", "florentine", "rdir", "disconn", "forest"}) {
    SCOPED_TRACE(name);
    const Expected& e = expected.at(name);
    const int32_t n = static_cast<int32_t>(e.graph.at("n"));
    const int32_t directed = static_cast<int32_t>(e.graph.at("directed"));
    Graph* g = Build(n, LoadLinks(name), directed);
    // Directed graphs ask only for connected components and no approximate diameter, since the
    // other two are refused on them.
    GraphSummary* s = Run(g, Parms(1, directed ? 1 : 2, 3, 1, directed ? 0 : 3));
    const GraphSummaryItem& w = s->whole;
    EXPECT_EQ(w.numNodes, n);
    EXPECT_EQ(w.numLinks, e.graph.at("m"));
    EXPECT_NEAR(w.density, e.graph.at("density"), 1e-15);
    EXPECT_EQ(w.numConComp, e.graph.at("concomp"));
    if (!directed) {
      EXPECT_EQ(w.numBiconComp, e.graph.at("biconcomp"));
      EXPECT_EQ(w.numArtPoints, e.graph.at("artpoints"));
      // Never above the exact diameters.
      EXPECT_LE(w.diameterApproxWt, w.diameterWt);
      EXPECT_LE(w.diameterApproxUnwt, w.diameterUnwt);
      // Each undirected reference graph must have a positive estimate.
      EXPECT_GT(w.diameterApproxUnwt, 0);
    }
    EXPECT_EQ(w.diameterWt, e.graph.at("diameter_wt"));
    EXPECT_EQ(w.diameterUnwt, e.graph.at("diameter_unwt"));
    EXPECT_NEAR(w.aveShortPathWt, e.graph.at("ave_wt"), 1e-12);
    EXPECT_NEAR(w.aveShortPathUnwt, e.graph.at("ave_unwt"), 1e-12);
    EXPECT_EQ(w.pairCount, e.graph.at("pairs_unwt"));
    EXPECT_EQ(Vec(s->weightSum, n), e.nodes.at("weightsum"));
    EXPECT_EQ(Vec(s->eccWt, n), e.nodes.at("ecc_wt"));
    EXPECT_EQ(Vec(s->eccUnwt, n), e.nodes.at("ecc_unwt"));
    if (directed) {
      EXPECT_EQ(Vec(s->eccInWt, n), e.nodes.at("eccin_wt"));
      EXPECT_EQ(Vec(s->eccInUnwt, n), e.nodes.at("eccin_unwt"));
    }
  }
}

// ---------------------------------------------------------------- threads and subgraphs

// Many small pieces so each search stays short: a directed graph whose
// links mostly point forward within blocks of 40, and an undirected forest.
std::vector<Link> SparsePieces(int32_t n, bool directed) {
  // Blocks of 40 ids each start at a multiple of 40. The block's first node has no earlier node in
  // its block and is skipped.
  std::vector<Link> links;
  for (int32_t v = 1; v < n; ++v) {
    const int32_t block = v / 40 * 40;
    if (v == block) continue;
    // u lies in [block, v), so each block forms a tree rooted at its first node and no search
    // covers more than 40 nodes.
    const int32_t u = block + (v * 31 + 7) % (v - block);
    links.push_back({u, v, 1.0 + v % 7, 1.0 + (u + v) % 5});
    // Directed only: every third node also links back to an earlier node in its block, which makes
    // cycles.
    if (directed && v % 3 == 0) links.push_back({v, block + (v * 13) % (v - block), 1, 1.0 + v % 3});
  }
  return links;
}

TEST_F(Summary, ThreadsOverSourcesMatchOneThread) {
  // n is set 50 past kSummaryThreadNodes.
  const int32_t n = kSummaryThreadNodes + 50;
  for (int32_t directed : {0, 1}) {
    SCOPED_TRACE(directed);
    Graph* g = Build(n, SparsePieces(n, directed), directed);
    GraphSummary* one = Run(g, Parms(1, 1, 3, 1, 0, 1));
    GraphSummary* two = Run(g, Parms(1, 1, 3, 1, 0, 2));
    EXPECT_EQ(two->whole.pairCount, one->whole.pairCount);
    // More reachable pairs than nodes, so the comparison covers real path work.
    EXPECT_GT(one->whole.pairCount, n);
    EXPECT_EQ(two->whole.diameterWt, one->whole.diameterWt);
    EXPECT_EQ(two->whole.diameterUnwt, one->whole.diameterUnwt);
    // Integer hop sums must match exactly, while the weighted average may differ in its last bits
    // with the order of addition.
    EXPECT_NEAR(two->whole.aveShortPathWt, one->whole.aveShortPathWt, 1e-12 * one->whole.aveShortPathWt);
    EXPECT_EQ(two->whole.aveShortPathUnwt, one->whole.aveShortPathUnwt);
    EXPECT_EQ(Vec(two->eccWt, n), Vec(one->eccWt, n));
    EXPECT_EQ(Vec(two->eccUnwt, n), Vec(one->eccUnwt, n));
    if (directed) {
      EXPECT_EQ(Vec(two->eccInWt, n), Vec(one->eccInWt, n));
      EXPECT_EQ(Vec(two->eccInUnwt, n), Vec(one->eccInUnwt, n));
    }
  }
}

// Failures while the source threads are set up or run: each one is returned
// (after every started thread has ended), a run that reports success has the
// right values, and nothing stays in the pool.
TEST_F(Summary, ThreadFailuresAreReturnedAfterTheThreadsEnd) {
  const int32_t n = kSummaryThreadNodes + 1;
  // Directed links 0->1, 1->2 and 5->6 give 4 reachable pairs; node 2 is entered from 0 at 2 hops.
  Graph* g = Build(n, {{0, 1}, {1, 2}, {5, 6}}, 1);
  const GraphSummaryParms p = Parms(1, 0, 3, 1, 0, 3);
  GraphSummary* s = Record(1, n, p);
  int32_t failures = 0;
  for (bool keep : {false, true}) {
    for (int64_t k = 1;; ++k) {
      qvk::SetFaultPlan({.failAt = k, .keepFailing = keep});
      const int32_t rc = GraphSummary_CalcSummary(g, s, &p);
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      if (injected == 0) {
        ASSERT_EQ(rc, 0);
        break;
      }
      // A failed journal line is not a failure of the run; anything else is.
      if (rc != 0) {
        ++failures;
      } else {
        EXPECT_EQ(s->whole.pairCount, 4) << keep << " " << k;
      }
    }
  }
  // Many injection points must actually fail the run, so the thread set-up and join paths are
  // covered.
  EXPECT_GT(failures, 20);
  EXPECT_EQ(s->whole.pairCount, 4);  // 0-1, 0-2, 1-2, 5-6
  EXPECT_EQ(s->eccInUnwt[2], 2);
}

// Each row of a per-subgraph run equals the summary of the cluster's
// induced subgraph; the node arrays land at the thin ids.
TEST_F(Summary, BySubgraphEqualsEachInducedSubgraph) {
  const int32_t n = 120;
  std::vector<Link> links = SparsePieces(n, false);
  // Links from v to v + 7 for each multiple of 5; some join two clusters, and existing pairs are
  // not repeated.
  for (int32_t v = 0; v + 7 < n; v += 5) {  // more links, some joining clusters; no duplicates
    bool seen = false;
    for (const Link& l : links) seen |= (l.from == v && l.to == v + 7) || (l.from == v + 7 && l.to == v);
    if (!seen) links.push_back({v, v + 7, 2, 3});
  }
  std::vector<int32_t> cluster(n);
  // v % 4 == 1 goes to 4, other multiples of 3 to 0, and the rest to 2.
  for (int32_t v = 0; v < n; ++v) cluster[v] = v % 4 == 1 ? 4 : (v % 3 == 0 ? 0 : 2);  // ids 0, 2, 4; 1 and 3 empty
  GraphThin* t = Thin(n, links);
  for (int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    GraphSummaryParms p = Parms(1, 2, 3, 1, 3, threads);
    // Five items cover ids 0 to 4, including the two empty ones.
    GraphSummary* s = Record(0, n, p, 5);
    ASSERT_EQ(GraphSummary_CalcSummaryDecomp(t, nullptr, s, &p, &env_, 0, cluster.data()), 0);
    EXPECT_EQ(s->items[1].numNodes, 0);
    EXPECT_EQ(s->items[3].numNodes, 0);
    for (int32_t id : {0, 2, 4}) {
      SCOPED_TRACE(id);
      std::vector<int32_t> ids;
      std::map<int32_t, int32_t> local;
      for (int32_t v = 0; v < n; ++v)
        if (cluster[v] == id) local[v] = static_cast<int32_t>(ids.size()), ids.push_back(v);
      std::vector<Link> inner;
      for (const Link& l : links)
        if (cluster[l.from] == id && cluster[l.to] == id) inner.push_back({local[l.from], local[l.to], l.w, l.w2});
      // The reference graph numbers the cluster's nodes in id order, and its links are only those
      // with both ends inside.
      GraphSummary* r = Run(Build(static_cast<int32_t>(ids.size()), inner, 0), p);
      const GraphSummaryItem& a = s->items[id];
      EXPECT_EQ(a.clusterId, id);
      EXPECT_EQ(a.numNodes, r->whole.numNodes);
      EXPECT_EQ(a.numLinks, r->whole.numLinks);
      EXPECT_EQ(a.numConComp, r->whole.numConComp);
      EXPECT_EQ(a.numBiconComp, r->whole.numBiconComp);
      EXPECT_EQ(a.numArtPoints, r->whole.numArtPoints);
      EXPECT_EQ(a.density, r->whole.density);
      EXPECT_EQ(a.diameterWt, r->whole.diameterWt);
      EXPECT_EQ(a.aveShortPathWt, r->whole.aveShortPathWt);
      EXPECT_EQ(a.aveShortPathUnwt, r->whole.aveShortPathUnwt);
      EXPECT_EQ(a.diameterApproxUnwt, r->whole.diameterApproxUnwt);
      for (size_t k = 0; k < ids.size(); ++k) {
        // The decomposed run writes node arrays at the original ids, while the reference run
        // writes them at local ids.
        EXPECT_EQ(s->weightSum[ids[k]], r->weightSum[k]);
        EXPECT_EQ(s->eccWt[ids[k]], r->eccWt[k]);
        EXPECT_EQ(s->eccUnwt[ids[k]], r->eccUnwt[k]);
      }
    }
    // A per-cluster run leaves the whole-graph row empty.
    EXPECT_EQ(s->whole.numNodes, 0);  // the whole graph is not summarised
  }
}

TEST_F(Summary, BySubgraphFiltersAndTakesBigSubgraphsLast) {
  UseLog();
  // Cluster 0: a directed star of more than 10,000 nodes (cheap searches);
  // cluster 1: three nodes, under the size filter.
  const int32_t big = kSummaryThreadNodes + 5;
  const int32_t n = big + 3;
  std::vector<Link> links;
  // Every link leaves node 0, so each search is at most one step. Each node is its own strongly
  // connected piece, and the second weight of 2 sets the diameter.
  for (int32_t v = 1; v < big; ++v) links.push_back({0, v, 1, 2});
  links.push_back({big, big + 1, 1, 1});
  links.push_back({big + 1, big + 2, 1, 1});
  std::vector<int32_t> cluster(n, 0);
  for (int32_t v = big; v < n; ++v) cluster[v] = 1;
  GraphThin* t = Thin(n, links);
  GraphSummaryParms p = Parms(1, 1, 3, 1, 0, 2);
  // logLevel 2 lets the big-subgraph line reach the log capture.
  p.logLevel = 2;
  // Cluster 1 has exactly 3 nodes and is still dropped, so a size equal to minSubgraphSize is
  // filtered.
  p.minSubgraphSize = 3;
  GraphSummary* s = Record(1, n, p, 2);
  ASSERT_EQ(GraphSummary_CalcSummaryDecomp(t, nullptr, s, &p, &env_, 1, cluster.data()), 0);
  EXPECT_EQ(s->items[0].numNodes, big);
  EXPECT_EQ(s->items[0].numConComp, big);
  EXPECT_EQ(s->items[0].diameterWt, 2);
  EXPECT_EQ(s->items[0].pairCount, big - 1);
  // The last star node is entered only from 0.
  EXPECT_EQ(s->eccInUnwt[big - 1], 1);
  EXPECT_EQ(s->items[1].numNodes, 0);  // filtered
  bool bigLine = false;
  for (const std::string& l : capture_.lines) bigLine |= l.find("Big SubGraph=") != std::string::npos;
  EXPECT_TRUE(bigLine);

  // Too few items for the cluster ids.
  GraphSummary* small = Record(1, n, p, 1);
  EXPECT_EQ(GraphSummary_CalcSummaryDecomp(t, nullptr, small, &p, &env_, 1, cluster.data()), QV_ARGERROR);
}

}  // namespace
