// The transitive closure: the links and their creation order against a
// literal run of the scheme's three loops with the graph's own link tests,
// the added links alone on a graph too wide for n^2 memory,
// link sets against networkx, small fixtures worked by hand, weights of the
// added links, the given graph left unchanged, and failures that free the
// part-built closure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph_fixture.h"
#include "graph/grclosure.h"
#include "graph/grderive.h"

namespace {

using Pair = std::pair<int32_t, int32_t>;
using Pairs = std::vector<Pair>;

// Every graph made or passed to Keep goes into graphs_ and is freed in TearDown before the base
// teardown. Keep ignores null, so a failed call can be wrapped directly.
class Closure : public graph_test::GraphFixture {
 protected:
  void TearDown() override {
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    GraphFixture::TearDown();
  }
  // The graph is weighted only when w is given, and then link k gets w[k] for both weights.
  // QVEGR_ADDLINK_DUPLINK is accepted because random link lists can repeat a pair.
  Graph* Make(int32_t n, int32_t direction, const Pairs& links, const std::vector<double>& w = {}) {
    Graph* g = NewGraph(n, direction, !w.empty());
    for (size_t k = 0; k < links.size(); ++k) {
      int32_t rc = -1;
      if (w.empty()) QVGR_Graph_AddLink(g, links[k].first, links[k].second, &rc);
      else QVGR_Graph_AddLinkWeighted(g, links[k].first, links[k].second, w[k], w[k], &rc);
      EXPECT_TRUE(rc == 0 || rc == QVEGR_ADDLINK_DUPLINK) << rc;
    }
    graphs_.push_back(g);
    return g;
  }
  Graph* Keep(Graph* g) {
    if (g != nullptr) graphs_.push_back(g);
    return g;
  }
  // The link list is walked in creation order, giving (from id, to id) pairs.
  static Pairs LinkList(Graph* g) {
    Pairs out;
    for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
      const auto* l = static_cast<const GraphLink*>(ln->data);
      out.push_back({l->from->id, l->to->id});
    }
    return out;
  }
  std::vector<Graph*> graphs_;
};

// The scheme as written: a copy, then for i, j, k the link tests of
// QVGR_Graph_FindLink and one QVGR_Graph_AddLink per new link.
Pairs LiteralScheme(Graph* graph) {
  // Works on a copy, so the given graph stays as it was. Links added inside the loops are seen by
  // the later HasLink tests, as in the scheme. The order of the AddLink calls is the expected link
  // order of the closure.
  int32_t rc = 0;
  Graph* g = Graph_Copy(graph, &rc);
  const int32_t n = g->n;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      if (Graph_HasLink(g, j, i, &rc) == 0) continue;
      for (int32_t k = 0; k < n; ++k)
        if (Graph_HasLink(g, i, k, &rc) != 0 && Graph_HasLink(g, j, k, &rc) == 0) QVGR_Graph_AddLink(g, j, k, &rc);
    }
  Pairs out;
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
    const auto* l = static_cast<const GraphLink*>(ln->data);
    out.push_back({l->from->id, l->to->id});
  }
  QVGR_Graph_Free(g);
  return out;
}

// With dag set, self pairs are dropped and each pair runs from the lower id to the higher, so a
// directed graph built from them has no cycle. Fewer than m pairs may come back, and duplicates
// may remain.
Pairs RandomLinks(std::mt19937& rng, int32_t n, int32_t m, bool dag) {
  std::uniform_int_distribution<int32_t> pick(0, n - 1);
  Pairs out;
  for (int32_t k = 0; k < m; ++k) {
    int32_t a = pick(rng), b = pick(rng);
    if (dag && a == b) continue;
    if (dag && a > b) std::swap(a, b);
    out.push_back({a, b});
  }
  return out;
}

// Every adjacency holds its links sorted by the other end, each found by the
// graph's own search.
void ExpectAdjacencySound(Graph* g) {
  // keys[e] must match the other end and strictly increase, so no node lists a link twice. In the
  // entry total, a directed graph (direction 1) has one entry per link. Other graphs have two per
  // link, except a self link, which has one: undirected 0-1 sits in both nodes' adjacencies, while
  // 1-1 sits only in node 1's.
  int64_t entries = 0;
  for (int32_t x = 0; x < g->n; ++x) {
    const GraphNode* node = g->nodes[x];
    for (int32_t e = 0; e < node->degree; ++e) {
      const int32_t other = GraphLink_OtherEnd(node->adj[e], node)->id;
      EXPECT_EQ(node->keys[e], other);
      if (e > 0) { EXPECT_LT(node->keys[e - 1], other) << x; }
    }
    entries += node->degree;
  }
  int64_t expected = 0;
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
    const auto* l = static_cast<const GraphLink*>(ln->data);
    int32_t rc = -1;
    EXPECT_EQ(QVGR_Graph_FindLink(g, l->from->id, l->to->id, &rc), l);
    expected += (Graph_GetDirection(g) != 1 && l->from != l->to) ? 2 : 1;
  }
  EXPECT_EQ(entries, expected);
}

// The seed is fixed, so every run draws the same graphs. n = 10 + 13 * (round % 6), so rounds 0 to
// 8 give 10, 23, 36, 49, 62, 75, 10, 23, 36. Rounds 0 to 5 add 4 links per round over n (round 5:
// 75 + 20 = 95); rounds 6 to 8 use 3n. Rounds 0, 3 and 6 are acyclic.
TEST_F(Closure, SameLinksInTheSameOrderAsTheSchemesLoops) {
  std::mt19937 rng(5);
  for (int32_t direction : {1, 0, 2}) {
    // Sparse rounds, then dense ones whose strong parts interleave.
    for (int round = 0; round < 9; ++round) {
      const int32_t n = 10 + 13 * (round % 6);
      const int32_t m = round < 6 ? n + round * 4 : 3 * n;
      Graph* g = Make(n, direction, RandomLinks(rng, n, m, round % 3 == 0));
      const Pairs before = LinkList(g);
      int32_t rc = -1;
      Graph* c = Keep(QVGR_GraphTransCl_WarshallComp(g, &rc));
      ASSERT_EQ(rc, 0);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(LinkList(c), LiteralScheme(g)) << "direction " << direction << " n " << n;
      // The input's link list taken before the call must come back unchanged.
      EXPECT_EQ(LinkList(g), before);  // the given graph is unchanged
      EXPECT_EQ(Graph_GetDirection(c), direction);
      ExpectAdjacencySound(c);
    }
  }
}

struct SmallCase {
  const char* name;
  int32_t n;
  int32_t direction;
  Pairs links;
  Pairs closure;  // every link in creation order
};

// Directed cycle trace: at i=0, j=1 links to 0, and 0 reaches 1, so 1->1 is added. At i=1, j=0
// links to 1, and 1 reaches 0, so 0->0 is added. Undirected path trace: the loops add 1-1, then
// 0-0 and 0-2 at i=1, j=0, then 2-2 at j=2.
TEST_F(Closure, SmallFixtures) {
  const SmallCase cases[] = {
      {"directed path", 3, 1, {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}, {0, 2}}},
      {"directed cycle gains self links", 2, 1, {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}, {1, 1}, {0, 0}}},
      {"undirected path: every pair and a self link each", 3, 0, {{0, 1}, {1, 2}},
       {{0, 1}, {1, 2}, {1, 1}, {0, 0}, {0, 2}, {2, 2}}},
      {"directed self link stays alone", 2, 1, {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}},
      {"isolated nodes", 3, 0, {}, {}},
      {"no nodes", 0, 1, {}, {}},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t rc = -1;
    Graph* closure = Keep(QVGR_GraphTransCl_WarshallComp(Make(c.n, c.direction, c.links), &rc));
    ASSERT_EQ(rc, 0);
    ASSERT_NE(closure, nullptr);
    EXPECT_EQ(LinkList(closure), c.closure);
    EXPECT_EQ(closure->n, c.n);
  }
}

// Both given links keep 2.5 and 4.0 in both weights; the added 0->2 gets 0 in both.
TEST_F(Closure, AddedLinksWeighZeroAndGivenOnesKeepTheirWeights) {
  Graph* g = Make(3, 1, {{0, 1}, {1, 2}}, {2.5, 4.0});
  int32_t rc = -1;
  Graph* c = Keep(QVGR_GraphTransCl_WarshallComp(g, &rc));
  ASSERT_EQ(rc, 0);
  std::vector<double> w, w2;
  for (PtrListNode* ln = c->links->head; ln != nullptr; ln = ln->next) {
    w.push_back(QVGR_Graph_GetLinkWeight(static_cast<GraphLink*>(ln->data), c));
    w2.push_back(GraphLink_GetWeight2(c, static_cast<GraphLink*>(ln->data)));
  }
  EXPECT_EQ(w, (std::vector<double>{2.5, 4.0, 0.0}));
  EXPECT_EQ(w2, (std::vector<double>{2.5, 4.0, 0.0}));
}

// The added links alone, on a graph of 1.2 million nodes with three links:
// the work follows the links and the pairs, not the node count squared.
TEST_F(Closure, AddedLinksOfAWideSparseGraph) {
  // inUse is read after the graph is built, so the later check shows CompAdded returns all it took
  // once freed. 0->1 and 1->2 add 0->2, while n-1 -> n-2 adds nothing.
  const int32_t n = 1200000;
  Graph* g = Make(n, 1, {{0, 1}, {1, 2}, {n - 1, n - 2}});
  const int64_t inUse = InUse();
  int32_t rc = -1;
  GraphTransCl* tc = QVGR_GraphTransCl_CompAdded(g, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(QVGR_GraphTransCl_GetNumAdded(tc), 1);
  // The added links come as a flat array of end pairs; ends[0] and ends[1] are the first added
  // link.
  const int32_t* ends = QVGR_GraphTransCl_GetAdded(tc);
  EXPECT_EQ(Pair(ends[0], ends[1]), Pair(0, 2));
  EXPECT_EQ(QVGR_GraphTransCl_Free(tc), 0);
  EXPECT_EQ(InUse(), inUse);
  EXPECT_EQ(QVGR_GraphTransCl_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphTransCl_GetNumAdded(nullptr), 0);
  EXPECT_EQ(QVGR_GraphTransCl_GetAdded(nullptr), nullptr);
}

TEST_F(Closure, RefusedGraphs) {
  int32_t rc = 0;
  EXPECT_EQ(QVGR_GraphTransCl_WarshallComp(nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // A graph straight from Graph_Alloc is refused by both entry points. It is still put in graphs_
  // so TearDown frees it.
  Graph* unfinished = Graph_Alloc(&env_, 3, &rc);
  graphs_.push_back(unfinished);
  EXPECT_EQ(QVGR_GraphTransCl_WarshallComp(unfinished, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphTransCl_CompAdded(unfinished, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

// A closure that would pass its link cap, and one whose memory runs out at
// any allocation, is freed before the status returns: the pool is back where
// it was.
TEST_F(Closure, FailuresFreeThePartBuiltClosure) {
  // On a 30-node directed ring every node reaches every node, itself included, so the closure has
  // 30 * 30 = 900 links.
  Graph* g = Make(30, 1, [] {
    Pairs p;
    for (int32_t i = 0; i < 30; ++i) p.push_back({i, (i + 1) % 30});
    return p;
  }());
  const int64_t inUse = InUse();
  int32_t rc = 0;
  EXPECT_EQ(GraphTransCl_Warshall(g, 500, &rc), nullptr);  // the closure has 900 links
  EXPECT_EQ(rc, QV_NOMEM);
  EXPECT_EQ(InUse(), inUse);
  EXPECT_EQ(GraphTransCl_Warshall(g, 10, &rc), nullptr);  // fewer than the given links
  EXPECT_EQ(rc, QV_NOMEM);
  EXPECT_EQ(InUse(), inUse);
  // A cap of exactly 900 succeeds, so the cap is inclusive.
  Graph* whole = GraphTransCl_Warshall(g, 900, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QVGR_Graph_GetNumLinks(whole), 900);
  QVGR_Graph_Free(whole);
  EXPECT_EQ(InUse(), inUse);

  // Runs for both settings of the plan's second field. k counts up while the previous run still
  // had a fault fire, with at most 2000 runs. The result is freed before InUse is checked, so
  // success and failure alike must return the pool to inUse. A success must have had no fault
  // fired, and at least three QV_NOMEM runs show the plan reached allocations.
  for (bool keep : {false, true}) {
    int64_t injected = 1;
    int32_t sawNoMem = 0;
    for (int64_t k = 1; injected > 0 && k < 2000; ++k) {
      qvk::SetFaultPlan({k, keep, 0});
      int32_t st = -1;
      Graph* c = QVGR_GraphTransCl_WarshallComp(g, &st);
      const int32_t links = c != nullptr ? QVGR_Graph_GetNumLinks(c) : -1;
      injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      QVGR_Graph_Free(c);
      EXPECT_EQ(InUse(), inUse) << k;
      if (st == QV_NOMEM) {
        ++sawNoMem;
        EXPECT_EQ(c, nullptr);
        continue;
      }
      ASSERT_EQ(st, 0) << k;
      EXPECT_EQ(links, 900);
      EXPECT_EQ(injected, 0) << "a failure passed for success at " << k;
    }
    EXPECT_GE(sawNoMem, 3);
  }
}

// ---------------------------------------------------------------- networkx

constexpr const char* kScript = R"PY(
import sys
try:
    import networkx as nx
except ImportError:
    sys.exit(77)
lines = open(sys.argv[1]).read().split("\n")
pos = 0
while pos < len(lines) and lines[pos]:
    n, directed, m = map(int, lines[pos].split())
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(tuple(map(int, l.split())) for l in lines[pos + 1:pos + 1 + m])
    pos += 1 + m
    c = nx.transitive_closure(g, reflexive=False) if directed else None
    if directed:
        print(" ".join(f"{a},{b}" for a, b in c.edges()))
    else:
        print(" ".join(f"{a},{b}" for comp in nx.connected_components(g) for a in comp for b in comp if a < b))
)PY";

struct NxCase {
  const char* name;
  int32_t n;
  bool directed;
  Pairs links;
};

// The peer's link sets (unordered pairs without self links when undirected);
// skipped set when networkx is absent.
std::vector<std::set<Pair>> Networkx(const std::vector<NxCase>& cases, bool* skipped) {
  // Runs python once for all cases. The input holds "n directed m" per case, followed by its m
  // links, and the output holds one line of "a,b" tokens per case. Exit 77 (no networkx) or 127
  // (no python3 from the shell) marks the run skipped. Any other failure leaves out empty, which
  // the caller's size check reports. The temporary directory is removed in every case.
  std::vector<std::set<Pair>> out;
  char dir[] = "/tmp/nodrix-closure-XXXXXX";
  if (mkdtemp(dir) == nullptr) return out;
  const std::string base = dir;
  std::ofstream(base + "/peer.py") << kScript;
  {
    std::ofstream f(base + "/in.txt");
    for (const NxCase& c : cases) {
      f << c.n << " " << (c.directed ? 1 : 0) << " " << c.links.size() << "\n";
      for (const Pair& p : c.links) f << p.first << " " << p.second << "\n";
    }
  }
  const int raw = std::system(("/usr/bin/python3 " + base + "/peer.py " + base + "/in.txt > " + base +
                               "/out.txt 2>/dev/null").c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  *skipped = status == 77 || status == 127;
  std::ifstream in(base + "/out.txt");
  std::string line;
  while (status == 0 && std::getline(in, line)) {
    std::set<Pair> s;
    std::istringstream ss(line);
    std::string tok;
    while (ss >> tok) {
      const size_t comma = tok.find(',');
      s.insert({std::stoi(tok.substr(0, comma)), std::stoi(tok.substr(comma + 1))});
    }
    out.push_back(s);
  }
  std::system(("rm -rf " + base).c_str());
  return out;
}

// The header line is skipped, and n ends one past the highest id seen on either end.
Pairs CsvLinks(const std::string& file, int32_t* n) {
  std::ifstream in(std::string(CLOSURE_TEST_DATA_DIR) + "/" + file);
  std::string line;
  std::getline(in, line);
  Pairs out;
  *n = 0;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    const int32_t a = std::stoi(line.substr(0, comma)), b = std::stoi(line.substr(comma + 1));
    out.push_back({a, b});
    *n = std::max({*n, a + 1, b + 1});
  }
  return out;
}

// The forest links each v from 1 to 59 to a lower random node, except multiples of 7, which start
// new trees.
TEST_F(Closure, LinkSetsAgreeWithNetworkx) {
  std::mt19937 rng(17);
  int32_t karateN = 0;
  const Pairs karate = CsvLinks("graph_karate_links.csv", &karateN);
  Pairs forest;
  for (int32_t v = 1; v < 60; ++v)
    if (v % 7 != 0) forest.push_back({v, static_cast<int32_t>(rng() % v)});
  const std::vector<NxCase> cases = {
      {"random DAG", 120, true, RandomLinks(rng, 120, 240, true)},
      {"random digraph with cycles", 150, true, RandomLinks(rng, 150, 200, false)},
      {"karate", karateN, false, karate},
      {"forest", 60, false, forest},
  };
  bool skipped = false;
  const std::vector<std::set<Pair>> refs = Networkx(cases, &skipped);
  if (skipped) GTEST_SKIP() << "networkx is not installed for /usr/bin/python3";
  ASSERT_EQ(refs.size(), cases.size()) << "the networkx run failed";
  for (size_t i = 0; i < cases.size(); ++i) {
    const NxCase& c = cases[i];
    SCOPED_TRACE(c.name);
    int32_t rc = -1;
    // Directed closures are compared pair for pair, self links included. For undirected ones,
    // pairs are stored low end first and self links are counted apart, because the reference lists
    // only the pairs a<b of each connected part.
    Graph* closure = Keep(QVGR_GraphTransCl_WarshallComp(Make(c.n, c.directed ? 1 : 0, c.links), &rc));
    ASSERT_EQ(rc, 0);
    std::set<Pair> got;
    std::vector<int32_t> selfLinks(c.n, 0), partSize(c.n, 1);
    for (const Pair& p : LinkList(closure)) {
      if (c.directed) {
        got.insert(p);
      } else if (p.first == p.second) {
        ++selfLinks[p.first];
      } else {
        got.insert({std::min(p.first, p.second), std::max(p.first, p.second)});
      }
    }
    EXPECT_EQ(got, refs[i]);
    if (!c.directed) {
      // A node that appears in any pair lies in a part of two or more and must have exactly one
      // self link; a lone node must have none.
      for (const Pair& p : refs[i]) partSize[p.first] = partSize[p.second] = 2;  // in a part of two or more
      for (int32_t v = 0; v < c.n; ++v) EXPECT_EQ(selfLinks[v], partSize[v] >= 2 ? 1 : 0) << v;
    }
  }
}

}  // namespace
