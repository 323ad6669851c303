// Derived graphs, link arrays, the adjacency matrix, the link map and the
// debug dump: small exact cases and the real graphs against networkx answers
// (tests/derived/make_fixtures.py wrote them into tests/data).
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "matrix/genmatrix.h"
#include "graph/graph_fixture.h"
#include "graph/grderive.h"

namespace {

using graph_test::GraphFixture;
using Pairs = std::set<std::pair<int32_t, int32_t>>;

// Reads a fixture CSV under DERIVED_TEST_DATA_DIR into rows of string fields.
std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(DERIVED_TEST_DATA_DIR) + "/" + file);
}

// The first two columns of each row as an id pair. As a set, row order and repeated rows do not
// matter.
Pairs ReadPairs(const std::string& file) {
  Pairs out;
  for (auto& r : ReadCsv(file)) out.emplace(std::stoi(r[0]), std::stoi(r[1]));
  return out;
}

// Links of the link list; undirected ones as (smaller, larger).
Pairs LinkSet(Graph* g, bool undirected) {
  // Because the result is a set, parallel links collapse into one pair. Tests that care about
  // duplicates check the link count separately.
  Pairs out;
  for (PtrListNode* p = PtrList_Head(Graph_GetLinkList(g)); p != nullptr; p = PtrListNode_Next(p)) {
    auto* l = static_cast<GraphLink*>(PtrListNode_Data(p));
    int32_t a = l->from->id, b = l->to->id;
    if (undirected && a > b) std::swap(a, b);
    out.emplace(a, b);
  }
  return out;
}

class DerivedTest : public GraphFixture {
 protected:
  // Link k gets weight 1 + k and second weight 10 + k, so later checks can tell which input link a
  // weight came from.
  Graph* Build(int32_t n, int32_t direction, const std::vector<std::pair<int32_t, int32_t>>& links,
               bool weights = false) {
    Graph* g = NewGraph(n, direction, weights);
    for (size_t k = 0; k < links.size(); ++k) {
      int32_t rc = -1;
      QVGR_Graph_AddLinkWeighted(g, links[k].first, links[k].second, 1.0 + k, 10.0 + k, &rc);
      EXPECT_EQ(rc, 0);
    }
    return g;
  }
  // The lines the capturing LogHandler received at level 0.
  std::vector<std::string> Lines() {
    // Only level-0 lines are kept. levels is indexed by line number, so tests clear lines and
    // levels together.
    std::vector<std::string> out;
    for (size_t i = 0; i < capture_.lines.size(); ++i)
      if (capture_.levels[i] == 0) out.push_back(capture_.lines[i]);
    return out;
  }
};

// ---------------------------------------------------------------- complement, copy, reverse, induced

TEST_F(DerivedTest, ComplementOfSmallGraphs) {
  struct Case {
    const char* what;
    int32_t n, direction;
    std::vector<std::pair<int32_t, int32_t>> links;
    Pairs want;
  } cases[] = {
      {"triangle", 3, 0, {{0, 1}, {1, 2}, {0, 2}}, {}},
      {"path", 3, 0, {{0, 1}, {1, 2}}, {{0, 2}}},
      {"self loop ignored", 2, 0, {{0, 0}}, {{0, 1}}},
      {"directed path", 3, 1, {{0, 1}, {1, 2}}, {{0, 2}, {1, 0}, {2, 0}, {2, 1}}},
  };
  for (const Case& c : cases) {
    Graph* g = Build(c.n, c.direction, c.links);
    int32_t rc = -1;
    Graph* h = Graph_CreateComplement(g, &rc);
    ASSERT_EQ(rc, 0) << c.what;
    EXPECT_EQ(Graph_GetDirection(h), c.direction);
    EXPECT_EQ(LinkSet(h, c.direction == 0), c.want) << c.what;
    // The count is checked beside the set because the set would hide a pair added twice.
    EXPECT_EQ(QVGR_Graph_GetNumLinks(h), static_cast<int32_t>(c.want.size())) << c.what;  // each pair once
    // The complement declares no link weight and starts without neighbour-id caches.
    EXPECT_EQ(Graph_HasLinkAttr(h, LINKATTR_WEIGHT), 0);
    EXPECT_EQ(GraphNode_GetNeighborIds(Graph_GetNode(h, 0)), nullptr);
    QVGR_Graph_Free(h);
    QVGR_Graph_Free(g);
  }
}

TEST_F(DerivedTest, ComplementPrintsOneTimingLinePerNode) {
  UseLog();
  Graph* g = Build(3, 0, {{0, 1}});
  int32_t rc = -1;
  Graph* h = Graph_CreateComplement(g, &rc);
  ASSERT_EQ(rc, 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Each line starts with the time. Only the text from the sixteenth character on is compared,
    // since the time itself varies.
    EXPECT_EQ(lines[i].rfind("Time = ", 0), 0u) << lines[i];
    char tail[64];
    std::snprintf(tail, sizeof tail, ", Compl Add Links for Node %10d", i);
    EXPECT_EQ(lines[i].substr(15), tail) << lines[i];
  }
  QVGR_Graph_Free(h);
  QVGR_Graph_Free(g);
}

TEST_F(DerivedTest, CopyAndReverseKeepOrderAndWeights) {
  for (int32_t direction : {0, 1, 2}) {
    // The links include the self loop 3-3, and every direction value is tried.
    Graph* g = Build(4, direction, {{2, 1}, {0, 3}, {3, 3}, {1, 0}}, true);
    for (bool reverse : {false, true}) {
      int32_t rc = -1;
      Graph* h = reverse ? Graph_CreateReverse(g, &rc) : Graph_Copy(g, &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(Graph_GetDirection(h), direction);
      ASSERT_EQ(QVGR_Graph_GetNumLinks(h), 4);
      // want is the ends flattened in insertion order. The copy keeps that order; the reverse
      // swaps each pair, which leaves 3,3 as it is.
      std::vector<int32_t> ends(8), want = {2, 1, 0, 3, 3, 3, 1, 0};
      std::vector<double> w(4), w2(4);
      ASSERT_EQ(QVGR_Graph_PopulateLinkArray(h, ends.data(), w.data(), w2.data()), 0);
      if (reverse)
        for (size_t k = 0; k < 4; ++k) std::swap(want[2 * k], want[2 * k + 1]);
      EXPECT_EQ(ends, want);
      // Weights stay with their links in order, 1+k and 10+k from Build.
      EXPECT_EQ(w, (std::vector<double>{1, 2, 3, 4}));
      EXPECT_EQ(w2, (std::vector<double>{10, 11, 12, 13}));
      QVGR_Graph_Free(h);
    }
    QVGR_Graph_Free(g);
  }
  // Without weight attributes the copy declares none.
  Graph* g = Build(2, 1, {{0, 1}});
  int32_t rc = -1;
  Graph* h = Graph_Copy(g, &rc);
  // A source without weights gives a copy that declares neither weight attribute.
  EXPECT_EQ(Graph_HasLinkAttr(h, LINKATTR_WEIGHT), 0);
  EXPECT_EQ(Graph_HasLinkAttr(h, LINKATTR_WEIGHT2), 0);
  QVGR_Graph_Free(h);
  QVGR_Graph_Free(g);
}

TEST_F(DerivedTest, InducedKeepsMarkedLinks) {
  const std::vector<std::pair<int32_t, int32_t>> links = {{0, 1}, {2, 1}, {1, 3}, {3, 2}, {0, 3}};
  // Node 0 is unmarked, so links 0-1 and 0-3 go. (2,1), (1,3) and (3,2) remain, under their
  // original node ids 1 to 3.
  const int32_t marks[4] = {0, 1, 1, 1};
  for (int32_t direction : {0, 1, 2}) {
    Graph* g = Build(4, direction, links, true);
    int32_t rc = -1;
    Graph* h = Graph_CreateInduced(g, marks, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(LinkSet(h, direction == 0), (direction == 0 ? Pairs{{1, 2}, {1, 3}, {2, 3}} : Pairs{{2, 1}, {1, 3}, {3, 2}}))
        << "direction " << direction;
    int32_t frc = -1;
    // (3, 2) was the fourth link added (k = 3), so its weight is 1 + 3 = 4.
    EXPECT_EQ(QVGR_Graph_FindLinkWeight(h, 3, 2, &frc), 4.0);  // the weight of link (3, 2)
    QVGR_Graph_Free(h);
    QVGR_Graph_Free(g);
  }
}

// ---------------------------------------------------------------- the bipartite test and link arrays

TEST_F(DerivedTest, IsBipartite) {
  int32_t rc = -1;
  GraphThin* thin = QVGR_GraphThin_Create2(parms_, 0, 4, &rc);
  ASSERT_EQ(QVGR_GraphThin_AddLink(thin, 0, 2, 1, 1), 0);
  ASSERT_EQ(QVGR_GraphThin_AddLink(thin, 1, 3, 1, 1), 0);
  // The graph and the thin hold the same links at every step of this test.
  Graph* g = Build(4, 1, {{0, 2}, {1, 3}});
  rc = -1;
  EXPECT_EQ(QVGR_Graph_IsBipartite(g, thin, &rc), 1);
  EXPECT_EQ(rc, 0);  // set on success too
  int32_t arc = -1;
  // After 2->1 is added to both, the answer becomes 0, and rc still reports success.
  QVGR_Graph_AddLink(g, 2, 1, &arc);
  ASSERT_EQ(QVGR_GraphThin_AddLink(thin, 2, 1, 1, 1), 0);
  rc = -1;
  EXPECT_EQ(QVGR_Graph_IsBipartite(g, thin, &rc), 0);
  EXPECT_EQ(rc, 0);
  // A null graph or a null thin returns 0 and sets rc to QV_ARGERROR.
  EXPECT_EQ(QVGR_Graph_IsBipartite(nullptr, thin, &rc), 0);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_Graph_IsBipartite(g, nullptr, &rc), 0);
  EXPECT_EQ(rc, QV_ARGERROR);
  QVGR_Graph_Free(g);
  QVGR_GraphThin_Free(thin);
}

TEST_F(DerivedTest, PopulateLinkArrayDefaultsAndFallbacks) {
  Graph* g = Build(3, 0, {{0, 1}, {2, 1}});
  std::vector<int32_t> ends(4);
  std::vector<double> w(2, 0), w2(2, 0);
  ASSERT_EQ(QVGR_Graph_PopulateLinkArray(g, ends.data(), w.data(), w2.data()), 0);
  // An undirected link keeps the order of the ends it was added with, (2, 1). With no weight
  // attribute, both weights come out as 1.
  EXPECT_EQ(ends, (std::vector<int32_t>{0, 1, 2, 1}));
  EXPECT_EQ(w, (std::vector<double>{1, 1}));
  EXPECT_EQ(w2, (std::vector<double>{1, 1}));
  // Null weight arrays are accepted, and only the ends are written.
  EXPECT_EQ(QVGR_Graph_PopulateLinkArray(g, ends.data(), nullptr, nullptr), 0);
  QVGR_Graph_Free(g);

  // Only the first weight declared: the second weight falls back to it.
  int32_t rc = -1;
  // A graph built by hand in order: allocate, declare the direction and the first weight only,
  // then finalize before links are added.
  g = Graph_Alloc(&env_, 2, &rc);
  ASSERT_EQ(Graph_DeclareDirection(g), 0);
  ASSERT_EQ(Graph_DeclareLinkWeight(g), 0);
  ASSERT_EQ(Graph_Finalize(g), 0);
  QVGR_Graph_AddLinkWeighted(g, 0, 1, 2.5, 7.0, &rc);
  ASSERT_EQ(QVGR_Graph_PopulateLinkArray(g, ends.data(), w.data(), w2.data()), 0);
  EXPECT_EQ(w[0], 2.5);
  // The second weight 7.0 was given but not stored, so w2 reports the first weight, 2.5.
  EXPECT_EQ(w2[0], 2.5);
  QVGR_Graph_Free(g);
}

// ---------------------------------------------------------------- the adjacency matrix

TEST_F(DerivedTest, MatrixOfAGraph) {
  // Directed with a self loop: one diagonal entry, rows in adjacency order.
  Graph* g = Build(3, 1, {{0, 2}, {0, 1}, {1, 1}, {2, 0}}, true);
  int32_t rc = -1;
  // With 1 as the second argument the values are link weights. Link 0->1 (weight 2) leads row 0
  // ahead of 0->2, and row 1 holds only the self loop, weight 3.
  GenMatrix* m = QVGR_GenMatrix_CreateFromGraph(g, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 3);
  EXPECT_EQ(QVGR_GenMatrix_GetNumCols(m), 3);
  EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(m), 4);
  EXPECT_EQ(m->index[m->start[0]], 1);  // adjacency sorted by the other end
  EXPECT_EQ(m->value[m->start[0]], 2.0);
  EXPECT_EQ(m->length[1], 1);
  EXPECT_EQ(m->value[m->start[1]], 3.0);
  // With 0 the entries are 1. y = u·x then sums x over each row's other ends: row 0 gives 10 + 100
  // = 110, row 1 gives its loop 10, and row 2 gives x0 = 1. A directed link appears only in its
  // from row.
  GenMatrix* u = QVGR_GenMatrix_CreateFromGraph(g, 0, &rc);
  ASSERT_EQ(rc, 0);
  const double x[3] = {1, 10, 100};
  double y[3];
  ASSERT_EQ(GenMatrix_MultVec(u, x, y), 0);
  EXPECT_EQ(y[0], 110.0);
  EXPECT_EQ(y[1], 10.0);
  EXPECT_EQ(y[2], 1.0);
  GenMatrix_Free(u);
  GenMatrix_Free(m);
  QVGR_Graph_Free(g);

  // A graph with no links and a graph of no nodes.
  g = Build(2, 0, {});
  m = QVGR_GenMatrix_CreateFromGraph(g, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(m), 0);
  GenMatrix_Free(m);
  QVGR_Graph_Free(g);
  // A null graph gives a null matrix and QV_ARGERROR.
  EXPECT_EQ(QVGR_GenMatrix_CreateFromGraph(nullptr, 1, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

// ---------------------------------------------------------------- the link map

TEST_F(DerivedTest, LinkMapKeysEveryAdjacencyEntry) {
  for (bool numbered : {false, true}) {
    // Run both with and without the numbered-graph option, and the map must come out the same.
    Graph* g = NewGraph(4, 0, false, numbered);
    int32_t rc = -1;
    QVGR_Graph_AddLink(g, 2, 0, &rc);
    QVGR_Graph_AddLink(g, 1, 3, &rc);
    QVGR_Graph_AddLink(g, 3, 3, &rc);
    double keys[3] = {-1, -1, -1};
    // Passing 0 here and reading entries back with an 8-byte key: each adjacency entry (i, j) is
    // keyed as i·4 + j, 4 being the node count, stored as a double and mapped to the link's number
    // in insertion order.
    QvEaaMap* map = Graph_CreateLinkMap(g, 0, keys, &rc);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(rc, 0);
    // 2-0 and 1-3 each give two entries and the loop 3-3 gives one, which makes 5.
    EXPECT_EQ(map->ops->count(map), 5);  // both ends of two links, the loop once
    const std::tuple<int32_t, int32_t, int32_t> want[] = {{0, 2, 0}, {2, 0, 0}, {1, 3, 1}, {3, 1, 1}, {3, 3, 2}};
    for (auto [i, j, number] : want) {
      const double key = i * 4.0 + j;
      int32_t* v = map->ops->lookup(map, &key, 8);
      ASSERT_NE(v, nullptr) << i << "," << j;
      EXPECT_EQ(*v, number) << i << "," << j;
    }
    // The key of a link's last entry in node order.
    EXPECT_EQ(keys[0], 2 * 4.0 + 0);
    // Link 1-3 appears at node 1 as (1,3) and at node 3 as (3,1). The later one in node order
    // wins, so 3·4 + 1 = 13.
    EXPECT_EQ(keys[1], 3 * 4.0 + 1);
    EXPECT_EQ(keys[2], 3 * 4.0 + 3);
    map->ops->release(map);
    QVGR_Graph_Free(g);
  }
}

// ---------------------------------------------------------------- the debug dump

TEST_F(DerivedTest, PrintBreaksLinesAfterEveryTenthEntry) {
  UseLog();
  std::vector<std::pair<int32_t, int32_t>> links;
  for (int32_t j = 1; j <= 25; ++j) links.emplace_back(0, j);
  links.emplace_back(27, 28);
  // Node 0 has 25 out-links and 27->28 is the only other link. Only nodes 0 and 27 get lines.
  Graph* g = Build(30, 1, links);
  ASSERT_EQ(QVGR_Graph_Print(g), 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  // The first line holds eleven entries, each continuation line ten, and the last line the
  // remainder: 22 to 25.
  EXPECT_EQ(lines[0], "VERT:    0 LEN: 25 -> 1 2 3 4 5 6 7 8 9 10 11");
  EXPECT_EQ(lines[1], "  12 13 14 15 16 17 18 19 20 21");
  EXPECT_EQ(lines[2], "  22 23 24 25");
  EXPECT_EQ(lines[3], "VERT:   27 LEN: 1 -> 28");  // nodes without links print nothing
  QVGR_Graph_Free(g);

  // Exactly eleven entries: no empty continuation line.
  capture_.lines.clear();
  capture_.levels.clear();
  links.clear();
  for (int32_t j = 1; j <= 11; ++j) links.emplace_back(0, j);
  g = Build(12, 1, links);
  ASSERT_EQ(QVGR_Graph_Print(g), 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"VERT:    0 LEN: 11 -> 1 2 3 4 5 6 7 8 9 10 11"}));
  QVGR_Graph_Free(g);
}

TEST_F(DerivedTest, PrintMarksEndsAndShowsLabels) {
  UseLog();
  Graph* g = Build(3, 2, {{0, 1}, {2, 0}});
  ASSERT_EQ(QVGR_Graph_Print(g), 0);
  // For the direction 2 graph, each entry carries a mark: o where the node is the link's from end,
  // i where it is the to end. So 0->1 shows as 1(o) at node 0 and 0(i) at node 1.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"VERT:    0 LEN: 2 -> 1(o) 2(i)", "VERT:    1 LEN: 1 -> 0(i)",
                                               "VERT:    2 LEN: 1 -> 0(o)"}));
  QVGR_Graph_Free(g);

  // Number and text labels; a node without a label shows its id.
  for (int32_t type : {GRAPH_LABEL_NUMBER, GRAPH_LABEL_TEXT}) {
    capture_.lines.clear();
    capture_.levels.clear();
    int32_t rc = -1;
    // Labels are made for 3 nodes, but only nodes 0 and 1 get one.
    GraphNodeLabels* labels = GraphNodeLabels_Create(&env_, 3, 8, type, &rc);
    ASSERT_EQ(rc, 0);
    const double num[2] = {2.5, -7};
    const char* text[2] = {"alpha", "b"};
    for (int32_t id = 0; id < 2; ++id)
      ASSERT_EQ(QVGR_GraphNodeLabels_AddNode(labels, type == GRAPH_LABEL_NUMBER ? static_cast<const void*>(&num[id])
                                                                               : text[id],
                                             id),
                0);
    g = Build(3, 0, {{0, 1}, {0, 2}});
    // Node 2 has no label, so it prints its padded id both as a vertex and as an entry.
    Graph_SetNodeLabels(g, labels, 1);
    ASSERT_EQ(QVGR_Graph_Print(g), 0);
    if (type == GRAPH_LABEL_NUMBER) {
      EXPECT_EQ(Lines(), (std::vector<std::string>{"VERT: 2.5 LEN: 2 -> -7 2", "VERT: -7 LEN: 1 -> 2.5",
                                                   "VERT:    2 LEN: 1 -> 2.5"}));
    } else {
      EXPECT_EQ(Lines(), (std::vector<std::string>{"VERT: alpha LEN: 2 -> b 2", "VERT: b LEN: 1 -> alpha",
                                                   "VERT:    2 LEN: 1 -> alpha"}));
    }
    QVGR_Graph_Free(g);
  }
}

// ---------------------------------------------------------------- real graphs against networkx

class RealDerived : public DerivedTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The graph of the links file; link k weighs 1 + 0.5 (k % 7).
  Graph* Load(int32_t direction, bool weights) {
    // n becomes one more than the largest id in the file, so the graph holds every id that
    // appears.
    std::vector<std::pair<int32_t, int32_t>> links;
    int32_t n = 0;
    for (auto& r : ReadCsv(std::string("graph_") + GetParam() + "_links.csv")) {
      links.emplace_back(std::stoi(r[0]), std::stoi(r[1]));
      n = std::max({n, links.back().first + 1, links.back().second + 1});
    }
    Graph* g = NewGraph(n, direction, weights);
    for (size_t k = 0; k < links.size(); ++k) {
      int32_t rc = -1;
      // Only the first weight varies; the second is 0.
      QVGR_Graph_AddLinkWeighted(g, links[k].first, links[k].second, 1 + 0.5 * (k % 7), 0, &rc);
      EXPECT_EQ(rc, 0);
    }
    return g;
  }
};

TEST_P(RealDerived, ComplementAndReverseMatchNetworkx) {
  const std::string name = GetParam();
  // The complement is compared for both directions, and the reverse only for the directed graph.
  for (int32_t direction : {0, 1}) {
    Graph* g = Load(direction, false);
    int32_t rc = -1;
    Graph* c = Graph_CreateComplement(g, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(LinkSet(c, direction == 0),
              ReadPairs("derived_" + name + (direction == 0 ? "_complement.csv" : "_dcomplement.csv")))
        << name << " direction " << direction;
    QVGR_Graph_Free(c);
    if (direction == 1) {
      Graph* r = Graph_CreateReverse(g, &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(LinkSet(r, false), ReadPairs("derived_" + name + "_reverse.csv")) << name;
      QVGR_Graph_Free(r);
    }
    QVGR_Graph_Free(g);
  }
}

TEST_P(RealDerived, MatrixMatchesNetworkx) {
  const std::string name = GetParam();
  Graph* g = Load(0, true);
  int32_t rc = -1;
  // A weighted self loop 0-0 is added to the file's graph before the matrix is built, and the
  // expected matrix is compared with it in.
  QVGR_Graph_AddLinkWeighted(g, 0, 0, 9.0, 0, &rc);
  ASSERT_EQ(rc, 0);
  GenMatrix* m = QVGR_GenMatrix_CreateFromGraph(g, 1, &rc);
  ASSERT_EQ(rc, 0);
  std::set<std::tuple<int32_t, int32_t, double>> got, want;
  // Rows are read through start and length, as (row, column, value) triples.
  for (int32_t i = 0; i < m->lineCount; ++i)
    for (int32_t e = m->start[i]; e < m->start[i] + m->length[i]; ++e) got.emplace(i, m->index[e], m->value[e]);
  for (auto& r : ReadCsv("derived_" + name + "_matrix.csv")) want.emplace(std::stoi(r[0]), std::stoi(r[1]), std::stod(r[2]));
  EXPECT_EQ(got, want) << name;
  // The nonzero count must equal the set size, so a duplicate entry that the set would merge still
  // fails.
  EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(m), static_cast<int32_t>(want.size()));
  GenMatrix_Free(m);
  QVGR_Graph_Free(g);
}

// Each name selects a graph_<name>_links.csv and its derived_<name>_*.csv answers.
INSTANTIATE_TEST_SUITE_P(Networkx, RealDerived, ::testing::Values("karate", "lesmis", "florentine"));

// ---------------------------------------------------------------- out of memory

TEST_F(DerivedTest, OutOfMemoryEndsCleanly) {
  // A 6-cycle with chord 0-3 has 7 links. Its complement holds 15 - 7 = 8 of the 15 pairs, and its
  // matrix holds 14 entries, both directions of each link.
  Graph* g = Build(6, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 3}}, true);
  const int64_t before = InUse();
  // Both values of the plan's second field are run, each with its own growing n.
  for (bool keep : {false, true}) {
    for (int64_t n = 1;; ++n) {
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = -1;
      Graph* c = Graph_CreateComplement(g, &rc);
      // Each later call runs only after the earlier ones succeeded, so rc reports the first
      // failure and the results not built stay null.
      Graph* r = rc == 0 ? Graph_CreateReverse(g, &rc) : nullptr;
      GenMatrix* m = rc == 0 ? QVGR_GenMatrix_CreateFromGraph(g, 1, &rc) : nullptr;
      const bool injected = qvk::FaultsInjected() > 0;
      qvk::SetFaultPlan({});
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << "n=" << n << " rc=" << rc;
      // Only a round with no injected fault built all three, and only then are their sizes
      // checked.
      if (!injected) {
        EXPECT_EQ(QVGR_Graph_GetNumLinks(c), 15 - 7);
        EXPECT_EQ(QVGR_Graph_GetNumLinks(r), 7);
        EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(m), 14);
      }
      GenMatrix_Free(m);
      QVGR_Graph_Free(r);
      QVGR_Graph_Free(c);
      // Freeing whatever was built, including nulls, must bring memory back to its level before
      // the loop, in every round.
      EXPECT_EQ(InUse(), before) << "n=" << n;
      if (!injected) break;
    }
  }
  QVGR_Graph_Free(g);
}

}  // namespace
