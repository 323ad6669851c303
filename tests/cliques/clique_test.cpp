// Maximal cliques: exact order on small hand-worked graphs, the stops and
// their warnings, the list's growth and failures, and both searches against
// networkx's find_cliques and igraph's maximal_cliques.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "cliq_fixture.h"
#include "structure/grclique.h"

namespace {

using namespace cliq_test;
using Cliques = std::vector<std::vector<int32_t>>;

class CliqueTest : public CliqFixture {
 protected:
  void SetUp() override {
    CliqFixture::SetUp();
    int32_t rc = -1;
    parms_ = GraphCliqueParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    QVGR_GraphClique_Free(list_);
    QVGR_GraphCliqueParms_Free(parms_);
    CliqFixture::TearDown();
  }

  // Runs one search into list_ and returns its cliques in list order.
  Cliques Run(Graph* g, bool backtrack, int32_t* status = nullptr) {
    QVGR_GraphClique_Free(list_);
    int32_t rc = -1;
    list_ = backtrack ? QVGR_GraphClique_CalcCliqueBacktrack(g, parms_, &rc)
                      : QVGR_GraphClique_CalcCliqueBK(g, parms_, &rc);
    if (status != nullptr) *status = rc;
    else EXPECT_EQ(rc, 0);
    return Read(list_);
  }

  static Cliques Read(GraphClique* list) {
    Cliques out;
    for (int32_t c = 0; c < QVGR_GraphClique_GetNumCliques(list); ++c) {
      int32_t size = -1;
      double value = -1;
      const int32_t* nodes = QVGR_GraphClique_GetClique(list, c, &size, &value);
      EXPECT_EQ(value, size);
      out.emplace_back(nodes, nodes + size);
    }
    return out;
  }

  static std::set<std::vector<int32_t>> AsSets(const Cliques& cliques, size_t minSize) {
    std::set<std::vector<int32_t>> out;
    for (auto c : cliques) {
      std::sort(c.begin(), c.end());
      if (c.size() >= minSize) { EXPECT_TRUE(out.insert(c).second) << "clique found twice"; }
    }
    return out;
  }

  GraphCliqueParms* parms_ = nullptr;
  GraphClique* list_ = nullptr;
};

// Bron-Kerbosch order: the pivot's rules decide which clique comes first and
// the order of the nodes within one, which CLIQUE OUT's clique_id follows.
TEST_F(CliqueTest, BronKerboschOrderOnHandWorkedGraphs) {
  const struct {
    const char* name;
    int32_t n;
    Links links;
    Cliques bk;  // in list order, nodes as added
  } cases[] = {
      {"triangle with pendant", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {{0, 1, 2}, {2, 3}}},
      {"four-cycle", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
      // When node 2 starts, the processed node 0 is the pivot (one
      // disconnection, 4): only 4 is tried, and it closes no new clique.
      {"excluded pivot", 5, {{0, 2}, {0, 3}, {2, 3}, {2, 1}, {1, 4}, {2, 4}},
       {{0, 2, 3}, {1, 2, 4}}},
      {"self link left out", 2, {{0, 0}, {0, 1}}, {{0, 1}}},
      {"isolated nodes only", 3, {}, {}},
      {"no nodes", 0, {}, {}},
  };
  for (const auto& c : cases) {
    Graph* g = Build(c.n, c.links);
    EXPECT_EQ(Run(g, false), c.bk) << c.name;
  }
}

// Bron-Kerbosch tests links by one matrix for a graph of up to 8,192 nodes,
// else by a matrix per neighbourhood of 24 nodes or more and the neighbour
// lists for the rest: the same cliques in the same order either way. Each
// graph runs alone and again with 8,192 isolated nodes after its own, which
// add no clique.
TEST_F(CliqueTest, SameOrderWithAndWithoutTheGraphsLinkMatrix) {
  uint32_t x = 12345;
  const auto next = [&x](int32_t below) {
    x = x * 1664525u + 1013904223u;
    return static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(below));
  };
  const auto random = [&next](int32_t n, int32_t m) {
    std::set<std::pair<int32_t, int32_t>> picked;
    while (static_cast<int32_t>(picked.size()) < m) {
      const int32_t u = next(n), v = next(n);
      if (u != v) picked.insert({std::min(u, v), std::max(u, v)});
    }
    return Links(picked.begin(), picked.end());
  };
  // Hubs among sparse nodes: every node links to the first 40 with
  // probability 1/2, and to a few others.
  Links hubs = random(600, 900);
  for (int32_t v = 40; v < 600; ++v)
    for (int32_t h = 0; h < 40; ++h)
      if (next(2) == 0) hubs.push_back({h, v});
  const struct {
    const char* name;
    int32_t n;
    Links links;
  } cases[] = {{"dense", 120, random(120, 2400)}, {"hubs", 600, hubs}, {"sparse", 900, random(900, 2000)}};
  for (const auto& c : cases) {
    const Cliques alone = Run(Build(c.n, c.links), false);
    EXPECT_GT(alone.size(), 20u) << c.name;
    EXPECT_EQ(Run(Build(c.n + 8192, c.links), false), alone) << c.name;
  }
}

TEST_F(CliqueTest, BacktrackingListsSortedSetsAndIsolatedNodes) {
  const struct {
    const char* name;
    int32_t n;
    Links links;
    std::set<std::vector<int32_t>> sets;
  } cases[] = {
      {"triangle with pendant", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {{0, 1, 2}, {2, 3}}},
      {"isolated node", 3, {{0, 1}}, {{0, 1}, {2}}},
      {"self link", 2, {{0, 0}, {0, 1}}, {{0, 1}}},
      {"no nodes", 0, {}, {}},
  };
  for (const auto& c : cases) {
    Graph* g = Build(c.n, c.links);
    const Cliques found = Run(g, true);
    for (const auto& clique : found) EXPECT_TRUE(std::is_sorted(clique.begin(), clique.end())) << c.name;
    EXPECT_EQ(AsSets(found, 1), c.sets) << c.name;
  }
}

// Five maximal cliques (the links of a path); max cliques 2 keeps 3.
TEST_F(CliqueTest, CountStopKeepsOneMoreAndWarns) {
  Graph* g = Build(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  for (bool backtrack : {false, true}) {
    rec_.lines.clear();
    ASSERT_EQ(QVGR_GraphCliqueParms_SetInt(parms_, kCliqueParmMaxCliques, 2), 0);
    EXPECT_EQ(Run(g, backtrack).size(), 3u);
    // The backtracking reports only the time stop.
    EXPECT_EQ(rec_.Count("Clique algorithm stopped on max number of cliques", LOG_LEVEL_WARNING), backtrack ? 0 : 1);
    ASSERT_EQ(QVGR_GraphCliqueParms_SetInt(parms_, kCliqueParmMaxCliques, 0), 0);
    EXPECT_EQ(Run(g, backtrack).size(), 1u);
  }
}

// A limit of 0 stops at the first test that sees CPU time used, before any
// clique; Bron-Kerbosch tests the time once per start node, so 3.5 us (the
// fourth reading) stops it before node 3.
TEST_F(CliqueTest, TimeStopsAndWarns) {
  TickingPerf ticking;
  env_.perf = &ticking.perf;
  Graph* g = Build(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  ASSERT_EQ(QVGR_GraphCliqueParms_SetDouble(parms_, kCliqueParmMaxTime, 0.0), 0);
  for (bool backtrack : {false, true}) {
    rec_.lines.clear();
    EXPECT_TRUE(Run(g, backtrack).empty());
    EXPECT_EQ(rec_.Count("Clique algorithm stopped on max time", LOG_LEVEL_WARNING), 1);
  }
  ASSERT_EQ(QVGR_GraphCliqueParms_SetDouble(parms_, kCliqueParmMaxTime, 3.5e-6), 0);
  EXPECT_EQ(Run(g, false), (Cliques{{0, 1}, {1, 2}, {2, 3}}));
  env_.perf = nullptr;
}

TEST_F(CliqueTest, DirectedGraphIsRefused) {
  for (int32_t direction : {1, 2}) {
    Graph* g = Build(3, {{0, 1}, {1, 2}}, direction);
    for (bool backtrack : {false, true}) {
      rec_.lines.clear();
      int32_t rc = 0;
      EXPECT_TRUE(Run(g, backtrack, &rc).empty());
      EXPECT_EQ(rc, static_cast<int32_t>(0x82FFF1FF));
      EXPECT_EQ(rec_.Count("message 511: clique", LOG_LEVEL_ERROR), 1);
    }
  }
}

// Trace lines: every clique above the threshold (2 for Bron-Kerbosch, 1 for
// the backtracking), every 1000th at it, none below.
TEST_F(CliqueTest, TraceLinesFollowTheThresholds) {
  Graph* g = Build(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  const struct {
    bool backtrack;
    int32_t level;
    int expected;
  } cases[] = {{false, 1, 0}, {false, 2, 1}, {false, 3, 5}, {true, 0, 0}, {true, 1, 1}, {true, 2, 5}};
  for (const auto& c : cases) {
    rec_.lines.clear();
    ASSERT_EQ(QVGR_GraphCliqueParms_SetInt(parms_, kCliqueParmLogLevel, c.level), 0);
    Run(g, c.backtrack);
    int traces = 0;
    for (const Line& l : rec_.lines) traces += l.text.rfind("clique ", 0) == 0 && l.level == LOG_LEVEL_TEXT;
    EXPECT_EQ(traces, c.expected) << c.backtrack << " " << c.level;
    if (c.expected > 0) { EXPECT_EQ(rec_.Count("clique      0 length:   2", LOG_LEVEL_TEXT), 1); }
  }
  // At level 3 the backtracking also lists each clique's nodes.
  rec_.lines.clear();
  ASSERT_EQ(QVGR_GraphCliqueParms_SetInt(parms_, kCliqueParmLogLevel, 3), 0);
  Run(g, true);
  EXPECT_EQ(rec_.Count("clique(0) b:0 len:0", LOG_LEVEL_TEXT), 1);
  EXPECT_EQ(rec_.Count("clique(0) b:1 len:1", LOG_LEVEL_TEXT), 1);
}

TEST_F(CliqueTest, ParametersAndGetters) {
  EXPECT_EQ(QVGR_GraphCliqueParms_SetInt(parms_, 4, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCliqueParms_SetDouble(parms_, 3, 1.0), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCliqueParms_SetPtr(parms_, 2, nullptr), QV_ARGERROR);
  EXPECT_EQ(rec_.lines.size(), 3u);
  EXPECT_EQ(QVGR_GraphCliqueParms_SetDouble(parms_, kCliqueParmMaxTime, 2.5), 0);
  EXPECT_EQ(parms_->maxTime, 2.5);
  EXPECT_EQ(QVGR_GraphCliqueParms_SetPtr(parms_, 1, &rec_.base), 0);
  EXPECT_EQ(QVGR_GraphCliqueParms_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphClique_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphClique_GetNumCliques(nullptr), 0);
  EXPECT_EQ(QVGR_GraphCliqueParms_Create(nullptr, nullptr), nullptr);
  int32_t rc = 0;
  EXPECT_EQ(QVGR_GraphClique_Create(nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  Graph* g = Build(3, {{0, 1}, {1, 2}});
  EXPECT_EQ(QVGR_GraphClique_CalcCliqueBK(g, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(Run(g, false).size(), 2u);
  EXPECT_EQ(QVGR_GraphClique_GetClique(list_, 2, nullptr, nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphClique_GetClique(list_, -1, nullptr, nullptr), nullptr);
}

// 250 cliques take the list from 100 to 400 entries; a failed growth, at
// any of its three arrays, or a failed block for the node lists, leaves the
// list usable with what it held.
TEST_F(CliqueTest, ListGrowsAndSurvivesFailedGrowth) {
  Links matching;
  for (int32_t k = 0; k < 250; ++k) matching.push_back({2 * k, 2 * k + 1});
  Graph* g = Build(500, matching);
  EXPECT_EQ(Run(g, false).size(), 250u);
  EXPECT_EQ(list_->capacity, 400);

  const int32_t pair[2] = {7, 9};
  for (int64_t failAt = 0; failAt <= 3; ++failAt) {
    int32_t rc = -1;
    GraphClique* list = QVGR_GraphClique_Create(parms_, &rc);
    ASSERT_EQ(rc, 0);
    if (failAt == 0) {  // the first block of node lists
      qvk::SetFaultPlan({1, false, 0});
      EXPECT_EQ(GraphClique_Add(list, pair, 2), QV_NOMEM);
      qvk::SetFaultPlan({});
      EXPECT_EQ(list->count, 0);
      EXPECT_EQ(GraphClique_Add(list, pair, 2), 0);
      QVGR_GraphClique_Free(list);
      continue;
    }
    for (int32_t k = 0; k < 100; ++k) ASSERT_EQ(GraphClique_Add(list, pair, 2), 0);
    qvk::SetFaultPlan({failAt, false, 0});
    EXPECT_EQ(GraphClique_Add(list, pair, 2), QV_NOMEM) << failAt;
    qvk::SetFaultPlan({});
    EXPECT_EQ(list->count, 100) << failAt;
    EXPECT_EQ(Read(list).back(), (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(GraphClique_Add(list, pair, 2), 0) << failAt;
    EXPECT_EQ(list->count, 101);
    QVGR_GraphClique_Free(list);
  }
}

// A list whose capacity cannot double within int32 refuses to grow.
TEST_F(CliqueTest, CapacityBeyondIntRangeIsOutOfMemory) {
  int32_t rc = -1;
  GraphClique* list = QVGR_GraphClique_Create(parms_, &rc);
  ASSERT_EQ(rc, 0);
  list->count = list->capacity = INT32_MAX / 2 + 1;  // pretend it is full
  const int32_t one = 0;
  EXPECT_EQ(GraphClique_Add(list, &one, 1), QV_NOMEM);
  EXPECT_EQ(list->capacity, INT32_MAX / 2 + 1);
  list->count = 0;
  list->capacity = kCliqueInitialCapacity;
  QVGR_GraphClique_Free(list);
}

// Every allocation of a search may fail: the search then ends with
// QV_NOMEM, keeps the cliques it had, and frees everything with the list.
TEST_F(CliqueTest, OutOfMemoryAnywhereEndsCleanly) {
  Links links;
  for (int32_t u = 0; u < 12; ++u)
    for (int32_t v = u + 1; v < 12; ++v)
      if ((u * 7 + v * 3) % 5 < 3) links.push_back({u, v});
  Graph* g = Build(12, links);
  const size_t bk = Run(g, false).size();
  const size_t bt = Run(g, true).size();
  QVGR_GraphClique_Free(list_);
  list_ = nullptr;
  for (bool backtrack : {false, true}) {
    for (int64_t failAt = 1;; ++failAt) {
      qvk::SetFaultPlan({failAt, false, 0});
      int32_t rc = -1;
      GraphClique* list = backtrack ? QVGR_GraphClique_CalcCliqueBacktrack(g, parms_, &rc)
                                    : QVGR_GraphClique_CalcCliqueBK(g, parms_, &rc);
      const bool injected = qvk::FaultsInjected() > 0;
      qvk::SetFaultPlan({});
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << failAt;
      if (rc == 0) { EXPECT_EQ(QVGR_GraphClique_GetNumCliques(list), static_cast<int32_t>(backtrack ? bt : bk)); }
      QVGR_GraphClique_Free(list);
      if (!injected) break;
    }
  }
}

// ---------------------------------------------------------------- references

struct RefCase {
  const char* graph;
  int32_t count;  // expected number of maximal cliques, -1: not checked
};

class CliqueReference : public CliqueTest, public ::testing::WithParamInterface<RefCase> {};

TEST_P(CliqueReference, SameCliquesAsNetworkxAndIgraph) {
  const RefCase& c = GetParam();
  const Reference ref = RunReference(c.graph, "cliques");
  if (!ref.skip.empty()) GTEST_SKIP() << ref.skip;
  // The sections: "nx" then (with igraph) "igraph".
  std::map<std::string, std::set<std::vector<int32_t>>> expected;
  std::string section;
  for (const std::string& line : ref.answer) {
    if (line == "nx" || line == "igraph") {
      section = line;
      expected[section];
      continue;
    }
    std::istringstream in(line);
    std::vector<int32_t> clique;
    for (int32_t v; in >> v;) clique.push_back(v);
    expected[section].insert(clique);
  }
  ASSERT_TRUE(expected.count("nx"));
  Graph* g = Build(ref.n, ref.links);
  const auto bt = AsSets(Run(g, true), 1);
  const auto bk = AsSets(Run(g, false), 1);
  for (const auto& [who, sets] : expected) {
    EXPECT_EQ(bt, sets) << who;
    std::set<std::vector<int32_t>> noSingles;
    for (const auto& s : sets)
      if (s.size() > 1) noSingles.insert(s);
    EXPECT_EQ(bk, noSingles) << who;
  }
  if (c.count >= 0) { EXPECT_EQ(bk.size(), static_cast<size_t>(c.count)); }
}

INSTANTIATE_TEST_SUITE_P(Graphs, CliqueReference,
                         ::testing::Values(RefCase{"karate", 36}, RefCase{"lesmis", -1}, RefCase{"florentine", -1},
                                           RefCase{"davis", -1}, RefCase{"moonmoser:4", 81},
                                           RefCase{"gnp:30:0.3:1", -1}, RefCase{"gnp:45:0.4:2", -1},
                                           RefCase{"gnp:60:0.5:3", -1}),
                         [](const auto& info) { return SpecName(info.param.graph); });

}  // namespace
