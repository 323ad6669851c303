// Connected, strong and biconnected components: partitions against networkx
// (expected answers in tests/data, written by make_fixtures.py), the numbering
// rules on small graphs worked out by hand, errors, parameters, and out of
// memory.
#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "comp_fixture.h"
#include "base/grenv.h"

namespace comp_test {
namespace {

// Collects the fixture graph names in the order AllExpected yields them, so each of the three
// Reference tests below runs once per graph.
std::vector<std::string> GraphNames() {
  std::vector<std::string> names;
  for (auto& [name, e] : AllExpected()) names.push_back(name);
  return names;
}

// Parameterised by a fixture graph name; each test reads that graph's expected answers with
// AllExpected().at(GetParam()).
class Reference : public CompFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(Reference, ConnectedComponentsByDepthFirstAndUnionFind) {
  const Expected& e = AllExpected().at(GetParam());
  // The expected labels must give one entry per node, because the checks below index `ids[i]` and
  // `e.cc` up to `e.n`.
  ASSERT_EQ(static_cast<int32_t>(e.cc.size()), e.n);
  Graph* g = Build(e.n, e.links, 0, kPrepCC);
  GraphThin* thin = Thin(e.n, e.links);
  // The number of distinct labels in the expected answer; for example, cc {0,0,1,2,2} gives 3
  // classes.
  const int32_t classes = static_cast<int32_t>(std::set<int32_t>(e.cc.begin(), e.cc.end()).size());

  int32_t rc = -1;
  // A graph is given, no thin graph, and the parameters are untouched, so this run uses the
  // default depth-first algorithm that ParameterIdsAndValues reads back.
  GraphConComp* dfs = QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<int32_t> ids = Ids(QVGR_GraphConComp_GetNodeComp(dfs), e.n);
  // Canonical is applied before the comparison, so this checks only the partition; the raw
  // numbering is checked next.
  EXPECT_EQ(Canonical(ids), e.cc);
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(dfs), classes);
  // Depth-first components are numbered in the order of their smallest node.
  std::vector<int32_t> firstOf;
  // firstOf grows only when node i carries the next unused id. With ids {0,0,1,0,2}, firstOf
  // becomes {0,2,4}. With ids {1,1,0}, it stays empty and the count check fails.
  for (int32_t i = 0; i < e.n; ++i)
    if (ids[i] == static_cast<int32_t>(firstOf.size())) firstOf.push_back(i);
  EXPECT_EQ(static_cast<int32_t>(firstOf.size()), classes);
  // Every id must also be below the class count, so the ids are exactly 0 to classes-1, each first
  // seen at its smallest node.
  for (int32_t i = 0; i < e.n; ++i) EXPECT_LT(ids[i], static_cast<int32_t>(firstOf.size()));
  // Without a graph, depth-first joins the thin graph's links and numbers
  // the sets as the walk does.
  GraphConComp* joined = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // The raw ids are compared, not canonical ones, so the thin-graph walk must reproduce the graph
  // walk's numbering exactly.
  EXPECT_EQ(Ids(QVGR_GraphConComp_GetNodeComp(joined), e.n), ids);
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(joined), classes);
  QVGR_GraphConComp_Free(joined);

  // From here on ccParms_ selects union-find for the rest of this test.
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmAlgorithm, kConCompUnionFind), 0);
  GraphConComp* uf = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // Only the partition is compared, because union-find numbers its sets differently from the
  // depth-first walk.
  EXPECT_EQ(Canonical(Ids(QVGR_GraphConComp_GetNodeComp(uf), e.n)), e.cc);
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(uf), classes);
  // Union-find with a graph given reads the thin graph all the same.
  GraphConComp* ufg = QVGR_GraphConComp_CalcComp(g, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // The raw ids equal those of the run without a graph, which shows that union-find takes its
  // links from the thin graph alone.
  EXPECT_EQ(Ids(QVGR_GraphConComp_GetNodeComp(ufg), e.n), Ids(QVGR_GraphConComp_GetNodeComp(uf), e.n));

  QVGR_GraphConComp_Free(ufg);
  QVGR_GraphConComp_Free(uf);
  QVGR_GraphConComp_Free(dfs);
  QVGR_GraphThin_Free(thin);
  QVGR_Graph_Free(g);
}

TEST_P(Reference, StrongComponentsInCompletionOrder) {
  const Expected& e = AllExpected().at(GetParam());
  Graph* g = Build(e.n, e.links, 1, kPrepSCC);
  int32_t rc = -1;
  GraphConComp* scc = QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // The ids are kept raw for the order check below. For links 0→1→2→0 plus 3→0, the cycle gets 0
  // and node 3 gets 1, so the link 3→0 satisfies ids[0] < ids[3].
  const std::vector<int32_t> ids = Ids(QVGR_GraphConComp_GetNodeComp(scc), e.n);
  EXPECT_EQ(Canonical(ids), e.scc);
  // The component count must equal the number of distinct strong labels in the fixture.
  EXPECT_EQ(QVGR_GraphConComp_GetNumComp(scc),
            static_cast<int32_t>(std::set<int32_t>(e.scc.begin(), e.scc.end()).size()));
  // A component is numbered before every component that reaches it.
  for (auto [u, v] : e.links)
    if (ids[u] != ids[v]) { EXPECT_LT(ids[v], ids[u]) << u << "->" << v; }
  QVGR_GraphConComp_Free(scc);
  QVGR_Graph_Free(g);
}

TEST_P(Reference, BiconnectedLinkSetsAndArticulationPoints) {
  const Expected& e = AllExpected().at(GetParam());
  Graph* g = Build(e.n, e.links, 0, kPrepBCC);
  // The fixture gives one label per link, so the built graph must keep every fixture link, repeats
  // included, for link indices to line up.
  ASSERT_EQ(QVGR_Graph_GetNumLinks(g), static_cast<int32_t>(e.bcc.size()));
  int32_t rc = -1;
  GraphBiConComp* bcc = QVGR_GraphBiConComp_CalcComp(g, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  const int32_t m = QVGR_Graph_GetNumLinks(g);
  // Link labels are indexed by link number, so they are read with the graph's link count rather
  // than the node count.
  const std::vector<int32_t> ids = Ids(QVGR_GraphBiConComp_GetLinkComp(bcc), m);
  EXPECT_EQ(Canonical(ids), e.bcc);
  EXPECT_EQ(QVGR_GraphBiConComp_GetNumComp(bcc),
            static_cast<int32_t>(std::set<int32_t>(e.bcc.begin(), e.bcc.end()).size()));
  // No fixture link may be left outside a component. By contrast, a self link at a root gets -1 in
  // the hand-worked case further down.
  for (int32_t id : ids) EXPECT_TRUE(id >= 0 && id < QVGR_GraphBiConComp_GetNumComp(bcc));
  // The articulation array holds a 0/1 flag per node and is compared with the fixture flags as is.
  EXPECT_EQ(Ids(QVGR_GraphBiConComp_GetArticulation(bcc), e.n), e.art);
  // numArt must equal the number of flagged nodes.
  EXPECT_EQ(bcc->numArt, static_cast<int32_t>(std::count(e.art.begin(), e.art.end(), 1)));
  QVGR_GraphBiConComp_Free(bcc);
  QVGR_Graph_Free(g);
}

// Each graph name becomes the instance name, so fixture names must be valid GoogleTest parameter
// names (letters, digits and underscores).
INSTANTIATE_TEST_SUITE_P(Networkx, Reference, ::testing::ValuesIn(GraphNames()),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- numbering by hand

TEST_F(CompFixture, ConnectedNumberingOfDepthFirstAndUnionFind) {
  // Six nodes, with links joining {0,1} and {2,3}. Nodes 4 and 5 are isolated, which gives four
  // components in all.
  const Links links = {{0, 1}, {2, 3}};
  Graph* g = Build(6, links, 0, kPrepCC);
  GraphThin* thin = Thin(6, links);
  int32_t rc = -1;
  // Depth-first numbers components by their smallest node: {0,1} gets 0, {2,3} gets 1, 4 gets 2
  // and 5 gets 3.
  GraphConComp* dfs = QVGR_GraphConComp_CalcComp(g, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Ids(dfs->comp, 6), (std::vector<int32_t>{0, 0, 1, 1, 2, 3}));
  EXPECT_EQ(dfs->numComp, 4);
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, 2), 0);
  // Into the same result with a lent workspace.
  GraphConCompWork* work = QVGR_GraphConComp_CreateWork(g, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(QVGR_GraphConComp_CalcCompInto(g, thin, ccParms_, dfs, work), 0);
  // These are the labels PlainUnionFind gives for these links. Node 1 goes under 0 and node 3
  // under 2. The roots 0, 2, 4 and 5 are numbered 1 to 4, and each label is 4 minus its root's
  // number: 3, 3, 2, 2, 1, 0.
  EXPECT_EQ(Ids(dfs->comp, 6), (std::vector<int32_t>{3, 3, 2, 2, 1, 0}));
  EXPECT_EQ(dfs->numComp, 4);
  // The workspace and the result are separate objects and are freed separately.
  QVGR_GraphConComp_FreeWork(work);
  QVGR_GraphConComp_Free(dfs);
  QVGR_GraphThin_Free(thin);
  QVGR_Graph_Free(g);
}

// Random graphs of many components, with repeats and self links. Depth-first
// components without other hooks are found by a labelling search: labels,
// count, colours and link marks must be those of the hooked walk (forced by
// a finish hook that does nothing), also for nodes whose id arrays are gone.
// Union-find joins sets by size: its labels must be those of the plain rule
// that puts the to end's root under the from end's root.
int32_t FinishQuietly(Graph*, GraphNode*, void*) { return 0; }

// This is the reference rule: no ranks and no path compression, and the to end's root always goes
// under the from end's root. Roots are then numbered 1 to count in node order, and each node's
// label is count minus its root's number. For n=4 with links (1,0),(3,2): roots 1 and 3 get 1 and
// 2, so the labels are {1,1,0,0}.
std::vector<int32_t> PlainUnionFind(int32_t n, const Links& links) {
  std::vector<int32_t> parent(n);
  for (int32_t i = 0; i < n; ++i) parent[i] = i;
  // Follows parent pointers to the root without shortening the path, so the parent array stays
  // exactly as the joins left it.
  auto find = [&](int32_t x) {
    while (parent[x] != x) x = parent[x];
    return x;
  };
  for (auto [f, t] : links) {
    const int32_t a = find(f), b = find(t);
    // Equal roots, including every self link, are skipped, which keeps the parent array free of
    // cycles.
    if (a != b) parent[b] = a;
  }
  // Only the roots receive a number; the zero entries of other nodes are never read.
  std::vector<int32_t> number(n, 0);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (find(i) == i) number[i] = ++count;
  std::vector<int32_t> label(n);
  // Labels run from count-1 for the lowest-indexed root down to 0 for the highest.
  for (int32_t i = 0; i < n; ++i) label[i] = count - number[find(i)];
  return label;
}

// Takes the id arrays away from every third node of `g` (its other ends
// then come through the links) and puts them back when it goes.
class EveryThirdWithoutIds {
 public:
  // Saves keys and nbrIds of nodes 0, 3, 6 and so on, then nulls them. kept_[k] belongs to node
  // 3k.
  explicit EveryThirdWithoutIds(Graph* g) : g_(g) {
    for (int32_t i = 0; i < g_->n; i += 3) {
      GraphNode* node = Graph_GetNode(g_, i);
      kept_.push_back({node->keys, node->nbrIds});
      node->keys = node->nbrIds = nullptr;
    }
  }
  // Restores with the same stride, so g_->n must not change while the object lives, and the graph
  // must still exist when it is destroyed.
  ~EveryThirdWithoutIds() {
    for (int32_t i = 0, k = 0; i < g_->n; i += 3, ++k) {
      GraphNode* node = Graph_GetNode(g_, i);
      node->keys = kept_[k].first;
      node->nbrIds = kept_[k].second;
    }
  }
  // Copying is deleted so that each saved pair is written back only once.
  EveryThirdWithoutIds(const EveryThirdWithoutIds&) = delete;
  EveryThirdWithoutIds& operator=(const EveryThirdWithoutIds&) = delete;

 private:
  Graph* g_;
  // Holds the saved (keys, nbrIds) pairs in node order, one pair per third node.
  std::vector<std::pair<int32_t*, int32_t*>> kept_;
};

TEST_F(CompFixture, ConnectedLabelsOfTheFastRoadsAreThoseOfThePlainOnes) {
  // `caches` is passed straight to Build. The case with n=1, m=1 can only hold a self link.
  struct Case {
    int32_t n, m;
    bool caches;
  };
  for (Case c : {Case{1, 1, false}, Case{50, 20, false}, Case{300, 200, true}, Case{300, 330, false},
                 Case{400, 1200, true}}) {
    // Each seed gives a fixed mt19937 stream, and `at` records the case and seed in failure
    // messages so a failure can be reproduced.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      // Both bounds are inclusive, so a link's ends may coincide (self links) and links may
      // repeat.
      std::uniform_int_distribution<int32_t> pick(0, c.n - 1);
      Links links;
      for (int32_t k = 0; k < c.m; ++k) links.push_back({pick(rng), pick(rng)});
      const std::string at = "n=" + std::to_string(c.n) + " m=" + std::to_string(c.m) + " seed " + std::to_string(seed);
      // kPrepDfsHooks is needed because hooks are installed and removed on this graph further on.
      Graph* g = Build(c.n, links, 0, kPrepCC | kPrepDfsHooks, c.caches);
      // Takes a snapshot of the visited mark of every link in list order, followed by every node's
      // colour.
      auto state = [g] {
        std::vector<int32_t> out;
        for (PtrListNode* ln = g->links->head; ln; ln = ln->next)
          out.push_back(GraphLink_GetAttrInt(g, static_cast<GraphLink*>(ln->data), LINKATTR_VISITED, -1));
        for (int32_t i = 0; i < g->n; ++i) out.push_back(GraphNode_GetAttrInt(g, Graph_GetNode(g, i), NODEATTR_COLOR, -1));
        return out;
      };
      int32_t rc = -1;
      // With no hooks installed, the labelling search must be available.
      ASSERT_TRUE(GraphUDFS_CanLabelTrees(g));
      // This run comes first, on untouched colours and marks, so its snapshot shows what the
      // labelling search leaves behind.
      GraphConComp* labelled = QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc);  // on fresh colours and marks
      ASSERT_EQ(rc, 0) << at;
      const std::vector<int32_t> labelledState = state();
      // The labelling run must leave no start or discover hook installed.
      EXPECT_EQ(Graph_GetHook(g, GRATTR_DFS_START, nullptr), nullptr);
      EXPECT_EQ(Graph_GetHook(g, GRATTR_DFS_DISCOVER, nullptr), nullptr);
      // A finish hook that does nothing turns the labelling search off and forces the hooked walk.
      ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_FINISH>(g, FinishQuietly), 0);
      ASSERT_FALSE(GraphUDFS_CanLabelTrees(g));
      GraphConComp* walked = QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc);
      ASSERT_EQ(rc, 0) << at;
      // The hook is removed again so the in-place run below takes the labelling search.
      ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_FINISH>(g, nullptr), 0);
      EXPECT_EQ(Ids(labelled->comp, c.n), Ids(walked->comp, c.n)) << at;
      EXPECT_EQ(labelled->numComp, walked->numComp) << at;
      // The walked run has overwritten the marks by now, so equality means both paths leave
      // identical marks and colours.
      EXPECT_EQ(labelledState, state()) << at;

      {
        // Scoped, so the id arrays come back at the closing brace, before the graph is used or
        // freed again.
        const EveryThirdWithoutIds dropped(g);
        // Recomputes into the existing labelled result without a workspace while every third node
        // lacks id arrays.
        ASSERT_EQ(QVGR_GraphConComp_CalcCompInto(g, nullptr, ccParms_, labelled, nullptr), 0);
        EXPECT_EQ(Ids(labelled->comp, c.n), Ids(walked->comp, c.n)) << at << " without id arrays";
      }

      GraphThin* thin = Thin(c.n, links);
      // Only a thin graph is given and the algorithm is still depth-first, so the ids must match
      // the walk's numbering exactly.
      GraphConComp* joined = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms_, &rc);  // depth-first ids
      ASSERT_EQ(rc, 0) << at;
      EXPECT_EQ(Ids(joined->comp, c.n), Ids(walked->comp, c.n)) << at << " without a graph";
      EXPECT_EQ(joined->numComp, walked->numComp) << at << " without a graph";
      QVGR_GraphConComp_Free(joined);
      // Switches to union-find; it is switched back below because ccParms_ is shared by every case
      // and seed in this loop.
      ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmAlgorithm, kConCompUnionFind), 0);
      GraphConComp* uf = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms_, &rc);
      ASSERT_EQ(rc, 0) << at;
      const std::vector<int32_t> plain = PlainUnionFind(c.n, links);
      EXPECT_EQ(Ids(uf->comp, c.n), plain) << at;
      // Plain labels run from count-1 down to 0, so the largest label plus one is the set count;
      // for example, labels {1,1,0,0} give 2.
      EXPECT_EQ(uf->numComp, *std::max_element(plain.begin(), plain.end()) + 1) << at;
      // Whatever the numbering, union-find and the walk must give the same partition.
      EXPECT_EQ(Canonical(Ids(uf->comp, c.n)), Canonical(Ids(walked->comp, c.n))) << at;
      ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmAlgorithm, kConCompDepthFirst), 0);

      QVGR_GraphConComp_Free(uf);
      QVGR_GraphThin_Free(thin);
      QVGR_GraphConComp_Free(labelled);
      QVGR_GraphConComp_Free(walked);
      QVGR_Graph_Free(g);
    }
  }
}

int32_t InitQuietly(Graph*, GraphNode*, void*) { return 0; }

// Strong and biconnected components run a walk of their own unless a
// depth-first hook is installed; with a do-nothing hook they take the hooked
// walk, and both must give the same ids, counts and node colours (also on
// self links, parallel entries and nodes without id arrays).
TEST_F(CompFixture, StrongAndBiconnectedOwnWalksAreTheHookedOnes) {
  struct Case {
    int32_t n, m;
    bool caches;
  };
  // Each case and seed builds fresh graphs twice, once with id arrays and once without.
  for (Case c : {Case{1, 1, false}, Case{40, 30, false}, Case{200, 260, true}, Case{300, 900, true}}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      std::uniform_int_distribution<int32_t> pick(0, c.n - 1);
      Links links;
      for (int32_t k = 0; k < c.m; ++k) links.push_back({pick(rng), pick(rng)});
      const std::string at = "n=" + std::to_string(c.n) + " m=" + std::to_string(c.m) + " seed " + std::to_string(seed);
      auto colours = [](Graph* g) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < g->n; ++i) out.push_back(GraphNode_GetAttrInt(g, Graph_GetNode(g, i), NODEATTR_COLOR, -1));
        return out;
      };
      // Fresh graphs on each pass mean the own walk and the hooked walk start from the same
      // colours.
      for (bool dropIds : {false, true}) {
        const std::string where = at + (dropIds ? " without id arrays" : "");
        // The directed graph serves the strong components and the undirected one the biconnected
        // components.
        Graph* dg = Build(c.n, links, 1, kPrepSCC | kPrepDfsHooks, c.caches);
        Graph* ug = Build(c.n, links, 0, kPrepBCC | kPrepDfsHooks, c.caches);
        // The optionals are reset before the graphs are freed, because their destructors write
        // back into those graphs' nodes.
        std::optional<EveryThirdWithoutIds> dropD, dropU;
        if (dropIds) {
          dropD.emplace(dg);
          dropU.emplace(ug);
        }
        int32_t rc = -1;
        GraphConComp* ownScc = QVGR_GraphConComp_CalcComp(dg, nullptr, ccParms_, &rc);
        ASSERT_EQ(rc, 0) << where;
        // The colours are saved right after the own walk, before the hooked run overwrites them.
        const std::vector<int32_t> ownSccColours = colours(dg);
        GraphBiConComp* ownBcc = QVGR_GraphBiConComp_CalcComp(ug, bccParms_, &rc);
        ASSERT_EQ(rc, 0) << where;
        const std::vector<int32_t> ownBccColours = colours(ug);
        // A do-nothing init-node hook on both graphs makes the next two runs take the hooked walk.
        for (Graph* g : {dg, ug}) ASSERT_EQ(Graph_SetHookT<GRATTR_DFS_INIT_NODE>(g, InitQuietly), 0);
        GraphConComp* hookedScc = QVGR_GraphConComp_CalcComp(dg, nullptr, ccParms_, &rc);
        ASSERT_EQ(rc, 0) << where;
        GraphBiConComp* hookedBcc = QVGR_GraphBiConComp_CalcComp(ug, bccParms_, &rc);
        ASSERT_EQ(rc, 0) << where;
        EXPECT_EQ(Ids(ownScc->comp, c.n), Ids(hookedScc->comp, c.n)) << where;
        EXPECT_EQ(ownScc->numComp, hookedScc->numComp) << where;
        EXPECT_EQ(ownSccColours, colours(dg)) << where;
        // The thin-graph check does not depend on the id arrays, so it runs only on the pass that
        // keeps them.
        if (!dropIds) {
          // Without a graph, the walk over the thin graph's links (repeats and
          // self links included) gives the same ids.
          GraphThin* thin = Thin(c.n, links);
          // The directed flag is cleared again before rc is asserted, so a failure here cannot
          // leave it set for later iterations.
          ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmThinDirected, 1), 0);
          GraphConComp* thinScc = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms_, &rc);
          ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmThinDirected, 0), 0);
          ASSERT_EQ(rc, 0) << where;
          EXPECT_EQ(Ids(thinScc->comp, c.n), Ids(ownScc->comp, c.n)) << where << " on the thin graph";
          EXPECT_EQ(thinScc->numComp, ownScc->numComp) << where << " on the thin graph";
          QVGR_GraphConComp_Free(thinScc);
          QVGR_GraphThin_Free(thin);
        }
        // Each result is read with its own link count; the two must agree for the vectors to
        // compare equal.
        EXPECT_EQ(Ids(ownBcc->linkComp, ownBcc->numLinks), Ids(hookedBcc->linkComp, hookedBcc->numLinks)) << where;
        EXPECT_EQ(Ids(ownBcc->articulation, c.n), Ids(hookedBcc->articulation, c.n)) << where;
        EXPECT_EQ(ownBcc->numComp, hookedBcc->numComp) << where;
        EXPECT_EQ(ownBcc->numArt, hookedBcc->numArt) << where;
        EXPECT_EQ(ownBccColours, colours(ug)) << where;
        // Restores the id arrays before the graphs they belong to are freed.
        dropD.reset();
        dropU.reset();
        QVGR_GraphConComp_Free(ownScc);
        QVGR_GraphConComp_Free(hookedScc);
        QVGR_GraphBiConComp_Free(ownBcc);
        QVGR_GraphBiConComp_Free(hookedBcc);
        QVGR_Graph_Free(dg);
        QVGR_Graph_Free(ug);
      }
    }
  }
}

TEST_F(CompFixture, StrongNumberingCycleBeforeItsFeeder) {
  // Links 0→1→2→0 form a cycle, which node 3 feeds through 3→0.
  Graph* g = Build(4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}}, 1, kPrepSCC);
  int32_t rc = -1;
  GraphConComp* scc = QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // The cycle completes first and gets 0. Node 3, which reaches it, gets 1.
  EXPECT_EQ(Ids(scc->comp, 4), (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_EQ(scc->numComp, 2);
  // The hooks are cleared after the run.
  EXPECT_EQ(Graph_GetHook(g, GRATTR_DFS_DISCOVER, nullptr), nullptr);
  EXPECT_EQ(Graph_GetHook(g, GRATTR_DFS_FINISH, nullptr), nullptr);
  QVGR_GraphConComp_Free(scc);
  QVGR_Graph_Free(g);
}

// On path 0-1-2 each link is a bridge and forms its own component.
TEST_F(CompFixture, BiconnectedNumberingPathTriangleAndRepeatedRun) {
  Graph* path = Build(3, {{0, 1}, {1, 2}}, 0, kPrepBCC);
  int32_t rc = -1;
  GraphBiConComp* bcc = QVGR_GraphBiConComp_CalcComp(path, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // Node 1 joins the two bridges, so it alone is an articulation point.
  EXPECT_EQ(Ids(bcc->linkComp, 2), (std::vector<int32_t>{1, 0}));  // (1,2) completes first
  EXPECT_EQ(bcc->numComp, 2);
  EXPECT_EQ(Ids(bcc->articulation, 3), (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(bcc->numArt, 1);
  // Into the same result the count is not reset: the numbers go on.
  ASSERT_EQ(GraphBiConComp_CalcComp(path, bccParms_, bcc, nullptr), 0);
  EXPECT_EQ(Ids(bcc->linkComp, 2), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(bcc->numComp, 4);
  EXPECT_EQ(bcc->numArt, 1);
  QVGR_GraphBiConComp_Free(bcc);

  Graph* tri = Build(3, {{0, 1}, {1, 2}, {2, 0}}, 0, kPrepBCC);
  // The workspace and the result are made separately and then lent to the calculation.
  GraphBiConCompWork* work = QVGR_GraphBiConComp_CreateWork(tri, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  bcc = QVGR_GraphBiConComp_Create(tri, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(GraphBiConComp_CalcComp(tri, bccParms_, bcc, work), 0);
  // All three triangle links form one block, and no node separates it.
  EXPECT_EQ(Ids(bcc->linkComp, 3), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(bcc->numComp, 1);
  EXPECT_EQ(bcc->numArt, 0);
  QVGR_GraphBiConComp_FreeWork(work);
  QVGR_GraphBiConComp_Free(bcc);
  QVGR_Graph_Free(tri);
  QVGR_Graph_Free(path);
}

TEST_F(CompFixture, BiconnectedRootWithTwoChildrenAndSelfLinks) {
  // Two triangles sharing node 0 (the root): 0 is an articulation point.
  Graph* bow = Build(5, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}, 0, kPrepBCC);
  int32_t rc = -1;
  // Root 0 has two walk children, one per triangle, and this is what makes it an articulation
  // point.
  GraphBiConComp* bcc = QVGR_GraphBiConComp_CalcComp(bow, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  // Links 0–2 form the first triangle and get 0; links 3–5 form the second and get 1.
  EXPECT_EQ(Ids(bcc->linkComp, 6), (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(Ids(bcc->articulation, 5), (std::vector<int32_t>{1, 0, 0, 0, 0}));
  QVGR_GraphBiConComp_Free(bcc);
  QVGR_Graph_Free(bow);

  // Links 0:(0,0) 1:(0,1) 2:(1,1) 3:(1,2). The root's self link is in no
  // component; the self link at 1 is a back link and joins 1's component.
  Graph* g = Build(3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}, 0, kPrepBCC);
  // The walk from 0 skips the root's self link (link 0) and goes to 1 by link 1. At 1, self link 2
  // is a back link. Link 3 to node 2 completes first and gets 0, after which links 1 and 2 close
  // as component 1.
  bcc = QVGR_GraphBiConComp_CalcComp(g, bccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(Ids(bcc->linkComp, 4), (std::vector<int32_t>{-1, 1, 1, 0}));
  EXPECT_EQ(bcc->numComp, 2);
  // Node 1 separates 0 from 2, so it is the only articulation point.
  EXPECT_EQ(Ids(bcc->articulation, 3), (std::vector<int32_t>{0, 1, 0}));
  QVGR_GraphBiConComp_Free(bcc);
  QVGR_Graph_Free(g);
}

// ---------------------------------------------------------------- errors and parameters

TEST_F(CompFixture, DirectedGraphsRefuseUnionFindAndBiconnected) {
  // The graph is prepared for both strong and biconnected components, so the refusals come from
  // the direction check and not from a missing registration.
  Graph* g = Build(3, {{0, 1}}, 1, kPrepSCC | kPrepBCC);
  GraphThin* thin = Thin(3, {{0, 1}});
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, kConCompUnionFind), 0);
  int32_t rc = -1;
  // Union-find on a directed graph returns no result and logs exactly one error.
  EXPECT_EQ(QVGR_GraphConComp_CalcComp(g, thin, ccParms_, &rc), nullptr);
  EXPECT_EQ(rc, QVEGR_UNIONFIND_DIRECTED);
  ASSERT_EQ(Msgs(QVEGR_UNIONFIND_DIRECTED).size(), 1u);
  EXPECT_EQ(Msgs(QVEGR_UNIONFIND_DIRECTED)[0].level, LOG_LEVEL_ERROR);

  // The biconnected refusal names the calculation in its message arguments.
  EXPECT_EQ(QVGR_GraphBiConComp_CalcComp(g, bccParms_, &rc), nullptr);
  EXPECT_EQ(rc, QVEGR_UNDIRECTED_ONLY);
  ASSERT_EQ(Msgs(QVEGR_UNDIRECTED_ONLY).size(), 1u);
  EXPECT_EQ(Msgs(QVEGR_UNDIRECTED_ONLY)[0].args, "bi-connected components");
  QVGR_GraphThin_Free(thin);
  QVGR_Graph_Free(g);
}

TEST_F(CompFixture, MissingRegistrationsNameTheirInits) {
  // Directions 1 and 2 both require the strong-components init; undirected graphs require the
  // connected one. The args name the init and then the calculation.
  struct Case {
    int32_t direction;
    bool biconnected;
    const char* args;
  } cases[] = {
      {0, false, "GraphConComp_Init,GraphConComp_CalcComp"},
      {1, false, "GraphSConComp_Init,GraphConComp_CalcComp"},
      {2, false, "GraphSConComp_Init,GraphConComp_CalcComp"},
      {0, true, "GraphBiConComp_Init,GraphBiConComp_CalcComp"},
  };
  for (const Case& c : cases) {
    // Clearing the log for each case means the single-message check counts only this case.
    msgLog_.msgs.clear();
    // Prepared for every walk but not for the calculation itself.
    Graph* g = Build(3, {{0, 1}}, c.direction, kPrepDFS | kPrepUDFS);
    int32_t rc = -1;
    if (c.biconnected)
      EXPECT_EQ(QVGR_GraphBiConComp_CalcComp(g, bccParms_, &rc), nullptr);
    else
      EXPECT_EQ(QVGR_GraphConComp_CalcComp(g, nullptr, ccParms_, &rc), nullptr);
    EXPECT_EQ(rc, QVEGR_NOTINIT) << c.args;
    ASSERT_EQ(Msgs(QVEGR_NOTINIT).size(), 1u) << c.args;
    EXPECT_EQ(Msgs(QVEGR_NOTINIT)[0].args, c.args);
    QVGR_Graph_Free(g);
  }
}

TEST_F(CompFixture, MissingObjectsAreArgumentErrors) {
  Graph* g = Build(3, {{0, 1}}, 0, kPrepCC);
  int32_t rc = -1;
  // Creates a valid result so that each call below lacks exactly one of its inputs.
  GraphConComp* comp = QVGR_GraphConComp_Create(g, nullptr, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(g, nullptr, ccParms_, nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(g, nullptr, nullptr, comp, nullptr), QV_ARGERROR);
  // The call without the QVGR prefix checks its arguments the same way.
  EXPECT_EQ(GraphConComp_CalcComp(g, nullptr, ccParms_, comp, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(nullptr, nullptr, ccParms_, comp, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphConComp_Create(nullptr, nullptr, ccParms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // Union-find needs the thin graph; a thin graph whose node count was set
  // below its ids is refused, not read out of bounds.
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, kConCompUnionFind), 0);
  // Union-find refuses to run without a thin graph even when a graph is given.
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(g, nullptr, ccParms_, comp, nullptr), QV_ARGERROR);
  // Built with three nodes; lowering numNodes to 2 later leaves link (1,2) pointing past the node
  // range.
  GraphThin* thin = Thin(3, {{0, 1}, {1, 2}});
  GraphConComp* small = QVGR_GraphConComp_Create(nullptr, thin, ccParms_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(QVGR_GraphConComp_CalcCompInto(nullptr, thin, ccParms_, small, nullptr), 0);
  const std::vector<int32_t> before = Ids(small->comp, 3);
  thin->numNodes = 2;
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(nullptr, thin, ccParms_, small, nullptr), QV_ARGERROR);
  EXPECT_EQ(Ids(small->comp, 3), before);  // the refused run leaves the result as it was
  // So are strong components of such a directed thin graph; union-find on one
  // fails as on a directed graph.
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmThinDirected, 1), 0);
  // With the directed flag set, union-find returns its direction error rather than the bounds
  // error.
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(nullptr, thin, ccParms_, small, nullptr), QVEGR_UNIONFIND_DIRECTED);
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, kConCompDepthFirst), 0);
  // Depth-first on the same directed thin graph is refused for the out-of-range id, and the result
  // is left untouched.
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(nullptr, thin, ccParms_, small, nullptr), QV_ARGERROR);
  EXPECT_EQ(Ids(small->comp, 3), before);
  // Both settings go back to undirected union-find so the thin graph alone can create the one-node
  // result.
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, kConCompParmThinDirected, 0), 0);
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, kConCompUnionFind), 0);
  // A result made for fewer nodes than the graph has is refused.
  thin->numNodes = 1;
  // tiny is sized for one node, while g has three.
  GraphConComp* tiny = QVGR_GraphConComp_Create(nullptr, thin, ccParms_, &rc);
  ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, kConCompDepthFirst), 0);
  EXPECT_EQ(QVGR_GraphConComp_CalcCompInto(g, nullptr, ccParms_, tiny, nullptr), QV_ARGERROR);
  // A null result is refused by the biconnected calculation as well.
  EXPECT_EQ(GraphBiConComp_CalcComp(g, bccParms_, nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphBiConComp_Create(nullptr, bccParms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  QVGR_GraphConComp_Free(tiny);
  QVGR_GraphConComp_Free(small);
  QVGR_GraphThin_Free(thin);
  QVGR_GraphConComp_Free(comp);
  QVGR_Graph_Free(g);
  // Every free accepts null.
  EXPECT_EQ(QVGR_GraphConComp_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphConComp_FreeWork(nullptr), 0);
  EXPECT_EQ(QVGR_GraphConCompParms_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphBiConComp_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphBiConComp_FreeWork(nullptr), 0);
  EXPECT_EQ(QVGR_GraphBiConCompParms_Free(nullptr), 0);
}

TEST_F(CompFixture, ParameterIdsAndValues) {
  int32_t rc = -1;
  // The algorithm parameter defaults to kConCompDepthFirst.
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(ccParms_, 2, &rc), kConCompDepthFirst);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, 2), 0);
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(ccParms_, 2, &rc), 2);
  const size_t before = msgLog_.msgs.size();
  struct Bad {
    int32_t id, value;
  } bad[] = {{0, 1}, {1, 1}, {4, 1}, {-1, 1}, {2, 0}, {2, 3}, {3, 2}, {3, -1}};
  for (const Bad& b : bad) EXPECT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, b.id, b.value), QV_ARGERROR) << b.id;
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(ccParms_, 2, &rc), 2);  // unchanged
  // Id 3 can be read and holds 0 by default.
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(ccParms_, 3, &rc), 0);
  EXPECT_EQ(rc, 0);
  // For an unknown id the returned 0 cannot be told apart from a real value; only rc reports the
  // error.
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(ccParms_, 4, &rc), 0);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphConCompParms_SetPtr(ccParms_, 7, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphBiConCompParms_SetPtr(bccParms_, 7, nullptr), QV_ARGERROR);
  // Each failure printed QV_ARGERROR at level 4.
  EXPECT_EQ(msgLog_.msgs.size() - before, std::size(bad) + 3);
  for (size_t i = before; i < msgLog_.msgs.size(); ++i) {
    EXPECT_EQ(msgLog_.msgs[i].code, QV_ARGERROR);
    EXPECT_EQ(msgLog_.msgs[i].level, LOG_LEVEL_ERROR);
  }
  // With null parameters, GetInt returns 0 and sets rc to QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphConCompParms_GetInt(nullptr, 2, &rc), 0);
  EXPECT_EQ(rc, QV_ARGERROR);
  // SetPtr id 1 replaces the shared LogHandler (null: silence), id 0 the pool.
  EXPECT_EQ(QVGR_GraphBiConCompParms_SetPtr(bccParms_, 1, nullptr), 0);
  EXPECT_EQ(env_.log, nullptr);
  EXPECT_EQ(QVGR_GraphConCompParms_SetPtr(ccParms_, 1, &msgLog_.base), 0);
  EXPECT_EQ(env_.log, &msgLog_.base);
  EXPECT_EQ(QVGR_GraphConCompParms_SetPtr(ccParms_, 0, pool_), 0);
  // A null pool is refused and env_.pool keeps pool_.
  EXPECT_EQ(QVGR_GraphConCompParms_SetPtr(ccParms_, 0, nullptr), QV_ARGERROR);
  EXPECT_EQ(env_.pool, pool_);
}

TEST_F(CompFixture, ForwardersTakeTheInstanceEnvironment) {
  // The instance state holds env_ and pool_; parameters created through the instance take env_
  // from it.
  VelmarInstState state{&env_, pool_, nullptr};
  VelmarInst inst{};
  inst.state = &state;
  int32_t rc = -1;
  GraphConCompParms* cp = QVGR_GraphConCompParms_Create(&inst, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(cp->env, &env_);
  GraphBiConCompParms* bp = QVGR_GraphBiConCompParms_Create(&inst, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(bp->env, &env_);
  // Creating parameters from a null instance fails with QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphConCompParms_Create(nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  QVGR_GraphConCompParms_Free(cp);
  QVGR_GraphBiConCompParms_Free(bp);
}

// ---------------------------------------------------------------- out of memory

// Fails the Nth allocation of each calculation, once and for good, until a
// run injects nothing: every run ends with the right answer or a clean
// QV_NOMEM and no result, and the pool balances. A failed push of the
// biconnected link stack must not pass for success.
TEST_F(CompFixture, OutOfMemoryEndsCleanly) {
  // The same "lesmis" fixture graph serves all four calculations.
  const Expected& e = AllExpected().at("lesmis");
  Graph* und = Build(e.n, e.links, 0, kPrepCC | kPrepBCC);
  Graph* dir = Build(e.n, e.links, 1, kPrepSCC);
  GraphThin* thin = Thin(e.n, e.links);
  enum Op { kDfs, kUnionFind, kStrong, kBiconnected };
  for (Op op : {kDfs, kUnionFind, kStrong, kBiconnected}) {
    for (bool keep : {false, true}) {
      // injected starts at 1 so the loop runs. It stops at the first run that injects no fault, or
      // at the 10000 cap.
      int32_t injected = 1;
      int64_t sawNoMem = 0;
      for (int64_t n = 1; injected > 0 && n < 10000; ++n) {
        // The algorithm is set anew before every run, with one value for union-find and another
        // for the other calculations.
        ASSERT_EQ(QVGR_GraphConCompParms_SetInt(ccParms_, 2, op == kUnionFind ? 2 : 1), 0);
        // InUse is sampled before the run, so the balance check after freeing covers both success
        // and failure.
        const int64_t inUse = InUse();
        qvk::SetFaultPlan({n, keep, 0});
        int32_t rc = -1;
        std::vector<int32_t> got;
        if (op == kBiconnected) {
          GraphBiConComp* r = QVGR_GraphBiConComp_CalcComp(und, bccParms_, &rc);
          // r is null when the run fails; both Free calls accept null, as
          // MissingObjectsAreArgumentErrors checks.
          if (r) got = Canonical(Ids(r->linkComp, r->numLinks));
          QVGR_GraphBiConComp_Free(r);
        } else {
          GraphConComp* r = QVGR_GraphConComp_CalcComp(op == kStrong ? dir : (op == kDfs ? und : nullptr),
                                                       op == kUnionFind ? thin : nullptr, ccParms_, &rc);
          if (r) got = Canonical(Ids(r->comp, e.n));
          QVGR_GraphConComp_Free(r);
        }
        // The injection count is read before the plan is cleared.
        injected = static_cast<int32_t>(qvk::FaultsInjected());
        // The plan is cleared so the checks and the next run's setup allocate normally.
        qvk::SetFaultPlan({});
        EXPECT_EQ(InUse(), inUse) << "op " << op << " n " << n;
        if (rc == QV_NOMEM) {
          ++sawNoMem;
          // A QV_NOMEM run must return no result, so nothing was read.
          EXPECT_TRUE(got.empty());
          continue;
        }
        ASSERT_EQ(rc, 0) << "op " << op << " n " << n;
        EXPECT_EQ(got, op == kBiconnected ? e.bcc : (op == kStrong ? e.scc : e.cc)) << "op " << op << " n " << n;
        // A correct answer from a run that had a fault injected means a failure was swallowed,
        // such as a failed push of the link stack.
        EXPECT_EQ(injected, 0) << "a failure passed for success, op " << op << " n " << n;
      }
      // At least one run must have hit an injected fault and reported QV_NOMEM.
      EXPECT_GT(sawNoMem, 0);
    }
  }
  QVGR_GraphThin_Free(thin);
  QVGR_Graph_Free(dir);
  QVGR_Graph_Free(und);
}

}  // namespace
}  // namespace comp_test
