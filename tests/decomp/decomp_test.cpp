// The subgraph decomposition: sizes, order and filters of the ids, the node
// and link lists, the histogram, and subgraphs that match the whole-graph
// build of the same links.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/grdecomp.h"
#include "base/grparms.h"
#include "graph/graph.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "base/grenv.h"

namespace {

// One input link for a thin graph: its two ends and two weights, both 1 unless given, passed on as
// the two weight arguments of QVGR_GraphThin_AddLink.
struct Link {
  int32_t from, to;
  double w = 1, w2 = 1;
};

// Keeps every Graph and GraphThin a test builds in graphs_ and thins_, so TearDown frees them even
// when an assertion ends the test early.
class Decomp : public engine_test::EngineFixture {
 protected:
  void TearDown() override {
    // The fault plan is reset to the empty one before anything is freed, so a test that stopped
    // with a plan in place cannot make the frees below meet a planned fault.
    qvk::SetFaultPlan({});
    for (Graph* g : graphs_) Graph_Free(g);
    for (GraphThin* t : thins_) QVGR_GraphThin_Free(t);
    EngineFixture::TearDown();
  }

  // Builds a thin graph of n nodes from the links. The one weights flag goes to two allocation
  // arguments, and node weights are requested only when some are given.
  GraphThin* Thin(int32_t n, const std::vector<Link>& links, bool weights = false,
                  const std::vector<double>& nodeWeights = {}) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, n, 8, weights, weights, 0, 0, 0, 0, !nodeWeights.empty(), &rc);
    EXPECT_EQ(rc, 0);
    // Registered right after the allocation, before any link is added, so the thin is freed even
    // if adding links fails.
    thins_.push_back(t);
    for (const Link& l : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, l.w2), 0);
    // numNodes is written as n after the links are in, so the thin counts nodes no link touches.
    // In SizeHistogram, for example, it counts 10009 nodes against one link 0-1, and Sub sizes its
    // local map from this count.
    t->numNodes = n;
    // Node weights are set by node index, i.e. nodeWeights[i] belongs to node i.
    for (size_t i = 0; i < nodeWeights.size(); ++i)
      EXPECT_EQ(QVGR_GraphThin_SetNodeWeight(t, static_cast<int32_t>(i), nodeWeights[i]), 0);
    return t;
  }

  // The (id, size) of each toProcess entry, in the order the decomposition put them, so tests
  // compare both the filter and the order.
  static std::vector<std::pair<int32_t, int32_t>> Processed(const GraphDecomp* d) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < d->numToProcess; ++i) out.push_back({d->toProcess[i].id, d->toProcess[i].size});
    return out;
  }

  // (from, to, weight, weight2) of every link, by the subgraph's node ids.
  static std::vector<std::tuple<int32_t, int32_t, double, double>> Links(Graph* g) {
    std::vector<std::tuple<int32_t, int32_t, double, double>> out;
    // Nodes are taken in index order and each node's adjacency in its stored order, so two graphs
    // with the same links in the same order give equal vectors.
    for (int32_t i = 0; i < g->n; ++i) {
      GraphNode* node = g->nodes[i];
      for (int32_t k = 0; k < node->degree; ++k) {
        GraphLink* l = node->adj[k];
        // An entry is kept only where the node is the link's from end, so a link reached again
        // from its other end is not listed twice.
        if (l->from != node) continue;
        out.push_back({l->from->id, l->to->id, QVGR_Graph_GetLinkWeight(l, g), GraphLink_GetWeight2(g, l)});
      }
    }
    return out;
  }

  // Builds the subgraph of cluster id. With a decomposition d, it passes d's precomputed node and
  // link lists for that id; with d null it uses the scan variant, which finds them itself. local
  // receives the thin-to-subgraph node map.
  Graph* Sub(GraphThin* t, const int32_t* cluster, int32_t id, std::vector<int32_t>* local, GraphDecomp* d,
             bool dropSelf = false, int32_t direction = 0) {
    GraphInitFlags request{};
    request.dropSelfLinks = dropSelf;
    request.direction = direction;
    // Refilled with -1 for every thin node before each build, since one vector is reused across
    // builds of different clusters.
    local->assign(t->numNodes, -1);
    int32_t rc = -1;
    Graph* g = d != nullptr ? GraphDecomp_BuildSubgraph(&env_, t, cluster, id, local->data(), direction,
                                                        d->nodeLists[id], d->linkLists[id], &request, nullptr, &rc)
                            : GraphDecomp_BuildSubgraphScan(&env_, t, cluster, id, local->data(), direction, &request,
                                                            nullptr, &rc);
    EXPECT_EQ(rc, 0);
    // Only non-null graphs are recorded, so TearDown never frees a graph whose build failed.
    if (g != nullptr) graphs_.push_back(g);
    return g;
  }

  std::vector<Graph*> graphs_;
  std::vector<GraphThin*> thins_;
};

TEST_F(Decomp, IdsBySizeAndTheFilters) {
  GraphThin* t = Thin(3, {{0, 1}, {1, 2}});
  // Id 0 holds two nodes, id 1 none and id 2 one, so numIds is 3 (ids 0 to the largest id, 2).
  const int32_t cluster[] = {0, 0, 2};
  const struct {
    int32_t minSize;
    std::vector<int32_t> ids;
    std::vector<std::pair<int32_t, int32_t>> want;
  } cases[] = {
      {0, {}, {{2, 1}, {0, 2}}},         // id 1 carries no node: no subgraph
      {1, {}, {{0, 2}}},                 // more than one node only
      {0, {0, 1, 99, -4}, {{0, 2}}},     // the listed ids; 1 has no node, 99 and -4 do not exist
      {1, {2}, {}},                      // both filters
  };
  // Each case makes a fresh decomposition. A null id list with count 0 means no id filter.
  for (const auto& c : cases) {
    int32_t rc = -1;
    GraphDecomp* d = GraphDecomp_Create(&env_, 0, t, cluster, c.minSize, static_cast<int32_t>(c.ids.size()),
                                        c.ids.empty() ? nullptr : c.ids.data(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(d->numIds, 3);
    // pairs is sorted by node count ascending: id 1 (0 nodes), id 2 (1), id 0 (2). toProcess keeps
    // that order among the ids that pass. A minSize of 1 keeps only id 0, so the size must exceed
    // minSize.
    EXPECT_EQ(d->pairs[0].id, 1);
    EXPECT_EQ(d->pairs[1].id, 2);
    EXPECT_EQ(d->pairs[2].id, 0);
    EXPECT_EQ(Processed(d), c.want) << c.minSize << " " << c.ids.size();
    GraphDecomp_Free(d);
  }
  const int32_t negative[] = {0, -1, 2};
  int32_t rc = 0;
  // A negative cluster id makes creation fail with a null result and QV_ARGERROR.
  EXPECT_EQ(GraphDecomp_Create(&env_, 0, t, negative, 0, 0, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // Freeing a null decomposition is exercised here and must simply return.
  GraphDecomp_Free(nullptr);
}

TEST_F(Decomp, ListsHoldInnerLinksOnly) {
  // Clusters {0, 1, 2} and {3, 4}; 2-3 joins them; 3->4 twice; a self link on 1.
  GraphThin* t = Thin(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 1}, {3, 4}});
  const int32_t cluster[] = {0, 0, 0, 1, 1};
  int32_t rc = -1;
  GraphDecomp* d = GraphDecomp_Create(&env_, 0, t, cluster, 0, 0, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  // Copies an IntVec's first count items, so lists compare as plain vectors.
  auto list = [](const IntVec* v) { return std::vector<int32_t>(v->items, v->items + v->count); };
  EXPECT_EQ(list(d->nodeLists[0]), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(list(d->nodeLists[1]), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(list(d->linkLists[0]), (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(list(d->linkLists[1]), (std::vector<int32_t>{3, 5}));

  // The same checks run once with the decomposition's lists and once with the scan build, which
  // must agree.
  for (GraphDecomp* from : {d, static_cast<GraphDecomp*>(nullptr)}) {  // with lists, then by scan
    std::vector<int32_t> local;
    Graph* g1 = Sub(t, cluster, 1, &local, from);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->n, 2);
    EXPECT_EQ(g1->numLinks, 1);  // two links 3->4 make one
    // Local numbers follow node order within the cluster: thin nodes 3 and 4 become subgraph nodes
    // 0 and 1. NODEATTR_ORIG_ID maps back to the thin id.
    EXPECT_EQ(local[3], 0);
    EXPECT_EQ(local[4], 1);
    EXPECT_EQ(GraphNode_GetAttrInt(g1, g1->nodes[1], NODEATTR_ORIG_ID, -1), 4);
    Graph* g0 = Sub(t, cluster, 0, &local, from);
    EXPECT_EQ(g0->numLinks, 3);  // 0-1, 1-2 and the self link
    // With dropSelf set, the self link on node 1 is left out, so cluster 0 keeps only 0-1 and 1-2.
    Graph* dropped = Sub(t, cluster, 0, &local, from, true);
    EXPECT_EQ(dropped->numLinks, 2);
  }
  GraphDecomp_Free(d);
}

TEST_F(Decomp, SizeHistogram) {
  // Id 0 carries no node; ids 1..4 have 1, 2, 5 and 10001 nodes.
  std::vector<int32_t> cluster = {1, 2, 2, 3, 3, 3, 3, 3};
  // Node 0 has id 1, nodes 1-2 id 2, nodes 3-7 id 3, and the 10001 nodes appended after them id 4,
  // for 10009 nodes in all.
  cluster.resize(8 + 10001, 4);
  GraphThin* t = Thin(static_cast<int32_t>(cluster.size()), {{0, 1}});
  UseLog();
  int32_t rc = -1;
  // Called with 2 as the second argument, the decomposition logs the histogram captured below; the
  // other tests pass 0.
  GraphDecomp* d = GraphDecomp_Create(&env_, 2, t, cluster.data(), 0, 0, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  // Counts fall per bucket, not cumulatively, over the 5 ids 0..4. At most 1 node are id 0 (0
  // nodes) and id 1 (1), so 2 of 5 is 40.00%. Id 2 falls at 2, id 3 at 10, and id 4's 10001 nodes
  // fall only in the last bucket, whose bound is the largest int32.
  const std::vector<std::string> want = {
      "",
      "",
      "       2 of        5   <=          1 nodes (40.00%)",
      "       1 of        5   <=          2 nodes (20.00%)",
      "       1 of        5   <=         10 nodes (20.00%)",
      "       0 of        5   <=        100 nodes (0.00%)",
      "       0 of        5   <=       1000 nodes (0.00%)",
      "       0 of        5   <=      10000 nodes (0.00%)",
      "       1 of        5   <= 2147483647 nodes (20.00%)",
  };
  EXPECT_EQ(capture_.lines, want);
  GraphDecomp_Free(d);
  // With a minimum size the kept ids get a histogram of their own.
  capture_.lines.clear();
  // minSize 2 keeps the ids with more than two nodes: id 3 (5) and id 4 (10001). Their own
  // nine-line histogram follows the first nine lines, which makes 18, and its last bucket holds 1
  // of 2, or 50.00%.
  d = GraphDecomp_Create(&env_, 2, t, cluster.data(), 2, 0, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(capture_.lines.size(), 18u);
  EXPECT_EQ(capture_.lines.back(), "       1 of        2   <= 2147483647 nodes (50.00%)");
  GraphDecomp_Free(d);
}

// One cluster holding every node gives the graph the whole-graph build gives:
// the same links in the same order, the first of two duplicates with the last
// one's weights, and the node weights.
TEST_F(Decomp, SubgraphMatchesTheWholeGraphBuild) {
  // Each link is (from, to, w, w2). 1-0 repeats 0-1 when the graph is undirected, and 3-3 is a
  // self link that the subgraph build drops.
  const std::vector<Link> links = {{0, 1, 2, 3}, {1, 2, 4, 5}, {2, 0, 6, 7}, {1, 0, 8, 9}, {2, 3, 1, 1}, {3, 3, 5, 5}};
  for (int32_t direction : {0, 1}) {
    // A new thin is built for each direction, and each is freed by TearDown.
    GraphThin* t = Thin(4, links, true, {1.5, 2.5, 3.5, 4.5});
    const int32_t cluster[] = {0, 0, 0, 0};
    std::vector<int32_t> local;
    // The scan build of the one all-node cluster, dropping self links and using the loop's
    // direction.
    Graph* sub = Sub(t, cluster, 0, &local, nullptr, true, direction);
    ASSERT_NE(sub, nullptr);
    int32_t rc = -1;
    GraphParms* parms = GraphParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
    parms->direction = direction;
    // The whole-graph build declares both link weights, so that Links reads weights that are
    // really stored on both sides.
    parms->hasLinkWeights = parms->hasLinkWeights2 = 1;
    Graph* whole = QVGR_Graph_CreateFromGraphThin(t, parms, &rc);
    ASSERT_EQ(rc, 0);
    graphs_.push_back(whole);
    // Equal vectors mean the same links with the same weights in the same node-and-adjacency
    // order.
    EXPECT_EQ(Links(sub), Links(whole)) << direction;
    ASSERT_NE(sub->nodeWeights, nullptr);
    EXPECT_EQ(std::vector<double>(sub->nodeWeights, sub->nodeWeights + 4), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    QVGR_GraphParms_Free(parms);
  }
}

TEST_F(Decomp, OutOfMemory) {
  GraphThin* t = Thin(6, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {2, 3}}, true, {1, 2, 3, 4, 5, 6});
  const int32_t cluster[] = {0, 0, 0, 1, 1, 1};
  // The memory in use before the loop. Every round, failed or not, must come back to this value.
  const int64_t inUse = InUse();
  int sawNoMem = 0;
  // n goes up by one each round. The first round in which no fault was injected is a complete
  // clean run, and it ends the loop; 200 is only an upper bound.
  for (int64_t n = 1; n < 200; ++n) {
    qvk::SetFaultPlan({n, false, 0});
    int32_t rc = -1;
    GraphDecomp* d = GraphDecomp_Create(&env_, 0, t, cluster, 0, 0, nullptr, &rc);
    Graph* g = nullptr;
    // Sized to the thin's 6 nodes, because the build writes the local map by thin node index.
    std::vector<int32_t> local(6);
    if (d != nullptr) {
      GraphInitFlags request{};
      // Cluster 1 is built only when the decomposition itself was created, so a fault can land in
      // either call.
      g = GraphDecomp_BuildSubgraph(&env_, t, cluster, 1, local.data(), 0, d->nodeLists[1], d->linkLists[1],
                                    &request, nullptr, &rc);
    }
    // Read before the plan is cleared, because clearing resets what the next round is judged by.
    const bool injected = qvk::FaultsInjected() > 0;
    qvk::SetFaultPlan({});
    // rc belongs to the last call made. Any failure must report QV_NOMEM, never some other code.
    EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << n << " " << rc;
    if (rc == QV_NOMEM) ++sawNoMem;
    // g and d may be null after a failed round, and both frees are still called.
    Graph_Free(g);
    GraphDecomp_Free(d);
    EXPECT_EQ(InUse(), inUse) << n;
    if (!injected) break;
  }
  // At least one round must have seen QV_NOMEM, which shows the faults really reached the code
  // under test.
  EXPECT_GT(sawNoMem, 0);
}

}  // namespace
