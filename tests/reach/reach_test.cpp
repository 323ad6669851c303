// Reach: hand cases of the walks, the digraph sets, the source rules and the
// failures; the whole-graph, per-cluster and threaded forms against the
// networkx answers in tests/data/reach_expected.csv.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/grdecomp.h"
#include "graph/graph.h"
#include "centrality/grreach.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace {

struct Link {
  int32_t from, to;
};

using Row = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, double, double>;  // source, reach, cluster,
                                                                                       // count, not, wt, not wt

class Reach : public engine_test::EngineFixture {
 protected:
  void TearDown() override {
    for (GraphReach* r : reaches_) GraphReach_Free(r);
    for (Graph* g : graphs_) Graph_Free(g);
    for (GraphThin* t : thins_) QVGR_GraphThin_Free(t);
    EngineFixture::TearDown();
  }

  GraphThin* Thin(int32_t n, const std::vector<Link>& links, bool nodeWeights = false) {
    std::vector<double> weights;
    for (int32_t v = 0; nodeWeights && v < n; ++v) weights.push_back(1 + v % 4);
    return ThinWeighted(n, links, weights);
  }
  // With the node weights `weights` (one per node) unless it is empty.
  GraphThin* ThinWeighted(int32_t n, const std::vector<Link>& links, const std::vector<double>& weights) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, n, 8, 0, 0, 0, 0, 0, 0, !weights.empty(), &rc);
    EXPECT_EQ(rc, 0);
    thins_.push_back(t);
    for (const Link& l : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, 1, 1), 0);
    t->numNodes = n;
    for (int32_t v = 0; v < static_cast<int32_t>(weights.size()); ++v)
      EXPECT_EQ(QVGR_GraphThin_SetNodeWeight(t, v, weights[v]), 0);
    return t;
  }

  // The whole graph of `t` through the one-cluster build, with or without
  // the reach registration.
  Graph* Whole(GraphThin* t, int32_t direction, bool init = true) {
    std::vector<int32_t> cluster(t->numNodes, 0), local(t->numNodes, -1);
    GraphInitFlags request{};
    request.reach = init;
    request.direction = direction;
    int32_t rc = -1;
    Graph* g = GraphDecomp_BuildSubgraphScan(&env_, t, cluster.data(), 0, local.data(), direction, &request,
                                             nullptr, &rc);
    EXPECT_EQ(rc, 0);
    graphs_.push_back(g);
    return g;
  }

  GraphReach* Record(int32_t n, bool digraph = false) {
    int32_t rc = -1;
    GraphReach* r = GraphReach_Create(&env_, n, digraph, &rc);
    EXPECT_EQ(rc, 0);
    reaches_.push_back(r);
    return r;
  }

  static std::vector<Row> Rows(GraphReach* r) {
    std::vector<Row> out;
    for (int32_t i = 0; i < QVGR_GraphReach_GetNumSources(r); ++i) {
      GraphReachSource* e = QVGR_GraphReach_GetSource(r, i);
      out.push_back({e->source, e->reachId, e->clusterId, e->count, e->countNot, e->countWt, e->countNotWt});
    }
    return out;
  }
  static std::vector<int32_t> Reached(GraphReach* r, int32_t n) {
    return std::vector<int32_t>(r->reached, r->reached + n);
  }

  std::vector<GraphReach*> reaches_;
  std::vector<Graph*> graphs_;
  std::vector<GraphThin*> thins_;
};

const std::vector<Link> kPath = {{0, 1}, {1, 2}, {2, 3}};

TEST_F(Reach, WalksByLimitWithAndWithoutSources) {
  const std::vector<Link> line8 = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}};
  const struct {
    const std::vector<Link>* links;
    int32_t n, direction, L, include;
    std::vector<int32_t> sources, reached;
    int32_t count, countNot;
  } cases[] = {
      {&kPath, 4, 1, 2, 1, {0}, {1, 1, 1, 0}, 3, 1},
      {&kPath, 4, 1, 2, 0, {0}, {0, 1, 1, 0}, 2, 1},  // 4 - 2 - 1
      {&kPath, 4, 1, 3, 1, {0}, {1, 1, 1, 1}, 4, 0},
      {&kPath, 4, 1, 1, 1, {2}, {0, 0, 1, 1}, 2, 2},  // successors only
      {&kPath, 4, 0, 1, 0, {2}, {0, 1, 0, 1}, 2, 1},  // both sides undirected
      {&kPath, 4, 1, 5, 0, {1}, {0, 0, 1, 1}, 2, 1},
      // The second source's walk meets nodes the first one reached at hop 4;
      // they stay reached.
      {&line8, 8, 0, 3, 1, {0, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 8, 0},
      {&line8, 8, 0, 3, 0, {0, 7}, {0, 1, 1, 1, 1, 1, 1, 0}, 6, 0},
      {&line8, 8, 0, 4, 0, {3, 0}, {0, 1, 1, 0, 1, 1, 1, 1}, 6, 0},  // a source reached by the other is left out
      // A source listed twice: two entries, counted once among the sources.
      {&line8, 8, 0, 1, 0, {0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, 1, 6},
      {&line8, 8, 0, 2, 1, {4, 4}, {0, 0, 1, 1, 1, 1, 1, 0}, 5, 3},
  };
  for (const auto& c : cases) {
    GraphThin* t = Thin(c.n, *c.links);
    Graph* g = Whole(t, c.direction);
    for (int32_t clearAfter : {0, 1}) {
      GraphReach* r = Record(c.n);
      ASSERT_EQ(QVGR_GraphReach_Comp(g, r, static_cast<int32_t>(c.sources.size()), c.sources.data(), 9, 4, c.L,
                                     clearAfter, 0, c.include),
                0);
      EXPECT_EQ(Reached(r, c.n), clearAfter ? std::vector<int32_t>(c.n, 0) : c.reached) << c.L << " " << clearAfter;
      ASSERT_EQ(QVGR_GraphReach_GetNumSources(r), static_cast<int32_t>(c.sources.size()));
      for (size_t i = 0; i < c.sources.size(); ++i) {
        GraphReachSource* e = QVGR_GraphReach_GetSource(r, static_cast<int32_t>(i));
        EXPECT_EQ(QVGR_GraphReachSource_GetNode(e), c.sources[i]);
        EXPECT_EQ(QVGR_GraphReachSource_GetReachId(e), 9);
        EXPECT_EQ(QVGR_GraphReachSource_GetClusterId(e), 4);
        EXPECT_EQ(QVGR_GraphReachSource_GetCount(e), c.count) << c.L << " " << c.sources[0];
        EXPECT_EQ(QVGR_GraphReachSource_GetCountNot(e), c.countNot) << c.L << " " << c.sources[0];
      }
    }
  }
}

TEST_F(Reach, DigraphSetsAndWeights) {
  // 1->0, 0->2, 2->0 from {0}: in {1, 2}, out {2} and, with the sources, 0.
  GraphThin* t = Thin(4, {{1, 0}, {0, 2}, {2, 0}, {3, 1}}, true);
  Graph* g = Whole(t, 1);
  const int32_t src[] = {0};
  const struct {
    int32_t include;
    int32_t in, out, one, both;
    double inWt, outWt, oneWt, bothWt;
  } cases[] = {
      {1, 2, 2, 2, 1, 5, 4, 3, 3},  // weights 1 + v % 4: node 0 1, node 1 2, node 2 3
      {0, 2, 1, 1, 1, 5, 3, 2, 3},
  };
  for (const auto& c : cases) {
    GraphReach* r = Record(4, true);
    ASSERT_EQ(QVGR_GraphReach_Comp(g, r, 1, src, 1, 0, 1, 1, 1, c.include), 0);
    GraphReachSource* e = QVGR_GraphReach_GetSource(r, 0);
    int32_t in = -1, out = -1, one = -1, both = -1;
    EXPECT_EQ(QVGR_GraphReachSource_GetCountsInOut(e, &in, &out, &one, &both), 0);
    EXPECT_EQ(std::vector<int32_t>({in, out, one, both}), std::vector<int32_t>({c.in, c.out, c.one, c.both}));
    double w[4] = {};
    EXPECT_EQ(QVGR_GraphReachSource_GetCountsInOutWt(e, &w[0], &w[1], &w[2], &w[3]), 0);
    EXPECT_EQ(std::vector<double>(w, w + 4), std::vector<double>({c.inWt, c.outWt, c.oneWt, c.bothWt}));
    // Successor 2 (and 0 itself): weights 3 (+ 1); all nodes weigh 10.
    EXPECT_EQ(QVGR_GraphReachSource_GetCountWt(e), c.include ? 4.0 : 3.0);
    EXPECT_EQ(QVGR_GraphReachSource_GetCountNotWt(e), 6.0);
  }
  // The flags of one set do not leak into the next.
  GraphReach* r = Record(4, true);
  const int32_t three[] = {3};
  ASSERT_EQ(QVGR_GraphReach_Comp(g, r, 1, src, 1, 0, 1, 1, 1, 0), 0);
  ASSERT_EQ(QVGR_GraphReach_Comp(g, r, 1, three, 2, 0, 1, 1, 1, 0), 0);
  GraphReachSource* e = QVGR_GraphReach_GetSource(r, 1);
  EXPECT_EQ(std::make_tuple(e->inCount, e->outCount, e->oneCount, e->bothCount), std::make_tuple(0, 1, 1, 0));

  // Sources {0, 1} on 0->1, 1->2, 3->0: a source linked to another one is in
  // its sets only while the sources are included.
  Graph* pair = Whole(Thin(4, {{0, 1}, {1, 2}, {3, 0}}), 1);
  const int32_t both[] = {0, 1};
  const struct {
    int32_t include;
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> counts;  // count, in, out, exactly one, both
  } pairCases[] = {
      {0, {1, 1, 1, 2, 0}},  // in {3}, out {2}
      {1, {3, 2, 3, 3, 1}},  // in {0, 3}, out {0, 1, 2}
  };
  for (const auto& c : pairCases) {
    GraphReach* rp = Record(4, true);
    ASSERT_EQ(QVGR_GraphReach_Comp(pair, rp, 2, both, 1, 0, 1, 1, 1, c.include), 0);
    const GraphReachSource* x = QVGR_GraphReach_GetSource(rp, 0);
    EXPECT_EQ(std::make_tuple(x->count, x->inCount, x->outCount, x->oneCount, x->bothCount), c.counts)
        << "include " << c.include;
  }

  // One record on two graphs of the same size: each set reads the
  // in-neighbours of its own graph, also after the record forgot the first.
  Graph* other = Whole(Thin(4, {{3, 0}, {0, 1}, {2, 0}, {1, 2}}), 1);
  for (bool forget : {false, true}) {
    GraphReach* shared = Record(4, true);
    ASSERT_EQ(QVGR_GraphReach_Comp(g, shared, 1, src, 1, 0, 1, 1, 1, 0), 0);
    if (forget) GraphReach_ForgetGraph(shared);
    ASSERT_EQ(QVGR_GraphReach_Comp(other, shared, 1, src, 2, 0, 1, 1, 1, 0), 0);
    ASSERT_EQ(QVGR_GraphReach_Comp(g, shared, 1, src, 3, 0, 1, 1, 1, 0), 0);
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> sets;
    for (int32_t i = 0; i < 3; ++i) {
      const GraphReachSource* x = QVGR_GraphReach_GetSource(shared, i);
      sets.emplace_back(x->inCount, x->outCount, x->oneCount, x->bothCount);
    }
    // g: in {1, 2}, out {2}; other: in {3, 2}, out {1}.
    EXPECT_EQ(sets, decltype(sets)({{2, 1, 1, 1}, {2, 1, 3, 0}, {2, 1, 1, 1}})) << forget;
  }
}

// The not-reached weight: exactly 0 where no node is left (the total less
// the reached weights summed in another order left 1.1e-16 for 0.3, 0.2,
// 0.1), the others' weights rounded once where they are lost in the
// rounding of the sums (1e-17 beside 0.8, 1 beside 1e16), never below 0.
TEST_F(Reach, NotReachedWeightIsExactWhereLittleIsLeft) {
  const std::vector<Link> path3 = {{0, 1}, {1, 2}};
  const struct {
    std::vector<double> weights;
    std::vector<int32_t> sources;
    int32_t L, include;
    double countWt, countNotWt;
    bool exact;  // else within 1e-15 relative
  } cases[] = {
      {{0.3, 0.2, 0.1}, {2}, 2, 1, 0.6, 0.0, true},
      {{0.3, 0.2, 0.1}, {2}, 2, 0, 0.5, 0.0, true},
      {{0.1, 0.2, 0.3}, {0}, 2, 1, 0.6, 0.0, true},
      {{0.3, 0.2, 0.1}, {2}, 1, 1, 0.3, 0.3, false},
      {{0.1, 0.7, 1e-17}, {0}, 1, 0, 0.7, 1e-17, true},
      {{1e16, 1, 1}, {1, 2}, 1, 0, 1e16, 0.0, true},
      {{1e16, 1, 1}, {0}, 2, 1, 1e16 + 2, 0.0, true},  // 1e16 + 1 + 1 summed left to right is 1e16
      {{1e16, 1, 1}, {0}, 1, 1, 1e16, 1.0, true},      // 1e16 + 1 rounds to even
  };
  for (const auto& c : cases) {
    Graph* g = Whole(ThinWeighted(3, path3, c.weights), 0);
    for (int32_t clearAfter : {0, 1}) {
      GraphReach* r = Record(3);
      ASSERT_EQ(QVGR_GraphReach_Comp(g, r, static_cast<int32_t>(c.sources.size()), c.sources.data(), 1, 0, c.L,
                                     clearAfter, 0, c.include),
                0);
      const GraphReachSource* e = QVGR_GraphReach_GetSource(r, 0);
      const std::string what = std::to_string(c.weights[0]) + " " + std::to_string(c.weights[1]) + " " +
                               std::to_string(c.weights[2]) + " L " + std::to_string(c.L);
      if (c.exact) {
        EXPECT_EQ(e->countWt, c.countWt) << what;
        EXPECT_EQ(e->countNotWt, c.countNotWt) << what;
      } else {
        EXPECT_NEAR(e->countWt, c.countWt, 1e-15 * c.countWt) << what;
        EXPECT_NEAR(e->countNotWt, c.countNotWt, 1e-15 * c.countNotWt) << what;
      }
    }
  }

  // One record on two graphs of the same size: each set takes its own
  // graph's total.
  {
    Graph* graphs[2] = {Whole(ThinWeighted(3, path3, {1, 2, 3}), 0), Whole(ThinWeighted(3, path3, {2, 4, 6}), 0)};
    GraphReach* shared = Record(3);
    const int32_t src[] = {0};
    for (Graph* g : {graphs[0], graphs[1], graphs[0]}) ASSERT_EQ(QVGR_GraphReach_Comp(g, shared, 1, src, 1, 0, 1, 1, 0, 1), 0);
    std::vector<double> notWt;
    for (int32_t i = 0; i < 3; ++i) notWt.push_back(QVGR_GraphReach_GetSource(shared, i)->countNotWt);
    EXPECT_EQ(notWt, std::vector<double>({3.0, 6.0, 3.0}));
  }

  // Every node its own set on random weights of random magnitudes, by
  // cluster on threads as well: nothing negative, 0 exactly where the set
  // leaves no node, and the two sums make up the total.
  std::vector<Link> links;
  for (int32_t v = 0; v + 1 < 40; ++v) links.push_back({v, v + 1});
  for (int32_t v = 0; v < 40; ++v) links.push_back({v, (v * 7 + 3) % 40});
  std::vector<double> weights;
  double total = 0;
  for (int32_t v = 0; v < 40; ++v) {
    weights.push_back(std::ldexp(1.0 + (v * 37 % 11) / 10.0, (v * 13) % 21 - 10));
    total += weights.back();
  }
  GraphThin* t = ThinWeighted(40, links, weights);
  const std::vector<int32_t> cluster(40, 0);
  for (int32_t L : {1, 3, 40}) {
    GraphReach* all = Record(40);
    ASSERT_EQ(GraphReach_CompDecompAllThreaded(&env_, t, nullptr, all, nullptr, 0, cluster.data(), 0, nullptr,
                                               nullptr, 3, L, 1, 0, 1, 1),
              0);
    ASSERT_EQ(all->numEntries, 40);
    int32_t whole = 0;
    for (int32_t i = 0; i < all->numEntries; ++i) {
      const GraphReachSource& e = all->entries[i];
      EXPECT_GE(e.countNotWt, 0.0) << "L " << L << " source " << e.source;
      EXPECT_EQ(e.countNotWt == 0.0, e.countNot == 0) << "L " << L << " source " << e.source;
      EXPECT_NEAR(e.countWt + e.countNotWt, total, 1e-12 * total) << "L " << L << " source " << e.source;
      whole += e.countNot == 0;
    }
    if (L == 40) {
      EXPECT_EQ(whole, 40) << "every set reaches every node";
    }
  }
}

TEST_F(Reach, Failures) {
  UseLog();
  GraphThin* t = Thin(4, kPath);
  Graph* undirected = Whole(t, 0);
  Graph* directed = Whole(t, 1);
  Graph* bare = Whole(t, 1, false);
  GraphReach* r = Record(4, true);
  const int32_t ok[] = {0}, low[] = {-1}, high[] = {4};
  const struct {
    Graph* g;
    const int32_t* src;
    int32_t L, digraph, status;
  } cases[] = {
      {undirected, ok, 1, 1, QVEGR_MSG(512)},
      {directed, ok, 2, 1, QVEGR_MSG(512)},
      {directed, low, 1, 0, QVEGR_MSG(509)},
      {directed, high, 1, 0, QVEGR_MSG(509)},
      {bare, ok, 1, 0, QVEGR_NOTINIT},
  };
  for (const auto& c : cases) {
    capture_.lines.clear();
    EXPECT_EQ(QVGR_GraphReach_Comp(c.g, r, 1, c.src, 1, 0, c.L, 0, c.digraph, 1), c.status);
    EXPECT_EQ(capture_.lines.size(), 1u);
    EXPECT_EQ(capture_.levels.back(), 4);
  }
  EXPECT_EQ(QVGR_GraphReach_GetNumSources(r), 0);
  GraphReach* small = Record(3);
  EXPECT_EQ(QVGR_GraphReach_Comp(directed, small, 1, ok, 1, 0, 1, 0, 0, 1), QV_ARGERROR);
  // The whole-graph form puts the status into the out-parameter.
  int32_t status = -1;
  EXPECT_EQ(QVGR_GraphReach_CompGraph(directed, r, 1, high, 1, 1, 0, 1, &status), 0);
  EXPECT_EQ(status, QVEGR_MSG(509));
  // Below one hop is an assertion stop; with the kernel's return flag it
  // comes back as an argument error.
  QvKernel* k = qvk::Kernel();
  __atomic_or_fetch(&k->flags, QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  EXPECT_EQ(QVGR_GraphReach_Comp(directed, r, 1, ok, 1, 0, 0, 0, 0, 1), QV_ARGERROR);
  __atomic_and_fetch(&k->flags, ~QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  GraphReach_Free(nullptr);
  EXPECT_EQ(QVGR_GraphReach_GetReached(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphReach_GetNumSources(nullptr), 0);
}

TEST_F(Reach, WholeGraphFormZeroesFirstAndPrintsItsTime) {
  UseLog();
  GraphThin* t = Thin(4, kPath);
  Graph* g = Whole(t, 1);
  GraphReach* r = Record(4);
  r->reached[3] = 1;  // left over: zeroed first
  const int32_t src[] = {1};
  int32_t status = -1;
  EXPECT_EQ(QVGR_GraphReach_CompGraph(g, r, 1, src, 7, 1, 0, 1, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Reached(r, 4), std::vector<int32_t>({0, 1, 1, 0}));
  EXPECT_EQ(Rows(r), std::vector<Row>({{1, 7, 0, 2, 2, 0.0, 0.0}}));
  ASSERT_EQ(capture_.lines.size(), 1u);
  EXPECT_EQ(capture_.lines[0].rfind("ReachId=   7 TIME after GraphReach_Comp: ", 0), 0u) << capture_.lines[0];
}

TEST_F(Reach, ClustersFlagsAndThinIds) {
  // Clusters {0, 2, 4} (path 0-2-4) and {1, 3} (1-3); the link 2-3 joins them.
  GraphThin* t = Thin(5, {{0, 2}, {2, 4}, {1, 3}, {2, 3}}, true);
  const int32_t cluster[] = {0, 1, 0, 1, 0};
  GraphReach* r = Record(5);
  const int32_t src[] = {3, 0};
  ASSERT_EQ(GraphReach_CompDecomp(&env_, t, nullptr, r, 0, cluster, 2, src, 5, 1, 0, 0, 0), 0);
  EXPECT_EQ(Reached(r, 5), std::vector<int32_t>({0, 1, 1, 0, 0}));
  // The smaller cluster first; weights 1 + v % 4.
  EXPECT_EQ(Rows(r), std::vector<Row>({{3, 5, 1, 1, 0, 2.0, 0.0}, {0, 5, 0, 1, 1, 3.0, 1.0}}));
  // With clearAfter the same entries, and the flags are clear again.
  GraphReach* cleared = Record(5);
  ASSERT_EQ(GraphReach_CompDecomp(&env_, t, nullptr, cleared, 0, cluster, 2, src, 5, 1, 1, 0, 0), 0);
  EXPECT_EQ(Reached(cleared, 5), std::vector<int32_t>(5, 0));
  EXPECT_EQ(Rows(cleared), Rows(r));
  UseLog();
  const int32_t bad[] = {5};
  EXPECT_EQ(GraphReach_CompDecomp(&env_, t, nullptr, r, 0, cluster, 1, bad, 5, 1, 0, 0, 0), QVEGR_MSG(509));
}

TEST_F(Reach, ThreadedMatchesSequentialAndPairsOneAndTwoHops) {
  UseLog();
  // Two paths 0-1-2-3 and 4-5-6-7 as clusters 0 and 1, one node alone in 2.
  GraphThin* t = Thin(9, {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}}, true);
  const int32_t cluster[] = {0, 0, 0, 0, 1, 1, 1, 1, 2};
  GraphReach* one = Record(9);
  GraphReach* two = Record(9);
  ASSERT_EQ(GraphReach_CompDecompAllThreaded(&env_, t, nullptr, one, two, 0, cluster, 0, nullptr, nullptr, 2, 5, 1,
                                             0, 1, 1),
            0);
  auto sorted = [](std::vector<Row> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Sequential answers of every node as its own set (reach id v + 1).
  auto sequential = [&](int32_t L) {
    std::vector<Row> want;
    for (int32_t v = 0; v < 9; ++v) {
      GraphReach* s = Record(9);
      EXPECT_EQ(GraphReach_CompDecomp(&env_, t, nullptr, s, 0, cluster, 1, &v, v + 1, L, 0, 0, 1), 0);
      for (const Row& row : Rows(s)) want.push_back(row);
    }
    return sorted(want);
  };
  EXPECT_EQ(sorted(Rows(one)), sequential(1));
  EXPECT_EQ(sorted(Rows(two)), sequential(2));
  EXPECT_EQ(std::find(capture_.lines.begin(), capture_.lines.end(),
                      "       1 of        3   <=          1 nodes (33.33%)") != capture_.lines.end(),
            true);

  // Sets by reach id, more listed sources than nodes, on more threads than
  // clusters: the per-thread entries grow.
  std::vector<int32_t> sources, ids;
  for (int32_t k = 0; k < 20; ++k) {
    sources.push_back(k % 9);
    ids.push_back(1 + k % 3);
  }
  GraphReach* all = Record(9);
  ASSERT_EQ(GraphReach_CompDecompAllThreaded(&env_, t, nullptr, all, nullptr, 0, cluster, 20, sources.data(),
                                             ids.data(), 4, 3, 1, 0, 0, 0),
            0);
  std::vector<Row> want;
  for (int32_t id = 1; id <= 3; ++id) {
    std::vector<int32_t> set;
    for (int32_t k = 0; k < 20; ++k)
      if (ids[k] == id) set.push_back(sources[k]);
    GraphReach* s = Record(9);
    ASSERT_EQ(GraphReach_CompDecomp(&env_, t, nullptr, s, 0, cluster, static_cast<int32_t>(set.size()), set.data(),
                                    id, 3, 0, 0, 0),
              0);
    for (const Row& row : Rows(s)) want.push_back(row);
  }
  EXPECT_EQ(all->numEntries, 20);
  EXPECT_EQ(sorted(Rows(all)), sorted(want));
  // A digraph run on an undirected graph is refused before any thread starts.
  EXPECT_EQ(GraphReach_CompDecompAllThreaded(&env_, t, nullptr, all, nullptr, 0, cluster, 20, sources.data(),
                                             ids.data(), 2, 1, 1, 1, 0, 0),
            QVEGR_MSG(512));
}

// ================================================================ against networkx

std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(REACH_TEST_DATA_DIR) + "/" + file);
}

TEST_F(Reach, AgreesWithNetworkx) {
  std::map<std::string, GraphThin*> thins;
  std::map<std::string, Graph*> wholes;
  for (const char* name : {"karate", "lesmis", "rdir"}) {
    std::vector<Link> links;
    int32_t n = 0;
    for (auto& r : ReadCsv(std::string("centr_") + name + "_links.csv")) {
      links.push_back({std::stoi(r[0]), std::stoi(r[1])});
      n = std::max({n, links.back().from + 1, links.back().to + 1});
    }
    thins[name] = Thin(n, links, true);
    wholes[name] = Whole(thins[name], std::string(name) == "rdir");
  }
  int32_t checked = 0;
  for (auto& row : ReadCsv("reach_expected.csv")) {
    const std::string& name = row[0];
    const int32_t clusters = std::stoi(row[1]), L = std::stoi(row[2]), include = std::stoi(row[3]);
    std::vector<int32_t> src;
    std::stringstream ss(row[4]);
    for (int32_t v; ss >> v;) src.push_back(v);
    GraphThin* t = thins[name];
    const int32_t n = t->numNodes;
    GraphReach* r = GraphReach_Create(&env_, n, 0, nullptr);
    int32_t rc;
    if (clusters == 0) {
      rc = QVGR_GraphReach_Comp(wholes[name], r, static_cast<int32_t>(src.size()), src.data(), 1, 0, L, 0, 0, include);
    } else {
      std::vector<int32_t> cluster(n);
      for (int32_t v = 0; v < n; ++v) cluster[v] = v % clusters;
      rc = GraphReach_CompDecomp(&env_, t, nullptr, r, name == "rdir", cluster.data(),
                                 static_cast<int32_t>(src.size()), src.data(), 1, L, 1, 0, include);
    }
    ASSERT_EQ(rc, 0) << row[4];
    ASSERT_EQ(r->numEntries, static_cast<int32_t>(src.size()));
    const GraphReachSource& e = r->entries[0];
    const std::string what = name + " L=" + row[2] + " include=" + row[3] + " clusters=" + row[1] + " " + row[4];
    EXPECT_EQ(e.count, std::stoi(row[5])) << what;
    EXPECT_EQ(e.countNot, std::stoi(row[6])) << what;
    EXPECT_EQ(e.countWt, std::stod(row[7])) << what;
    EXPECT_EQ(e.countNotWt, std::stod(row[8])) << what;
    if (clusters > 0) {
      EXPECT_EQ(e.clusterId, src[0] % clusters) << what;
    }
    GraphReach_Free(r);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
