// The breadth-first and the two depth-first walks: hook order and arguments,
// stopping, registration, bad input, and depth.
#include <string>
#include <vector>

#include "comp_fixture.h"

namespace comp_test {
namespace {

// Records every hook call as text; the call numbered `stopAt` returns 2.
struct Recorder {
  std::vector<std::string> events;
  int32_t stopAt = -1;
  bool badArgs = false;

  int32_t Add(std::string e) {
    events.push_back(std::move(e));
    return static_cast<int32_t>(events.size()) - 1 == stopAt ? kHookStop : 0;
  }
  static Recorder* Of(void* user) { return static_cast<Recorder*>(user); }
  static std::string Id(const GraphNode* n) { return std::to_string(n->id); }
  // The event text: a one-letter tag and the node id.
  static std::string Tag(const char* tag, const GraphNode* n) {
    std::string e(tag);
    e += Id(n);
    return e;
  }
  // A link hook must get the link whose ends are the current and the other node.
  static std::string Link(const char* tag, Graph*, GraphLink* l, GraphNode* cur, GraphNode* other, Recorder* r) {
    const bool ok = (l->from == cur && l->to == other) || (l->to == cur && l->from == other);
    if (!ok) r->badArgs = true;
    return std::string(tag) + Id(cur) + "-" + Id(other);
  }
};

// Depth-first hooks: I init, S root, D discover, F finish, E examine, T tree, B back.
int32_t DfsInit(Graph*, GraphNode* n, void* u) { return Recorder::Of(u)->Add(Recorder::Tag("I", n)); }
int32_t DfsStart(Graph*, GraphNode* n, void* u, int32_t arg) {
  if (arg != -1) Recorder::Of(u)->badArgs = true;
  return Recorder::Of(u)->Add(Recorder::Tag("S", n));
}
int32_t DfsDiscover(Graph* g, GraphNode* n, void* u) {
  if (GraphNode_GetAttrInt(g, n, NODEATTR_COLOR, -1) != 1) Recorder::Of(u)->badArgs = true;
  return Recorder::Of(u)->Add(Recorder::Tag("D", n));
}
int32_t DfsFinish(Graph* g, GraphNode* n, void* u) {
  if (GraphNode_GetAttrInt(g, n, NODEATTR_COLOR, -1) != 2) Recorder::Of(u)->badArgs = true;
  return Recorder::Of(u)->Add(Recorder::Tag("F", n));
}
int32_t DfsExamine(Graph* g, GraphLink* l, GraphNode* c, GraphNode* o, void* u) {
  return Recorder::Of(u)->Add(Recorder::Link("E", g, l, c, o, Recorder::Of(u)));
}
int32_t DfsTree(Graph* g, GraphLink* l, GraphNode* c, GraphNode* o, void* u) {
  return Recorder::Of(u)->Add(Recorder::Link("T", g, l, c, o, Recorder::Of(u)));
}
int32_t DfsBack(Graph* g, GraphLink* l, GraphNode* c, GraphNode* o, void* u) {
  return Recorder::Of(u)->Add(Recorder::Link("B", g, l, c, o, Recorder::Of(u)));
}

// Breadth-first hooks: I init, D discover, X examine, F finish, T tree, N non-tree.
int32_t BfsInit(Graph*, GraphNode* n, void* u) { return Recorder::Of(u)->Add(Recorder::Tag("I", n)); }
int32_t BfsDiscover(Graph*, GraphNode* n, void* u) { return Recorder::Of(u)->Add(Recorder::Tag("D", n)); }
int32_t BfsExamine(Graph*, GraphNode* n, void* u) { return Recorder::Of(u)->Add(Recorder::Tag("X", n)); }
int32_t BfsFinish(Graph*, GraphNode* n, void* u) { return Recorder::Of(u)->Add(Recorder::Tag("F", n)); }
int32_t BfsTree(Graph* g, GraphLink* l, GraphNode* c, GraphNode* o, void* u) {
  return Recorder::Of(u)->Add(Recorder::Link("T", g, l, c, o, Recorder::Of(u)));
}
int32_t BfsNonTree(Graph* g, GraphLink* l, GraphNode* c, GraphNode* o, void* u) {
  return Recorder::Of(u)->Add(Recorder::Link("N", g, l, c, o, Recorder::Of(u)));
}

void SetDfsHooks(Graph* g) {
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_INIT_NODE>(g, DfsInit), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_START>(g, DfsStart), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_DISCOVER>(g, DfsDiscover), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_FINISH>(g, DfsFinish), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_EXAMINE_LINK>(g, DfsExamine), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_TREE_LINK>(g, DfsTree), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_BACK_LINK>(g, DfsBack), 0);
}

void SetBfsHooks(Graph* g) {
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_INIT_NODE>(g, BfsInit), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_DISCOVER>(g, BfsDiscover), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_EXAMINE>(g, BfsExamine), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_FINISH>(g, BfsFinish), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_TREE_LINK>(g, BfsTree), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_NONTREE_LINK>(g, BfsNonTree), 0);
}

// A triangle 0-1-2 with a pendant 3 at node 2 and an isolated node 4.
const Links kTriPendant = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};

// The walks worked out by hand on kTriPendant (adjacency sorted by other end:
// 0:[1,2] 1:[0,2] 2:[0,1,3] 3:[2] 4:[]).
const std::vector<std::string> kUdfsOrder = {
    "I0", "I1", "I2", "I3", "I4", "S0", "D0", "E0-1", "T0-1", "D1", "E1-0", "E1-2", "T1-2", "D2",
    "E2-0", "B2-0", "E2-1", "E2-3", "T2-3", "D3", "E3-2", "F3", "F2", "F1", "E0-2", "F0", "S4", "D4", "F4"};
const std::vector<std::string> kDfsOrder = {
    "I0", "I1", "I2", "I3", "I4", "S0", "D0", "E0-1", "T0-1", "D1", "E1-0", "B1-0", "E1-2", "T1-2", "D2",
    "E2-0", "B2-0", "E2-1", "B2-1", "E2-3", "T2-3", "D3", "E3-2", "B3-2", "F3", "F2", "F1", "E0-2", "F0",
    "S4", "D4", "F4"};
const std::vector<std::string> kBfsOrder = {
    "I0", "I1", "I2", "I3", "I4", "D0", "X0", "T0-1", "D1", "T0-2", "D2", "F0", "X1", "N1-0", "N1-2", "F1",
    "X2", "N2-0", "N2-1", "T2-3", "D3", "F2", "X3", "N3-2", "F3"};

using Walk = int32_t (*)(Graph*, void*);

struct DfsCase {
  const char* name;
  Walk walk;
  int32_t prep;
  const std::vector<std::string>* order;
};

class DepthFirstOrder : public CompFixture, public ::testing::WithParamInterface<DfsCase> {};

// The full order, then the same walk stopped by a hook at every event in
// turn: the walk ends at once with status 0.
TEST_P(DepthFirstOrder, HooksInOrderAndEveryHookStopsTheWalk) {
  const DfsCase& c = GetParam();
  Graph* g = Build(5, kTriPendant, 0, c.prep | kPrepDfsHooks);
  SetDfsHooks(g);
  const std::vector<std::string>& full = *c.order;
  for (int32_t stopAt = -1; stopAt < static_cast<int32_t>(full.size()); ++stopAt) {
    Recorder rec;
    rec.stopAt = stopAt;
    ASSERT_EQ(c.walk(g, &rec), 0) << "stop at " << stopAt;
    const size_t want = stopAt < 0 ? full.size() : static_cast<size_t>(stopAt) + 1;
    EXPECT_EQ(rec.events, std::vector<std::string>(full.begin(), full.begin() + want)) << "stop at " << stopAt;
    EXPECT_FALSE(rec.badArgs);
  }
  QVGR_Graph_Free(g);
}

INSTANTIATE_TEST_SUITE_P(Walks, DepthFirstOrder,
                         ::testing::Values(DfsCase{"undirected", GraphUDFS_Traverse, kPrepUDFS, &kUdfsOrder},
                                           DfsCase{"directed", GraphDFS_Traverse, kPrepDFS, &kDfsOrder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompFixture, PathTreeAndBackLinksOfBothDepthFirstWalks) {
  // On an undirected path the undirected walk reports no back link; the
  // directed walk reports each link back to the parent.
  Graph* g = Build(3, {{0, 1}, {1, 2}}, 0, kPrepUDFS | kPrepDFS | kPrepDfsHooks);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_TREE_LINK>(g, DfsTree), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_BACK_LINK>(g, DfsBack), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_START>(g, DfsStart), 0);
  Recorder u, d;
  ASSERT_EQ(GraphUDFS_Traverse(g, &u), 0);
  ASSERT_EQ(GraphDFS_Traverse(g, &d), 0);
  EXPECT_EQ(u.events, (std::vector<std::string>{"S0", "T0-1", "T1-2"}));
  EXPECT_EQ(d.events, (std::vector<std::string>{"S0", "T0-1", "B1-0", "T1-2", "B2-1"}));
  // Every link was examined by the undirected walk; every node ends black.
  for (PtrListNode* ln = g->links->head; ln; ln = ln->next)
    EXPECT_EQ(GraphLink_GetAttrInt(g, static_cast<GraphLink*>(ln->data), LINKATTR_VISITED, -1), 2);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GraphNode_GetAttrInt(g, Graph_GetNode(g, i), NODEATTR_COLOR, -1), 2);
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, DirectedWalkFollowsOutLinksOnlyAndRootsInIdOrder) {
  // 2 -> 0 -> 1 and 3 alone: roots 0, 2 (1 is reached from 0), 3.
  Graph* g = Build(4, {{2, 0}, {0, 1}}, 1, kPrepDFS | kPrepDfsHooks);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_START>(g, DfsStart), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_FINISH>(g, DfsFinish), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_EXAMINE_LINK>(g, DfsExamine), 0);
  Recorder rec;
  ASSERT_EQ(GraphDFS_Traverse(g, &rec), 0);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"S0", "E0-1", "F1", "F0", "S2", "E2-0", "F2", "S3", "F3"}));
  EXPECT_FALSE(rec.badArgs);
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, BreadthFirstOrderParentsColoursAndStops) {
  Graph* g = Build(5, kTriPendant, 0, kPrepBFS | kPrepBfsHooks, true);
  SetBfsHooks(g);
  for (int32_t stopAt = -1; stopAt < static_cast<int32_t>(kBfsOrder.size()); ++stopAt) {
    Recorder rec;
    rec.stopAt = stopAt;
    std::vector<int32_t> colour(5, 7), parent(5, -9);
    ASSERT_EQ(GraphBFS_Traverse(g, nullptr, 0, nullptr, colour.data(), parent.data(), &rec), 0);
    const size_t want = stopAt < 0 ? kBfsOrder.size() : static_cast<size_t>(stopAt) + 1;
    EXPECT_EQ(rec.events, std::vector<std::string>(kBfsOrder.begin(), kBfsOrder.begin() + want)) << stopAt;
    EXPECT_FALSE(rec.badArgs);
    if (stopAt < 0) {
      EXPECT_EQ(colour, (std::vector<int32_t>{2, 2, 2, 2, 0}));
      EXPECT_EQ(parent, (std::vector<int32_t>{-9, 0, 0, 2, -9}));
    }
  }
  // A caller's queue is reset and reused; the walk from 3 reaches the triangle.
  int32_t rc = -1;
  PtrQueue* q = PtrQueue_Create(&env_, 1, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(PtrQueue_Push(q, reinterpret_cast<void*>(intptr_t{4})), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_INIT_NODE>(g, nullptr), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_TREE_LINK>(g, nullptr), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_NONTREE_LINK>(g, nullptr), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_FINISH>(g, nullptr), 0);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_EXAMINE>(g, nullptr), 0);
  Recorder rec;
  ASSERT_EQ(GraphBFS_Traverse(g, &env_, 3, q, nullptr, nullptr, &rec), 0);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"D3", "D2", "D0", "D1"}));
  PtrQueue_Free(q);
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, BreadthFirstOnDirectedGraphFollowsOutLinks) {
  Graph* g = Build(4, {{1, 0}, {1, 2}, {2, 3}, {3, 1}}, 1, kPrepBFS | kPrepBfsHooks, true);
  ASSERT_EQ(Graph_SetHookT<GRATTR_BFS_DISCOVER>(g, BfsDiscover), 0);
  Recorder rec;
  ASSERT_EQ(GraphBFS_Traverse(g, nullptr, 2, nullptr, nullptr, nullptr, &rec), 0);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"D2", "D3", "D1", "D0"}));
  Recorder fromZero;
  ASSERT_EQ(GraphBFS_Traverse(g, nullptr, 0, nullptr, nullptr, nullptr, &fromZero), 0);
  EXPECT_EQ(fromZero.events, (std::vector<std::string>{"D0"}));
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, BreadthFirstRefusesBadStartAndMissingCaches) {
  Graph* g = Build(5, kTriPendant, 0, kPrepBFS | kPrepBfsHooks, false);
  SetBfsHooks(g);
  for (int32_t start : {-1, 5, 1 << 30}) {
    Recorder rec;
    EXPECT_EQ(GraphBFS_Traverse(g, nullptr, start, nullptr, nullptr, nullptr, &rec), QV_ARGERROR) << start;
    EXPECT_TRUE(rec.events.empty());
  }
  // Without neighbour-id caches the walk fails at the start node.
  Recorder rec;
  EXPECT_EQ(GraphBFS_Traverse(g, nullptr, 0, nullptr, nullptr, nullptr, &rec), QV_ARGERROR);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"I0", "I1", "I2", "I3", "I4", "D0", "X0"}));
  EXPECT_EQ(GraphBFS_Traverse(nullptr, &env_, 0, nullptr, nullptr, nullptr, nullptr), QV_ARGERROR);
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, WalksWithoutTheirInitFailWithMessage503) {
  Graph* g = Build(3, {{0, 1}}, 0, 0, true);
  struct Case {
    int32_t rc;
    const char* args;
  } cases[] = {
      {GraphBFS_Traverse(g, nullptr, 0, nullptr, nullptr, nullptr, nullptr), "GraphBFS_Init,GraphBFS_Traverse"},
      {GraphDFS_Traverse(g, nullptr), "GraphDFS_Init,GraphDFS_Traverse"},
      {GraphUDFS_Traverse(g, nullptr), "GraphUDFS_Init,GraphUDFS_Traverse"},
  };
  const auto msgs = Msgs(QVEGR_NOTINIT);
  ASSERT_EQ(msgs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cases[i].rc, QVEGR_NOTINIT);
    EXPECT_EQ(msgs[i].args, cases[i].args);
    EXPECT_EQ(msgs[i].level, LOG_LEVEL_ERROR);
  }
  QVGR_Graph_Free(g);
}

int32_t ExamineQuietly(Graph*, GraphLink*, GraphNode*, GraphNode*, void*) { return 0; }

// Without link hooks the walks skip the link records and the undirected walk
// writes its link marks afterwards: stopped at any node event, marks and
// colours must be those of the walk that examines every link as it goes.
TEST_F(CompFixture, WalksWithoutLinkHooksLeaveTheSameMarksAndColours) {
  const Links links = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 5}, {4, 1}};
  for (bool caches : {false, true}) {
    Graph* g = Build(9, links, 0, kPrepUDFS | kPrepDFS | kPrepDfsHooks, caches);
    ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_INIT_NODE>(g, DfsInit), 0);
    ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_START>(g, DfsStart), 0);
    ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_DISCOVER>(g, DfsDiscover), 0);
    ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_FINISH>(g, DfsFinish), 0);
    auto state = [g] {
      std::vector<int32_t> out;
      for (PtrListNode* ln = g->links->head; ln; ln = ln->next)
        out.push_back(GraphLink_GetAttrInt(g, static_cast<GraphLink*>(ln->data), LINKATTR_VISITED, -1));
      for (int32_t i = 0; i < 9; ++i) out.push_back(GraphNode_GetAttrInt(g, Graph_GetNode(g, i), NODEATTR_COLOR, -1));
      return out;
    };
    for (Walk walk : {GraphUDFS_TraverseDeferMarks, GraphUDFS_Traverse, GraphDFS_Traverse}) {
      for (int32_t stopAt = -1; stopAt < 9 * 4; ++stopAt) {
        ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_EXAMINE_LINK>(g, nullptr), 0);
        Recorder fast;
        fast.stopAt = stopAt;
        ASSERT_EQ(walk(g, &fast), 0);
        const std::vector<int32_t> fastState = state();
        ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_EXAMINE_LINK>(g, ExamineQuietly), 0);
        Recorder slow;
        slow.stopAt = stopAt;
        ASSERT_EQ(walk(g, &slow), 0);
        EXPECT_EQ(fast.events, slow.events) << "stop at " << stopAt;
        EXPECT_EQ(fastState, state()) << "stop at " << stopAt << " caches " << caches;
        EXPECT_FALSE(fast.badArgs || slow.badArgs);
      }
    }
    QVGR_Graph_Free(g);
  }
}

// A path of a million nodes: a walk that recursed on the C stack would
// overflow it (the benchmark walks ten million).
TEST_F(CompFixture, DeepPathsDoNotReachTheCallStack) {
  constexpr int32_t n = 1000000;
  Links path;
  path.reserve(n - 1);
  for (int32_t i = 0; i + 1 < n; ++i) path.push_back({i + 1, i});  // discovered from 0 upwards
  Graph* und = Build(n, path, 0, kPrepCC | kPrepBCC);
  int32_t rc = -1;
  GraphConComp* cc = QVGR_GraphConComp_CalcComp(und, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(cc), 1);
  GraphBiConComp* bcc = QVGR_GraphBiConComp_CalcComp(und, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphBiConComp_GetNumComp(bcc), n - 1);
  EXPECT_EQ(bcc->numArt, n - 2);
  QVGR_GraphBiConComp_Free(bcc);
  QVGR_GraphConComp_Free(cc);
  QVGR_Graph_Free(und);

  for (auto& l : path) std::swap(l.first, l.second);
  Graph* dir = Build(n, path, 1, kPrepSCC);  // i -> i+1: one deep tree, every node its own strong component
  GraphConComp* scc = QVGR_GraphConComp_CalcComp(dir, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(scc), n);
  QVGR_GraphConComp_Free(scc);
  QVGR_Graph_Free(dir);
}

}  // namespace
}  // namespace comp_test
