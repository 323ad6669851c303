// Shortest-path searches: distances against networkx on real graphs, every
// built path a chain of existing links, the source-target forms, weights and
// their fallbacks, self links, hooks, path extraction, errors and out of
// memory.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grpath.h"
#include "kernel/qvk.h"

namespace {

struct Msg {
  int32_t level;
  int32_t code;
  std::string args;
};

// Keeps each message; 503 carries two length-and-text pairs.
struct MsgLog {
  LogHandler base;
  std::vector<Msg> msgs;
  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    std::string args;
    if (code == QVEGR_NOTINIT) {
      va_list ap;
      va_start(ap, code);
      for (int k = 0; k < 2; ++k) {
        const int32_t len = va_arg(ap, int32_t);
        if (k) args += ",";
        args += qvk::ToUtf8(std::u16string_view(va_arg(ap, const char16_t*), len));
      }
      va_end(ap);
    }
    reinterpret_cast<MsgLog*>(h)->msgs.push_back({level, code, args});
    return 0;
  }
  static int32_t PrintText(LogHandler*, int32_t, const char16_t*, int32_t, ...) { return 0; }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }
  MsgLog() { base = {PrintMsg, PrintText, Merge}; }
};

struct WLink {
  int32_t from, to;
  double w;
  double w2 = 0;
};
using WLinks = std::vector<WLink>;

std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(PATH_TEST_DATA_DIR) + "/" + file);
}

// A fixture graph and networkx's distances: per source, per node (-1 unreachable).
struct RealGraph {
  int32_t n = 0;
  WLinks links;
  std::map<int32_t, std::vector<double>> dist, hops;
};

const RealGraph& Load(const std::string& name) {
  static std::map<std::string, RealGraph> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  RealGraph& g = cache[name];
  for (auto& r : ReadCsv("path_" + name + "_links.csv")) g.links.push_back({std::stoi(r[0]), std::stoi(r[1]), std::stod(r[2])});
  for (auto& r : ReadCsv("path_" + name + "_expected.csv")) {
    const int32_t s = std::stoi(r[0]);
    g.dist[s].push_back(std::stod(r[2]));
    g.hops[s].push_back(std::stod(r[3]));
    g.n = std::max<int32_t>(g.n, std::stoi(r[1]) + 1);
  }
  return g;
}

enum Weights { kNoWeights = 0, kWeight = 1, kWeight2 = 2, kBoth = 3 };

class PathFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    env_.log = &log_.base;
    int32_t rc = -1;
    parms_ = GraphShortPathParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    QVGR_GraphShortPathParms_Free(parms_);
    EngineFixture::TearDown();
  }

  // A finalised graph with the links added in order; `dijk`/`bfs` run the
  // shortest-path init; `hooks` declares hooks 8-19 for recording.
  Graph* Build(int32_t n, const WLinks& links, int32_t direction, int32_t weights, bool dijk = true,
               bool bfs = true, bool hooks = false) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    if (g == nullptr) return nullptr;
    graphs_.push_back(g);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (weights & kWeight) {
      EXPECT_EQ(Graph_DeclareLinkWeight(g), 0);
    }
    if (weights & kWeight2) {
      EXPECT_EQ(Graph_DeclareLinkWeight2(g), 0);
    }
    GraphShortPath_Init(g, dijk, bfs);
    for (int32_t id = GRATTR_DIJK_INIT_NODE; hooks && id <= GRATTR_BFS_NONTREE_LINK; ++id) {
      EXPECT_EQ(Graph_DeclareGraphAttr(g, id, ATTR_PTR), 0);
    }
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (const WLink& l : links) {
      QVGR_Graph_AddLinkWeighted(g, l.from, l.to, l.w, l.w2, &rc);
      EXPECT_EQ(rc, 0) << l.from << "," << l.to;
    }
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }

  GraphShortPath* Result(Graph* g) {
    int32_t rc = -1;
    GraphShortPath* r = GraphShortPath_Create(g, nullptr, &rc);
    EXPECT_EQ(rc, 0);
    return r;
  }

  // The path the result builds to `target`, target first; empty when none.
  static std::vector<int32_t> PathTo(GraphShortPath* r, int32_t source, int32_t target) {
    EXPECT_EQ(QVGR_GraphShortPath_BuildPath(r, source, target), 0);
    const int32_t len = QVGR_GraphShortPath_GetPathLength(r);
    const int32_t* p = QVGR_GraphShortPath_GetPathNodes(r);
    EXPECT_EQ(p, QVGR_GraphShortPath_GetPathBuffer(r));
    return std::vector<int32_t>(p, p + len);
  }

  // The path is a chain of existing links from `source` to its first entry,
  // followed in their direction when the graph is directed; returns the sum
  // of the second weights along it.
  static double CheckChain(Graph* g, const std::vector<int32_t>& path, int32_t source) {
    EXPECT_FALSE(path.empty());
    if (path.empty()) return -1;
    EXPECT_EQ(path.back(), source);
    double sum = 0;
    for (size_t k = path.size() - 1; k > 0; --k) {
      const int32_t from = path[k], to = path[k - 1];
      int32_t rc = -1;
      GraphLink* link = QVGR_Graph_FindLink(g, from, to, &rc);
      EXPECT_NE(link, nullptr) << from << "->" << to;
      if (link == nullptr) return -1;
      if (Graph_GetDirection(g) != 0) {
        EXPECT_EQ(link->from->id, from) << "against the link's direction";
      }
      sum += GraphLink_GetWeight2(g, link);
    }
    return sum;
  }

  std::vector<Msg> Msgs(int32_t code) const {
    std::vector<Msg> out;
    for (const Msg& m : log_.msgs)
      if (m.code == code) out.push_back(m);
    return out;
  }

  MsgLog log_;
  GraphShortPathParms* parms_ = nullptr;
  std::vector<Graph*> graphs_;
};

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

// ---------------------------------------------------------------- real graphs

struct RealCase {
  const char* graph;
  int32_t direction;  // rdir is directed (direction 1)
};

class RealGraphTest : public PathFixture, public ::testing::WithParamInterface<RealCase> {};

// Weighted and hop distances from every fixture source equal networkx's;
// unreached nodes hold 1e20 and are their own predecessors; every reached
// node's path is a chain of links whose weights add up to its distance; the
// source-target forms give the full search's distance and path.
TEST_P(RealGraphTest, DistancesAndPathsMatchNetworkx) {
  const RealCase& c = GetParam();
  const RealGraph& e = Load(c.graph);
  Graph* g = Build(e.n, e.links, c.direction, kWeight);
  ASSERT_NE(g, nullptr);
  GraphShortPath* r = Result(g);
  GraphShortPath* st = Result(g);
  ASSERT_NE(r, nullptr);
  for (int32_t weighted : {1, 0}) {
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, weighted), 0);
    for (const auto& [s, expect] : weighted ? e.dist : e.hops) {
      ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, r, s), 0);
      const double* d = QVGR_GraphShortPath_GetDistances(r);
      const int32_t* pred = QVGR_GraphShortPath_GetPredecessors(r);
      for (int32_t v = 0; v < e.n; ++v) {
        SCOPED_TRACE(std::string(c.graph) + " weighted " + std::to_string(weighted) + " source " +
                     std::to_string(s) + " node " + std::to_string(v));
        if (expect[v] < 0) {
          EXPECT_EQ(d[v], 1e20);
          EXPECT_EQ(pred[v], v);
          EXPECT_TRUE(PathTo(r, s, v).empty());
          continue;
        }
        EXPECT_TRUE(Near(d[v], expect[v])) << d[v] << " vs " << expect[v];
        if (v == s) {
          EXPECT_EQ(pred[v], v);
          EXPECT_TRUE(PathTo(r, s, v).empty());
          continue;
        }
        const std::vector<int32_t> path = PathTo(r, s, v);
        const double sum = CheckChain(g, path, s);
        if (weighted) {
          EXPECT_TRUE(Near(sum, expect[v])) << sum;
        } else {
          EXPECT_EQ(static_cast<double>(path.size() - 1), expect[v]);
        }
        std::vector<int32_t> other(e.n, -7);
        int32_t count = -1;
        ASSERT_EQ(QVGR_GraphShortPath_PathFromPred(g, s, v, pred, other.data(), &count), 0);
        EXPECT_EQ(std::vector<int32_t>(other.begin(), other.begin() + count), path);
      }
      // Source-target searches to a few targets.
      for (int32_t t : {0, e.n / 3, e.n - 1}) {
        ASSERT_EQ(QVGR_GraphShortPath_DijkstraMemST3(g, parms_, st, s, t), 0);
        EXPECT_EQ(QVGR_GraphShortPath_GetDistances(st)[t], d[t]) << "target " << t;
        for (int32_t v = 0; !weighted && v < e.n; ++v) {
          EXPECT_EQ(QVGR_GraphShortPath_GetDistances(st)[v], d[v]);
        }
        std::vector<int32_t> full = PathTo(r, s, t);
        EXPECT_EQ(PathTo(st, s, t), full) << "target " << t;
      }
    }
  }
  QVGR_GraphShortPath_Free(st);
  QVGR_GraphShortPath_Free(r);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealGraphTest,
                         ::testing::Values(RealCase{"lesmis", 0}, RealCase{"miles", 0}, RealCase{"rdir", 1}),
                         [](const auto& info) {
                           return std::string(info.param.graph) + "_dir" + std::to_string(info.param.direction);
                         });

// ---------------------------------------------------------------- weights, self links, stops

// Triangle 0-1-2: weights 1, 1, 3 and second weights 5, 5, 7. The search
// uses the second weight, else the weight, else 1 per link.
TEST_F(PathFixture, WeightFallsBackFromSecondWeightToWeightToOne) {
  const WLinks tri = {{0, 1, 1, 5}, {1, 2, 1, 5}, {0, 2, 3, 7}};
  struct {
    int32_t weights;
    double to1, to2;
    int32_t pred2;
  } cases[] = {{kNoWeights, 1, 1, 0}, {kWeight, 1, 2, 1}, {kBoth, 5, 7, 0}, {kWeight2, 5, 7, 0}};
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 1), 0);
  for (const auto& c : cases) {
    Graph* g = Build(3, tri, 0, c.weights);
    int32_t rc = -1;
    GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r->dist[1], c.to1) << c.weights;
    EXPECT_EQ(r->dist[2], c.to2) << c.weights;
    EXPECT_EQ(r->pred[2], c.pred2) << c.weights;
    QVGR_GraphShortPath_Free(r);
  }
}

// Lengths equal by the tie rule keep the path found first, whichever rounds
// lower; a length shorter beyond the rule replaces it. From node 0 the path
// over 2 reaches 3 first (2 is settled before 1); the one over 1 comes after.
TEST_F(PathFixture, EqualLengthsKeepThePathFoundFirst) {
  struct {
    const char* name;
    WLinks links;
    double to3;
    int32_t pred3;
  } cases[] = {
      // 1000000.1 + 0.2 rounds to 1000000.2999999999, below 1000000.0 + 0.3.
      {"tie", {{0, 1, 1000000.1}, {1, 3, 0.2}, {0, 2, 1000000.0}, {2, 3, 0.3}}, 1000000.0 + 0.3, 2},
      {"shorter", {{0, 1, 1000000.1}, {1, 3, 0.1}, {0, 2, 1000000.0}, {2, 3, 0.3}}, 1000000.1 + 0.1, 1},
  };
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 1), 0);
  for (const auto& c : cases) {
    Graph* g = Build(4, c.links, 0, kWeight);
    int32_t rc = -1;
    GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r->dist[3], c.to3) << c.name;
    EXPECT_EQ(r->pred[3], c.pred3) << c.name;
    QVGR_GraphShortPath_Free(r);
  }
}

// The tie rule is relative to the lengths compared, so the unit of the
// weights changes nothing but the lengths: the same graph with its weights
// times any unit gives the same predecessors and its distances times the
// unit. The weights mix sums that tie exactly at unit 1 (1 + 2 = 3) and
// round apart at other units with lengths that differ by 1e-4 relative
// (2.9999), which a margin of 1e-14 that does not shrink below length 1
// took as equal at small units.
TEST_F(PathFixture, WeightedSearchesFollowTheUnitOfTheWeights) {
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 1), 0);
  // 0 -> 1 -> 3 at 3 + 3 and 0 -> 2 -> 3 at 3 + 2.9999: the second is shorter.
  const WLinks small = {{0, 1, 3}, {1, 3, 3}, {0, 2, 3}, {2, 3, 2.9999}};
  const double values[] = {1, 2, 3, 2.9999, 1.5, 0.5, 1.0001};
  uint64_t seed = 69;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((seed >> 33) % bound);
  };
  WLinks random;
  std::set<std::pair<int32_t, int32_t>> seen;
  while (random.size() < 120) {
    const int32_t a = next(40), b = next(40);
    if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second)
      random.push_back({a, b, values[next(std::size(values))]});
  }
  struct Case {
    const char* name;
    int32_t n;
    const WLinks* links;
  } cases[] = {{"the near-tie of two paths", 4, &small}, {"random", 40, &random}};
  for (const Case& c : cases) {
    for (int32_t direction : {0, 1, 2}) {
      std::vector<GraphShortPath*> atOne;
      for (double unit : {1.0, 1e-12, 1e-9, 1e-3, 0.1, 3.0, 1e3, 1e9, 1e12}) {
        SCOPED_TRACE(std::string(c.name) + ", direction " + std::to_string(direction) + ", unit " +
                     std::to_string(unit));
        WLinks scaled = *c.links;
        for (WLink& l : scaled) l.w *= unit;
        Graph* g = Build(c.n, scaled, direction, kWeight);
        for (int32_t s = 0; s < c.n; ++s) {
          int32_t rc = -1;
          GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, s, &rc);
          ASSERT_EQ(rc, 0);
          if (unit == 1.0) {
            atOne.push_back(r);
            continue;
          }
          const GraphShortPath* one = atOne[s];
          for (int32_t v = 0; v < c.n; ++v) {
            EXPECT_EQ(r->pred[v], one->pred[v]) << s << " -> " << v;
            if (one->dist[v] >= kPathInfinity) {
              EXPECT_GE(r->dist[v], kPathInfinity);
            } else {
              EXPECT_NEAR(r->dist[v], one->dist[v] * unit, 1e-13 * one->dist[v] * unit) << s << " -> " << v;
            }
          }
          QVGR_GraphShortPath_Free(r);
        }
      }
      if (c.links == &small) {
        EXPECT_EQ(atOne[0]->pred[3], 2);
      }
      for (GraphShortPath* r : atOne) QVGR_GraphShortPath_Free(r);
    }
  }
}

// A self link at the source, weighted or not, leaves the source at distance
// 0 as its own predecessor; a negative self link elsewhere changes nothing.
TEST_F(PathFixture, SelfLinksNeverChangeADistance) {
  const WLinks links = {{0, 0, 0.5}, {0, 1, 2}, {1, 1, -3}, {1, 2, 1}};
  for (int32_t direction : {0, 1, 2}) {
    Graph* g = Build(3, links, direction, kWeight);
    for (int32_t weighted : {1, 0}) {
      ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, weighted), 0);
      int32_t rc = -1;
      GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, 0, &rc);
      ASSERT_EQ(rc, 0);
      const std::vector<double> expect = weighted ? std::vector<double>{0, 2, 3} : std::vector<double>{0, 1, 2};
      EXPECT_EQ(std::vector<double>(r->dist, r->dist + 3), expect) << "direction " << direction;
      EXPECT_EQ(std::vector<int32_t>(r->pred, r->pred + 3), (std::vector<int32_t>{0, 0, 1}));
      QVGR_GraphShortPath_Free(r);
    }
  }
}

// A direction-2 graph keeps each link at both ends: Dijkstra follows only the
// links that leave a node, the hop counts follow both directions.
TEST_F(PathFixture, DirectionTwoWeightedFollowsLeavingLinksOnly) {
  Graph* g = Build(3, {{0, 1, 1}, {2, 0, 1}, {1, 2, 5}}, 2, kWeight);
  for (auto [weighted, expect] : {std::pair{1, std::vector<double>{0, 1, 6}}, std::pair{0, std::vector<double>{0, 1, 1}}}) {
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, weighted), 0);
    int32_t rc = -1;
    GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, 0, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::vector<double>(r->dist, r->dist + 3), expect) << "weighted " << weighted;
    QVGR_GraphShortPath_Free(r);
  }
}

// On the path 0-1-2-3 a weighted source-target search ends right after the
// target is finished; the hop-count form runs the full search.
TEST_F(PathFixture, WeightedTargetSearchStopsAfterTheTarget) {
  Graph* g = Build(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, 0, kWeight);
  std::vector<int32_t> state(4), pred(4);
  std::vector<double> dist(4);
  ASSERT_EQ(QVGR_GraphShortPath_DijkstraMemST(g, 0, 1, state.data(), pred.data(), dist.data()), 0);
  EXPECT_EQ(state, (std::vector<int32_t>{1, 2, 1, 0}));  // the source never enters the heap
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 2, 1e20}));
  EXPECT_EQ(Graph_GetHook(g, GRATTR_DIJK_FINISH, nullptr), nullptr) << "the stop hook is cleared";

  std::vector<int32_t> colours(4);
  ASSERT_EQ(GraphShortPath_DijkstraUnweightedST(g, nullptr, 0, 1, pred.data(), dist.data(), colours.data(), nullptr),
            0);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 2, 3}));

  // With hook 17 declared the stop hook is installed, but the walk hands it
  // no target: still the full search, and the hook is cleared afterwards.
  Graph* h = Build(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, 0, kWeight, true, true, true);
  ASSERT_EQ(GraphShortPath_DijkstraUnweightedST(h, nullptr, 0, 1, pred.data(), dist.data(), colours.data(), nullptr),
            0);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(Graph_GetHook(h, GRATTR_BFS_FINISH, nullptr), nullptr);
}

// Hop distances on a long path come out right (they are numbered in one pass
// down each predecessor chain, not by walking every chain to the source).
TEST_F(PathFixture, HopCountsOnALongPath) {
  const int32_t n = 20000;
  WLinks links;
  for (int32_t i = 0; i + 1 < n; ++i) links.push_back({i, i + 1, 1});
  Graph* g = Build(n, links, 0, kNoWeights);
  GraphShortPath* r = Result(g);
  ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, r, n / 2), 0);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(r->dist[i], std::abs(i - n / 2)) << i;
  ASSERT_EQ(QVGR_GraphShortPath_BuildPath(r, n / 2, 0), 0);
  EXPECT_EQ(r->pathLength, n / 2 + 1);
  QVGR_GraphShortPath_Free(r);
}

// ---------------------------------------------------------------- hooks

struct HookRec {
  std::vector<std::string> events;
  int32_t stopAt = -1;
};
HookRec* Rec(void* user) { return static_cast<HookRec*>(user); }
std::string Id(GraphNode* n) { return std::to_string(n->id); }
int32_t OnInit(Graph*, GraphNode* n, void* u, double d) {
  Rec(u)->events.push_back("init" + Id(n) + (d == 1e20 ? "" : "?"));
  return 0;
}
int32_t OnExamine(Graph*, GraphNode* n, void* u) {
  Rec(u)->events.push_back("examine" + Id(n));
  return 0;
}
int32_t OnDiscover(Graph*, GraphNode* n, void* u) {
  Rec(u)->events.push_back("discover" + Id(n));
  return 0;
}
int32_t OnFinish(Graph*, GraphNode* n, void* u, int32_t* state) {
  Rec(u)->events.push_back("finish" + Id(n) + "/" + std::to_string(state[n->id]));
  return n->id == Rec(u)->stopAt ? 2 : 0;
}
int32_t OnRelaxed(Graph*, GraphLink*, GraphNode* a, GraphNode* b, void* u) {
  Rec(u)->events.push_back("relax" + Id(a) + Id(b));
  return 0;
}
int32_t OnNotRelaxed(Graph*, GraphLink*, GraphNode* a, GraphNode* b, void* u) {
  Rec(u)->events.push_back("keep" + Id(a) + Id(b));
  return 0;
}

// Hooks 8-13 on the triangle 0-1 (1), 1-2 (1), 0-2 (3) from node 0, and a
// finish hook that ends the search.
TEST_F(PathFixture, DijkstraCallsItsHooksInOrder) {
  Graph* g = Build(3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 3}}, 0, kWeight, true, false, true);
  GraphHookScope scope(g);
  scope.Set<GRATTR_DIJK_INIT_NODE>(OnInit);
  scope.Set<GRATTR_DIJK_EXAMINE>(OnExamine);
  scope.Set<GRATTR_DIJK_DISCOVER>(OnDiscover);
  scope.Set<GRATTR_DIJK_FINISH>(OnFinish);
  scope.Set<GRATTR_DIJK_RELAXED>(OnRelaxed);
  scope.Set<GRATTR_DIJK_NOT_RELAXED>(OnNotRelaxed);
  std::vector<int32_t> state(3), pred(3);
  std::vector<double> dist(3);
  HookRec rec;
  ASSERT_EQ(GraphShortPath_DijkstraMem(g, nullptr, 0, state.data(), pred.data(), dist.data(), &rec), 0);
  const std::vector<std::string> expect = {
      "init0", "init1", "init2", "discover0", "relax01", "discover1", "relax02", "discover2",
      "examine1", "keep10", "relax12", "finish1/2", "examine2", "keep20", "keep21", "finish2/2"};
  EXPECT_EQ(rec.events, expect);
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 2}));

  rec = HookRec{};
  rec.stopAt = 1;
  ASSERT_EQ(GraphShortPath_DijkstraMem(g, nullptr, 0, state.data(), pred.data(), dist.data(), &rec), 0);
  EXPECT_EQ(rec.events.back(), "finish1/2");
}

// ---------------------------------------------------------------- the kept layout

int32_t g_finished = 0;
int32_t CountFinish(Graph*, GraphNode*, void*, int32_t*) {
  ++g_finished;
  return 0;
}

// Searches with parms id 3 run on the result's flat copy of the links and
// must leave what the graph's own search leaves: states, predecessors and
// distances, bit for bit, on graphs full of equal lengths, self links and
// links of length 0, in every direction, with the second
// weight, and in the target form. The copy is made again after id 3 is set
// again and for another graph; a graph with Dijkstra hooks is searched
// itself so that they are called.
TEST_F(PathFixture, KeptLayoutSearchesLeaveWhatTheGraphSearchLeaves) {
  uint64_t seed = 3;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((seed >> 33) % bound);
  };
  const double values[] = {0, 0.5, 1, 1, 2, 3};
  const int32_t n = 50;
  WLinks links;
  std::set<std::pair<int32_t, int32_t>> seen;
  while (links.size() < 160) {
    const int32_t a = next(n), b0 = next(n + 5), b = b0 < n ? b0 : a;  // ends beyond 49 make self links
    if (seen.insert({std::min(a, b), std::max(a, b)}).second)
      links.push_back({a, b, values[next(std::size(values))], values[next(std::size(values))]});
  }
  links.push_back({n - 2, n - 1, 1, 1});  // the last two nodes apart from the rest but for each other
  links.erase(std::remove_if(links.begin(), links.end(),
                             [&](const WLink& l) { return (l.from >= n - 2) != (l.to >= n - 2); }),
              links.end());

  GraphShortPathParms* kept = GraphShortPathParms_Create(&env_, nullptr);
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(kept, kShortPathParmWeighted, 1), 0);
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(kept, kShortPathParmKeepLayout, 1), 0);
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 1), 0);
  auto same = [&](Graph* g, GraphShortPath* a, GraphShortPath* b, int32_t s, int32_t t) {
    for (int32_t v = 0; v < g->n; ++v) {
      ASSERT_EQ(a->state[v], b->state[v]) << s << " -> " << v << " target " << t;
      ASSERT_EQ(a->pred[v], b->pred[v]) << s << " -> " << v << " target " << t;
      ASSERT_EQ(a->dist[v], b->dist[v]) << s << " -> " << v << " target " << t;
    }
  };
  auto allSources = [&](Graph* g, GraphShortPath* plain, GraphShortPath* flat) {
    for (int32_t s = 0; s < g->n; ++s) {
      ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, plain, s), 0);
      ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, kept, flat, s), 0);
      same(g, plain, flat, s, -1);
      for (int32_t t : {s, (s + 7) % g->n, g->n - 1}) {
        ASSERT_EQ(QVGR_GraphShortPath_DijkstraMemST3(g, parms_, plain, s, t), 0);
        ASSERT_EQ(QVGR_GraphShortPath_DijkstraMemST3(g, kept, flat, s, t), 0);
        same(g, plain, flat, s, t);
      }
    }
  };
  for (int32_t direction : {0, 1, 2}) {
    for (int32_t weights : {kNoWeights, kWeight, kBoth}) {
      SCOPED_TRACE("direction " + std::to_string(direction) + ", weights " + std::to_string(weights));
      Graph* g = Build(n, links, direction, weights);
      GraphShortPath* plain = Result(g);
      GraphShortPath* flat = Result(g);
      allSources(g, plain, flat);
      // New lengths, announced by setting id 3 again.
      const WLink& first = *std::find_if(links.begin(), links.end(), [](const WLink& l) { return l.from != l.to; });
      GraphLink* link = QVGR_Graph_FindLink(g, first.from, first.to, nullptr);
      ASSERT_NE(link, nullptr);
      if (weights & kWeight) {
        ASSERT_EQ(GraphLink_SetWeight(g, link, 40), 0);
      }
      if (weights & kWeight2) {
        ASSERT_EQ(GraphLink_SetWeight2(g, link, 40), 0);
      }
      ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(kept, kShortPathParmKeepLayout, 1), 0);
      allSources(g, plain, flat);
      // The same result on another graph of the same size.
      WLinks chain;
      for (int32_t i = 0; i + 1 < n; ++i) chain.push_back({i + 1, i, 1.0 + i % 3, 2});
      Graph* h = Build(n, chain, direction, weights);
      allSources(h, plain, flat);
      QVGR_GraphShortPath_Free(plain);
      QVGR_GraphShortPath_Free(flat);
    }
  }

  // Hooks present: the graph's search, which calls them.
  Graph* g = Build(n, links, 0, kWeight, true, false, true);
  GraphShortPath* flat = Result(g);
  GraphHookScope scope(g);
  scope.Set<GRATTR_DIJK_FINISH>(CountFinish);
  g_finished = 0;
  ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, kept, flat, 0), 0);
  EXPECT_GT(g_finished, 1);
  QVGR_GraphShortPath_Free(flat);
  QVGR_GraphShortPathParms_Free(kept);
}

// ---------------------------------------------------------------- paths from predecessors

TEST_F(PathFixture, PathsFromPredecessors) {
  Graph* g = Build(4, {{0, 1, 1}, {1, 2, 1}}, 0, kNoWeights);
  GraphShortPath* r = Result(g);
  ASSERT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, r, 0), 0);
  EXPECT_EQ(PathTo(r, 0, 2), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_TRUE(PathTo(r, 0, 0).empty());
  // An unreachable target after a built path: the length goes back to 0.
  EXPECT_EQ(PathTo(r, 0, 2).size(), 3u);
  EXPECT_TRUE(PathTo(r, 0, 3).empty());

  std::vector<int32_t> out(4, -1);
  int32_t count = -1;
  const int32_t chain[] = {0, 0, 1, 3};
  ASSERT_EQ(QVGR_GraphShortPath_PathFromPred(g, 0, 2, chain, out.data(), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out, (std::vector<int32_t>{2, 1, 0, -1}));
  ASSERT_EQ(QVGR_GraphShortPath_PathFromPred(g, 0, 0, chain, out.data(), &count), 0);
  EXPECT_EQ(count, 0) << "the source is its own predecessor";

  // A predecessor cycle that never meets the source ends after n entries
  // with an empty path, in the caller's array and in the result's buffer.
  const int32_t cycle[] = {0, 2, 3, 1};
  ASSERT_EQ(QVGR_GraphShortPath_PathFromPred(g, 0, 1, cycle, out.data(), &count), 0);
  EXPECT_EQ(count, 0);
  std::copy(cycle, cycle + 4, r->pred);
  ASSERT_EQ(QVGR_GraphShortPath_BuildPath(r, 0, 1), 0);
  EXPECT_EQ(QVGR_GraphShortPath_GetPathLength(r), 0);
  // An entry outside 0..n-1 ends the walk.
  const int32_t broken[] = {0, 9, 1, 2};
  ASSERT_EQ(QVGR_GraphShortPath_PathFromPred(g, 0, 3, broken, out.data(), &count), 0);
  EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + count), (std::vector<int32_t>{3, 2, 1}));

  // n comes from the graph passed first: without one there is no bound.
  EXPECT_EQ(QVGR_GraphShortPath_PathFromPred(nullptr, 0, 2, chain, out.data(), &count), QV_ARGERROR);
  EXPECT_EQ(count, 0);
  for (auto [s, t] : {std::pair{0, 4}, std::pair{-1, 2}, std::pair{0, -1}, std::pair{4, 0}}) {
    EXPECT_EQ(QVGR_GraphShortPath_PathFromPred(g, s, t, chain, out.data(), &count), QV_ARGERROR) << s << "," << t;
    EXPECT_EQ(QVGR_GraphShortPath_BuildPath(r, s, t), QV_ARGERROR) << s << "," << t;
  }
  QVGR_GraphShortPath_Free(r);
}

// ---------------------------------------------------------------- errors

TEST_F(PathFixture, NodeIdsOutOfRangeAreArgErrors) {
  Graph* g = Build(3, {{0, 1, 1}}, 0, kWeight);
  GraphShortPath* r = Result(g);
  for (auto [weighted, keep] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 0}}) {
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, weighted), 0);
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmKeepLayout, keep), 0);
    for (int32_t bad : {-1, 3}) {
      EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, r, bad), QV_ARGERROR);
      EXPECT_EQ(QVGR_GraphShortPath_DijkstraMemST3(g, parms_, r, bad, 0), QV_ARGERROR);
      EXPECT_EQ(QVGR_GraphShortPath_DijkstraMemST3(g, parms_, r, 0, bad), QV_ARGERROR);
      int32_t rc = 0;
      EXPECT_EQ(QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, bad, &rc), nullptr);
      EXPECT_EQ(rc, QV_ARGERROR);
      rc = 0;
      EXPECT_EQ(QVGR_GraphShortPath_CreateDijkstraMemST(g, parms_, 0, bad, &rc), nullptr);
      EXPECT_EQ(rc, QV_ARGERROR);
    }
  }
  EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, nullptr, r, 0), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(g, parms_, nullptr, 0), QV_ARGERROR);
  Graph* other = Build(5, {}, 0, kWeight);
  EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(other, parms_, r, 0), QV_ARGERROR) << "a result of another size";
  QVGR_GraphShortPath_Free(r);
  EXPECT_EQ(QVGR_GraphShortPath_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphShortPath_GetDistances(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphShortPath_GetPathLength(nullptr), 0);
}

// Without its registration each search prints message 503 naming the init
// and itself and fails with 0x82FFF1F7.
TEST_F(PathFixture, MissingRegistrationPrints503) {
  Graph* noDijk = Build(3, {{0, 1, 1}}, 0, kWeight, false, true);
  Graph* noBfs = Build(3, {{0, 1, 1}}, 0, kWeight, true, false);
  GraphShortPath* r = Result(noDijk);
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 1), 0);
  for (int32_t keep : {0, 1}) {  // the graph's search and the kept layout's
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmKeepLayout, keep), 0);
    EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(noDijk, parms_, r, 0), QVEGR_NOTINIT);
    EXPECT_EQ(QVGR_GraphShortPath_DijkstraMemST3(noDijk, parms_, r, 0, 1), QVEGR_NOTINIT);
  }
  ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, 0), 0);
  EXPECT_EQ(QVGR_GraphShortPath_DijkstraMem3(noBfs, parms_, r, 0), QVEGR_NOTINIT);
  const std::vector<Msg> m = Msgs(QVEGR_NOTINIT);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].level, 4);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(m[k].args, "GraphShortPath_DijkInit,GraphShortPath_DijkstraMem") << k;
  EXPECT_EQ(m[4].args, "GraphBFS_Init,GraphShortPath_DijkstraUnweighted");
  QVGR_GraphShortPath_Free(r);
}

TEST_F(PathFixture, ParameterIds) {
  EXPECT_EQ(parms_->weighted, 0);
  EXPECT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, 2, 1), 0);
  EXPECT_EQ(parms_->weighted, 1);
  EXPECT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, 3, 1), 0);  // the kept layout
  EXPECT_EQ(parms_->keepLayout, 1);
  EXPECT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, 3, 2), QV_ARGERROR);
  for (int32_t id : {0, 1, 4, -1}) EXPECT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, id, 0), QV_ARGERROR) << id;
  EXPECT_EQ(parms_->weighted, 1) << "a refused id leaves the object unchanged";
  EXPECT_EQ(parms_->keepLayout, 1);
  EXPECT_EQ(Msgs(QV_ARGERROR).size(), 5u);
  EXPECT_EQ(Msgs(QV_ARGERROR)[0].level, 4);
  EXPECT_EQ(QVGR_GraphShortPathParms_SetPtr(parms_, 1, nullptr), 0);
  EXPECT_EQ(env_.log, nullptr);
  EXPECT_EQ(QVGR_GraphShortPathParms_SetPtr(parms_, 2, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphShortPathParms_Free(nullptr), 0);
}

// ---------------------------------------------------------------- out of memory

// Fail the Nth allocation, once and for good, until a run injects nothing:
// every run ends with the right distances or a clean QV_NOMEM and no result,
// and the pool balances.
TEST_F(PathFixture, OutOfMemoryEndsCleanly) {
  const RealGraph& e = Load("lesmis");
  Graph* g = Build(e.n, e.links, 0, kWeight);
  for (auto [weighted, layout] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 0}}) {
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmWeighted, weighted), 0);
    ASSERT_EQ(QVGR_GraphShortPathParms_SetInt(parms_, kShortPathParmKeepLayout, layout), 0);
    const std::vector<double>& expect = (weighted ? e.dist : e.hops).at(11);
    for (bool keep : {false, true}) {
      int64_t injected = 1, sawNoMem = 0;
      for (int64_t n = 1; injected > 0 && n < 1000; ++n) {
        const int64_t inUse = InUse();
        qvk::SetFaultPlan({n, keep, 0});
        int32_t rc = -1;
        GraphShortPath* r = QVGR_GraphShortPath_CreateDijkstraMem(g, parms_, 11, &rc);
        std::vector<double> got;
        if (r != nullptr) got.assign(r->dist, r->dist + e.n);
        QVGR_GraphShortPath_Free(r);
        injected = qvk::FaultsInjected();
        qvk::SetFaultPlan({});
        EXPECT_EQ(InUse(), inUse) << n;
        if (rc == QV_NOMEM) {
          ++sawNoMem;
          EXPECT_EQ(r, nullptr);
          continue;
        }
        ASSERT_EQ(rc, 0) << n;
        for (int32_t v = 0; v < e.n; ++v) EXPECT_TRUE(Near(got[v], expect[v])) << v;
        EXPECT_EQ(injected, 0) << "a failure passed for success at " << n;
      }
      EXPECT_GT(sawNoMem, 0);
    }
  }
}

}  // namespace
