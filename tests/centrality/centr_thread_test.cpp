// Centrality on worker threads: the threaded closeness and betweenness pass
// against the single-thread one, the dealing of the sources, centrality by
// cluster against each cluster's induced subgraph (networkx), the big
// subgraphs, the refusals, and failures that end every thread before
// anything is released (for the reach and cycle threads too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "centrality/centr_fixture.h"
#include "centrality/grbetween.h"
#include "structure/grcycle.h"
#include "graph/grdecomp.h"
#include "base/grparms.h"
#include "centrality/grreach.h"
#include "centrality/grtcentr.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

using namespace centr_test;

// A kernel whose thread creation fails after `gThreadsLeft` threads; the
// engine reaches the kernel through the module-wide pointer, so a copy with
// one entry replaced stands in for it.
int gThreadsLeft = 0;
// Stands in for the kernel's thread creation. It returns nullptr once the shared budget is spent,
// and the engine treats that as a thread that could not start. Otherwise it spends one unit and
// forwards to the entry of the kernel that `qvk::Kernel()` returns. For example, after `Allow(1)`
// the first call starts a real thread and the second gets nullptr.
QvTask* LimitedThreadCreate(const QvThreadStart* start, QvJournal* journal, const char* name) {
  if (gThreadsLeft <= 0) return nullptr;
  --gThreadsLeft;
  return qvk::Kernel()->qvThreadCreate(start, journal, name);
}

// Scoped swap of the module-wide kernel. The engine holds the address of `proxy_` while the object
// lives. Destruction puts back `qvk::Kernel()`, which is also the table that `LimitedThreadCreate`
// forwards to, so the proxy never calls itself.
class ThreadLimit {
 public:
  // Copies every entry of the real kernel table and then replaces only thread creation, so
  // allocation, logging and the rest behave as usual.
  ThreadLimit() : proxy_(*qvk::Kernel()) {
    proxy_.qvThreadCreate = LimitedThreadCreate;
    Host_SetKernel(&proxy_);
  }
  ~ThreadLimit() { Host_SetKernel(qvk::Kernel()); }
  // Static: it sets the one global budget shared by every `ThreadLimit`. The budget is consumed by
  // each call, so callers reset it before each threaded entry point.
  static void Allow(int threads) { gThreadsLeft = threads; }

 private:
  QvKernel proxy_;
};

class CentrThreaded : public CentrFixture {
 protected:
  // The fault plan is cleared first so that the frees below are not hit by an injected allocation
  // failure left over from a test.
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (GraphThin* t : thins_) QVGR_GraphThin_Free(t);
    CentrFixture::TearDown();
  }

  // Builds a thin graph with room for one more link than given, adding every link with the same
  // second weight of 1.0. `numNodes` is set after the links so that isolated trailing nodes still
  // count. The thin is kept in `thins_` and freed in `TearDown`.
  GraphThin* Thin(int32_t n, const Links& links) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, n, static_cast<int32_t>(links.size()) + 1, 1, 0, 0, 0, 0, 0, 0, &rc);
    EXPECT_EQ(rc, 0);
    thins_.push_back(t);
    for (const Link& l : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, 1.0), 0);
    t->numNodes = n;
    return t;
  }

  // A nonzero `withWork` asks `GraphCentr_Create` for the `work` area that the direct threaded
  // entry point needs.
  GraphCentr* Record(int32_t n, int32_t m, const GraphCentrParms& p, int32_t withWork = 0) {
    int32_t rc = -1;
    GraphCentr* c = GraphCentr_Create(&env_, n, m, withWork, &p, &rc);
    EXPECT_EQ(rc, 0);
    results_.push_back(c);
    return c;
  }

  // An empty id list goes in as a count of 0 and nullptr, so every cluster is run. `cluster` must
  // hold one id per node of `t`.
  int32_t ByCluster(GraphThin* t, GraphCentr* c, GraphCentrParms* p, const std::vector<int32_t>& cluster,
                    int32_t directed = 0, const std::vector<int32_t>& ids = {}, GraphParms* gp = nullptr) {
    return GraphCentr_CalcCentralityDecomp2(t, gp, c, p, &env_, directed, cluster.data(),
                                            static_cast<int32_t>(ids.size()), ids.empty() ? nullptr : ids.data());
  }

  // `rfind(prefix, 0) == 0` is a starts-with test, so a prefix also matches lines that carry more
  // text after it.
  int Count(const std::string& prefix) {
    return static_cast<int>(std::count_if(capture_.lines.begin(), capture_.lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  std::vector<GraphThin*> thins_;
};

// Turns on all six path-based metrics, weighted and unweighted, so that every closeness and
// betweenness array is allocated and compared.
GraphCentrParms PathMetrics() {
  GraphCentrParms p = Defaults();
  p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = p.linkBetweenWt = p.linkBetweenUnwt = 1;
  return p;
}

// Both arrays must be absent together, and a missing value must stay missing. Otherwise the
// tolerance is relative 1e-12 for magnitudes above 1 and absolute 1e-12 below. For example, want
// 250 allows 2.5e-10, and want 0.3 allows 1e-12.
void ExpectRelative(const double* want, const double* got, int32_t count, const std::string& what) {
  ASSERT_EQ(want == nullptr, got == nullptr) << what;
  for (int32_t i = 0; want != nullptr && i < count; ++i) {
    if (IsEngineMissing(want[i])) {
      EXPECT_TRUE(IsEngineMissing(got[i])) << what << " at " << i;
      continue;
    }
    EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::fabs(want[i]))) << what << " at " << i;
  }
}

// Integer arrays such as unreached counts and degrees must match exactly, with no tolerance.
void ExpectSame(const int32_t* want, const int32_t* got, int32_t count, const std::string& what) {
  ASSERT_EQ(want == nullptr, got == nullptr) << what;
  for (int32_t i = 0; want != nullptr && i < count; ++i) EXPECT_EQ(got[i], want[i]) << what << " at " << i;
}

// Every closeness and betweenness array (and the integer counts exactly).
void ExpectSameRun(const GraphCentr* one, const GraphCentr* many, int32_t n, int32_t m, const std::string& what) {
  // Pointer-to-member loop over the per-node arrays, each of length n. The link arrays below use m
  // instead.
  for (auto a : {&GraphCentr::closeWt, &GraphCentr::closeUnwt, &GraphCentr::closeInWt, &GraphCentr::closeInUnwt,
                 &GraphCentr::closeOutWt, &GraphCentr::closeOutUnwt, &GraphCentr::betweenWt, &GraphCentr::betweenUnwt})
    ExpectRelative(one->*a, many->*a, n, what);
  ExpectRelative(one->linkBetweenWt, many->linkBetweenWt, m, what + " link wt");
  ExpectRelative(one->linkBetweenUnwt, many->linkBetweenUnwt, m, what + " link unwt");
  for (auto a : {&GraphCentr::unreachedInWt, &GraphCentr::unreachedInUnwt, &GraphCentr::unreachedOutWt,
                 &GraphCentr::unreachedOutUnwt})
    ExpectSame(one->*a, many->*a, n, what);
  // The maximum distances are compared exactly, so any difference in how threads merge their
  // maxima shows up.
  EXPECT_EQ(one->maxDistWt, many->maxDistWt) << what;
  EXPECT_EQ(one->maxDistUnwt, many->maxDistUnwt) << what;
}

// ================================================================ the threaded pass

TEST_F(CentrThreaded, MatchesTheSingleThreadPass) {
  struct Case {
    const char* graph;
    int32_t direction;
  };
  // Two undirected reference graphs and one directed one, so the in and out closeness arrays are
  // exercised too.
  for (const Case& k : {Case{"karate", 0}, Case{"lesmis", 0}, Case{"rdir", 1}}) {
    const RefGraph& ref = LoadRef(k.graph);
    // `closeNoPath` takes each value from 0 to 2, and normalized betweenness is used only for rule
    // 0, which covers both betweenness paths.
    for (int32_t rule = 0; rule < 3; ++rule) {
      GraphCentrParms p = PathMetrics();
      p.closeNoPath = rule;
      p.betweenNorm = rule == 0;
      Graph* g = Build(ref.n, ref.links, k.direction, true, &p);
      const int32_t m = g->numLinks;
      // The reference: the same parameters on a single thread through the usual entry.
      GraphCentr* one = RunOk(g, p);
      for (int32_t threads : {1, 2, 3, 8}) {
        // nThreads 1 runs the threaded pass directly, the others through the driver.
        GraphCentrParms q = p;
        q.nThreads = threads;
        GraphCentr* many = Record(g->n, m, q, 1);
        if (threads == 1) {
          // One call per weighting: w = 0 fills the unweighted arrays and w = 1 the weighted ones,
          // so the record ends up as full as the driver would leave it.
          for (int32_t w = 0; w < 2; ++w)
            ASSERT_EQ(GraphCentr_CloseBetweenThreaded(
                          g, &q, many->work, w ? many->betweenWt : many->betweenUnwt,
                          w ? many->linkBetweenWt : many->linkBetweenUnwt, w ? many->closeWt : many->closeUnwt,
                          w ? many->closeInWt : many->closeInUnwt, w ? many->closeOutWt : many->closeOutUnwt,
                          w ? &many->maxDistWt : &many->maxDistUnwt, w ? many->unreachedInWt : many->unreachedInUnwt,
                          w ? many->unreachedOutWt : many->unreachedOutUnwt, w, 0, nullptr),
                      0);
        } else {
          // Thread counts above 1 go through the public entry, which deals the sources out to the
          // workers.
          ASSERT_EQ(QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, many, &q, -1, nullptr), 0);
        }
        ExpectSameRun(one, many, g->n, m, std::string(k.graph) + " rule " + std::to_string(rule) + " T=" +
                                              std::to_string(threads));
      }
      // The hooks are gone after the threaded passes.
      EXPECT_EQ(Graph_GetHook(g, GRATTR_DIJK_RELAXED, nullptr), nullptr);
    }
  }
}

// With 2 sources on 8 threads, most workers get nothing. In the second list, sources 2 and 7
// appear twice, and the threaded run must count each repetition exactly as the single-thread run
// does.
TEST_F(CentrThreaded, FewerSourcesThanThreadsAndRepeatedSources) {
  const RefGraph& ref = LoadRef("karate");
  GraphCentrParms p = PathMetrics();
  p.betweenNorm = 0;
  Graph* g = Build(ref.n, ref.links, 0, true, &p);
  for (const std::vector<int32_t>& sources : {std::vector<int32_t>{5, 30}, std::vector<int32_t>{2, 7, 2, 9, 7}}) {
    GraphCentr* one = RunOk(g, p, static_cast<int32_t>(sources.size()), sources.data());
    GraphCentrParms q = p;
    q.nThreads = 8;
    GraphCentr* many = RunOk(g, q, static_cast<int32_t>(sources.size()), sources.data());
    ExpectSameRun(one, many, g->n, g->numLinks, "sources " + std::to_string(sources.size()));
  }
}

// 7 sources over 3 threads gives 3, 2 and 2: the remainder of 1 goes to thread 0. The journal of
// each thread is printed as a block between its own banners.
TEST_F(CentrThreaded, DealsTheSourcesCyclicallyAndShowsEachThreadsJournal) {
  GraphCentrParms p = Defaults();
  p.closeUnwt = p.betweenUnwt = 1;
  Links path;
  // A path 0-1-2-3-4-5-6, whose 6 links make every node a source.
  for (int32_t v = 0; v + 1 < 7; ++v) path.push_back({v, v + 1});
  Graph* g = Build(7, path, 0, false, &p);
  p.nThreads = 3;
  p.logLevel = 5;  // a progress line for every source
  RunOk(g, p);
  for (const char* line : {"Thread 0 running 3 source nodes.", "Thread 1 running 2 source nodes.",
                           "Thread 2 running 2 source nodes."})
    EXPECT_EQ(Count(line), 1) << line;
  // Between the banners of thread t: its own progress lines, in order.
  const std::vector<int32_t> expected = {3, 2, 2};
  // Copied into a vector so that `std::find` and stepping with `++at` work on it.
  std::vector<std::string> lines(capture_.lines.begin(), capture_.lines.end());
  for (int32_t t = 0; t < 3; ++t) {
    const std::string open = "<=================== Journal Thread " + std::to_string(t);
    // Each thread's lines must follow its opening banner directly, with nothing from another
    // thread in between. This shows that journals are buffered per thread and printed whole.
    auto at = std::find(lines.begin(), lines.end(), open);
    ASSERT_NE(at, lines.end()) << open;
    for (int32_t i = 0; i < expected[t]; ++i)
      EXPECT_EQ(*++at, "Thread id=" + std::to_string(t) + " i=" + std::to_string(i) + " of " +
                           std::to_string(expected[t]));
    // The closing banner must come right after the last progress line, so a thread prints no extra
    // lines.
    EXPECT_EQ(*++at, "===================> Journal Thread " + std::to_string(t));
  }
}

// `logLevel` 0 must leave the capture empty even with 4 threads, including the thread banners.
TEST_F(CentrThreaded, NoLinesWithoutLogLevelAndAnAssertionWithoutWorkSpace) {
  GraphCentrParms p = PathMetrics();
  p.nThreads = 4;
  p.logLevel = 0;
  Graph* g = Build(4, {{0, 1}, {1, 2}, {2, 3}}, 0, true, &p);
  RunOk(g, p);
  EXPECT_TRUE(capture_.lines.empty());

  // With this kernel flag set, the failed argument checks below return `QV_ARGERROR` for the
  // EXPECTs to see. The flag is cleared at the end so later tests run with the default.
  QvKernel* k = qvk::Kernel();
  __atomic_or_fetch(&k->flags, QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  double between[4], maxDist = 0;
  // No work area: refused.
  EXPECT_EQ(GraphCentr_CloseBetweenThreaded(g, &p, nullptr, between, nullptr, nullptr, nullptr, nullptr, &maxDist,
                                            nullptr, nullptr, 0, 0, nullptr),
            QV_ARGERROR);
  // A proper work area, but `nThreads` 0 is refused by the direct entry. In contrast, the
  // by-cluster entry treats 0 as 1 (see `RefusalsAndBadInput`).
  GraphCentr* c = Record(4, 3, p, 1);
  GraphCentrParms none = p;
  none.nThreads = 0;
  EXPECT_EQ(GraphCentr_CloseBetweenThreaded(g, &none, c->work, c->betweenUnwt, nullptr, nullptr, nullptr, nullptr,
                                            &maxDist, nullptr, nullptr, 0, 0, nullptr),
            QV_ARGERROR);
  __atomic_and_fetch(&k->flags, ~QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
}

// ================================================================ by cluster

struct ClusterRef {
  RefGraph graph;
  std::vector<int32_t> cluster;
};

// Cached per name in a function-local static map; references into a `std::map` stay valid as
// entries are added. The node count is taken from the number of rows in the clusters file, one
// cluster id (column 1) per node.
const ClusterRef& LoadClusters(const std::string& name) {
  static std::map<std::string, ClusterRef> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  ClusterRef& r = cache[name];
  r.graph = LoadRef(name);
  for (auto& row : ReadCsv("centr_" + name + "_clusters.csv")) r.cluster.push_back(std::stoi(row[1]));
  r.graph.n = static_cast<int32_t>(r.cluster.size());
  return r;
}

// Every thread count is crossed with every no-path rule and metric family. The expected columns
// are named `close_<wt|unwt>_<rule>`, `between_<wt|unwt>` for the normalized rule 0, and
// `between_raw_<wt|unwt>` otherwise.
TEST_F(CentrThreaded, ByClusterIsEachClustersSubgraphOnItsOwn) {
  for (const char* name : {"karate_club", "lesmis_parts", "small_clusters"}) {
    const ClusterRef& ref = LoadClusters(name);
    const auto& e = ref.graph.expected;
    const int32_t n = ref.graph.n;
    GraphThin* t = Thin(n, ref.graph.links);
    for (int32_t threads : {1, 2, 3, 8}) {
      for (int32_t rule = 0; rule < 3; ++rule) {
        GraphCentrParms p = Defaults();
        p.degreeOut = p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = 1;
        p.influenceWt = p.influenceUnwt = p.clusterCoef = 1;
        p.closeNoPath = rule;
        p.betweenNorm = rule == 0;
        p.nThreads = threads;
        GraphCentr* c = Record(n, t->numLinks, p);
        ASSERT_EQ(ByCluster(t, c, &p, ref.cluster), 0);
        // The caller's parameters come back unchanged after the run.
        EXPECT_EQ(p.nThreads, threads);
        const std::string what = std::string(name) + " T=" + std::to_string(threads) + " rule " + std::to_string(rule);
        for (int32_t w = 0; w < 2; ++w) {
          const std::string k = w ? "wt" : "unwt", r = std::to_string(rule);
          ExpectNear(e.at("close_" + k + "_" + r), QVGR_GraphCentr_GetClose(c, w), n, what + " close " + k);
          ExpectNear(e.at(rule == 0 ? "between_" + k : "between_raw_" + k), QVGR_GraphCentr_GetBetween(c, w), n,
                     what + " between " + k);
          ExpectNear(e.at("infl1_" + k), QVGR_GraphCentr_GetInfluence1(c, w), n, what + " influence1 " + k);
          ExpectNear(e.at("infl2_" + k), QVGR_GraphCentr_GetInfluence2(c, w), n, what + " influence2 " + k);
        }
        ExpectNear(e.at("cluster"), c->clusterCoef, n, what + " cluster");
        for (int32_t v = 0; v < n; ++v) EXPECT_EQ(c->degreeOut[v], e.at("degree_out")[v]) << what << " " << v;
      }
    }
  }
}

// A single cluster covering every node must reproduce a run on the whole graph built from the same
// thin graph.
TEST_F(CentrThreaded, OneClusterGivesTheWholeGraphsValuesEvenWithDuplicateLinks) {
  // Two links 3-4 (the second one's weight wins in both builds) and a self
  // link on 2.
  const Links links = {{0, 1, 2}, {1, 2, 1}, {2, 3, 4}, {3, 4, 1}, {3, 4, 5}, {2, 2, 1}, {4, 0, 3}};
  GraphCentrParms p = Defaults();
  p.degreeOut = p.closeWt = p.betweenWt = p.influenceWt = p.clusterCoef = 1;
  GraphThin* t = Thin(5, links);
  // The whole-graph build the front end makes without BY_CLUSTER.
  int32_t rc = -1;
  // The same `GraphParms` goes to the direct build and to the by-cluster call, so both builds
  // treat the duplicate and self links alike.
  GraphParms* gp = GraphParms_Create(&env_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(QVGR_GraphParms_SetInt(gp, 13, 1), 0);
  ASSERT_EQ(QVGR_GraphParms_SetInt(gp, 14, 1), 0);
  ASSERT_EQ(QVGR_GraphParms_SetInt(gp, 25, 1), 0);
  Graph* whole = QVGR_Graph_CreateFromGraphThin(t, gp, &rc);
  ASSERT_EQ(rc, 0);
  graphs_.push_back(whole);
  GraphCentr* c = Record(5, t->numLinks, p);
  p.nThreads = 2;
  ASSERT_EQ(ByCluster(t, c, &p, {0, 0, 0, 0, 0}, 0, {}, gp), 0);
  // Read after the by-cluster call: the self link on 2 is dropped in both builds.
  EXPECT_EQ(gp->dropSelfLinks, 1);  // the self link goes in both builds
  QVGR_GraphParms_Free(gp);
  // The direct run uses `nThreads` 2 as well, because `p` was changed above.
  GraphCentr* direct = RunOk(whole, p);
  for (auto a : {&GraphCentr::closeWt, &GraphCentr::betweenWt, &GraphCentr::influence1Wt, &GraphCentr::influence2Wt,
                 &GraphCentr::clusterCoef})
    ExpectRelative(direct->*a, c->*a, 5, "one cluster");
  ExpectSame(direct->degreeOut, c->degreeOut, 5, "degree");
}

// The weighted influence of a node is the sum of link weights in its cluster divided by the summed
// node weights of that cluster.
TEST_F(CentrThreaded, WeightedInfluenceDividesByTheClustersNodeWeights) {
  // Clusters {0, 1} (node weights 1 and 3) and {2, 3} (2 and 2); the link
  // 1-2 crosses them and counts in neither.
  int32_t rc = -1;
  // Unlike `Thin`, this allocation passes 1 as its last argument, and node weights are then set on
  // it.
  GraphThin* t = GraphThin_Alloc(&env_, 4, 4, 1, 0, 0, 0, 0, 0, 1, &rc);
  ASSERT_EQ(rc, 0);
  thins_.push_back(t);
  for (const Link& l : Links{{0, 1, 2}, {2, 3, 4}, {1, 2, 8}}) ASSERT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, 1), 0);
  t->numNodes = 4;
  const double weights[] = {1, 3, 2, 2};
  for (int32_t v = 0; v < 4; ++v) ASSERT_EQ(QVGR_GraphThin_SetNodeWeight(t, v, weights[v]), 0);
  GraphCentrParms p = Defaults();
  p.influenceWt = 1;
  GraphCentr* c = Record(4, 3, p);
  ASSERT_EQ(ByCluster(t, c, &p, {0, 0, 1, 1}), 0);
  // Cluster {0, 1} has link weight 2 and node weights 1 + 3 = 4, giving 2/4. Cluster {2, 3} has 4
  // over 2 + 2 = 4, giving 1. The weight-8 link 1-2 is in neither.
  const double want[] = {2.0 / 4, 2.0 / 4, 4.0 / 4, 4.0 / 4};
  for (int32_t v = 0; v < 4; ++v) EXPECT_DOUBLE_EQ(c->influence1Wt[v], want[v]) << v;
}

TEST_F(CentrThreaded, FiltersAndIdListsLeaveClustersOut) {
  // Clusters 0 (nodes 0-2, a path), 1 (nodes 3-4) and 3 (node 5); id 2 is
  // carried by no node; the link 2-3 joins two clusters and counts in none.
  const Links links = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  const std::vector<int32_t> cluster = {0, 0, 0, 1, 1, 3};
  GraphThin* t = Thin(6, links);
  struct Case {
    int32_t minSize;
    std::vector<int32_t> ids;
    std::vector<int32_t> degree;
  };
  // A cluster runs only when its size exceeds `minSubgraphSize`. With 1, node 5's cluster (size 1)
  // is left out. With 2, the two-node cluster 1 is left out as well. With the id list, only
  // cluster 1 runs.
  const Case cases[] = {{0, {}, {1, 2, 1, 1, 1, 0}},
                        {1, {}, {1, 2, 1, 1, 1, 0}},  // node 5 is left out, and has degree 0 anyway
                        {2, {}, {1, 2, 1, 0, 0, 0}},
                        {0, {1, 99, -4}, {0, 0, 0, 1, 1, 0}}};  // entries outside the ids are ignored
  for (const Case& k : cases) {
    GraphCentrParms p = Defaults();
    p.degreeOut = p.closeUnwt = 1;
    p.minSubgraphSize = k.minSize;
    GraphCentr* c = Record(6, t->numLinks, p);
    ASSERT_EQ(ByCluster(t, c, &p, cluster, 0, k.ids), 0);
    for (int32_t v = 0; v < 6; ++v) EXPECT_EQ(c->degreeOut[v], k.degree[v]) << "min " << k.minSize << " node " << v;
    // A cluster that ran has its closeness (node 4 reaches node 3: 1); one left out keeps 0.
    EXPECT_EQ(c->closeUnwt[4], k.degree[4] == 0 ? 0.0 : 1.0);
  }
}

// Each refused metric and direction pair returns its own status and logs exactly one matching
// message line. The capture is cleared per case so that the count is per case.
TEST_F(CentrThreaded, RefusalsAndBadInput) {
  GraphThin* t = Thin(3, {{0, 1}, {1, 2}});
  struct Case {
    // Pointer to the `int32_t` flag in the parameters that the case turns on.
    int32_t GraphCentrParms::*flag;
    int32_t directed;
    int32_t status;
  };
  const Case cases[] = {{&GraphCentrParms::eigenWt, 1, QVEGR_MSG(511)},
                        {&GraphCentrParms::hubUnwt, 0, QVEGR_MSG(510)},
                        {&GraphCentrParms::authWt, 0, QVEGR_MSG(510)},
                        {&GraphCentrParms::degreeIn, 0, QVEGR_MSG(513)}};
  for (const Case& k : cases) {
    capture_.lines.clear();
    GraphCentrParms p = Defaults();
    p.*k.flag = 1;
    GraphCentr* c = Record(3, 2, p);
    EXPECT_EQ(ByCluster(t, c, &p, {0, 0, 0}, k.directed), k.status);
    EXPECT_EQ(Count("message " + std::to_string(k.status)), 1);
  }
  GraphCentrParms p = Defaults();
  p.degreeOut = 1;
  GraphCentr* c = Record(3, 2, p);
  // A negative cluster id is bad input.
  EXPECT_EQ(ByCluster(t, c, &p, {0, -1, 0}), QV_ARGERROR);
  GraphCentr* small = Record(2, 2, p);
  EXPECT_EQ(ByCluster(t, small, &p, {0, 0, 0}), QV_ARGERROR);  // a record smaller than the graph
  // Missing parameters are bad input too.
  EXPECT_EQ(ByCluster(t, c, nullptr, {0, 0, 0}), QV_ARGERROR);

  // Each subgraph runs here, never on the grid; a thread count below 1 counts
  // as 1; the caller's parameters come back as they were.
  p.grid = 1;
  p.nThreads = 0;
  EXPECT_EQ(ByCluster(t, c, &p, {0, 0, 0}), 0);
  // Node 1 is the middle of the path, so degree 2 shows the subgraph really ran.
  EXPECT_EQ(c->degreeOut[1], 2);
  EXPECT_EQ(p.grid, 1);
  EXPECT_EQ(p.nThreads, 0);
}

// Rings of `sizes` nodes, one cluster each, in that order.
void Rings(const std::vector<int32_t>& sizes, Links* links, std::vector<int32_t>* cluster) {
  int32_t base = 0;
  for (size_t c = 0; c < sizes.size(); ++c) {
    for (int32_t v = 0; v < sizes[c]; ++v) {
      links->push_back({base + v, base + (v + 1) % sizes[c]});
      cluster->push_back(static_cast<int32_t>(c));
    }
    base += sizes[c];
  }
}

// The rings of 10002 and 10001 nodes are logged as big subgraphs and run after the threads, the
// smaller first (cluster 2, then cluster 0). Only the 5-node ring is dealt, so thread 1 gets
// nothing and logs nothing.
TEST_F(CentrThreaded, BigSubgraphsFollowOnTheCallingThreadSmallerFirst) {
  Links links;
  std::vector<int32_t> cluster;
  Rings({10002, 5, 10001}, &links, &cluster);
  GraphThin* t = Thin(static_cast<int32_t>(cluster.size()), links);
  GraphCentrParms p = Defaults();
  p.degreeOut = p.clusterCoef = 1;
  p.nThreads = 2;
  p.logLevel = 2;
  GraphCentr* c = Record(t->numNodes, t->numLinks, p);
  ASSERT_EQ(ByCluster(t, c, &p, cluster), 0);
  std::vector<std::string> big;
  for (const std::string& l : capture_.lines)
    if (l.rfind("Big SubGraph=", 0) == 0) big.push_back(l);
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0], "Big SubGraph=       2:        1 of        3 Size=     10001");
  EXPECT_EQ(big[1], "Big SubGraph=       0:        2 of        3 Size=     10002");
  EXPECT_EQ(Count("Thread id=   0 i=   0 of      1 subgraphs."), 1);  // the 5-node ring on thread 0
  EXPECT_EQ(Count("Thread id=   1"), 0);
  // Every node of a ring has out-degree 2, which shows that the big rings ran as well.
  for (int32_t v = 0; v < t->numNodes; ++v) ASSERT_EQ(c->degreeOut[v], 2) << v;
}

// For each of the first 12 allocations after the decomposition, the forced failure must give
// `QV_NOMEM` before any big subgraph starts. It must also leave the caller's parameters as they
// were and free everything.
TEST_F(CentrThreaded, AWorkerFailureEndsTheRunBeforeTheBigSubgraphs) {
  Links links;
  std::vector<int32_t> cluster;
  Rings({4, 5, 6, 10001}, &links, &cluster);
  GraphThin* t = Thin(static_cast<int32_t>(cluster.size()), links);
  GraphCentrParms p = Defaults();
  p.degreeOut = p.closeUnwt = p.betweenUnwt = 1;
  p.nThreads = 2;
  p.logLevel = 2;
  // Allocations of the decomposition, counted alone; the failures below
  // strike after it, in the dealing or in the workers, whichever thread
  // allocates first.
  qvk::SetFaultPlan({});
  int32_t rc = -1;
  GraphDecomp_Free(GraphDecomp_Create(&env_, 0, t, cluster.data(), 0, 0, nullptr, &rc));
  // Taken as the point the faults count from. Each plan below fails allocation `before + k`.
  const int64_t before = qvk::AllocationCount();
  const int64_t used = InUse();
  for (int64_t k = 1; k <= 12; ++k) {
    GraphCentr* c = Record(t->numNodes, t->numLinks, p);
    capture_.lines.clear();
    qvk::SetFaultPlan({before + k, true});
    rc = ByCluster(t, c, &p, cluster);
    qvk::SetFaultPlan({});
    EXPECT_EQ(rc, QV_NOMEM) << k;
    EXPECT_EQ(Count("Big SubGraph="), 0) << k;
    EXPECT_EQ(p.nThreads, 2);
    // The record is freed here and dropped from `results_`, so that `InUse` can return to the
    // baseline taken before the loop.
    QVGR_GraphCentr_Free(c);
    results_.pop_back();
    EXPECT_EQ(InUse(), used) << "nothing left behind, failure " << k;
  }
}

// ================================================================ threads that cannot start

TEST_F(CentrThreaded, AThreadThatCannotStartIsNoMemoryAfterTheOthersEnd) {
  const RefGraph& ref = LoadRef("karate");
  GraphCentrParms p = PathMetrics();
  p.nThreads = 4;
  Graph* g = Build(ref.n, ref.links, 0, true, &p);
  GraphThin* t = Thin(ref.n, ref.links);
  std::vector<int32_t> cluster(ref.n);
  // Five clusters, with each node going to cluster v mod 5.
  for (int32_t v = 0; v < ref.n; ++v) cluster[v] = v % 5;
  int32_t rc0 = -1;
  // A graph registered for the cycle enumeration.
  Graph* cyclic = Graph_Alloc(&env_, 3, &rc0);
  graphs_.push_back(cyclic);
  ASSERT_EQ(Graph_DeclareDirection(cyclic), 0);
  GraphCycle_Init(cyclic, 0);
  ASSERT_EQ(Graph_Finalize(cyclic), 0);
  for (const Link& l : Links{{0, 1}, {1, 2}, {2, 0}}) QVGR_Graph_AddLink(cyclic, l.from, l.to, &rc0);
  ASSERT_EQ(QVGR_Graph_CreateAdjList(cyclic), 0);
  const int64_t used = InUse();
  // Budgets of none, one, and three of the four requested threads. Each run must end with
  // `QV_NOMEM`, and the threads that did start must finish before anything is released.
  for (int started : {0, 1, 3}) {
    {
      // Scoped so that the real kernel is back before the records are freed and memory is counted
      // below.
      ThreadLimit limit;
      ThreadLimit::Allow(started);
      GraphCentr* c = Record(g->n, g->numLinks, p, 1);
      EXPECT_EQ(QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, c, &p, -1, nullptr), QV_NOMEM) << started;
      // The relaxation hook must be removed on the failing path too.
      EXPECT_EQ(Graph_GetHook(g, GRATTR_DIJK_RELAXED, nullptr), nullptr);

      GraphCentrParms q = Defaults();
      q.degreeOut = q.closeUnwt = 1;
      q.nThreads = 4;
      GraphCentr* byCluster = Record(ref.n, t->numLinks, q);
      // The budget is reset, because the run above used it up.
      ThreadLimit::Allow(started);
      EXPECT_EQ(ByCluster(t, byCluster, &q, cluster), QV_NOMEM) << started;

      // The reach by cluster and the cycle enumeration start threads too.
      int32_t rc = -1;
      GraphReach* reach = GraphReach_Create(&env_, ref.n, 0, &rc);
      ASSERT_EQ(rc, 0);
      ThreadLimit::Allow(started);
      EXPECT_EQ(GraphReach_CompDecompAllThreaded(&env_, t, nullptr, reach, nullptr, 0, cluster.data(), 0, nullptr,
                                                 nullptr, 4, 1, 1, 0, 0, 1),
                QV_NOMEM)
          << started;
      GraphReach_Free(reach);
      // Cycle enumeration is checked only with a zero budget, where any thread it starts fails.
      if (started == 0) {
        GraphCycleParms* cp = GraphCycleParms_Create(&env_, &rc);
        ASSERT_EQ(rc, 0);
        GraphCycle* cycles = QVGR_GraphCycle_CalcAllCycles(cyclic, cp, &rc);
        EXPECT_EQ(rc, QV_NOMEM);
        QVGR_GraphCycle_Free(cycles);
        QVGR_GraphCycleParms_Free(cp);
      }
    }
    // Every record from this round is freed so that `InUse` must match the baseline taken before
    // the first round.
    for (GraphCentr* c : results_) QVGR_GraphCentr_Free(c);
    results_.clear();
    EXPECT_EQ(InUse(), used) << started;
  }
}

}  // namespace
