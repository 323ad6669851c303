// Attribute layouts, registration and the adjacency-list graph.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "graph_fixture.h"

namespace graph_test {
namespace {

using Links = std::vector<std::pair<int32_t, int32_t>>;

// ---------------------------------------------------------------- layouts

TEST_F(GraphFixture, LayoutOffsetsFollowDeclarationOrderAndAlignment) {
  int32_t rc = -1;
  AttrLayout* a = AttrLayout_Create(&env_, &rc);
  ASSERT_EQ(rc, 0);
  // Fields are declared int, char, double. The int takes bytes 0 to 3 and the char sits at 4. The
  // double moves up to the next multiple of 8, which is offset 8, so the record is 8 + 8 = 16
  // bytes, as the checks below expect.
  EXPECT_EQ(AttrLayout_AddField(a, 0, ATTR_INT), 0);
  EXPECT_EQ(AttrLayout_AddField(a, 1, ATTR_CHAR), 0);
  EXPECT_EQ(AttrLayout_AddField(a, 2, ATTR_DOUBLE), 0);
  EXPECT_EQ(AttrLayout_AddField(a, 1, ATTR_DOUBLE), 0);  // second declaration: first one stays
  EXPECT_EQ(AttrLayout_HasField(a, 2), 1);
  EXPECT_EQ(AttrLayout_HasField(a, 3), 0);
  // Finalize freezes the layout. Its second argument is 0 here and 10 for the layouts below, and
  // the offsets checked in this test come out the same either way.
  EXPECT_EQ(AttrLayout_Finalize(a, 0), 0);
  EXPECT_EQ(a->recordSize, 16);
  EXPECT_EQ(a->fields[1].type, ATTR_CHAR);
  EXPECT_EQ(AttrLayout_FieldOffset(a, 0), 0);
  EXPECT_EQ(AttrLayout_FieldOffset(a, 1), 4);
  EXPECT_EQ(AttrLayout_FieldOffset(a, 2), 8);
  // An undeclared field id has no place in the record. FieldOffset reports -1 for it, and
  // FieldAddr returns null for such an id and for a null record.
  EXPECT_EQ(AttrLayout_FieldOffset(a, 3), -1);
  auto* rec = static_cast<char*>(AttrLayout_NewRecord(a));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(AttrLayout_FieldAddr(a, rec, 2), rec + 8);
  EXPECT_EQ(AttrLayout_FieldAddr(a, rec, 7), nullptr);
  EXPECT_EQ(AttrLayout_FieldAddr(a, nullptr, 0), nullptr);
  // Declarations are refused once Finalize has run, so every field must be added before it.
  EXPECT_EQ(AttrLayout_AddField(a, 5, ATTR_INT), QV_ARGERROR);  // finalised
  AttrLayout_Free(a);

  // Here the char comes first, yet the int still lands at offset 4. The padding before the int
  // follows its own alignment, not the order of declaration.
  AttrLayout* b = AttrLayout_Create(&env_, &rc);
  EXPECT_EQ(AttrLayout_AddField(b, 0, ATTR_CHAR), 0);
  EXPECT_EQ(AttrLayout_AddField(b, 1, ATTR_INT), 0);
  // A negative field id is refused with QV_ARGERROR, and so is type value 5, which the layout does
  // not accept. Neither refusal changes the layout.
  EXPECT_EQ(AttrLayout_AddField(b, -1, ATTR_INT), QV_ARGERROR);
  EXPECT_EQ(AttrLayout_AddField(b, 2, 5), QV_ARGERROR);
  EXPECT_EQ(AttrLayout_NewRecord(b), nullptr);  // open
  EXPECT_EQ(AttrLayout_Finalize(b, 10), 0);
  EXPECT_EQ(AttrLayout_FieldOffset(b, 1), 4);
  AttrLayout_Free(b);

  // A layout with no fields still finalises, but it yields no record. Freeing a null layout is
  // accepted.
  AttrLayout* empty = AttrLayout_Create(&env_, &rc);
  EXPECT_EQ(AttrLayout_Finalize(empty, 10), 0);
  EXPECT_EQ(AttrLayout_NewRecord(empty), nullptr);
  AttrLayout_Free(empty);
  AttrLayout_Free(nullptr);
}

// ---------------------------------------------------------------- a table of small graphs

struct SmallCase {
  const char* name;
  int32_t n;
  int32_t direction;
  Links links;
  int32_t numLinks;                           // after duplicates were refused
  std::vector<std::vector<int32_t>> adjacency;  // other-end ids per node
  // Degrees are indexed by node id as Graph_InDegrees and Graph_OutDegrees fill them. For
  // direction 0 the two vectors match.
  std::vector<int32_t> inDegrees, outDegrees;
};

// Lets gtest name a failing case by its table name instead of dumping the struct's bytes.
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

class SmallGraphs : public GraphFixture, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(SmallGraphs, CountsDegreesAdjacencyAndNumbering) {
  const SmallCase& c = GetParam();
  // Link ids are declared (the fourth argument) so that GraphLink_GetId returns list positions
  // below. No weights are declared.
  Graph* g = NewGraph(c.n, c.direction, false, true);
  std::vector<GraphLink*> made;
  // A refused duplicate still returns a non-null link, the one already stored, with rc
  // QVEGR_ADDLINK_DUPLINK. Only links added with rc 0 go into made, so made[k] is the k-th link
  // actually kept.
  for (auto [f, t] : c.links) {
    int32_t rc = -1;
    GraphLink* link = QVGR_Graph_AddLink(g, f, t, &rc);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(rc == 0 || rc == QVEGR_ADDLINK_DUPLINK) << rc;
    if (rc == 0) made.push_back(link);
  }
  EXPECT_EQ(QVGR_Graph_GetNumNodes(g), c.n);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), c.numLinks);
  EXPECT_EQ(PtrList_Count(Graph_GetLinkList(g)), c.numLinks);
  // A link's number is its position in the link list.
  int32_t pos = 0;
  // Walking the list front to back checks two things at once: links are numbered by position, and
  // they sit in the order they were first added.
  for (PtrListNode* n = PtrList_Head(Graph_GetLinkList(g)); n; n = n->next, ++pos) {
    auto* link = static_cast<GraphLink*>(n->data);
    EXPECT_EQ(GraphLink_GetId(g, link), pos);
    EXPECT_EQ(link, made[pos]);
  }
  // The vectors start at -1, so a node the degree functions leave untouched shows up as a mismatch
  // rather than a silent zero.
  std::vector<int32_t> in(c.n, -1), out(c.n, -1);
  EXPECT_EQ(Graph_InDegrees(g, in.data(), c.n, nullptr), 0);
  EXPECT_EQ(Graph_OutDegrees(g, out.data(), c.n, nullptr), 0);
  EXPECT_EQ(in, c.inDegrees);
  EXPECT_EQ(out, c.outDegrees);
  // CreateAdjList builds the nbrIds cache. Adjacency() reads adj through the links and works
  // without it, while the cached ids are checked right after.
  ASSERT_EQ(QVGR_Graph_CreateAdjList(g), 0);
  for (int32_t i = 0; i < c.n; ++i) {
    EXPECT_EQ(Adjacency(g, i), c.adjacency[i]) << "node " << i;
    const GraphNode* node = Graph_GetNode(g, i);
    ASSERT_NE(GraphNode_GetNeighborIds(node), nullptr) << "node " << i;  // also for degree 0
    // The cached ids must list the other ends in the same order as adj for every node.
    EXPECT_EQ(std::vector<int32_t>(node->nbrIds, node->nbrIds + node->degree), c.adjacency[i]);
  }
  // Every added link is found from its from end.
  for (auto [f, t] : c.links) {
    int32_t rc = -1;
    // Every table pair is looked up from its first id, including refused duplicates and reversed
    // pairs. With direction 0 and 2 the reversed pair finds the stored link.
    EXPECT_NE(QVGR_Graph_FindLink(g, f, t, &rc), nullptr);
    EXPECT_EQ(rc, 0);
  }
  QVGR_Graph_Free(g);
}

// Per the table, directions 0 and 2 treat a reversed pair as a duplicate, while direction 1 keeps
// both. Direction 1 lists a link only at its from node; 0 and 2 list it at both ends, a self link
// once. Example reverse_found_direction2: 0->1 is kept, 1->0 is refused, 2->1 is kept, so node 1's
// adjacency is {0, 2} with in-degree 2 and out-degree 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SmallGraphs,
    ::testing::Values(
        SmallCase{"empty", 0, 0, {}, 0, {}, {}, {}},
        SmallCase{"one_node", 1, 0, {}, 0, {{}}, {0}, {0}},
        SmallCase{"self_link_undirected", 4, 0, {{3, 3}}, 1, {{}, {}, {}, {3}}, {0, 0, 0, 1}, {0, 0, 0, 1}},
        SmallCase{"self_link_directed", 2, 1, {{1, 1}, {0, 1}}, 2, {{1}, {1}}, {0, 2}, {1, 1}},
        SmallCase{"self_link_both_adjacencies", 2, 2, {{0, 0}, {0, 1}}, 2, {{0, 1}, {0}}, {1, 1}, {2, 0}},
        SmallCase{"duplicate_undirected", 3, 0, {{0, 1}, {0, 1}, {1, 0}}, 1, {{1}, {0}, {}}, {1, 1, 0}, {1, 1, 0}},
        SmallCase{"reverse_is_duplicate_undirected", 6, 0, {{2, 5}, {5, 2}}, 1, {{}, {}, {5}, {}, {}, {2}},
                  {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}},
        SmallCase{"both_directions_directed", 6, 1, {{2, 5}, {5, 2}, {2, 5}}, 2, {{}, {}, {5}, {}, {}, {2}},
                  {0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}},
        SmallCase{"reverse_found_direction2", 3, 2, {{0, 1}, {1, 0}, {2, 1}}, 2, {{1}, {0, 2}, {1}}, {0, 2, 0},
                  {1, 0, 1}},
        SmallCase{"sorted_by_other_end", 5, 0, {{0, 4}, {0, 2}, {3, 0}, {0, 1}}, 4, {{1, 2, 3, 4}, {0}, {0}, {0}, {0}},
                  {4, 1, 1, 1, 1}, {4, 1, 1, 1, 1}},
        SmallCase{"in_degrees_directed", 3, 1, {{0, 1}, {2, 1}}, 2, {{1}, {}, {1}}, {0, 2, 0}, {1, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- links

TEST_F(GraphFixture, AddLinkOutOfRangeOrBeforeFinalisationFailsWithMessage504) {
  int32_t rc = -1;
  // This graph is allocated but never finalised. AddLink fails on it with QVEGR_ADDLINK_FAILED and
  // logs message 504, the first of the three counted below.
  Graph* open = Graph_Alloc(&env_, 3, &rc);
  EXPECT_EQ(QVGR_Graph_AddLink(open, 0, 1, &rc), nullptr);
  EXPECT_EQ(rc, QVEGR_ADDLINK_FAILED);
  // FindLink on an unfinalised graph is an argument error. Its direction reads 0 because none was
  // declared.
  EXPECT_EQ(QVGR_Graph_FindLink(open, 0, 1, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(Graph_GetDirection(open), 0);
  Graph_Free(open);  // an unfinished graph frees cleanly

  Graph* g = NewGraph(3, 0);
  // Node ids must lie in [0, n): 3 equals n and -1 is negative, so both pairs are refused.
  for (auto [f, t] : Links{{0, 3}, {-1, 0}}) {
    EXPECT_EQ(QVGR_Graph_AddLink(g, f, t, &rc), nullptr);
    EXPECT_EQ(rc, QVEGR_ADDLINK_FAILED);
  }
  // There are three 504 messages: one from the open graph, then one per bad pair. So m[1] carries
  // the ids 0 and 3, read as two ints by the "ii" signature, at level 4.
  auto m = Msgs(504);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].args, "0,3");
  EXPECT_EQ(m[1].level, 4);
  EXPECT_EQ(QVGR_Graph_FindLink(g, 0, 3, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), 0);
  QVGR_Graph_Free(g);
  // Freeing a null graph is accepted and returns 0.
  EXPECT_EQ(QVGR_Graph_Free(nullptr), 0);
}

TEST_F(GraphFixture, AdjacencyGrowsByDoublingThenByAThousand) {
  const int32_t n = 1100;
  Graph* g = NewGraph(n, 1);
  GraphNode* hub = Graph_GetNode(g, 0);
  std::vector<int32_t> caps;
  int32_t rc = -1;
  for (int32_t to = n - 1; to >= 1; --to) {  // descending: every insertion at the front
    ASSERT_NE(QVGR_Graph_AddLink(g, 0, to, &rc), nullptr);
    ASSERT_EQ(rc, 0);
    // Each capacity is recorded once when it changes. Capacity starts at 4 and doubles up to 1024.
    // The 1025th link then adds 1000 instead of doubling, giving 2024, which holds all 1099 links.
    if (caps.empty() || caps.back() != hub->capacity) caps.push_back(hub->capacity);
    // At exactly 1024 links the array is full but has not grown yet. Growth happens only when an
    // insertion finds no room.
    if (hub->degree == 1024) {
      EXPECT_EQ(hub->capacity, 1024);
    }
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2024}));
  std::vector<int32_t> want;
  for (int32_t i = 1; i < n; ++i) want.push_back(i);
  // Even though the links arrive in descending order, the adjacency reads 1..1099 in ascending
  // order of other end.
  EXPECT_EQ(Adjacency(g, 0), want);
  QVGR_Graph_Free(g);
}

TEST_F(GraphFixture, WeightsDeclaredAndUndeclared) {
  int32_t rc = -1;
  // No weight attributes are declared on this graph. AddLinkWeighted still adds the link but drops
  // 5.0 and 6.0, reads give 1.0, and GetId gives -1 because link ids are undeclared too.
  Graph* plain = NewGraph(3, 0);
  GraphLink* l = QVGR_Graph_AddLinkWeighted(plain, 0, 1, 5.0, 6.0, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetLinkWeight(l, plain), 1.0);
  EXPECT_EQ(GraphLink_GetWeight2(plain, l), 1.0);
  EXPECT_EQ(GraphLink_SetWeight(plain, l, 9.0), 0);  // does nothing
  EXPECT_EQ(QVGR_Graph_GetLinkWeight(l, plain), 1.0);
  EXPECT_EQ(GraphLink_GetId(plain, l), -1);
  // FindLinkWeight separates two cases. A missing link gives 0.0 with rc 0; an existing link
  // without declared weights gives 1.0 with QV_ARGERROR.
  EXPECT_EQ(QVGR_Graph_FindLinkWeight(plain, 0, 2, &rc), 0.0);  // no link
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_FindLinkWeight(plain, 1, 0, &rc), 1.0);
  EXPECT_EQ(rc, QV_ARGERROR);
  // SetLinkWeightByEnds follows the same split: an existing unweighted link is an error, while a
  // missing link is ignored with 0.
  EXPECT_EQ(Graph_SetLinkWeightByEnds(plain, 0, 1, 2.0), QV_ARGERROR);
  EXPECT_EQ(Graph_SetLinkWeightByEnds(plain, 0, 2, 2.0), 0);  // missing link: no error
  QVGR_Graph_Free(plain);

  // This graph declares both weights and has direction 0, so 1->0 and 0->1 name the same link.
  Graph* g = NewGraph(3, 0, true);
  l = QVGR_Graph_AddLinkWeighted(g, 0, 1, 5.0, 6.0, &rc);
  EXPECT_EQ(QVGR_Graph_AddLinkWeighted(g, 1, 0, 7.0, 8.0, &rc), l);  // duplicate keeps the first weights
  EXPECT_EQ(rc, QVEGR_ADDLINK_DUPLINK);
  // The reversed lookup finds the 0->1 link and reads its first weight, 5.0, not the 7.0 offered
  // by the refused duplicate.
  EXPECT_EQ(QVGR_Graph_FindLinkWeight(g, 1, 0, &rc), 5.0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(GraphLink_GetWeight2(g, l), 6.0);
  // The second weight is set through the reversed ends and read back through the forward ones, so
  // both orders reach the same stored link.
  EXPECT_EQ(Graph_SetLinkWeight2ByEnds(g, 1, 0, 4.5), 0);
  EXPECT_EQ(Graph_GetLinkWeight2ByEnds(g, 0, 1, &rc), 4.5);
  // HasLink answers 1 or 0, and direction 0 lets the reversed pair match.
  EXPECT_EQ(Graph_HasLink(g, 0, 2, &rc), 0);
  EXPECT_EQ(Graph_HasLink(g, 1, 0, &rc), 1);
  QVGR_Graph_Free(g);
}

TEST_F(GraphFixture, FromArraysKeepsTheFirstDuplicateAndBuildsCaches) {
  // The pairs are 0-1, 1-0, 2-3 and 1-2. The second pair repeats the first reversed, so 3 links
  // remain and weight 1.5 is kept over 9.0.
  const int32_t from[] = {0, 1, 2, 1};
  const int32_t to[] = {1, 0, 3, 2};
  const double w[] = {1.5, 9.0, 2.5, 3.5};
  GraphInitFlags req{};
  // numberLinks declares link ids and components registers the connected-component attributes; the
  // other request fields stay 0.
  req.numberLinks = 1;
  req.components = 1;
  int32_t rc = -1;
  Graph* g = Graph_CreateFromArrays(&env_, 4, 4, from, to, w, nullptr, &req, nullptr, &rc);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), 3);
  EXPECT_EQ(QVGR_Graph_FindLinkWeight(g, 1, 0, &rc), 1.5);
  EXPECT_NE(GraphNode_GetNeighborIds(Graph_GetNode(g, 3)), nullptr);
  EXPECT_EQ(Graph_HasGraphAttr(g, GRATTR_CONCOMP_INIT), 1);
  // The kept links are numbered 0-1 as 0, 2-3 as 1 and 1-2 as 2. Looking up 2,1 finds link 1-2,
  // which has number 2.
  EXPECT_EQ(GraphLink_GetId(g, QVGR_Graph_FindLink(g, 2, 1, &rc)), 2);
  QVGR_Graph_Free(g);

  const int32_t bad[] = {0, 7};
  // Target 7 is outside 4 nodes, so creation fails as a whole: it returns null with
  // QVEGR_ADDLINK_FAILED and leaves nothing to free.
  EXPECT_EQ(Graph_CreateFromArrays(&env_, 4, 2, from, bad, nullptr, nullptr, &req, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QVEGR_ADDLINK_FAILED);
}

TEST_F(GraphFixture, UncalledIteratorsCountsAndParallelLinks) {
  Graph* g = NewGraph(3, 0);
  int32_t rc = -1, next = 7;
  // On a node with no links, FirstLink returns null and writes -1 over the 7 placed in next.
  EXPECT_EQ(GraphNode_FirstLink(Graph_GetNode(g, 0), &next), nullptr);
  EXPECT_EQ(next, -1);
  QVGR_Graph_AddLink(g, 0, 1, &rc);
  QVGR_Graph_AddLink(g, 2, 0, &rc);
  GraphNode* n0 = Graph_GetNode(g, 0);
  EXPECT_EQ(GraphNode_FirstLink(n0, &next), n0->adj[0]);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(GraphNode_NextLink(n0, next, &next), n0->adj[1]);
  // Once the links run out, NextLink returns null and sets next to 0. This differs from the -1 an
  // empty node gives.
  EXPECT_EQ(GraphNode_NextLink(n0, next, &next), nullptr);
  EXPECT_EQ(next, 0);
  // The counts follow the stored link ends even in an undirected graph: 0->1 counts as from node 0
  // and 2->0 as to node 0.
  EXPECT_EQ(Graph_CountLinksFrom(g, 0), 1);
  EXPECT_EQ(Graph_CountLinksTo(g, 0), 1);
  // With this option value set, repeating 0->1 is accepted as a parallel link with rc 0. That
  // gives 3 links and adjacency {1, 1, 2} at node 0.
  const GraphOptions opts{1};
  Graph_SetOptions(g, &opts);
  EXPECT_NE(QVGR_Graph_AddLink(g, 0, 1, &rc), nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), 3);
  EXPECT_EQ(Adjacency(g, 0), (std::vector<int32_t>{1, 1, 2}));
  // A node can still be appended after finalisation.
  GraphNode* extra = Graph_NewNode(g);
  ASSERT_NE(extra, nullptr);
  // FreeAdjacency empties node 0's adjacency, and the graph is still freed afterwards within the
  // fixture's pool balance.
  GraphNode_FreeAdjacency(g, n0);
  EXPECT_EQ(GraphNode_GetDegree(n0), 0);
  QVGR_Graph_Free(g);
}

// Links added after the caches were built are found and kept in order; the
// caches still describe the adjacency of the time they were built.
TEST_F(GraphFixture, LinksAfterTheCachesAreFoundButNotCached) {
  Graph* g = NewGraph(5, 0);
  int32_t rc = -1;
  QVGR_Graph_AddLink(g, 0, 3, &rc);
  QVGR_Graph_AddLink(g, 0, 1, &rc);
  // The caches are built while node 0 holds only neighbours 1 and 3.
  ASSERT_EQ(QVGR_Graph_CreateAdjList(g), 0);
  // The later link 0-2 is still inserted into adj in sorted place, between 1 and 3.
  QVGR_Graph_AddLink(g, 0, 2, &rc);
  EXPECT_EQ(rc, 0);
  // With direction 0, adding 3->0 returns the existing 0-3 link rather than a new one.
  EXPECT_EQ(QVGR_Graph_AddLink(g, 3, 0, &rc), QVGR_Graph_FindLink(g, 0, 3, &rc));
  EXPECT_EQ(Adjacency(g, 0), (std::vector<int32_t>{1, 2, 3}));
  const GraphNode* n0 = Graph_GetNode(g, 0);
  // Only the first two cached ids are read, because the cache was sized for degree 2 when it was
  // built.
  EXPECT_EQ(std::vector<int32_t>(n0->nbrIds, n0->nbrIds + 2), (std::vector<int32_t>{1, 3}));
  // The new link is found from its other end as well, so lookup does not depend on the stale
  // cache.
  EXPECT_NE(QVGR_Graph_FindLink(g, 2, 0, &rc), nullptr);
  QVGR_Graph_Free(g);
}

// ---------------------------------------------------------------- attributes, hooks, registration

int32_t CountingHook(Graph*, GraphNode*, void* user) {
  // user must point to an int. This file only stores and compares the hook and never triggers a
  // traversal that would call it.
  ++*static_cast<int*>(user);
  return 0;
}

TEST_F(GraphFixture, AttributesAndHooksBeforeAndAfterFinalisation) {
  int32_t rc = -1;
  Graph* g = Graph_Alloc(&env_, 2, &rc);
  EXPECT_EQ(Graph_Finalize(g), QV_NOMEM);  // the graph layout needs a field first
  EXPECT_EQ(Graph_DeclareDirection(g), 0);
  // Called before finalisation, GraphBFS_Init registers its attributes: BFS_INIT is still present
  // after Finalize, unlike DFS_INIT below.
  GraphBFS_Init(g);
  EXPECT_EQ(Graph_DeclareGraphAttr(g, GRATTR_BFS_DISCOVER, ATTR_PTR), 0);
  EXPECT_EQ(Graph_SetHookT<GRATTR_BFS_DISCOVER>(g, CountingHook), QV_ARGERROR);  // not finalised
  // BFS_INIT is declared, so its stored 0 comes back rather than the default 5.
  EXPECT_EQ(Graph_GetGraphAttrInt(g, GRATTR_BFS_INIT, 5), 0);
  EXPECT_EQ(Graph_Finalize(g), 0);
  // Finalize closes the graph attribute layout, and later declarations get QV_ARGERROR.
  EXPECT_EQ(Graph_DeclareGraphAttr(g, GRATTR_DFS_INIT, ATTR_INT), QV_ARGERROR);
  GraphDFS_Init(g);  // too late: stays unregistered
  EXPECT_EQ(Graph_HasGraphAttr(g, GRATTR_DFS_INIT), 0);
  EXPECT_EQ(Graph_HasGraphAttr(g, GRATTR_BFS_INIT), 1);
  EXPECT_EQ(Graph_GetGraphAttrInt(g, GRATTR_DFS_INIT, 5), 5);  // undeclared: the default
  {
    // The scope sets hooks only for its own lifetime. Setting an undeclared hook is silently
    // ignored, and its getter stays null.
    GraphHookScope hooks(g);
    hooks.Set<GRATTR_BFS_DISCOVER>(CountingHook);
    hooks.Set<GRATTR_BFS_EXAMINE>(CountingHook);  // undeclared: nothing happens
    EXPECT_EQ(Graph_GetHookT<GRATTR_BFS_DISCOVER>(g), &CountingHook);
    EXPECT_EQ(Graph_GetHookT<GRATTR_BFS_EXAMINE>(g), nullptr);
  }
  EXPECT_EQ(Graph_GetHookT<GRATTR_BFS_DISCOVER>(g), nullptr);  // cleared on the way out
  GraphNode* n1 = Graph_GetNode(g, 1);
  // COLOR is declared during this graph's preparation, so its value round-trips.
  EXPECT_EQ(GraphNode_SetAttrInt(g, n1, NODEATTR_COLOR, 2), 0);
  EXPECT_EQ(GraphNode_GetAttrInt(g, n1, NODEATTR_COLOR, -1), 2);
  // Setting an undeclared node attribute still returns 0, but nothing is stored and the read gives
  // the default -1.
  EXPECT_EQ(GraphNode_SetAttrInt(g, n1, NODEATTR_ORIG_ID, 9), 0);  // undeclared
  EXPECT_EQ(GraphNode_GetAttrInt(g, n1, NODEATTR_ORIG_ID, -1), -1);

  // RequireInit returns 0 when the init attribute is present. Otherwise it returns QVEGR_NOTINIT
  // and logs message 503 at level 4 with both UTF-16 names, converted to UTF-8 by the "tt"
  // signature.
  EXPECT_EQ(Graph_RequireInit(g, GRATTR_BFS_INIT, u"GraphBFS_Init", u"GraphBFS_Traverse"), 0);
  EXPECT_EQ(Graph_RequireInit(g, GRATTR_DFS_INIT, u"GraphDFS_Init", u"GraphDFS_Traverse"), QVEGR_NOTINIT);
  auto m = Msgs(503);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].args, "GraphDFS_Init,GraphDFS_Traverse");
  EXPECT_EQ(m[0].level, 4);
  QVGR_Graph_Free(g);
}

struct PrepCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> ids;  // GraphParms id, value
  // Numeric entries here are graph attribute ids, used as they stand.
  std::vector<int32_t> declared;                 // graph attributes expected
  // These are attributes that must not be declared for the case.
  std::vector<int32_t> absent;
  // This says whether LINKATTR_ID must be declared as a link attribute.
  bool linkIds;
};

void PrintTo(const PrepCase& c, std::ostream* os) { *os << c.name; }

class Preparation : public GraphFixture, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(Preparation, GraphParmsDeclareTheRegistrations) {
  const PrepCase& c = GetParam();
  // The parameters must be set before QVGR_Graph_Create, which reads them to decide what to
  // declare. The fixture makes fresh parms for each test, so earlier cases do not leak in.
  for (auto [id, v] : c.ids) ASSERT_EQ(QVGR_GraphParms_SetInt(parms_, id, v), 0);
  int32_t rc = -1;
  Graph* g = QVGR_Graph_Create(parms_, 3, &rc);
  ASSERT_NE(g, nullptr);
  for (int32_t id : c.declared) EXPECT_EQ(Graph_HasGraphAttr(g, id), 1) << "attribute " << id;
  for (int32_t id : c.absent) EXPECT_EQ(Graph_HasGraphAttr(g, id), 0) << "attribute " << id;
  EXPECT_EQ(Graph_HasLinkAttr(g, LINKATTR_ID), c.linkIds ? 1 : 0);
  QVGR_Graph_Free(g);
}

// Each request pulls in its prerequisites. For example, adding {2, 1} to the components case
// switches it from CONCOMP_INIT and UDFS_INIT to SCONCOMP_INIT and DFS_INIT. Even the empty case
// declares DIRECTION and CENTR_INIT.
INSTANTIATE_TEST_SUITE_P(
    Table, Preparation,
    ::testing::Values(
        PrepCase{"nothing", {}, {GRATTR_DIRECTION, GRATTR_CENTR_INIT}, {GRATTR_BFS_INIT, GRATTR_DIJK_INIT}, false},
        PrepCase{"components_undirected", {{7, 1}}, {GRATTR_CONCOMP_INIT, GRATTR_UDFS_INIT, 2, 3}, {GRATTR_SCONCOMP_INIT},
                 false},
        PrepCase{"components_directed", {{7, 1}, {2, 1}}, {GRATTR_SCONCOMP_INIT, GRATTR_DFS_INIT, 3, 4},
                 {GRATTR_CONCOMP_INIT}, false},
        PrepCase{"biconnected", {{8, 1}}, {GRATTR_BICONCOMP_INIT, GRATTR_DFS_INIT, 2, 3, 4, 6, 7}, {}, true},
        PrepCase{"shortest_paths", {{5, 1}}, {GRATTR_DIJK_INIT, GRATTR_BFS_INIT, 11, 18}, {17}, false},
        PrepCase{"reach", {{6, 1}}, {GRATTR_REACH_INIT, GRATTR_BFS_INIT, 15, 18}, {}, false},
        PrepCase{"summary_undirected", {{9, 1}},
                 {GRATTR_SUMMARY_INIT, GRATTR_CONCOMP_INIT, GRATTR_BICONCOMP_INIT, GRATTR_DIJK_INIT, GRATTR_BFS_INIT},
                 {GRATTR_SCONCOMP_INIT}, true},
        PrepCase{"layout", {{10, 1}}, {GRATTR_LAYOUT_INIT, GRATTR_BFS_INIT, 15, 18}, {}, false},
        PrepCase{"cycles_directed", {{21, 1}, {2, 1}}, {GRATTR_CYCLE_INIT, GRATTR_DFS_INIT, 6, 7}, {GRATTR_UDFS_INIT},
                 false},
        PrepCase{"link_betweenness_weighted", {{15, 1}}, {GRATTR_CENTR_INIT, GRATTR_DIJK_INIT, 8, 9, 12, 13},
                 {GRATTR_BFS_INIT}, true},
        PrepCase{"closeness_unweighted", {{13, 2}}, {GRATTR_CENTR_INIT, GRATTR_BFS_INIT, 15, 18, 19},
                 {GRATTR_DIJK_INIT}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The centrality request is read from the GraphCentrParms wire image:
// closeWt at byte 20, ..., linkBetweenUnwt at byte 40.
TEST_F(GraphFixture, RequestFromArraysReadsTheCentralityParms) {
  struct Case {
    int32_t offset;
    std::vector<int32_t> declared, absent;
  };
  // Per these rows, offsets 24 and 40 pull in BFS_INIT, and 28 and 20 pull in DIJK_INIT. Attribute
  // 8 comes with offset 28 but not with 20, which adds 11 instead.
  for (const Case& c : std::vector<Case>{{24, {GRATTR_BFS_INIT, 15, 18, 19}, {GRATTR_DIJK_INIT}},
                                         {40, {GRATTR_BFS_INIT, 15, 18, 19}, {GRATTR_DIJK_INIT}},
                                         {28, {GRATTR_DIJK_INIT, 8, 9, 12, 13}, {GRATTR_BFS_INIT}},
                                         {20, {GRATTR_DIJK_INIT, 11}, {8, GRATTR_BFS_INIT}}}) {
    // The image is zero-filled and aligned for the struct, so exactly one int32 field, the one at
    // the case's offset, reads 1.
    alignas(8) unsigned char image[136] = {};
    const int32_t one = 1;
    std::memcpy(image + c.offset, &one, 4);
    GraphInitFlags req{};
    req.centrality = 1;
    int32_t rc = -1;
    // The graph has two nodes and no links. Only the centrality request and the image decide which
    // attributes are declared.
    Graph* g = Graph_CreateFromArrays(&env_, 2, 0, nullptr, nullptr, nullptr, nullptr, &req,
                                      reinterpret_cast<const GraphCentrParms*>(image), &rc);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Graph_HasGraphAttr(g, GRATTR_CENTR_INIT), 1);
    for (int32_t id : c.declared) EXPECT_EQ(Graph_HasGraphAttr(g, id), 1) << c.offset << ": " << id;
    for (int32_t id : c.absent) EXPECT_EQ(Graph_HasGraphAttr(g, id), 0) << c.offset << ": " << id;
    // Link ids are declared for offsets 28 and 40 but not for 20 or 24.
    EXPECT_EQ(Graph_HasLinkAttr(g, LINKATTR_ID), c.offset >= 28 ? 1 : 0) << c.offset;
    QVGR_Graph_Free(g);
  }
}

TEST_F(GraphFixture, CreateDeclaresTheWeightsOfTheParms) {
  // LINKWEIGHTS declares only the first weight: WEIGHT2 stays undeclared in the graph created
  // below.
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_DIRECTION, 2);
  int32_t rc = -1;
  Graph* g = QVGR_Graph_Create(parms_, 2, &rc);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Graph_GetDirection(g), 2);
  EXPECT_EQ(Graph_HasLinkAttr(g, LINKATTR_WEIGHT), 1);
  EXPECT_EQ(Graph_HasLinkAttr(g, LINKATTR_WEIGHT2), 0);
  QVGR_Graph_Free(g);
  // Create without parms fails with QV_ARGERROR and returns null.
  EXPECT_EQ(QVGR_Graph_Create(nullptr, 2, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

// ---------------------------------------------------------------- real graphs against networkx

std::vector<std::vector<int32_t>> ReadCsv(const std::string& file) {
  // If the file cannot be opened, the getline calls fail and an empty table is returned. The
  // test's non-empty assertion then catches it.
  std::ifstream in(std::string(GRAPH_TEST_DATA_DIR) + "/" + file);
  std::vector<std::vector<int32_t>> rows;
  std::string line;
  // The first line is skipped as a header. Every other cell goes through std::stoi, so a
  // non-integer cell throws.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<int32_t> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) row.push_back(std::stoi(cell));
    rows.push_back(row);
  }
  return rows;
}

class RealGraphs : public GraphFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealGraphs, CountsAndDegreesMatchNetworkx) {
  const std::string name = GetParam();
  auto links = ReadCsv("graph_" + name + "_links.csv");
  auto degrees = ReadCsv("graph_" + name + "_degrees.csv");
  // An empty link table most likely means the data file was not found under GRAPH_TEST_DATA_DIR.
  ASSERT_FALSE(links.empty());
  int32_t rc = -1;
  GraphThin* thin = QVGR_GraphThin_Create2(parms_, 0, 8, &rc);  // far too small: the arrays grow
  ASSERT_NE(thin, nullptr);
  // Each row's first two cells are the link ends; both weights are 1.0.
  for (auto& l : links) ASSERT_EQ(QVGR_GraphThin_AddLink(thin, l[0], l[1], 1.0, 1.0), 0);
  // Isolated nodes of the reference are counted too.
  thin->numNodes = static_cast<int32_t>(degrees.size());
  // The conversion uses the fixture's default parms and fresh per test; none are changed here.
  Graph* g = QVGR_Graph_CreateFromGraphThin(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetNumNodes(g), static_cast<int32_t>(degrees.size()));
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), static_cast<int32_t>(links.size()));
  // Each degree row holds a node id and its expected degree.
  for (auto& d : degrees) EXPECT_EQ(GraphNode_GetDegree(Graph_GetNode(g, d[0])), d[1]) << name << " node " << d[0];
  QVGR_Graph_Free(g);
  QVGR_GraphThin_Free(thin);
}

INSTANTIATE_TEST_SUITE_P(Networkx, RealGraphs, ::testing::Values("karate", "lesmis", "florentine"));

// ---------------------------------------------------------------- out of memory

TEST_F(GraphFixture, EveryFailedAllocationEndsCleanly) {
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_PREP_SUMMARY, 1);
  int32_t refLinks = -1;
  const int64_t before = InUse();  // the fixture's parms
  // The whole build runs for both values of keep.
  for (bool keep : {false, true}) {
    // For each keep value the plan is set to n = 1, 2, ... until a run injects no fault, so every
    // allocation point of the build is tried in turn.
    for (int64_t n = 1;; ++n) {
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = -1;
      GraphThin* thin = QVGR_GraphThin_Create2(parms_, 0, 4, &rc);
      Graph* g = nullptr;
      if (thin != nullptr) {
        // Twelve links k%5 -> (k*3)%7 with weight k. For example, k = 0 gives the self link 0->0
        // and k = 4 gives 4->5. The loop stops at the first failure.
        for (int32_t k = 0; k < 12 && rc == 0; ++k) rc = QVGR_GraphThin_AddLink(thin, k % 5, (k * 3) % 7, k, 0);
        if (rc == 0) g = QVGR_Graph_CreateFromGraphThin(thin, parms_, &rc);
        if (rc == 0) rc = QVGR_Graph_CreateAdjList(g);
      }
      // The plan is cleared before any checks or frees, so nothing after the build is made to
      // fail.
      const bool injected = qvk::FaultsInjected() > 0;
      qvk::SetFaultPlan({});
      // Even a graph left part-built numbers its links by list position.
      int32_t pos = 0;
      // A failed declaration leaves the number undeclared (-1 throughout),
      // and the graph is then out of memory: a built graph has it.
      const bool numbered = Graph_HasLinkAttr(g, LINKATTR_ID);
      if (rc == 0) {
        EXPECT_TRUE(numbered) << "n=" << n << ": a graph was built without a field it declared";
      }
      // When LINKATTR_ID is undeclared the walk is skipped, because every link would read -1
      // there.
      for (PtrListNode* l = PtrList_Head(Graph_GetLinkList(g)); l && numbered; l = l->next, ++pos)
        EXPECT_EQ(GraphLink_GetId(g, static_cast<GraphLink*>(l->data)), pos) << "n=" << n;
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << "n=" << n << " rc=" << rc;
      // A run with no injected fault must succeed and match the first clean run's link count. n >
      // 1 shows that at least one failing run came first.
      if (!injected) {
        EXPECT_EQ(rc, 0);
        if (refLinks < 0) refLinks = QVGR_Graph_GetNumLinks(g);
        EXPECT_EQ(QVGR_Graph_GetNumLinks(g), refLinks);
        EXPECT_GT(n, 1);
      }
      QVGR_Graph_Free(g);
      QVGR_GraphThin_Free(thin);
      // After each run, freed or part-built, the pool must be back at the fixture's baseline.
      EXPECT_EQ(InUse(), before) << "n=" << n;
      if (!injected) break;
    }
  }
}

}  // namespace
}  // namespace graph_test
