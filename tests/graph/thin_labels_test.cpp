// The thin graph, its conversion to the full graph, and node labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <unistd.h>

#include "graph_fixture.h"

namespace graph_test {
namespace {

// Failure is recorded without stopping the test, and the possibly null thin graph is returned to
// the caller.
GraphThin* NewThin(GraphParms* parms, int32_t nodeCap, int32_t linkCap) {
  int32_t rc = -1;
  GraphThin* thin = QVGR_GraphThin_Create2(parms, nodeCap, linkCap, &rc);
  EXPECT_EQ(rc, 0);
  return thin;
}

// ---------------------------------------------------------------- thin graph

TEST_F(GraphFixture, ThinCapacitiesCountsAndGrowth) {
  // Node weights, link weights and upper bounds are requested; second weights and lower bounds are
  // not, so their arrays stay null.
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_NODEWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_UPPERBOUNDS, 1);
  // With a node capacity of 0, the starting capacity comes from the link count: 1000 links give
  // 200 and 100 links give 100.
  for (auto [links, cap] : std::vector<std::pair<int32_t, int32_t>>{{1000, 200}, {100, 100}}) {
    GraphThin* t = NewThin(parms_, 0, links);
    EXPECT_EQ(t->nodeCapacity, cap);
    EXPECT_EQ(t->weight2, nullptr);
    EXPECT_EQ(t->lower, nullptr);
    EXPECT_NE(t->upper, nullptr);
    QVGR_GraphThin_Free(t);
  }
  GraphThin* t = NewThin(parms_, 0, 2);
  // More links than announced: the arrays grow instead of being overrun.
  for (int32_t k = 0; k < 50; ++k) ASSERT_EQ(QVGR_GraphThin_AddLinkWithBounds(t, k, k + 1, k, 0, 0, 2 * k), 0);
  // The node count is the highest id seen plus one: 50 + 1 = 51. The fourth and seventh arguments
  // land in weight and upper: 49 and 2 * 49 = 98.
  EXPECT_EQ(QVGR_GraphThin_GetNumLinks(t), 50);
  EXPECT_EQ(QVGR_GraphThin_GetNumNodes(t), 51);
  EXPECT_EQ(t->weight[49], 49.0);
  EXPECT_EQ(t->upper[49], 98.0);
  EXPECT_EQ(t->to[49], 50);
  // Both -1 and INT32_MAX are refused as link ends and as node ids, and the link count stays at
  // 50.
  for (int32_t bad : {-1, INT32_MAX}) {
    EXPECT_EQ(QVGR_GraphThin_AddLink(t, bad, 0, 1, 1), QV_ARGERROR);
    EXPECT_EQ(QVGR_GraphThin_AddLink(t, 0, bad, 1, 1), QV_ARGERROR);
    EXPECT_EQ(QVGR_GraphThin_SetNodeWeight(t, bad, 1.0), QV_ARGERROR);
  }
  EXPECT_EQ(QVGR_GraphThin_GetNumLinks(t), 50);

  // Node weights grow to max(2 * capacity, id + 1), zero-filled.
  ASSERT_EQ(t->nodeCapacity, 100);
  // The first 100 slots are filled with 7.0 to show which values survive growth.
  for (int32_t i = 0; i < 100; ++i) t->nodeWeights[i] = 7.0;
  // Id 250 in a capacity of 100: max(2 * 100, 250 + 1) = 251.
  EXPECT_EQ(QVGR_GraphThin_SetNodeWeight(t, 250, 3.0), 0);
  EXPECT_EQ(t->nodeCapacity, 251);
  double* nw = QVGR_GraphThin_GetNodeWeights(t);
  EXPECT_EQ(nw[99], 7.0);
  for (int32_t i = 100; i < 250; ++i) ASSERT_EQ(nw[i], 0.0) << i;
  EXPECT_EQ(nw[250], 3.0);
  // CreateNodeWeightsAtConst rebuilds the array at the node count, 51, with every entry 2.5.
  EXPECT_EQ(QVGR_GraphThin_CreateNodeWeightsAtConst(t, 2.5), 0);
  EXPECT_EQ(t->nodeCapacity, 51);
  EXPECT_EQ(QVGR_GraphThin_GetNodeWeights(t)[50], 2.5);
  // CreateNodeWeight sizes the array to the given count, 10, even below the node count.
  EXPECT_EQ(QVGR_GraphThin_CreateNodeWeight(t, 10), 0);
  EXPECT_EQ(t->nodeCapacity, 10);
  // A null thin graph is refused with QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphThin_CreateNodeWeightsAtConst(nullptr, 1.0), QV_ARGERROR);
  // Label operations need labels.
  EXPECT_EQ(QVGR_GraphThin_AddLinkByLabel(t, "a", "b", 1, 1, 0, 0), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphThin_AddLinkUseLabel(t, "a", "b", 1, 1, 0, 0), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphThin_GetNodeLabels(t), nullptr);
  QVGR_GraphThin_Free(t);
  EXPECT_EQ(QVGR_GraphThin_Free(nullptr), 0);

  GraphThin* plain = NewThin(parms_, 0, 0);  // no node weights requested here? they are: id 24 is set
  // This thin graph is created with node weights off, so SetNodeWeight on it is refused. plain was
  // created while they were still on.
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_NODEWEIGHTS, 0);
  GraphThin* none = NewThin(parms_, 0, 0);
  EXPECT_EQ(QVGR_GraphThin_SetNodeWeight(none, 1, 1.0), QV_ARGERROR);
  QVGR_GraphThin_Free(none);
  QVGR_GraphThin_Free(plain);
}

struct DupCase {
  const char* name;
  int32_t logLevel;
  int32_t labelType;  // 0 none, 1 text, 2 number
  // This is the number of messages with the given number expected after the conversion.
  size_t messages;
  // The message number counted: 507 for unlabelled links, 505 for text labels, 506 for number
  // labels.
  int32_t message;
  // These are the expected arguments of the first such message, comma separated as MsgLog renders
  // them.
  const char* args;
};

void PrintTo(const DupCase& c, std::ostream* os) { *os << c.name; }

class Duplicates : public GraphFixture, public ::testing::WithParamInterface<DupCase> {};

// In the conversion the last duplicate's weights win; the message appears
// only from log level 3 and names the observation.
TEST_P(Duplicates, LastDuplicateWinsAndIsReported) {
  const DupCase& c = GetParam();
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LOGLEVEL, c.logLevel);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELTYPE, c.labelType);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELLENGTH, 8);
  GraphThin* t = NewThin(parms_, 0, 4);
  // Number labels are passed by pointer to a double; 1.5 and -2.0 become nodes 0 and 1.
  const double one = 1.5, two = -2.0;
  if (c.labelType == 1) {
    ASSERT_EQ(QVGR_GraphThin_AddLinkByLabelNoBounds(t, "x", "y", 3.0, 0), 0);
    ASSERT_EQ(QVGR_GraphThin_AddLinkByLabelNoBounds(t, "x", "y", 7.0, 0), 0);
  } else if (c.labelType == 2) {
    ASSERT_EQ(QVGR_GraphThin_AddLinkByLabelNoBounds(t, &one, &two, 3.0, 0), 0);
    ASSERT_EQ(QVGR_GraphThin_AddLinkByLabelNoBounds(t, &one, &two, 7.0, 0), 0);
  } else {
    ASSERT_EQ(QVGR_GraphThin_AddLink(t, 0, 1, 3.0, 0), 0);
    ASSERT_EQ(QVGR_GraphThin_AddLink(t, 0, 1, 7.0, 0), 0);
  }
  int32_t rc = -1;
  // The conversion merges the two observations into one link, and the second weight, 7.0, replaces
  // 3.0. Graph_AddLink and CreateFromArrays keep the first instead.
  Graph* g = QVGR_Graph_CreateFromGraphThin(t, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(g), 1);
  EXPECT_EQ(QVGR_Graph_FindLinkWeight(g, 0, 1, &rc), 7.0);
  // 507 carries from, to and the observation number, here 2. 505 adds the two text labels, and 506
  // adds the two number labels printed with %g. Every one is logged at level 3.
  auto m = Msgs(c.message);
  ASSERT_EQ(m.size(), c.messages);
  if (c.messages > 0) {
    EXPECT_EQ(m[0].args, c.args);
    EXPECT_EQ(m[0].level, 3);
  }
  // The graph and the thin graph hold the same label object, and both return null when no labels
  // were set.
  EXPECT_EQ(QVGR_Graph_GetNodeLabels(g), QVGR_GraphThin_GetNodeLabels(t));
  QVGR_Graph_Free(g);
  QVGR_GraphThin_Free(t);
}

// For text_labels, x gets id 0 and y gets id 1, and the repeat is observation 2, giving
// "0,1,x,y,2". At log level 2 no message is logged at all.
INSTANTIATE_TEST_SUITE_P(Table, Duplicates,
                         ::testing::Values(DupCase{"plain_level3", 3, 0, 1, 507, "0,1,2"},
                                           DupCase{"plain_level2_silent", 2, 0, 0, 507, ""},
                                           DupCase{"text_labels", 3, 1, 1, 505, "0,1,x,y,2"},
                                           DupCase{"number_labels", 4, 2, 1, 506, "0,1,1.5,-2,2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The conversion places, sorts and numbers links in bulk; the graph must be
// the one that adding the thin links one by one gives: the same links in
// the same order with the same numbers and weights (the last duplicate's
// win), the same adjacency order, and the duplicate reports in thin order.
// Node 0 is a hub, so long adjacencies are sorted too; a quarter of the
// links repeat an earlier one, either way round; ids of more than 11 bits
// are sorted in two passes.
struct BulkCase {
  // dropSelf feeds GRAPHPARMS_DROPSELFLINKS, and nodes also picks the id range drawn from.
  int32_t direction, dropSelf;
  bool weights, weights2;
  int32_t nodes;
};

TEST_F(GraphFixture, ConversionMatchesAddingTheLinksOneByOne) {
  for (const BulkCase& c : {BulkCase{0, 1, true, true, 120}, BulkCase{0, 0, false, false, 5000},
                            BulkCase{1, 0, true, false, 120}, BulkCase{1, 1, false, true, 5000},
                            BulkCase{2, 0, true, true, 5000}, BulkCase{2, 1, false, false, 120}}) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " drop " << c.dropSelf << " weights "
                                    << c.weights << c.weights2 << " nodes " << c.nodes);
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_DIRECTION, c.direction);
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_DROPSELFLINKS, c.dropSelf);
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, c.weights);
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS2, c.weights2);
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_PREP_BICONCOMP, 1);  // numbers the links
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LOGLEVEL, 3);
    const int32_t kNodes = c.nodes, kLinks = 1500;
    GraphThin* t = NewThin(parms_, 0, kLinks);
    // Each direction and drop pair gets its own seed, and the generator is deterministic, so every
    // run draws the same links.
    uint32_t seed = 7u + static_cast<uint32_t>(c.direction * 2 + c.dropSelf);
    auto draw = [&seed](int32_t below) {
      // Unsigned arithmetic wraps, which keeps the sequence defined. Shifting by 8 drops the low
      // bits before the modulo.
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(below));
    };
    for (int32_t k = 0; k < kLinks; ++k) {
      // Every fourth link starts at hub 0.
      int32_t f = k % 4 == 0 ? 0 : draw(kNodes), to = draw(kNodes);
      // Links with k%4 == 1 repeat a random earlier link j < k, reversed half the time. This
      // branch takes precedence over the self-link rule, for example at k = 57.
      if (k > 0 && k % 4 == 1) {
        const int32_t j = draw(k);
        f = t->from[j];
        to = t->to[j];
        if (draw(2) == 1) std::swap(f, to);
      } else if (k % 50 == 7) {
        to = f;  // a self link
      }
      // Weights k+0.5 and -k-0.25 differ for every observation, so the weight kept shows which
      // duplicate won.
      ASSERT_EQ(QVGR_GraphThin_AddLink(t, f, to, k + 0.5, -k - 0.25), 0);
    }
    // Fixing the node count ensures that ids never drawn still exist in both graphs.
    t->numNodes = kNodes;
    // Only this conversion's reports are kept; earlier passes and the thin-graph calls are cleared
    // away.
    msgLog_.msgs.clear();
    int32_t rc = -1;
    Graph* g = QVGR_Graph_CreateFromGraphThin(t, parms_, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<std::string> reports;
    for (const Msg& m : Msgs(507)) reports.push_back(m.args);

    // The reference graph comes from the same parms, so it has the same direction and declarations
    // as the converted one.
    Graph* ref = QVGR_Graph_Create(parms_, kNodes, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<std::string> refReports;
    for (int32_t k = 0; k < kLinks; ++k) {
      const int32_t f = t->from[k], to = t->to[k];
      // The reference skips self links exactly when the conversion drops them.
      if (c.dropSelf && f == to) continue;
      GraphLink* link = QVGR_Graph_AddLink(ref, f, to, &rc);
      ASSERT_NE(link, nullptr);
      // This string mirrors message 507's arguments: from, to, and the one-based observation
      // number k+1.
      if (rc == QVEGR_ADDLINK_DUPLINK)
        refReports.push_back(std::to_string(f) + "," + std::to_string(to) + "," + std::to_string(k + 1));
      else
        ASSERT_EQ(rc, 0);
      // Setting on every observation, duplicates included, lets the last one win as the conversion
      // does.
      if (c.weights) (void)GraphLink_SetWeight(ref, link, t->weight[k]);
      // With second weights the last observation's value is stored. Otherwise weight2 is set to
      // 1.0 only when a link is first added with first weights on.
      if (c.weights2 || (c.weights && rc != QVEGR_ADDLINK_DUPLINK))
        (void)GraphLink_SetWeight2(ref, link, c.weights2 ? t->weight2[k] : 1.0);
    }
    // Without duplicates the report comparison would test nothing.
    EXPECT_FALSE(refReports.empty());
    EXPECT_EQ(reports, refReports);
    ASSERT_EQ(QVGR_Graph_GetNumLinks(g), QVGR_Graph_GetNumLinks(ref));
    ASSERT_EQ(PtrList_Count(Graph_GetLinkList(g)), QVGR_Graph_GetNumLinks(ref));
    std::map<const GraphLink*, int32_t> pos, refPos;
    int32_t at = 0;
    // Both lists are walked in step. Positions are recorded because link pointers differ between
    // the two graphs, and the adjacency check below compares positions instead.
    for (PtrListNode *a = PtrList_Head(Graph_GetLinkList(g)), *b = PtrList_Head(Graph_GetLinkList(ref)); a && b;
         a = a->next, b = b->next, ++at) {
      auto* la = static_cast<GraphLink*>(a->data);
      auto* lb = static_cast<GraphLink*>(b->data);
      pos[la] = at;
      refPos[lb] = at;
      ASSERT_EQ(la->from->id, lb->from->id) << at;
      ASSERT_EQ(la->to->id, lb->to->id) << at;
      ASSERT_EQ(GraphLink_GetId(g, la), at);
      ASSERT_EQ(QVGR_Graph_GetLinkWeight(la, g), QVGR_Graph_GetLinkWeight(lb, ref)) << at;
      ASSERT_EQ(GraphLink_GetWeight2(g, la), GraphLink_GetWeight2(ref, lb)) << at;
      // Each next node must point back, so the converted list keeps its prev links intact.
      if (a->next) { ASSERT_EQ(a->next->prev, a); }
    }
    ASSERT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    // Over 80 links at node 0 make sure the long-adjacency sort is exercised.
    EXPECT_GT(GraphNode_GetDegree(Graph_GetNode(g, 0)), 80);
    for (int32_t i = 0; i < kNodes; ++i) {
      const GraphNode* a = Graph_GetNode(g, i);
      const GraphNode* b = Graph_GetNode(ref, i);
      ASSERT_EQ(a->degree, b->degree) << i;
      for (int32_t j = 0; j < a->degree; ++j) {
        // Entries must name the same link by list position, and the cached neighbour id must equal
        // the reference's other end.
        ASSERT_EQ(pos.at(a->adj[j]), refPos.at(b->adj[j])) << i << " entry " << j;
        ASSERT_EQ(a->nbrIds[j], GraphLink_OtherEnd(b->adj[j], b)->id) << i << " entry " << j;
      }
    }
    QVGR_Graph_Free(ref);
    QVGR_Graph_Free(g);
    QVGR_GraphThin_Free(t);
  }
}

TEST_F(GraphFixture, ConversionDropsSelfLinksOnlyWhenAsked) {
  for (int32_t drop : {1, 0}) {
    QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_DROPSELFLINKS, drop);
    GraphThin* t = NewThin(parms_, 0, 2);
    QVGR_GraphThin_AddLink(t, 0, 5, 1, 1);
    QVGR_GraphThin_AddLink(t, 5, 5, 1, 1);
    // The node count is the highest id plus one, 6, and the conversion keeps it.
    EXPECT_EQ(QVGR_GraphThin_GetNumNodes(t), 6);
    int32_t rc = -1;
    Graph* g = QVGR_Graph_CreateFromGraphThin(t, parms_, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(QVGR_Graph_GetNumNodes(g), 6);
    // A self link counts once toward node 5's degree, so the degree is 1 without it and 2 with it.
    EXPECT_EQ(QVGR_Graph_GetNumLinks(g), drop ? 1 : 2);
    EXPECT_EQ(GraphNode_GetDegree(Graph_GetNode(g, 5)), drop ? 1 : 2);
    EXPECT_EQ(GraphNode_GetNeighborIds(Graph_GetNode(g, 0)), nullptr);  // caches are built separately
    QVGR_Graph_Free(g);
    QVGR_GraphThin_Free(t);
  }
}

TEST_F(GraphFixture, SecondWeightsAloneReachTheGraph) {
  // Only the second weight is requested, and the first weight passed, 0, is dropped.
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS2, 1);
  GraphThin* t = NewThin(parms_, 0, 2);
  QVGR_GraphThin_AddLink(t, 0, 1, 0, 4.5);
  int32_t rc = -1;
  Graph* g = QVGR_Graph_CreateFromGraphThin(t, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Graph_GetLinkWeight2ByEnds(g, 0, 1, &rc), 4.5);
  QVGR_Graph_Free(g);
  QVGR_GraphThin_Free(t);

  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELTYPE, 1);  // text labels of length 0
  // Label type 1 with the label length left unset is refused by Create2 with QV_ARGERROR and null.
  EXPECT_EQ(QVGR_GraphThin_Create2(parms_, 0, 2, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

TEST_F(GraphFixture, ThinFromGraphCopiesLinksAndWeights) {
  Graph* g = NewGraph(4, 1, true);
  int32_t rc = -1;
  QVGR_Graph_AddLinkWeighted(g, 2, 1, 4.0, 5.0, &rc);
  QVGR_Graph_AddLinkWeighted(g, 0, 3, 6.0, 7.0, &rc);
  // The thin graph takes the link list order, 2->1 then 0->3, with both weights.
  GraphThin* t = GraphThin_CreateFromGraph(g, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(t->numNodes, 4);
  EXPECT_EQ(t->numLinks, 2);
  EXPECT_EQ(std::vector<int32_t>(t->from, t->from + 2), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(std::vector<int32_t>(t->to, t->to + 2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(t->weight[1], 6.0);
  EXPECT_EQ(t->weight2[0], 5.0);
  QVGR_GraphThin_Free(t);
  QVGR_Graph_Free(g);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(GraphFixture, WritersProduceDimacsAndText) {
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LINKWEIGHTS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LOWERBOUNDS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_UPPERBOUNDS, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_NODEWEIGHTS, 1);
  GraphThin* t = NewThin(parms_, 2, 2);
  QVGR_GraphThin_AddLinkWithBounds(t, 0, 1, 2.5, 0, 0, 4);
  QVGR_GraphThin_SetNodeWeight(t, 0, 3);
  QVGR_GraphThin_SetNodeWeight(t, 1, -3);
  char dir[] = "/tmp/graph_writersXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string dimacs = std::string(dir) + "/net.dimacs", text = std::string(dir) + "/net.txt";
  // The path is passed with an explicit length; its terminator is not relied on.
  EXPECT_EQ(GraphThin_WriteDimacs(t, dimacs.data(), static_cast<int32_t>(dimacs.size())), 0);
  EXPECT_EQ(GraphThin_WriteText(t, text.data(), static_cast<int32_t>(text.size())), 0);
  // Node ids are written one-based. Each node line carries its weight, and the arc line carries
  // the lower bound 0, the upper bound 4 and the weight 2.5.
  EXPECT_EQ(ReadFile(dimacs), "p min 2 1\nn 1 3\nn 2 -3\na 1 2 0 4 2.5\n");
  // The text form lists the nodes with their weights, then the arcs in the same field order as the
  // DIMACS arc line.
  EXPECT_EQ(ReadFile(text), "NODES 2\n1 3 0\n2 -3 0\nARCS 1\n1 2 0 4 2.5\n");
  const std::string missing = std::string(dir) + "/no/such/dir/x";
  // An unwritable path returns QV_IOERROR.
  EXPECT_EQ(GraphThin_WriteDimacs(t, missing.data(), static_cast<int32_t>(missing.size())), QV_IOERROR);
  std::remove(dimacs.c_str());
  std::remove(text.c_str());
  rmdir(dir);
  QVGR_GraphThin_Free(t);
}

// ---------------------------------------------------------------- shared labels and node weights

// Whichever of the graph and the thin graph goes first, the labels and node
// weights are freed exactly once and stay valid for the other (the fixture
// checks the pool is balanced; the sanitizer build catches a double free).
TEST_F(GraphFixture, LabelsAndNodeWeightsAreFreedOnceWhicheverGoesFirst) {
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELTYPE, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELLENGTH, 4);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_NODEWEIGHTS, 1);
  const int64_t before = InUse();  // the fixture's parms
  for (bool graphFirst : {true, false}) {
    GraphThin* t = NewThin(parms_, 0, 2);
    // The labels a and b become nodes 0 and 1.
    ASSERT_EQ(QVGR_GraphThin_AddLinkByLabel(t, "a", "b", 1, 1, 0, 0), 0);
    ASSERT_EQ(QVGR_GraphThin_SetNodeWeight(t, 1, 4.0), 0);
    int32_t rc = -1;
    Graph* g = QVGR_Graph_CreateFromGraphThin(t, parms_, &rc);
    ASSERT_EQ(rc, 0);
    // The conversion hands the thin graph's node weight array to the graph itself.
    double* shared = QVGR_Graph_GetNodeWeights(g);
    EXPECT_EQ(shared, QVGR_GraphThin_GetNodeWeights(t));
    // A new constant array for the thin graph leaves the graph's intact.
    ASSERT_EQ(QVGR_GraphThin_CreateNodeWeightsAtConst(t, 9.0), 0);
    EXPECT_EQ(QVGR_Graph_GetNodeWeights(g)[1], 4.0);
    EXPECT_EQ(QVGR_GraphThin_GetNodeWeights(t)[1], 9.0);
    if (graphFirst) {
      QVGR_Graph_Free(g);
      // After the graph is freed, the thin graph's labels still resolve b to 1.
      EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(QVGR_GraphThin_GetNodeLabels(t), "b", &rc), 1);
      QVGR_GraphThin_Free(t);
    } else {
      QVGR_GraphThin_Free(t);
      EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(QVGR_Graph_GetNodeLabels(g), "a", &rc), 0);
      QVGR_Graph_Free(g);
    }
    // Whichever side is freed first, the pool returns to its baseline.
    EXPECT_EQ(InUse(), before) << (graphFirst ? "graph first" : "thin first");
  }
}

// ---------------------------------------------------------------- node labels

class Labels : public GraphFixture {
 protected:
  GraphNodeLabels* Make(int32_t type, int32_t capacity = 100) {
    int32_t rc = -1;
    // Labels of length 8, in the given capacity, default 100.
    GraphNodeLabels* l = GraphNodeLabels_Create(&env_, capacity, 8, type, &rc);
    EXPECT_EQ(rc, 0);
    return l;
  }
};

TEST_F(Labels, DuplicateRegistrationKeepsTheFirstIdAndWarns) {
  GraphNodeLabels* l = Make(GRAPH_LABEL_TEXT);
  // A second registration of A at id 4 returns 0, but A keeps id 0. It logs message 500 at level 3
  // with the label, the kept id and the refused id, and slot 4 stays null.
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, "A", 0), 0);
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, "A", 4), 0);
  int32_t rc = -1;
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(l, "A", &rc), 0);
  auto m = Msgs(500);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].args, "A,0,4");
  EXPECT_EQ(m[0].level, 3);
  EXPECT_EQ(QVGR_GraphNodeLabels_GetLabels(l)[4], nullptr);
  EXPECT_STREQ(static_cast<char*>(QVGR_GraphNodeLabels_GetLabels(l)[0]), "A");
  // An unknown label gives -1 with rc 0. A null label set gives -1 with QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(l, "B", &rc), -1);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(nullptr, "B", &rc), -1);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, nullptr, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, "C", -1), QV_ARGERROR);
  // Registering id 300 in a capacity of 100 grows the array to 301 slots.
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, "Z", 300), 0);
  // max(2 * 100, 300 + 1) = 301.
  EXPECT_EQ(l->capacity, 301);
  EXPECT_EQ(l->counter, 300);
  QVGR_GraphNodeLabels_Free(l);
  EXPECT_EQ(QVGR_GraphNodeLabels_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphNodeLabels_GetLabels(nullptr), nullptr);
}

TEST_F(Labels, NumberLabelsAreTheirBytes) {
  GraphNodeLabels* l = Make(GRAPH_LABEL_NUMBER, 1);
  const double zero = 0.0, negZero = -0.0, x = 2.5;
  // Number labels are keyed by their bytes, so 0.0 and -0.0 are two labels.
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, &zero, 0), 0);
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, &negZero, 1), 0);  // a different key
  int32_t rc = -1;
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(l, &negZero, &rc), 1);
  EXPECT_EQ(QVGR_GraphNodeLabels_AddNode(l, &zero, 2), 0);
  auto m = Msgs(501);
  ASSERT_EQ(m.size(), 1u);
  // %g prints the label 0.0 as 0, so the message reads label 0, kept id 0, refused id 2.
  EXPECT_EQ(m[0].args, "0,0,2");
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(l, &x, &rc), -1);
  // The label stored at id 1 keeps the sign bit of -0.0.
  EXPECT_TRUE(std::signbit(*static_cast<double*>(QVGR_GraphNodeLabels_GetLabels(l)[1])));
  QVGR_GraphNodeLabels_Free(l);
}

TEST_F(Labels, LookupOrInsertNumbersLabelsInOrderAndGrowsTheArray) {
  GraphNodeLabels* l = Make(GRAPH_LABEL_TEXT, 1);
  std::vector<int32_t> ids;
  // New labels take the next id and a known label returns its own: x 0, y 1, x 0, w 2.
  for (const char* s : {"x", "y", "x", "w"}) {
    int32_t id = -9;
    ASSERT_EQ(GraphNodeLabels_LookupOrInsert(l, s, &id), 0);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 0, 2}));
  EXPECT_EQ(l->capacity, 4);  // 1, 2, 4: the rule of explicit registration
  EXPECT_STREQ(static_cast<char*>(QVGR_GraphNodeLabels_GetLabels(l)[2]), "w");
  QVGR_GraphNodeLabels_Free(l);
}

struct UseLabelCase {
  const char* name;
  std::vector<const char*> registered;  // ids 0, 1, ... (a repeated label is dropped)
  int32_t numNodes;                     // the front end's node count after reading the nodes
  const char* from;
  const char* to;
  // These are the expected ids of the link ends and the thin graph's node count after the call.
  int32_t fromId, toId, nodesAfter;
};

void PrintTo(const UseLabelCase& c, std::ostream* os) { *os << c.name; }

class UseLabel : public GraphFixture, public ::testing::WithParamInterface<UseLabelCase> {};

TEST_P(UseLabel, UnknownLabelsBecomeNewNodes) {
  const UseLabelCase& c = GetParam();
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELTYPE, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELLENGTH, 4);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_NODEWEIGHTS, 1);
  GraphThin* t = NewThin(parms_, 2, 2);
  for (size_t i = 0; i < c.registered.size(); ++i) {
    // Registered ids get weight 5.0, which grows the node weights to at least their count.
    ASSERT_EQ(QVGR_GraphNodeLabels_AddNode(t->labels, c.registered[i], static_cast<int32_t>(i)), 0);
    QVGR_GraphThin_SetNodeWeight(t, static_cast<int32_t>(i), 5.0);
  }
  // This stands in for the front end's node count, which may exceed the registered labels.
  t->numNodes = c.numNodes;
  // Unknown labels get ids from numNodes upward, and a label repeated in one call makes one node.
  ASSERT_EQ(QVGR_GraphThin_AddLinkUseLabel(t, c.from, c.to, 1, 1, 0, 0), 0);
  EXPECT_EQ(t->from[0], c.fromId);
  EXPECT_EQ(t->to[0], c.toId);
  EXPECT_EQ(t->numNodes, c.nodesAfter);
  int32_t rc = -1;
  EXPECT_EQ(QVGR_GraphNodeLabels_GetNodeId(t->labels, c.to, &rc), c.toId);
  // A node created for an unseen label gets weight 0.0.
  if (c.toId >= static_cast<int32_t>(c.registered.size())) {
    EXPECT_EQ(t->nodeWeights[c.toId], 0.0);
  }
  EXPECT_EQ(Msgs(500).size(), 0u) << "no duplicate registration";
  QVGR_GraphThin_Free(t);
}

// For next_after_registered, a is 0, and the unseen n takes numNodes 3 as its id, so numNodes
// becomes 4.
INSTANTIATE_TEST_SUITE_P(
    Table, UseLabel,
    ::testing::Values(UseLabelCase{"next_after_registered", {"a", "b", "c"}, 3, "a", "n", 0, 3, 4},
                      UseLabelCase{"same_unseen_label_is_one_node", {"a", "b", "c"}, 3, "Z", "Z", 3, 3, 4},
                      UseLabelCase{"two_unseen_labels", {"a"}, 1, "p", "q", 1, 2, 3},
                      // A node data set of four rows whose last row repeated a label: the
                      // node count is 4, the highest registered id 2. A new label must not
                      // take id 3, the node that holds no label but exists.
                      UseLabelCase{"not_an_existing_node", {"a", "b", "c"}, 4, "a", "n", 0, 4, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphFixture, ByLabelSameUnseenLabelMakesOneNode) {
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELTYPE, 1);
  QVGR_GraphParms_SetInt(parms_, GRAPHPARMS_LABELLENGTH, 4);
  GraphThin* t = NewThin(parms_, 0, 2);
  // Without registered labels, ids are given in order of first sight: Z becomes 0 for both ends,
  // then Y becomes 1, so there are 2 nodes.
  ASSERT_EQ(QVGR_GraphThin_AddLinkByLabel(t, "Z", "Z", 1, 1, 0, 0), 0);
  ASSERT_EQ(QVGR_GraphThin_AddLinkByLabel(t, "Y", "Z", 1, 1, 0, 0), 0);
  EXPECT_EQ(t->from[0], 0);
  EXPECT_EQ(t->to[0], 0);
  EXPECT_EQ(t->from[1], 1);
  EXPECT_EQ(t->numNodes, 2);
  QVGR_GraphThin_Free(t);
}

}  // namespace
}  // namespace graph_test
