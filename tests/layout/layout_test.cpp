// The graph layout: its filtration against a plain model, the placement
// geometry, properties of the drawing on real and degenerate graphs, the
// hooks it leaves behind, its quality next to networkx's layouts, and out of
// memory.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/graph.h"
#include "layout/grlayout.h"
#include "graph/grpath.h"
#include "kernel/qvk.h"
#include "base/grenv.h"

namespace {

using Links = std::vector<std::pair<int32_t, int32_t>>;

std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(LAYOUT_TEST_DATA_DIR) + "/" + file);
}

// The fixture graphs by name, as (node count, links).
std::map<std::string, std::pair<int32_t, Links>> FixtureGraphs() {
  std::map<std::string, std::pair<int32_t, Links>> out;
  for (const auto& r : ReadCsv("layout_graphs.csv")) {
    auto& g = out[r[0]];
    const int32_t f = std::stoi(r[1]), t = std::stoi(r[2]);
    g.second.push_back({f, t});
    g.first = std::max({g.first, f + 1, t + 1});
  }
  return out;
}

Links ReadLinks(const std::string& file) {
  Links links;
  for (const auto& r : ReadCsv(file)) links.push_back({std::stoi(r[0]), std::stoi(r[1])});
  return links;
}

int32_t NodesOf(const Links& links) {
  int32_t n = 0;
  for (const auto& l : links) n = std::max({n, l.first + 1, l.second + 1});
  return n;
}

Links Grid(int32_t side) {
  Links l;
  for (int32_t r = 0; r < side; ++r)
    for (int32_t c = 0; c < side; ++c) {
      if (c + 1 < side) l.push_back({r * side + c, r * side + c + 1});
      if (r + 1 < side) l.push_back({r * side + c, (r + 1) * side + c});
    }
  return l;
}

// Hop counts from `s` over the links as given (out-links only when directed).
std::vector<int32_t> Hops(int32_t n, const Links& links, int32_t s, bool directed) {
  std::vector<std::vector<int32_t>> adj(n);
  for (const auto& [f, t] : links) {
    adj[f].push_back(t);
    if (!directed) adj[t].push_back(f);
  }
  std::vector<int32_t> d(n, -1);
  std::queue<int32_t> q;
  d[s] = 0;
  q.push(s);
  while (!q.empty()) {
    const int32_t u = q.front();
    q.pop();
    for (int32_t v : adj[u])
      if (d[v] < 0) {
        d[v] = d[u] + 1;
        q.push(v);
      }
  }
  return d;
}

struct Drawing {
  int32_t status = -1;
  std::vector<double> x, y;
};

class Layout : public engine_test::EngineFixture {
 protected:
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (Graph* g : graphs_) QVGR_Graph_Free(g);
    (void)GraphLayout_SetVerbose(0);
    (void)GraphLayout_SetHeatLimit(0.1);
    EngineFixture::TearDown();
  }

  // A graph prepared for the layout, with its neighbour-id caches.
  Graph* Build(int32_t n, const Links& links, int32_t direction = 0) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    if (g == nullptr) return nullptr;
    graphs_.push_back(g);
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    GraphLayout_Init(g);
    GraphShortPath_Init(g, 1, 1);
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (const auto& [f, t] : links) (void)QVGR_Graph_AddLink(g, f, t, &rc);
    EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    return g;
  }

  Drawing Run(Graph* g) {
    Drawing d;
    int32_t rc = -1;
    GraphLayout* layout = QVGR_GraphLayout_Create(g, &rc);
    EXPECT_EQ(rc, 0);
    if (layout == nullptr) return d;
    d.status = QVGR_GraphLayout_Layout(layout);
    d.x.assign(layout->x, layout->x + g->n);
    d.y.assign(layout->y, layout->y + g->n);
    GraphLayout_Free(layout);
    return d;
  }

  // Every coordinate finite; the smallest x and y are 0.
  static void ExpectSound(const Drawing& d, const std::string& what) {
    EXPECT_EQ(d.status, 0) << what;
    for (size_t i = 0; i < d.x.size(); ++i) {
      EXPECT_TRUE(std::isfinite(d.x[i]) && std::isfinite(d.y[i])) << what << " node " << i;
    }
    if (!d.x.empty()) {
      EXPECT_EQ(*std::min_element(d.x.begin(), d.x.end()), 0.0) << what;
      EXPECT_EQ(*std::min_element(d.y.begin(), d.y.end()), 0.0) << what;
    }
  }

  std::vector<std::vector<int32_t>> Sets(Graph* g) {
    int32_t count = 0, rc = -1;
    int32_t** sets = GraphLayout_BuildFiltration(g, &count, &rc);
    EXPECT_EQ(rc, 0);
    std::vector<std::vector<int32_t>> out;
    for (int32_t k = 0; k < count; ++k) {
      out.emplace_back(sets[k] + 1, sets[k] + 1 + sets[k][0]);
      Env_Free(&env_, sets[k]);
    }
    Env_Free(&env_, sets);
    return out;
  }

  bool Logged(const std::string& line) {
    return std::find(capture_.lines.begin(), capture_.lines.end(), line) != capture_.lines.end();
  }

  std::vector<Graph*> graphs_;
};

// ---------------------------------------------------------------- filtration

TEST_F(Layout, FiltrationMatchesThePlainModel) {
  std::map<std::string, std::vector<std::vector<int32_t>>> want;
  for (const auto& r : ReadCsv("layout_sets.csv")) {
    std::vector<int32_t> ids;
    std::stringstream ss(r[2]);
    for (int32_t v; ss >> v;) ids.push_back(v);
    want[r[0]].push_back(ids);
  }
  for (const auto& [name, g] : FixtureGraphs()) {
    EXPECT_EQ(Sets(Build(g.first, g.second)), want[name]) << name;
  }
}

TEST_F(Layout, ShortLastSetIsPaddedAndSaysSo) {
  UseLog();
  Links path;
  for (int32_t i = 0; i + 1 < 7; ++i) path.push_back({i, i + 1});
  EXPECT_EQ(Sets(Build(7, path)), (std::vector<std::vector<int32_t>>{{0, 2, 4, 6}, {0, 4, 6}}));
  EXPECT_TRUE(Logged("last set size < 3 (2)"));
  EXPECT_TRUE(Logged("moving node 6 into last set; last set now has 3 elements"));
  capture_.lines.clear();
  // Without a set before it the padding takes the top ids.
  EXPECT_EQ(Sets(Build(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}})), (std::vector<std::vector<int32_t>>{{0, 5, 4}}));
  EXPECT_TRUE(Logged("moving node 5 into last set; last set now has 2 elements"));
  EXPECT_TRUE(Logged("moving node 4 into last set; last set now has 3 elements"));
  // Without links every node is chosen at once: no set, and a warning.
  capture_.lines.clear();
  EXPECT_TRUE(Sets(Build(10, {})).empty());
  EXPECT_TRUE(Logged("WARNING: same number of entries (10) for set 0 as for -1"));
}

// ---------------------------------------------------------------- geometry

TEST_F(Layout, TriangleSidesStopShortOfFlat) {
  const struct {
    int32_t ab, ac, bc, wantAb, wantAc, wantBc;
  } cases[] = {
      {1, 1, 1, 1, 1, 1},    // pairwise 1 apart: no whole side shorter than 1, kept
      {2, 1, 1, 1, 1, 1},    // a path: the long side is lowered to 2 - 1
      {3, 1, 2, 2, 1, 2},    // ties: ab before ac before bc
      {10, 4, 5, 10, 4, 5},  // S / L = 0.9 in single precision is not flat
      {10, 5, 5, 9, 5, 5},   // flat: lowered once, to the 0.9 boundary
      {2, 3, 2, 2, 2, 2},    // 4 / 3 above 0.9: lowered to 2
      {1, 4, 4, 1, 3, 4},    // ac is the first longest side
  };
  for (const auto& c : cases) {
    int32_t ab = c.ab, ac = c.ac, bc = c.bc;
    GraphLayout_TriangleSides(&ab, &ac, &bc);
    EXPECT_EQ(ab, c.wantAb) << c.ab << " " << c.ac << " " << c.bc;
    EXPECT_EQ(ac, c.wantAc) << c.ab << " " << c.ac << " " << c.bc;
    EXPECT_EQ(bc, c.wantBc) << c.ab << " " << c.ac << " " << c.bc;
  }
}

TEST_F(Layout, TrilaterationAndItsCorrections) {
  double s[4];
  GraphLayout_Trilaterate(0, 0, 3, 4, 0, 5, s);  // a 3-4-5 triangle
  EXPECT_NEAR(s[0], 0, 1e-12);
  EXPECT_NEAR(s[1], -3, 1e-12);
  EXPECT_NEAR(s[2], 0, 1e-12);
  EXPECT_NEAR(s[3], 3, 1e-12);
  GraphLayout_Trilaterate(1, 1, 2, 1.001, 1, 2, s);  // centres closer than 0.01: the midpoint
  EXPECT_DOUBLE_EQ(s[0], 1.0005);
  EXPECT_DOUBLE_EQ(s[1], 1);
  GraphLayout_Trilaterate(0, 0, 1, 10, 0, 1, s);  // too far apart: the radii grow to meet
  EXPECT_NEAR(s[0], 5, 1e-9);
  EXPECT_LT(std::fabs(s[1]), 0.01);
  GraphLayout_Trilaterate(0, 0, 10, 4, 0, 1, s);  // one circle inside the other
  for (double v : s) EXPECT_TRUE(std::isfinite(v));
  GraphLayout_Trilaterate(0, 0, 0, 4, 0, 0, s);  // both radii 0: the midpoint
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 0);
}

TEST_F(Layout, InitialHeatFromTheBoundingBox) {
  const double zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(GraphLayout_InitialHeat(zero, zero, 4), 5.0);
  EXPECT_EQ(GraphLayout_InitialHeat(zero, zero, 0), 5.0);
  const double x[4] = {0, 6, 3, 1}, y[4] = {0, 6, 1, 2};
  EXPECT_DOUBLE_EQ(GraphLayout_InitialHeat(x, y, 4), std::sqrt(36.0 / 4) / 6);
  const double far[2] = {2e6, 3e6};  // beyond any fixed starting box
  EXPECT_DOUBLE_EQ(GraphLayout_InitialHeat(far, far, 2), std::sqrt(1e12 / 2) / 6);
}

// ---------------------------------------------------------------- drawings

TEST_F(Layout, DrawingsAreFiniteAnchoredAndRepeatable) {
  struct Case {
    std::string name;
    Links links;
    int32_t direction;
  };
  Links tree;
  for (int32_t i = 1; i < 40; ++i) tree.push_back({(i - 1) / 3, i});
  const std::vector<Case> cases = {
      {"karate", ReadLinks("graph_karate_links.csv"), 0},
      {"lesmis", ReadLinks("graph_lesmis_links.csv"), 0},
      {"grid7", Grid(7), 0},
      {"tree40", tree, 0},
      {"two components", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {4, 6}}, 0},
      {"directed star", {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}, 1},
      {"directed cycle", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, 1},
  };
  for (const Case& c : cases) {
    const int32_t n = NodesOf(c.links) + (c.name == "grid7" ? 3 : 0);  // grid7 with three isolated nodes
    const Drawing a = Run(Build(n, c.links, c.direction));
    ExpectSound(a, c.name);
    const Drawing b = Run(Build(n, c.links, c.direction));
    EXPECT_EQ(a.x, b.x) << c.name;
    EXPECT_EQ(a.y, b.y) << c.name;
  }
}

TEST_F(Layout, SmallAndLinklessGraphs) {
  EXPECT_EQ(Run(Build(0, {})).status, 0);
  const struct {
    int32_t n;
    Links links;
  } cases[] = {{1, {}}, {2, {}}, {2, {{0, 1}}}, {3, {{0, 1}, {1, 2}}}, {3, {{0, 1}, {1, 2}, {2, 0}}}, {10, {}}};
  for (const auto& c : cases) {
    const Drawing d = Run(Build(c.n, c.links));
    ExpectSound(d, std::to_string(c.n) + " nodes, " + std::to_string(c.links.size()) + " links");
  }
  // Two linked nodes are drawn apart.
  const Drawing pair = Run(Build(2, {{0, 1}}));
  EXPECT_GT(std::hypot(pair.x[0] - pair.x[1], pair.y[0] - pair.y[1]), 0.1);
}

// Every drawing inside a small box with a point of its own for every node:
// isolated nodes and several components once flew off to about 1e15 (the
// heat grew without end on nodes that only repulsion moved), and linked
// nodes (a clique, Les Miserables' leaves and their hub) drew onto one point.
TEST_F(Layout, BoundedDrawingsWithDistinctPoints) {
  Links clique5;
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t j = i + 1; j < 5; ++j) clique5.push_back({i, j});
  const struct {
    std::string name;
    int32_t n;
    Links links;
    int32_t direction;
  } cases[] = {
      {"one link and four isolated nodes", 6, {{0, 1}}, 0},
      {"one node", 1, {}, 0},
      {"two linked nodes", 2, {{0, 1}}, 0},
      {"two nodes", 2, {}, 0},
      {"ten nodes", 10, {}, 0},
      {"components", 12, {{0, 1}, {1, 2}, {3, 4}, {5, 6}, {6, 7}, {7, 5}, {8, 9}}, 0},
      {"a clique and a path", 9, [&] { Links l = clique5; l.insert(l.end(), {{5, 6}, {6, 7}, {7, 8}}); return l; }(), 0},
      {"directed pieces", 7, {{0, 1}, {1, 2}, {3, 4}, {5, 6}, {6, 5}}, 1},
      {"directed star", 7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}, 1},
      {"lesmis", NodesOf(ReadLinks("graph_lesmis_links.csv")), ReadLinks("graph_lesmis_links.csv"), 0},
      {"karate", NodesOf(ReadLinks("graph_karate_links.csv")), ReadLinks("graph_karate_links.csv"), 0},
  };
  for (const auto& c : cases) {
    const Drawing d = Run(Build(c.n, c.links, c.direction));
    ExpectSound(d, c.name);
    double far = 0.0, close = 1e300;
    for (int32_t u = 0; u < c.n; ++u) {
      EXPECT_LE(std::max(d.x[u], d.y[u]), 4.0 * std::sqrt(c.n)) << c.name << " node " << u;
      for (int32_t v = u + 1; v < c.n; ++v) {
        const double e = std::hypot(d.x[u] - d.x[v], d.y[u] - d.y[v]);
        far = std::max(far, e);
        close = std::min(close, e);
      }
    }
    if (c.n > 1) { EXPECT_GT(close, 1e-3 * far) << c.name; }
  }
  // The pieces side by side, largest first, one link length apart: the
  // linked pair at (0, 0) and (g, 0), the four isolated nodes on a grid of
  // step g in rows of three.
  const Drawing d = Run(Build(6, {{0, 1}}));
  const double g = std::hypot(d.x[1] - d.x[0], d.y[1] - d.y[0]);
  ASSERT_GT(g, 0.1);
  const double want[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  for (int32_t v = 0; v < 6; ++v) {
    EXPECT_NEAR(d.x[v], want[v][0] * g, 1e-12) << v;
    EXPECT_NEAR(d.y[v], want[v][1] * g, 1e-12) << v;
  }
}

// Complete graphs spread in the plane: no three nodes on one line (twice the
// area of every triangle at least 1% of its longest side squared) and the
// closest two nodes at least a fifth as far apart as the farthest two. They
// once drew onto the line x = y, two nodes of K4 5e-5 apart: three nodes
// pairwise one hop apart started on one point, linked nodes did not repel,
// and the refinement stopped after six rounds on a drawing this small.
TEST_F(Layout, CompleteGraphsSpread) {
  for (int32_t k = 3; k <= 10; ++k) {
    Links links;
    for (int32_t i = 0; i < k; ++i)
      for (int32_t j = i + 1; j < k; ++j) links.push_back({i, j});
    const Drawing d = Run(Build(k, links));
    ExpectSound(d, std::string("K").append(std::to_string(k)));
    auto dist = [&](int32_t a, int32_t b) { return std::hypot(d.x[a] - d.x[b], d.y[a] - d.y[b]); };
    double far = 0.0, close = 1e300;
    for (int32_t a = 0; a < k; ++a)
      for (int32_t b = a + 1; b < k; ++b) {
        far = std::max(far, dist(a, b));
        close = std::min(close, dist(a, b));
        for (int32_t c = b + 1; c < k; ++c) {
          const double area2 =
              std::fabs((d.x[b] - d.x[a]) * (d.y[c] - d.y[a]) - (d.y[b] - d.y[a]) * (d.x[c] - d.x[a]));
          const double side = std::max({dist(a, b), dist(b, c), dist(a, c)});
          EXPECT_GE(area2, 0.01 * side * side) << "K" << k << " nodes " << a << " " << b << " " << c;
        }
      }
    EXPECT_GE(close, far / 5.0) << "K" << k;
  }
}

// The collector hooks leave with the layout: a later hop-count search on the
// same graph runs without them.
TEST_F(Layout, HooksAreClearedAfterwards) {
  const Links links = ReadLinks("graph_karate_links.csv");
  const int32_t n = NodesOf(links);
  Graph* g = Build(n, links);
  ASSERT_EQ(Run(g).status, 0);
  EXPECT_EQ(Graph_GetHookT<GRATTR_BFS_DISCOVER>(g), nullptr);
  EXPECT_EQ(Graph_GetHookT<GRATTR_BFS_TREE_LINK>(g), nullptr);
  std::vector<int32_t> pred(n);
  std::vector<double> dist(n);
  ASSERT_EQ(GraphShortPath_DijkstraUnweighted(g, &env_, 0, pred.data(), dist.data(), nullptr, nullptr), 0);
  const std::vector<int32_t> want = Hops(n, links, 0, false);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(dist[i], want[i]) << i;
}

// Distances in the drawing follow hop distances (Spearman above 0.8), and
// its stress stays within 2.5 times the worse of networkx's spring and
// Kamada-Kawai layouts (measured: at most 2.2 times, on the 5 x 5 grid).
TEST_F(Layout, QualityNextToNetworkx) {
  std::map<std::string, std::pair<double, double>> ref;
  for (const auto& r : ReadCsv("layout_stress.csv")) ref[r[0]] = {std::stod(r[1]), std::stod(r[2])};
  const auto graphs = FixtureGraphs();
  for (const auto& [name, refStress] : ref) {
    const auto& [n, links] = graphs.at(name);
    const Drawing d = Run(Build(n, links));
    ASSERT_EQ(d.status, 0) << name;
    std::vector<double> euclid, hops;
    for (int32_t u = 0; u < n; ++u) {
      const std::vector<int32_t> h = Hops(n, links, u, false);
      for (int32_t v = u + 1; v < n; ++v) {
        euclid.push_back(std::hypot(d.x[u] - d.x[v], d.y[u] - d.y[v]));
        hops.push_back(h[v]);
      }
    }
    // Stress at the best scale.
    double num = 0, den = 0;
    for (size_t i = 0; i < hops.size(); ++i) {
      num += euclid[i] / hops[i];
      den += (euclid[i] / hops[i]) * (euclid[i] / hops[i]);
    }
    const double alpha = num / den;
    double stress = 0;
    for (size_t i = 0; i < hops.size(); ++i) stress += std::pow(alpha * euclid[i] / hops[i] - 1, 2);
    stress /= static_cast<double>(hops.size());
    EXPECT_LE(stress, 2.5 * std::max(refStress.first, refStress.second)) << name;
    // Spearman correlation of the two distances (average ranks for ties).
    auto ranks = [](const std::vector<double>& v) {
      std::vector<size_t> idx(v.size());
      for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
      std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
      std::vector<double> r(v.size());
      for (size_t i = 0; i < idx.size();) {
        size_t j = i;
        while (j < idx.size() && v[idx[j]] == v[idx[i]]) ++j;
        for (size_t k = i; k < j; ++k) r[idx[k]] = (i + j - 1) / 2.0;
        i = j;
      }
      return r;
    };
    const std::vector<double> re = ranks(euclid), rh = ranks(hops);
    double me = 0, mh = 0;
    for (size_t i = 0; i < re.size(); ++i) {
      me += re[i];
      mh += rh[i];
    }
    me /= re.size();
    mh /= rh.size();
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < re.size(); ++i) {
      sxy += (re[i] - me) * (rh[i] - mh);
      sxx += (re[i] - me) * (re[i] - me);
      syy += (rh[i] - mh) * (rh[i] - mh);
    }
    const double rho = sxy / std::sqrt(sxx * syy);
    EXPECT_GT(rho, 0.8) << name;
  }
}

// ---------------------------------------------------------------- settings and trace

TEST_F(Layout, SettingsAndTrace) {
  EXPECT_EQ(GraphLayout_SetVerbose(1), 0);
  EXPECT_EQ(GraphLayout_SetVerbose(1), 1);
  EXPECT_EQ(GraphLayout_SetHeatLimit(0.5), 0.5);
  UseLog();
  const Links links = Grid(4);
  ASSERT_EQ(Run(Build(16, links)).status, 0);
  EXPECT_EQ(capture_.lines.front(), "-->Graph_Layout()");
  EXPECT_EQ(capture_.lines.back(), "<-- Graph_Layout())");
  bool kk = false, fr = false;
  for (const std::string& l : capture_.lines) {
    kk = kk || l.rfind("KK round ", 0) == 0;
    fr = fr || l.rfind("FR round ", 0) == 0;
  }
  EXPECT_TRUE(kk);
  EXPECT_TRUE(fr);
  EXPECT_TRUE(Logged("initial placement done"));
  // Without the verbose switch the round lines stay out.
  (void)GraphLayout_SetVerbose(0);
  capture_.lines.clear();
  ASSERT_EQ(Run(Build(16, links)).status, 0);
  for (const std::string& l : capture_.lines) EXPECT_NE(l.rfind("FR round ", 0), 0u) << l;

  int32_t rc = -1;
  EXPECT_EQ(QVGR_GraphLayout_Create(nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphLayout_Layout(nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphLayout_GetX(nullptr), nullptr);
  GraphLayout_Free(nullptr);
}

// A failing allocation at any point ends in a clean QV_NOMEM with the pool
// balanced.
TEST_F(Layout, OutOfMemory) {
  const Links links = Grid(5);
  Graph* g = Build(25, links);
  const int64_t inUse = InUse();
  int sawNoMem = 0;
  for (int64_t n = 1; n < 400; ++n) {
    qvk::SetFaultPlan({n, false, 0});
    int32_t rc = -1;
    GraphLayout* layout = QVGR_GraphLayout_Create(g, &rc);
    if (layout != nullptr) rc = QVGR_GraphLayout_Layout(layout);
    const bool injected = qvk::FaultsInjected() > 0;
    qvk::SetFaultPlan({});
    GraphLayout_Free(layout);
    EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << n << " " << rc;
    EXPECT_EQ(InUse(), inUse) << n;
    if (rc == QV_NOMEM) ++sawNoMem;
    if (!injected) break;
  }
  EXPECT_GT(sawNoMem, 0);
}

}  // namespace
