// The centrality tests' shared fixture: graphs built for a request, runs of
// the driver into kept records, and the networkx reference graphs of
// tests/data (make_fixtures.py).
#ifndef TESTS_CENTRALITY_CENTR_FIXTURE_H
#define TESTS_CENTRALITY_CENTR_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/csv_rows.h"
#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "centrality/grcentr.h"
#include "graph/graph.h"
#include "velmar/grclosefinish.h"

namespace centr_test {
// One link of a test graph, from `from` to `to`. `w` is its length when the graph declares link
// weights; it defaults to 1, so unweighted lists can give just the two ends.
struct Link {
  int32_t from, to;
  double w = 1;
};
using Links = std::vector<Link>;

// Compares the bit patterns, not the values, so the engine's missing value is still recognised if
// it is a NaN, which never compares equal to itself.
inline bool IsEngineMissing(double v) {
  const double m = Centr_Missing();
  return std::memcmp(&v, &m, sizeof v) == 0;
}

// Fills the library defaults into a zeroed block, expecting success, then turns logging off.
inline GraphCentrParms Defaults() {
  GraphCentrParms p{};
  EXPECT_EQ(QVGR_GraphCentrParms_SetDefaults(&p), 0);
  p.logLevel = 0;
  return p;
}

class CentrFixture : public engine_test::EngineFixture {
 protected:
  // Capture starts here, so Logged sees every line a test's runs write.
  void SetUp() override {
    EngineFixture::SetUp();
    UseLog();
  }
  void TearDown() override {
    // Records are freed before the graphs they were computed from.
    for (GraphCentr* c : results_) QVGR_GraphCentr_Free(c);
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    EngineFixture::TearDown();
  }

  // A finished graph; `init` registers it for the request in `p`.
  Graph* Build(int32_t n, const Links& links, int32_t direction, bool weights, const GraphCentrParms* p,
               bool init = true) {
    // GraphCentr_Init runs after the declarations and before Graph_Finalize. Links go in only
    // after the direction is set, and the adjacency list is built last.
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    graphs_.push_back(g);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (weights) {
      EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
    }
    if (init) GraphCentr_Init(g, p);
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (const Link& l : links) {
      QVGR_Graph_AddLinkWeighted(g, l.from, l.to, l.w, 0, &rc);
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }

  // Runs the driver into a new record (kept until TearDown).
  GraphCentr* Run(Graph* g, GraphCentrParms p, int32_t* status, int32_t count = -1,
                  const int32_t* nodes = nullptr) {
    int32_t rc = -1;
    // The record is sized by the graph's node and link counts. It is kept even when creation
    // fails, so TearDown frees it. With count -1 and no node list, every node is a source.
    GraphCentr* c = GraphCentr_Create(&env_, g->n, g->numLinks, 1, &p, &rc);
    results_.push_back(c);
    EXPECT_EQ(rc, 0);
    *status = QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, c, &p, count, nodes);
    return c;
  }
  GraphCentr* RunOk(Graph* g, const GraphCentrParms& p, int32_t count = -1, const int32_t* nodes = nullptr) {
    int32_t rc = -1;
    GraphCentr* c = Run(g, p, &rc, count, nodes);
    EXPECT_EQ(rc, 0);
    return c;
  }
  bool Logged(const std::string& text) {
    for (const std::string& l : capture_.lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<Graph*> graphs_;
  std::vector<GraphCentr*> results_;
};

inline std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(CENTR_TEST_DATA_DIR) + "/" + file, true);
}

struct RefGraph {
  int32_t n = 0;
  Links links;
  std::map<std::string, std::vector<double>> expected;  // NaN: the engine's missing value
};

// Parsed graphs are cached per name in a static std::map, whose references stay valid as entries
// are added, so each CSV pair is read once per test binary. n is one past the largest node id in
// the links, and degree_out rows raise it so isolated nodes count: index 33 gives at least 34.
inline const RefGraph& LoadRef(const std::string& name) {
  static std::map<std::string, RefGraph> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  RefGraph& g = cache[name];
  for (auto& r : ReadCsv("centr_" + name + "_links.csv")) {
    g.links.push_back({std::stoi(r[0]), std::stoi(r[1]), std::stod(r[2])});
    g.n = std::max({g.n, g.links.back().from + 1, g.links.back().to + 1});
  }
  for (auto& r : ReadCsv("centr_" + name + "_expected.csv")) {
    auto& v = g.expected[r[0]];
    const size_t i = std::stoul(r[1]);
    if (v.size() <= i) v.resize(i + 1);
    // An empty field becomes NaN, which stands for the engine's missing value.
    v[i] = r[2].empty() ? std::nan("") : std::stod(r[2]);
    if (r[0] == "degree_out") g.n = std::max<int32_t>(g.n, static_cast<int32_t>(i) + 1);
  }
  return g;
}

// The ASSERTs return only from this function. The tolerance is relative above 1: a wanted value of
// 1000 gives 1e-9, and anything below 1 gives 1e-12.
inline void ExpectNear(const std::vector<double>& want, const double* got, size_t count, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  ASSERT_GE(want.size(), count) << what;
  for (size_t i = 0; i < count; ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(IsEngineMissing(got[i])) << what << " at " << i << ": " << got[i];
      continue;
    }
    const double tol = 1e-12 * std::max(1.0, std::fabs(want[i]));
    EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
  }
}

}  // namespace centr_test

#endif
