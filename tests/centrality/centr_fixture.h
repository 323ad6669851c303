// The centrality tests' fixture: small graphs registered for a request, the
// driver run into records that live until the test ends, and the log lines.
#ifndef TESTS_CENTRALITY_CENTR_FIXTURE_H
#define TESTS_CENTRALITY_CENTR_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "grattr.h"
#include "grcentr.h"
#include "graph.h"

namespace centr_test {

struct Link {
  int32_t from, to;
  double w = 1;
};
using Links = std::vector<Link>;

inline GraphCentrParms Defaults() {
  GraphCentrParms p{};
  EXPECT_EQ(QVGR_GraphCentrParms_SetDefaults(&p), 0);
  p.logLevel = 0;
  return p;
}

class CentrFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    UseLog();
  }
  void TearDown() override {
    for (GraphCentr* c : results_) QVGR_GraphCentr_Free(c);
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    EngineFixture::TearDown();
  }

  // A finished graph; `init` registers it for the request in `p`.
  Graph* Build(int32_t n, const Links& links, int32_t direction, bool weights, const GraphCentrParms* p,
               bool init = true) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    graphs_.push_back(g);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (weights) EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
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

}  // namespace centr_test

#endif
