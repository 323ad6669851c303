// The reachable-pair count beyond the 32-bit range: a path of 50,000 nodes
// has N(N - 1) = 2,499,950,000 ordered pairs, all with a path, and an
// average hop distance of (N + 1) / 3. Long (seconds): labelled "long", and
// left to the release build.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/graph.h"
#include "centrality/grsummary.h"

namespace {

class SummaryLong : public engine_test::EngineFixture {};

TEST_F(SummaryLong, PairCountBeyondInt32OnThreads) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "2.5e9 search steps: run in the release build only";
#endif
  const int32_t n = 50000;
  int32_t rc = -1;
  Graph* g = Graph_Alloc(&env_, n, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(Graph_DeclareDirection(g), 0);
  GraphSummary_Init(g, 0);
  ASSERT_EQ(Graph_Finalize(g), 0);
  ASSERT_EQ(Graph_SetDirection(g, 0), 0);
  for (int32_t i = 0; i + 1 < n; ++i) {
    QVGR_Graph_AddLink(g, i, i + 1, &rc);
    ASSERT_EQ(rc, 0);
  }
  ASSERT_EQ(QVGR_Graph_CreateAdjList(g), 0);
  const GraphSummaryParms p{0, 0, 2, 1, 0, 4, 0, 0};
  GraphSummary* s = GraphSummary_Create(&env_, 0, n, &p, 0, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(GraphSummary_CalcSummary(g, s, &p), 0);
  EXPECT_EQ(s->whole.pairCount, INT32_MAX);  // saturated
  EXPECT_NEAR(s->whole.aveShortPathUnwt, (n + 1) / 3.0, 1e-9);
  EXPECT_EQ(s->whole.diameterUnwt, n - 1);
  GraphSummary_Free(s);
  Graph_Free(g);
}

}  // namespace
