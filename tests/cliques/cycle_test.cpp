// Cycles: has-cycle, one cycle and the enumeration on small exact cases,
// the limits and their stop statuses, long rings and paths, and the
// enumeration against networkx's simple_cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <set>
#include <sstream>

#include "cliq_fixture.h"
#include "graph/grattr.h"
#include "structure/grcycle.h"
#include "base/grparms.h"

namespace {

using namespace cliq_test;
using Walks = std::vector<std::vector<int32_t>>;

// Lists each unordered pair once with u < v and no self links, so n nodes give n(n-1)/2 links; for
// example, Complete(5) has 10.
Links Complete(int32_t n) {
  Links out;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = u + 1; v < n; ++v) out.push_back({u, v});
  return out;
}

// Lists both directions of every pair and no self loops, so n nodes give n(n-1) links; for
// example, CompleteDigraph(5) has 20.
Links CompleteDigraph(int32_t n) {
  Links out;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = 0; v < n; ++v)
      if (u != v) out.push_back({u, v});
  return out;
}

// Each test gets fresh cycle parameters from SetUp. TearDown frees whatever result_, parms_ and
// graphParms_ still hold, so a test may leave its last result in place.
class CycleTest : public CliqFixture {
 protected:
  void SetUp() override {
    CliqFixture::SetUp();
    int32_t rc = -1;
    // rc starts at -1 so that a create call which never writes it fails the assertion.
    parms_ = GraphCycleParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    // The result goes first, before the parameters it was computed with; freeing a null result
    // returns 0, as RefusalsAndParameters checks.
    QVGR_GraphCycle_Free(result_);
    QVGR_GraphCycleParms_Free(parms_);
    QVGR_GraphParms_Free(graphParms_);
    CliqFixture::TearDown();
  }

  // A graph prepared for the cycle operations.
  Graph* Cyclic(int32_t n, const Links& links, int32_t direction = 0) {
    // A nonzero direction builds the graph directed, and the callback calls GraphCycle_Init to
    // prepare it for the cycle calls; without that call HasCycle refuses with QVEGR_NOTINIT.
    return Build(n, links, direction, [direction](Graph* g) { GraphCycle_Init(g, direction != 0); });
  }

  // A failing ASSERT here returns only from this helper, but it still marks the test failed.
  void Set(int32_t id, int32_t value) { ASSERT_EQ(QVGR_GraphCycleParms_SetInt(parms_, id, value), 0); }
  void SetD(int32_t id, double value) { ASSERT_EQ(QVGR_GraphCycleParms_SetDouble(parms_, id, value), 0); }

  // The stored closed walks of result_.
  Walks Stored() const {
    // Each walk is copied out of the nodes/length pair that the handle iteration hands back, so an
    // empty vector means either no cycles or a run with ReturnCycles cleared.
    Walks out;
    int32_t* nodes = nullptr;
    int32_t length = 0;
    for (void* h = QVGR_GraphCycle_GetFirstCycle(result_, &nodes, &length); h != nullptr;
         h = QVGR_GraphCycle_GetNextCycle(h, &nodes, &length))
      out.emplace_back(nodes, nodes + length);
    return out;
  }

  // The enumeration into result_; returns its status.
  int32_t All(Graph* g) {
    // The previous result is freed before it is replaced, so calling All repeatedly on one fixture
    // does not accumulate results.
    QVGR_GraphCycle_Free(result_);
    int32_t rc = -1;
    result_ = QVGR_GraphCycle_CalcAllCycles(g, parms_, &rc);
    return rc;
  }

  GraphCycleParms* parms_ = nullptr;
  GraphCycle* result_ = nullptr;
  GraphParms* graphParms_ = nullptr;
};

TEST_F(CycleTest, EnumerationOnSmallGraphs) {
  // Expected counts follow from choosing node sets: K4 has 4 triangles and 3 four-cycles, for 7.
  // K5 has 10 + 15 + 12 = 37. The digraph on 5 nodes has 10*1 + 10*2 + 5*6 + 1*24 = 84.
  const struct {
    const char* name;
    int32_t n;
    Links links;
    int32_t direction;
    int32_t count;
    Walks stored;  // checked when not empty
  } cases[] = {
      {"directed triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, 1, 1, {{0, 1, 2, 0}}},
      {"undirected triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, 0, 1, {{0, 1, 2, 0}}},
      {"tree", 3, {{0, 1}, {1, 2}}, 0, 0, {}},
      {"K4", 4, Complete(4), 0, 7, {}},
      {"K5", 5, Complete(5), 0, 37, {}},
      {"complete digraph on 5", 5, CompleteDigraph(5), 1, 84, {}},  // sum of C(5,k)(k-1)!
      {"directed self loop", 2, {{0, 0}, {0, 1}}, 1, 1, {{0, 0}}},
      {"undirected self link", 2, {{0, 0}, {0, 1}}, 0, 0, {}},
      {"two-way digraph link", 2, {{0, 1}, {1, 0}}, 1, 1, {{0, 1, 0}}},
      {"no nodes", 0, {}, 0, 0, {}},
  };
  for (const auto& c : cases) {
    Graph* g = Cyclic(c.n, c.links, c.direction);
    // FirstOnly defaults to 1, as RefusalsAndParameters reads back, so the full enumeration needs
    // it cleared.
    Set(kCycleParmFirstOnly, 0);
    // The count must be the same whether walks are stored or only counted, and only the storing
    // pass may return walks.
    for (int32_t store : {1, 0}) {
      Set(kCycleParmReturnCycles, store);
      ASSERT_EQ(All(g), 0) << c.name;
      EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), c.count) << c.name << " store " << store;
      EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), kCycleStopNone) << c.name;
      const Walks walks = Stored();
      EXPECT_EQ(walks.size(), store ? static_cast<size_t>(c.count) : 0u) << c.name;
      if (store && !c.stored.empty()) { EXPECT_EQ(walks, c.stored) << c.name; }
      // Every stored walk is closed, starts at its smallest node and repeats
      // no inner node.
      for (const auto& w : walks) {
        // The bound is 2 rather than 4 because a directed self loop is stored as the two-node walk
        // {0, 0}.
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w.front(), w.back());
        EXPECT_EQ(*std::min_element(w.begin(), w.end()), w.front());
        // The closing node is left out, so the set has as many entries as the walk has steps only
        // when no inner node repeats.
        std::set<int32_t> inner(w.begin(), w.end() - 1);
        EXPECT_EQ(inner.size(), w.size() - 1) << c.name;
      }
    }
  }
}

// Min and max are both inclusive, so {4, 5} gives 15 + 12 = 27. A minimum above the maximum, {3,
// 2}, yields no cycles and still a zero status.
TEST_F(CycleTest, LengthBoundsAndCountLimit) {
  Graph* g = Cyclic(5, Complete(5), 0);
  Set(kCycleParmFirstOnly, 0);
  // Lengths: K5 has 10 triangles, 15 four-cycles, 12 five-cycles.
  const struct {
    int32_t minLength, maxLength, count;
  } lengths[] = {{3, 3, 10}, {4, 4, 15}, {5, 5, 12}, {4, 5, 27}, {3, 2, 0}};
  for (const auto& l : lengths) {
    Set(kCycleParmMinLength, l.minLength);
    Set(kCycleParmMaxLength, l.maxLength);
    ASSERT_EQ(All(g), 0);
    EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), l.count) << l.minLength << "-" << l.maxLength;
    EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), 0);
    for (const auto& w : Stored()) {
      EXPECT_GE(static_cast<int32_t>(w.size()) - 1, l.minLength);
      EXPECT_LE(static_cast<int32_t>(w.size()) - 1, l.maxLength);
    }
  }
  // The count limit stops the search with and without a short length
  // limit; 0 stops before the first cycle.
  Set(kCycleParmMinLength, 1);
  // K5 has at least 10 triangles, so each of the limits 0, 1 and 5 is reached under both length
  // limits; the count then equals the limit, with status kCycleStopCount.
  for (int32_t maxLength : {INT32_MAX, 3}) {
    Set(kCycleParmMaxLength, maxLength);
    for (int32_t max : {0, 1, 5}) {
      // Clearing the recorder makes the note count cover only this run, which must log message 517
      // exactly once.
      rec_.lines.clear();
      Set(kCycleParmMaxCycles, max);
      ASSERT_EQ(All(g), 0);
      EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), max) << maxLength;
      EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), kCycleStopCount) << maxLength;
      EXPECT_EQ(rec_.Count("message 517", LOG_LEVEL_NOTE), 1) << maxLength;
    }
  }
}

// A length limit below n prunes the search but keeps its answer: on random
// graphs, every limit gives exactly the walks of the unlimited search that
// are short enough, in the same order, in both modes; MAXCYCLES=1 stops at
// the first of them. Directed graphs carry self loops (one-node cycles). On
// a graph with parallel links a walk comes once per choice of links.
TEST_F(CycleTest, LengthLimitKeepsTheUnlimitedOrder) {
  // This option value is applied only to the graphs marked parallel, through Graph_SetOptions in
  // the build callback.
  static constexpr GraphOptions kParallel{1};
  const struct {
    int32_t n, links, direction;
    uint32_t seed;
    bool parallel = false;
  } graphs[] = {{8, 20, 1, 1}, {10, 45, 1, 2}, {13, 30, 1, 3}, {18, 40, 1, 4},   {8, 16, 0, 5},
                {11, 30, 0, 6}, {14, 28, 0, 7}, {20, 36, 0, 8}, {9, 22, 1, 9, true}, {9, 20, 0, 10, true}};
  for (const auto& gc : graphs) {
    // The seed is scrambled into the generator state so that each graph case gets its own fixed
    // link set on every run.
    uint32_t x = gc.seed * 2654435761u + 1;
    // A linear congruential step whose low 8 bits are dropped before the modulo; below must be
    // positive.
    const auto next = [&x](int32_t below) {
      x = x * 1664525u + 1013904223u;
      return static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(below));
    };
    std::set<std::pair<int32_t, int32_t>> picked;
    // The set removes duplicate picks, so the loop runs until gc.links distinct links exist.
    while (static_cast<int32_t>(picked.size()) < gc.links) {
      int32_t u = next(gc.n), v = next(gc.n);
      // Undirected graphs never keep a self link. A directed self loop survives only when next(4)
      // is 0, so self loops stay rare.
      if (u == v && (gc.direction == 0 || next(4) != 0)) continue;
      // Undirected links are stored with u <= v, so (3, 1) and (1, 3) collapse into one pick.
      if (gc.direction == 0 && u > v) std::swap(u, v);
      picked.insert({u, v});
    }
    Links links(picked.begin(), picked.end());
    // Copies gc.links / 3 links chosen from the distinct ones; for example, 22 links gain 7
    // duplicates, each indexed below gc.links.
    if (gc.parallel)
      for (int32_t k = 0; k < gc.links / 3; ++k) links.push_back(links[static_cast<size_t>(next(gc.links))]);
    // A Fisher–Yates shuffle, so the graph gets its links in an unsorted order; both the baseline
    // and the limited runs then see that same order.
    for (size_t k = links.size(); k > 1; --k)
      std::swap(links[k - 1], links[static_cast<size_t>(next(static_cast<int32_t>(k)))]);
    Graph* g = Build(gc.n, links, gc.direction, [&gc](Graph* gr) {
      GraphCycle_Init(gr, gc.direction != 0);
      if (gc.parallel) Graph_SetOptions(gr, &kParallel);
    });
    const std::string name = std::to_string(gc.n) + "/" + std::to_string(gc.links) + " dir " +
                             std::to_string(gc.direction) + (gc.parallel ? " parallel" : "");
    // The baseline run has no limits at all; every limited run below is checked against slices of
    // it.
    Set(kCycleParmFirstOnly, 0);
    Set(kCycleParmReturnCycles, 1);
    Set(kCycleParmMinLength, 1);
    Set(kCycleParmMaxLength, INT32_MAX);
    Set(kCycleParmMaxCycles, INT32_MAX);
    ASSERT_EQ(All(g), 0);
    const Walks unlimited = Stored();
    ASSERT_FALSE(unlimited.empty()) << name;
    // maxLength stays below n, so every limit checked here is one that can prune.
    for (int32_t minLength : {1, 3}) {
      for (int32_t maxLength = 1; maxLength < gc.n; ++maxLength) {
        Walks expected;
        // Filtering the unlimited walks keeps their order, which the equality check on the next
        // line then demands of the pruned search.
        for (const auto& w : unlimited) {
          const int32_t len = static_cast<int32_t>(w.size()) - 1;
          if (len >= minLength && len <= maxLength) expected.push_back(w);
        }
        const std::string what = name + " length " + std::to_string(minLength) + ".." + std::to_string(maxLength);
        Set(kCycleParmMinLength, minLength);
        Set(kCycleParmMaxLength, maxLength);
        Set(kCycleParmReturnCycles, 1);
        Set(kCycleParmMaxCycles, INT32_MAX);
        ASSERT_EQ(All(g), 0) << what;
        EXPECT_EQ(Stored(), expected) << what;
        EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), kCycleStopNone) << what;
        // Counting mode must reach the same number without storing anything.
        Set(kCycleParmReturnCycles, 0);
        ASSERT_EQ(All(g), 0) << what;
        EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), static_cast<int32_t>(expected.size())) << what;
        // With nothing in range, a MaxCycles of 1 has no first walk to check.
        if (expected.empty()) continue;
        Set(kCycleParmReturnCycles, 1);
        Set(kCycleParmMaxCycles, 1);
        ASSERT_EQ(All(g), 0) << what;
        EXPECT_EQ(Stored(), Walks{expected.front()}) << what;
        EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), kCycleStopCount) << what;
      }
    }
  }
}

// The clock is read every 1000 nodes the search enters (the first
// included): a limit of 1.5 us lets the first reading pass and stops at the
// second, with and without a short length limit.
TEST_F(CycleTest, TimeLimitStopsMidSearch) {
  // Complete digraphs give the full counts: for n = 7, 21 + 70 + 210 + 504 + 840 + 720 = 2365.
  // With n = 16 and length at most 3, 120*1 + 560*2 = 1240.
  const struct {
    int32_t n, maxLength, all;  // all: the cycles without a time limit
  } cases[] = {{7, INT32_MAX, 2365}, {16, 3, 1240}};
  for (const auto& c : cases) {
    TickingPerf ticking;
    // ticking lives only in this loop body, so env_.perf is reset to nullptr further down before
    // ticking goes out of scope.
    env_.perf = &ticking.perf;
    rec_.lines.clear();
    Graph* g = Cyclic(c.n, CompleteDigraph(c.n), 1);
    Set(kCycleParmFirstOnly, 0);
    Set(kCycleParmMaxLength, c.maxLength);
    SetD(kCycleParmMaxTime, 1.5e-6);
    ASSERT_EQ(All(g), 0);
    EXPECT_EQ(QVGR_GraphCycle_GetStatus(result_), kCycleStopTime) << c.n;
    EXPECT_GT(QVGR_GraphCycle_GetNumCycles(result_), 0) << c.n;
    EXPECT_LT(QVGR_GraphCycle_GetNumCycles(result_), c.all) << c.n;
    EXPECT_EQ(rec_.Count("message 516", LOG_LEVEL_NOTE), 1) << c.n;
    env_.perf = nullptr;
    // DBL_MAX lifts the time limit, so the same graph must now give its full count, which shows
    // the earlier stop was the clock's.
    SetD(kCycleParmMaxTime, DBL_MAX);
    ASSERT_EQ(All(g), 0);
    EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), c.all) << c.n;
  }
}

// Node weights are the ids; link weights 1 + (u + 2v) mod 3. The filters keep
// exactly the cycles whose sums lie within the bounds, in the order of the
// search without filters, with and without a short length limit.
TEST_F(CycleTest, WeightFilters) {
  int32_t rc = -1;
  // graphParms_ is owned by the fixture and freed in TearDown.
  graphParms_ = GraphParms_Create(&env_, &rc);
  ASSERT_EQ(QVGR_GraphParms_SetInt(graphParms_, GRAPHPARMS_LINKWEIGHTS, 1), 0);
  const Links links = CompleteDigraph(5);
  Graph* g = Build(5, links, 1, [](Graph* gr) {
    GraphCycle_Init(gr, 1);
    (void)Graph_DeclareLinkWeight(gr);
  });
  g->parms = graphParms_;
  // Weights fall in 1..3; for example, link (0, 1) weighs 1 + 2 % 3 = 3 and link (1, 0) weighs 1 +
  // 1 = 2.
  for (auto [u, v] : links) ASSERT_EQ(Graph_SetLinkWeightByEnds(g, u, v, 1 + (u + 2 * v) % 3), 0);
  double ids[5] = {0, 1, 2, 3, 4};
  Graph_SetNodeWeights(g, ids, 0);
  Set(kCycleParmFirstOnly, 0);
  ASSERT_EQ(All(g), 0);
  const Walks every = Stored();
  // With no filters set, all 84 cycles of the complete digraph on 5 come back, in the order used
  // as the reference.
  ASSERT_EQ(every.size(), 84u);
  // The node sum leaves out the repeated closing node, and the link sum recomputes the weight
  // formula for each step. For example, {0, 1, 2, 0} has node sum 3 and link sum 3 + 3 + 3 = 9.
  auto sums = [](const std::vector<int32_t>& w, double* node, double* link) {
    *node = *link = 0;
    for (size_t k = 0; k + 1 < w.size(); ++k) {
      *node += w[k];
      *link += 1 + (w[k] + 2 * w[k + 1]) % 3;
    }
  };
  const struct {
    double minNode, maxNode, minLink, maxLink;
  } bounds[] = {{3, 6, -DBL_MAX, DBL_MAX}, {-DBL_MAX, DBL_MAX, 5, 7}, {2, 8, 4, 9}, {5, 5, 6, 6}};
  for (int32_t maxLength : {INT32_MAX, 4, 3}) {
    Set(kCycleParmMaxLength, maxLength);
    for (const auto& b : bounds) {
      SetD(kCycleParmMinNodeWeight, b.minNode);
      SetD(kCycleParmMaxNodeWeight, b.maxNode);
      SetD(kCycleParmMinLinkWeight, b.minLink);
      SetD(kCycleParmMaxLinkWeight, b.maxLink);
      ASSERT_EQ(All(g), 0);
      Walks expected;
      for (const auto& w : every) {
        double node, link;
        sums(w, &node, &link);
        // The length test comes first because maxLength also drops walks that the weight bounds
        // alone would keep.
        if (static_cast<int32_t>(w.size()) - 1 <= maxLength && node >= b.minNode && node <= b.maxNode &&
            link >= b.minLink && link <= b.maxLink)
          expected.push_back(w);
      }
      EXPECT_EQ(Stored(), expected) << maxLength << ": " << b.minNode << " " << b.minLink;
      // Each bound set matches something, so the equality check is never met by two empty lists.
      EXPECT_FALSE(expected.empty());
    }
  }
  Set(kCycleParmMaxLength, INT32_MAX);
  // Bounds that cross leave the result empty without a search.
  SetD(kCycleParmMinNodeWeight, 5);
  SetD(kCycleParmMaxNodeWeight, 4);
  ASSERT_EQ(All(g), 0);
  EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), 0);
  // Both graph fields are cleared before teardown, and graphParms_ is freed separately by the
  // fixture.
  g->parms = nullptr;
  g->nodeWeights = nullptr;
}

// A million-node directed ring has its one cycle, and a chain, an
// undirected path and ring of 200,000 nodes their none and one, without a
// search from every node and without the path's depth reaching the stack.
TEST_F(CycleTest, LongRingsAndPaths) {
  // The last link (n-1, 0) closes the ring, so its one cycle visits all n nodes.
  auto ring = [](int32_t n) {
    Links out;
    for (int32_t v = 0; v < n; ++v) out.push_back({v, (v + 1) % n});
    return out;
  };
  // n nodes and n-1 links, so there is no cycle in either direction.
  auto path = [](int32_t n) {
    Links out;
    for (int32_t v = 0; v + 1 < n; ++v) out.push_back({v, v + 1});
    return out;
  };
  Set(kCycleParmFirstOnly, 0);
  const struct {
    int32_t n;
    Links links;
    int32_t direction, count;
  } cases[] = {{1000000, ring(1000000), 1, 1}, {200000, path(200000), 1, 0}, {200000, path(200000), 0, 0},
               {200000, ring(200000), 0, 1}};
  for (const auto& c : cases) {
    Graph* g = Cyclic(c.n, c.links, c.direction);
    ASSERT_EQ(All(g), 0);
    EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), c.count) << c.n << " " << c.direction;
    // The single walk visits every node and repeats the first, giving n + 1 entries.
    if (c.count == 1) { EXPECT_EQ(Stored().at(0).size(), static_cast<size_t>(c.n) + 1); }
    // Each large result and graph is released before the next case. result_ is set to nullptr so
    // TearDown does not free it a second time.
    QVGR_GraphCycle_Free(result_);
    result_ = nullptr;
    Graph_Free(g);
    // g has already been freed, so its entry is dropped from graphs_.
    graphs_.pop_back();
  }
}

TEST_F(CycleTest, HasCycleAndOneCycle) {
  // In the square with tail, node 4 hangs off the cycle, so the one walk starts at 0. Unlike the
  // enumeration, which counts an undirected self link as no cycle, both calls here report it as
  // the walk {1, 1}.
  const struct {
    const char* name;
    int32_t n;
    Links links;
    int32_t direction;
    int32_t has;
    std::vector<int32_t> walk;  // of GetCycle
  } cases[] = {
      {"directed triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, 1, 1, {0, 1, 2, 0}},
      {"dag", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, 1, 0, {}},
      {"undirected tree", 4, {{0, 1}, {1, 2}, {1, 3}}, 0, 0, {}},
      {"square with tail", 5, {{4, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 0}}, 0, 1, {0, 1, 2, 3, 0}},
      {"undirected self link", 2, {{0, 1}, {1, 1}}, 0, 1, {1, 1}},
      {"directed self loop", 2, {{0, 1}, {1, 1}}, 1, 1, {1, 1}},
  };
  for (const auto& c : cases) {
    Graph* g = Cyclic(c.n, c.links, c.direction);
    int32_t rc = -1;
    EXPECT_EQ(QVGR_GraphCycle_HasCycle(g, parms_, &rc), c.has) << c.name;
    EXPECT_EQ(rc, 0);
    // Frees the previous case's result before GetCycle replaces it.
    QVGR_GraphCycle_Free(result_);
    result_ = QVGR_GraphCycle_GetCycle(g, parms_, &rc);
    EXPECT_EQ(rc, 0);
    // GetCycle stores at most one walk, so its count equals the 0 or 1 from HasCycle.
    EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), c.has) << c.name;
    const Walks walks = Stored();
    EXPECT_EQ(walks, c.walk.empty() ? Walks{} : Walks{c.walk}) << c.name;
  }
}

TEST_F(CycleTest, RefusalsAndParameters) {
  int32_t rc = 0;
  Graph* bare = Build(3, {{0, 1}, {1, 2}, {2, 0}});  // without GraphCycle_Init
  EXPECT_EQ(QVGR_GraphCycle_HasCycle(bare, parms_, &rc), 0);
  EXPECT_EQ(rc, QVEGR_NOTINIT);
  // Direction 2 is refused with QV_ARGERROR by HasCycle, GetCycle and CalcAllCycles alike, even
  // though the graph was initialized.
  Graph* both = Build(3, {{0, 1}, {1, 2}}, 2, [](Graph* g) { GraphCycle_Init(g, 1); });
  EXPECT_EQ(QVGR_GraphCycle_HasCycle(both, parms_, &rc), 0);
  EXPECT_EQ(rc, QV_ARGERROR);
  QVGR_GraphCycle_Free(QVGR_GraphCycle_GetCycle(both, parms_, &rc));
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(All(both), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCycle_CalcAllCycles(nullptr, parms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);

  int32_t value = -1;
  // These two values are the defaults that a fresh parameter set reads back.
  EXPECT_EQ(QVGR_GraphCycleParms_GetInt(parms_, kCycleParmFirstOnly, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(QVGR_GraphCycleParms_GetInt(parms_, kCycleParmMaxCycles, &value), 0);
  EXPECT_EQ(value, INT32_MAX);
  rec_.lines.clear();
  // Each of the three refused ids logs exactly one line, which is why the recorder holds 3
  // afterwards.
  EXPECT_EQ(QVGR_GraphCycleParms_SetInt(parms_, 7, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCycleParms_SetDouble(parms_, 12, 1.0), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCycleParms_GetInt(parms_, 11, &value), QV_ARGERROR);
  EXPECT_EQ(rec_.lines.size(), 3u);
  EXPECT_EQ(QVGR_GraphCycleParms_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphCycle_Free(nullptr), 0);
  // A null result gives no first handle, even with null output pointers.
  EXPECT_EQ(QVGR_GraphCycle_GetFirstCycle(nullptr, nullptr, nullptr), nullptr);
  // With id 4 clear the result carries the search's arrays.
  Set(kCycleParmFirstOnly, 0);
  Graph* g = Cyclic(3, {{0, 1}});
  // Create runs no search, yet it still returns a result whose work field is set.
  GraphCycle* c = QVGR_GraphCycle_Create(g, parms_, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(c->work, nullptr);
  QVGR_GraphCycle_Free(c);
}

// The progress line goes through the worker's journal to the LogHandler,
// with and without a short length limit, directed and undirected.
TEST_F(CycleTest, ProgressLineReachesTheLog) {
  // Routing env_.log to log_.base is what lets the progress lines appear in capture_.
  env_.log = &log_.base;
  const struct {
    int32_t n, direction, maxLength, count;
  } cases[] = {{7, 1, INT32_MAX, 2365}, {10, 1, 4, 1545}, {12, 0, 4, 1705}};  // K12: C(12,3) + 3 C(12,4)
  for (const auto& c : cases) {
    capture_.lines.clear();
    Graph* g = Cyclic(c.n, c.direction != 0 ? CompleteDigraph(c.n) : Complete(c.n), c.direction);
    Set(kCycleParmFirstOnly, 0);
    Set(kCycleParmLogLevel, 1);
    Set(kCycleParmMaxLength, c.maxLength);
    ASSERT_EQ(All(g), 0);
    EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), c.count) << c.n;
    // The search must log the exact line for the thousandth cycle.
    EXPECT_NE(std::find(capture_.lines.begin(), capture_.lines.end(), " Cycle Count = 1000"), capture_.lines.end())
        << c.n;
  }
}

// ---------------------------------------------------------------- references

class CycleReference : public CycleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CycleReference, SameCyclesAsNetworkx) {
  const std::string spec = GetParam();
  // rfind(prefix, 0) == 0 is a starts-with test, so specs beginning "d" or "oriented" are run as
  // directed.
  const bool directed = spec.rfind("d", 0) == 0 || spec.rfind("oriented", 0) == 0;
  const Reference ref = RunReference(spec, directed ? "dcycles" : "ucycles");
  // A non-empty skip text means the reference run gave no answer, and the test is skipped with
  // that text.
  if (!ref.skip.empty()) GTEST_SKIP() << ref.skip;
  std::set<std::vector<int32_t>> expected;
  for (const std::string& line : ref.answer) {
    std::istringstream in(line);
    std::vector<int32_t> c;
    // Each answer line lists the nodes of one cycle; appending the first node closes it, matching
    // the stored walk form.
    for (int32_t v; in >> v;) c.push_back(v);
    c.push_back(c.front());
    expected.insert(c);
  }
  Graph* g = Cyclic(ref.n, ref.links, directed ? 1 : 0);
  Set(kCycleParmFirstOnly, 0);
  ASSERT_EQ(All(g), 0);
  const Walks got = Stored();
  // The sets are compared regardless of order, and the size check then rules out a cycle being
  // stored twice.
  EXPECT_EQ(std::set<std::vector<int32_t>>(got.begin(), got.end()), expected);
  EXPECT_EQ(got.size(), expected.size());
  Set(kCycleParmReturnCycles, 0);
  ASSERT_EQ(All(g), 0);
  EXPECT_EQ(QVGR_GraphCycle_GetNumCycles(result_), static_cast<int32_t>(expected.size()));
  // With a length limit, the reference's cycles of at most that many nodes.
  Set(kCycleParmReturnCycles, 1);
  // A limit of 2 keeps only two-node cycles, which in practice occur only in directed specs.
  for (int32_t maxLength : {2, 3, 4, 5}) {
    std::set<std::vector<int32_t>> shortOnes;
    for (const auto& c : expected)
      if (static_cast<int32_t>(c.size()) - 1 <= maxLength) shortOnes.insert(c);
    Set(kCycleParmMaxLength, maxLength);
    ASSERT_EQ(All(g), 0);
    const Walks limited = Stored();
    EXPECT_EQ(std::set<std::vector<int32_t>>(limited.begin(), limited.end()), shortOnes) << maxLength;
    EXPECT_EQ(limited.size(), shortOnes.size()) << maxLength;
  }
  Set(kCycleParmMaxLength, INT32_MAX);
  Set(kCycleParmReturnCycles, 0);
  // Has-cycle and one cycle agree with the reference.
  int32_t rc = -1;
  // HasCycle must report 1 exactly when the reference found any cycle.
  EXPECT_EQ(QVGR_GraphCycle_HasCycle(g, parms_, &rc), expected.empty() ? 0 : 1);
  QVGR_GraphCycle_Free(result_);
  result_ = QVGR_GraphCycle_GetCycle(g, parms_, &rc);
  const Walks one = Stored();
  ASSERT_EQ(one.size(), expected.empty() ? 0u : 1u);
  if (!one.empty()) {
    // Every step of the one walk must be a real link, taken in either direction when the graph is
    // undirected. Its inner nodes must also be distinct.
    std::set<std::pair<int32_t, int32_t>> links(ref.links.begin(), ref.links.end());
    const auto& w = one[0];
    for (size_t k = 0; k + 1 < w.size(); ++k)
      EXPECT_TRUE(links.count({w[k], w[k + 1]}) || (!directed && links.count({w[k + 1], w[k]}))) << k;
    EXPECT_EQ(std::set<int32_t>(w.begin(), w.end() - 1).size(), w.size() - 1);
  }
}

// Each spec string becomes one test instance, named by SpecName.
INSTANTIATE_TEST_SUITE_P(Graphs, CycleReference,
                         ::testing::Values("dgnm:10:25:1", "dgnm:20:45:2", "dgnm:30:60:3", "oriented:florentine:4",
                                           "dcomplete:6", "complete:5", "florentine", "gnp:12:0.35:5",
                                           "gnp:25:0.12:6"),
                         [](const auto& info) { return SpecName(info.param); });

}  // namespace
