// Centrality: the parameter image and defaults, the result record, degree,
// clustering coefficient, influence, closeness and betweenness against
// networkx on real graphs, the hand-worked edge cases, and the errors.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "centrality/centr_fixture.h"
#include "graph/grattr.h"
#include "centrality/grbetween.h"
#include "centrality/grcentr.h"
#include "graph/graph.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace {

using namespace centr_test;

// ================================================================ parameters and records

TEST(CentrParmsTest, DefaultsAndImage) {
  GraphCentrParms p{};
  p.minSubgraphSize = 7;
  p.closeWt = 1;
  ASSERT_EQ(QVGR_GraphCentrParms_SetDefaults(&p), 0);
  EXPECT_EQ(p.minSubgraphSize, 7);  // the front end's own option
  EXPECT_EQ(p.closeWt, 0);
  unsigned char image[GRAPHCENTRPARMS_IMAGE_BYTES];
  std::memcpy(image, &p, sizeof image);
  int32_t i32 = 0;
  double d = 0;
  std::memcpy(&i32, image + 0, 4);
  EXPECT_EQ(i32, 1);
  std::memcpy(&d, image + 80, 8);
  EXPECT_EQ(d, 0.85);
  std::memcpy(&i32, image + 100, 4);
  EXPECT_EQ(i32, 2000);
  std::memcpy(&i32, image + 128, 4);
  EXPECT_EQ(i32, 5000);
  EXPECT_EQ(p.closeNoPath, 2);
  EXPECT_EQ(p.betweenNorm, 1);
  EXPECT_EQ(p.closeFinish, 1);
  EXPECT_EQ(p.nThreads, 1);
  EXPECT_EQ(p.chunkSizeGraphs, 200);
  EXPECT_EQ(p.pageRankTol, 1e-9);
  EXPECT_EQ(QVGR_GraphCentrParms_SetDefaults(nullptr), QV_ARGERROR);
}

class CentrRecordTest : public CentrFixture {};

TEST_F(CentrRecordTest, ArraysFollowTheRequest) {
  GraphCentrParms none = Defaults();
  int32_t rc = -1;
  GraphCentr* c = GraphCentr_Create(&env_, 5, 4, 1, &none, &rc);
  ASSERT_EQ(rc, 0);
  results_.push_back(c);
  EXPECT_EQ(QVGR_GraphCentr_GetClose(c, 1), nullptr);
  EXPECT_EQ(QVGR_GraphCentr_GetDegreeOut(c), nullptr);
  EXPECT_EQ(c->betweenWt, nullptr);
  EXPECT_EQ(c->maxDistWt, 0);
  EXPECT_EQ(c->maxDistUnwt, 0);

  GraphCentrParms p = Defaults();
  p.linkBetweenWt = p.betweenWt = p.closeUnwt = p.influenceWt = 1;
  GraphCentr* noLinks = GraphCentr_Create(&env_, 5, 0, 1, &p, &rc);
  ASSERT_EQ(rc, 0);
  results_.push_back(noLinks);
  EXPECT_EQ(QVGR_GraphCentr_GetLinkBetween(noLinks, 1), nullptr);  // m = 0
  EXPECT_NE(QVGR_GraphCentr_GetBetween(noLinks, 1), nullptr);
  EXPECT_EQ(QVGR_GraphCentr_GetBetween(noLinks, 2), noLinks->betweenWt);  // any nonzero flag
  EXPECT_EQ(QVGR_GraphCentr_GetBetween(noLinks, 0), nullptr);
  EXPECT_EQ(QVGR_GraphCentr_GetClose(noLinks, 0), noLinks->closeUnwt);
  EXPECT_NE(noLinks->unreachedOutUnwt, nullptr);
  EXPECT_EQ(QVGR_GraphCentr_GetInfluence2(noLinks, 1), noLinks->influence2Wt);
  EXPECT_EQ(QVGR_GraphCentr_GetInfluence1(nullptr, 1), nullptr);

  noLinks->betweenWt[3] = 2;
  noLinks->maxDistUnwt = 4;
  EXPECT_EQ(QVGR_GraphCentr_Reset(noLinks, 5, 0), 0);
  EXPECT_EQ(noLinks->betweenWt[3], 0);
  EXPECT_EQ(noLinks->maxDistUnwt, 0);
  EXPECT_EQ(QVGR_GraphCentr_Free(nullptr), 0);
}

TEST_F(CentrRecordTest, FailedCreateLeavesAFreeableRecord) {
  GraphCentrParms p = Defaults();
  p.betweenWt = p.closeWt = p.clusterCoef = p.linkBetweenWt = 1;
  for (int32_t k = 1; k < 40; ++k) {
    qvk::SetFaultPlan({k, false});
    int32_t rc = -1;
    GraphCentr* c = GraphCentr_Create(&env_, 20, 30, 1, &p, &rc);
    qvk::SetFaultPlan({});
    if (rc == 0) {
      QVGR_GraphCentr_Free(c);
      break;
    }
    EXPECT_EQ(rc, QV_NOMEM);
    QVGR_GraphCentr_Free(c);
  }
}

// ================================================================ against networkx


struct RefCase {
  const char* name;
  int32_t direction;
};

class CentrReferenceTest : public CentrFixture, public ::testing::WithParamInterface<RefCase> {};

TEST_P(CentrReferenceTest, EveryMetricMatchesNetworkx) {
  const RefGraph& ref = LoadRef(GetParam().name);
  const int32_t dir = GetParam().direction;
  GraphCentrParms p = Defaults();
  p.degreeOut = 1;
  p.degreeIn = dir != 0;
  p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = p.linkBetweenWt = p.linkBetweenUnwt = 1;
  p.influenceWt = p.influenceUnwt = p.clusterCoef = 1;
  Graph* g = Build(ref.n, ref.links, dir, true, &p);
  const size_t n = ref.n, m = ref.links.size();
  auto& e = ref.expected;
  const char* kinds[2] = {"unwt", "wt"};

  for (int32_t rule = 0; rule < 3; ++rule) {
    p.closeNoPath = rule;
    p.betweenNorm = rule == 0 ? 1 : 0;  // raw sums on the other runs
    GraphCentr* c = RunOk(g, p);
    for (int32_t w = 0; w < 2; ++w) {
      const std::string k = kinds[w], r = std::to_string(rule);
      ExpectNear(e.at("close_" + k + "_" + r), QVGR_GraphCentr_GetClose(c, w), n, "close " + k + " rule " + r);
      if (dir != 0) {
        ExpectNear(e.at("close_in_" + k + "_" + r), QVGR_GraphCentr_GetCloseIn(c, w), n, "in " + k + " " + r);
        ExpectNear(e.at("close_out_" + k + "_" + r), QVGR_GraphCentr_GetCloseOut(c, w), n, "out " + k + " " + r);
      }
      if (rule == 0) {
        ExpectNear(e.at("between_" + k), QVGR_GraphCentr_GetBetween(c, w), n, "between " + k);
      } else {
        ExpectNear(e.at("between_raw_" + k), QVGR_GraphCentr_GetBetween(c, w), n, "raw between " + k);
        ExpectNear(e.at("lbetween_raw_" + k), QVGR_GraphCentr_GetLinkBetween(c, w), m, "link between " + k);
      }
      ExpectNear(e.at("infl1_" + k), QVGR_GraphCentr_GetInfluence1(c, w), n, "influence1 " + k);
      ExpectNear(e.at("infl2_" + k), QVGR_GraphCentr_GetInfluence2(c, w), n, "influence2 " + k);
    }
    ExpectNear(e.at("cluster"), QVGR_GraphCentr_GetClusterCoef(c), n, "cluster");
    for (size_t v = 0; v < n; ++v) {
      EXPECT_EQ(c->degreeOut[v], e.at("degree_out")[v]) << v;
      if (dir != 0) {
        EXPECT_EQ(c->degreeIn[v], e.at("degree_in")[v]) << v;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Graphs, CentrReferenceTest,
                         ::testing::Values(RefCase{"karate", 0}, RefCase{"lesmis", 0}, RefCase{"florentine", 0},
                                           RefCase{"davis", 0}, RefCase{"rdir", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ================================================================ hand-worked cases

class CentrCaseTest : public CentrFixture {};

TEST_F(CentrCaseTest, PathAndSquare) {
  GraphCentrParms p = Defaults();
  p.betweenUnwt = p.closeUnwt = 1;
  for (int32_t rule = 0; rule < 3; ++rule) {
    p.closeNoPath = rule;
    Graph* path = Build(3, {{0, 1}, {1, 2}}, 0, false, &p);
    GraphCentr* c = RunOk(path, p);
    EXPECT_DOUBLE_EQ(c->betweenUnwt[0], 0);
    EXPECT_DOUBLE_EQ(c->betweenUnwt[1], 1);  // 2 before the division by (3-1)(3-2)
    EXPECT_DOUBLE_EQ(c->betweenUnwt[2], 0);
    EXPECT_DOUBLE_EQ(c->closeUnwt[0], 2.0 / 3);
    EXPECT_DOUBLE_EQ(c->closeUnwt[1], 1);
    EXPECT_DOUBLE_EQ(c->closeUnwt[2], 2.0 / 3);
  }
  p.betweenNorm = 0;
  Graph* square = Build(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 0, false, &p);
  GraphCentr* c = RunOk(square, p);
  for (int32_t v = 0; v < 4; ++v) EXPECT_DOUBLE_EQ(c->betweenUnwt[v], 1) << v;  // two paths, half each way
}

TEST_F(CentrCaseTest, PairsWithoutAPathUnderEachRule) {
  // Links {0-1} and the isolated node 2.
  struct Case {
    int32_t rule;
    double node0;
    double node2;  // NaN: the missing value
  };
  const Case cases[] = {{0, 0.5, std::nan("")}, {1, 1.0, 2.0 / 2}, {2, 0.5, 2.0 / 6}};
  for (const Case& k : cases) {
    GraphCentrParms p = Defaults();
    p.closeUnwt = 1;
    p.closeNoPath = k.rule;
    Graph* g = Build(3, {{0, 1}}, 0, false, &p);
    GraphCentr* c = RunOk(g, p);
    EXPECT_DOUBLE_EQ(c->closeUnwt[0], k.node0) << "rule " << k.rule;
    if (std::isnan(k.node2))
      EXPECT_TRUE(IsEngineMissing(c->closeUnwt[2])) << c->closeUnwt[2];
    else
      EXPECT_DOUBLE_EQ(c->closeUnwt[2], k.node2) << "rule " << k.rule;
  }
}

TEST_F(CentrCaseTest, RawSumsWithoutTheFinish) {
  GraphCentrParms p = Defaults();
  p.closeWt = 1;
  p.closeFinish = 0;
  Graph* g = Build(4, {{0, 1, 2}, {1, 2, 3}}, 0, true, &p);  // node 3 isolated
  GraphCentr* c = RunOk(g, p);
  EXPECT_DOUBLE_EQ(c->closeWt[0], 2 + 5);
  EXPECT_DOUBLE_EQ(c->closeWt[1], 2 + 3);
  EXPECT_EQ(c->unreachedOutWt[0], 1);
  EXPECT_EQ(c->unreachedOutWt[3], 3);
  EXPECT_EQ(c->unreachedInWt[3], 3);
  EXPECT_DOUBLE_EQ(c->maxDistWt, 5);
}

// Closeness by hops alone searches from 64 sources at once; its raw sums,
// unreached counts and largest distance must be those of one breadth-first
// search per source, exactly: over components, isolated nodes and self
// links, in each direction, for every node (batches of 64 and a short one)
// and for a list with repeated sources (within one batch and across two),
// on one thread and on three.
TEST_F(CentrCaseTest, ClosenessByHopsFromManySourcesAtOnceIsOneSearchPerSource) {
  const int32_t n = 150;
  std::mt19937_64 rng(64);
  Links links;
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int32_t e = 0; e < 170; ++e) {
    const auto a = static_cast<int32_t>(rng() % 140), b = static_cast<int32_t>(rng() % 140);  // 140.. isolated
    if (seen.insert({std::min(a, b), std::max(a, b)}).second) links.push_back({a, b});
  }
  std::vector<int32_t> listed;
  for (int32_t k = 0; k < 70; ++k) listed.push_back(static_cast<int32_t>(rng() % n));
  listed[5] = listed[9] = listed[66] = 17;
  std::vector<int32_t> every(n);
  for (int32_t v = 0; v < n; ++v) every[v] = v;

  for (int32_t direction : {0, 1, 2}) {
    std::vector<std::vector<int32_t>> out(n);  // the links a search follows
    for (const Link& l : links) {
      out[l.from].push_back(l.to);
      if (direction == 0) out[l.to].push_back(l.from);
    }
    for (const std::vector<int32_t>* sources : {&every, &listed}) {
      std::vector<double> sum(n, 0), in(n, 0);
      std::vector<int32_t> missedOut(n, 0), missedIn(n, 0);
      double top = 0;
      for (int32_t s : *sources) {
        std::vector<int32_t> d(n, -1), queue = {s};
        d[s] = 0;
        for (size_t h = 0; h < queue.size(); ++h)
          for (int32_t v : out[queue[h]])
            if (d[v] < 0) {
              d[v] = d[queue[h]] + 1;
              queue.push_back(v);
            }
        for (int32_t v = 0; v < n; ++v) {
          if (v == s) continue;
          if (d[v] < 0) {
            ++missedOut[s];
            ++missedIn[v];
            continue;
          }
          sum[s] += d[v];
          in[v] += d[v];
          top = std::max<double>(top, d[v]);
        }
      }
      for (int32_t threads : {1, 3}) {
        SCOPED_TRACE("direction " + std::to_string(direction) + ", " + std::to_string(sources->size()) +
                     " sources, threads " + std::to_string(threads));
        GraphCentrParms p = Defaults();
        p.closeUnwt = 1;
        p.closeFinish = 0;
        p.nThreads = threads;
        Graph* g = Build(n, links, direction, false, &p);
        GraphCentr* c = RunOk(g, p, static_cast<int32_t>(sources->size()), sources->data());
        for (int32_t v = 0; v < n; ++v) {
          EXPECT_EQ(direction == 0 ? c->closeUnwt[v] : c->closeOutUnwt[v], sum[v]) << v;
          if (direction != 0) {
            EXPECT_EQ(c->closeInUnwt[v], in[v]) << v;
          }
          EXPECT_EQ(c->unreachedOutUnwt[v], missedOut[v]) << v;
          EXPECT_EQ(c->unreachedInUnwt[v], missedIn[v]) << v;
        }
        EXPECT_EQ(c->maxDistUnwt, top);
      }
    }
  }
}

// Closeness over whole-number lengths runs on buckets in place of the
// heap; its sums must be those of the heap search. A second copy of each
// graph holds one link of length 1.5 between two extra nodes, which keeps
// that copy on the heap and changes no sum of the other nodes.
TEST_F(CentrCaseTest, WeightedClosenessOnWholeLengthsEqualsTheHeapSearch) {
  struct Case {
    const char* name;
    int32_t n, m, direction, longest;
  };
  const Case cases[] = {
      {"undirected, lengths 0..3 (many ties and zeros)", 60, 150, 0, 3},
      {"directed, lengths 0..20", 60, 200, 1, 20},
      {"direction 2, lengths 0..20", 60, 200, 2, 20},
      {"undirected, lengths up to the longest bucket", 80, 160, 0, kCentrBuckets - 1},
      {"sparse undirected, several components", 80, 50, 0, 9},
  };
  std::mt19937_64 rng(11);
  auto next = [&rng](uint64_t bound) { return rng() % bound; };
  for (const Case& c : cases) {
    Links links;
    std::set<std::pair<int32_t, int32_t>> seen;  // the graph takes a pair once
    for (int32_t e = 0; e < c.m; ++e) {
      const auto a = static_cast<int32_t>(next(c.n)), b = static_cast<int32_t>(next(c.n));
      if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      links.push_back({a, b, static_cast<double>(next(static_cast<uint64_t>(c.longest) + 1))});
    }
    if (c.longest == kCentrBuckets - 1) links[0].w = c.longest;
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      GraphCentr* r[2];
      for (int32_t copy = 0; copy < 2; ++copy) {
        Links all = links;
        all.push_back({c.n, c.n + 1, copy == 0 ? 1.0 : 1.5});
        GraphCentrParms p = Defaults();
        p.closeWt = 1;
        p.closeFinish = 0;
        p.nThreads = threads;
        r[copy] = RunOk(Build(c.n + 2, all, c.direction, true, &p), p);
      }
      for (int32_t v = 0; v < c.n; ++v) {
        EXPECT_EQ(r[0]->unreachedOutWt[v], r[1]->unreachedOutWt[v]) << "node " << v;
        if (c.direction == 0) {
          EXPECT_EQ(r[0]->closeWt[v], r[1]->closeWt[v]) << "node " << v;
        } else {
          EXPECT_EQ(r[0]->closeOutWt[v], r[1]->closeOutWt[v]) << "node " << v;
          EXPECT_EQ(r[0]->closeInWt[v], r[1]->closeInWt[v]) << "node " << v;
          EXPECT_EQ(r[0]->unreachedInWt[v], r[1]->unreachedInWt[v]) << "node " << v;
        }
      }
      EXPECT_EQ(r[0]->maxDistWt, r[1]->maxDistWt);
    }
  }
}

// Betweenness over whole-number lengths of 1 or more runs on buckets in
// place of the heap: node and link sums must be the heap search's up to
// rounding (the order of equal lengths changes the order of the sums), and
// closeness alongside exactly. The second copy of each graph keeps the heap
// by the link of length 1.5 between two extra nodes. Lengths of 0 keep the
// heap on both copies.
TEST_F(CentrCaseTest, WeightedBetweennessOnWholeLengthsEqualsTheHeapSearch) {
  struct Case {
    const char* name;
    int32_t n, m, direction, shortest, longest;
  };
  const Case cases[] = {
      {"undirected, lengths 1..3 (many ties)", 60, 150, 0, 1, 3},
      {"directed, lengths 1..20", 60, 200, 1, 1, 20},
      {"direction 2, lengths 1..20", 60, 200, 2, 1, 20},
      {"undirected, lengths up to the longest bucket", 80, 160, 0, 1, kCentrBuckets - 1},
      {"sparse undirected, several components", 80, 50, 0, 1, 9},
      {"undirected, lengths 0..3", 60, 150, 0, 0, 3},
  };
  std::mt19937_64 rng(12);
  auto next = [&rng](uint64_t bound) { return rng() % bound; };
  for (const Case& c : cases) {
    Links links;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t e = 0; e < c.m; ++e) {
      const auto a = static_cast<int32_t>(next(c.n)), b = static_cast<int32_t>(next(c.n));
      if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      const auto span = static_cast<uint64_t>(c.longest - c.shortest) + 1;
      links.push_back({a, b, static_cast<double>(c.shortest + static_cast<int32_t>(next(span)))});
    }
    if (c.longest == kCentrBuckets - 1) links[0].w = c.longest;
    const auto numLinks = links.size();
    for (int32_t threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      GraphCentr* r[2];
      for (int32_t copy = 0; copy < 2; ++copy) {
        Links all = links;
        all.push_back({c.n, c.n + 1, copy == 0 ? 1.0 : 1.5});
        GraphCentrParms p = Defaults();
        p.betweenWt = p.linkBetweenWt = p.closeWt = 1;
        p.betweenNorm = 0;
        p.closeFinish = 0;
        p.nThreads = threads;
        r[copy] = RunOk(Build(c.n + 2, all, c.direction, true, &p), p);
      }
      auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::max(1.0, std::abs(b)); };
      for (int32_t v = 0; v < c.n; ++v) {
        EXPECT_PRED2(near, r[0]->betweenWt[v], r[1]->betweenWt[v]) << "node " << v;
        EXPECT_EQ(c.direction == 0 ? r[0]->closeWt[v] : r[0]->closeOutWt[v],
                  c.direction == 0 ? r[1]->closeWt[v] : r[1]->closeOutWt[v])
            << "node " << v;
      }
      for (size_t e = 0; e < numLinks; ++e)
        EXPECT_PRED2(near, r[0]->linkBetweenWt[e], r[1]->linkBetweenWt[e]) << "link " << e;
    }
  }
}

TEST_F(CentrCaseTest, NormalisationDivisor) {
  GraphCentrParms p = Defaults();
  p.betweenUnwt = 1;
  Graph* two = Build(2, {{0, 1}}, 0, false, &p);
  GraphCentr* c = RunOk(two, p);
  EXPECT_EQ(c->betweenUnwt[0], 0);  // divisor max(1, 0)

  // A star of 50,000 nodes from ten leaves: the centre carries 10 (N - 2)
  // pairs, and (N - 1)(N - 2) = 2,499,850,002 does not fit 32 bits.
  const int32_t n = 50000;
  Links star;
  for (int32_t v = 1; v < n; ++v) star.push_back({0, v});
  Graph* g = Build(n, star, 0, false, &p);
  std::vector<int32_t> leaves = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  c = RunOk(g, p, 10, leaves.data());
  EXPECT_NEAR(c->betweenUnwt[0], 10.0 / (n - 1), 1e-15);
}

TEST_F(CentrCaseTest, ClusteringCoefficient) {
  GraphCentrParms p = Defaults();
  p.clusterCoef = 1;
  // Triangle 0-1-2 with a pendant 2-3, and node 2 also linked to itself.
  Graph* g = Build(4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, 0, false, &p);
  GraphCentr* c = RunOk(g, p);
  EXPECT_DOUBLE_EQ(c->clusterCoef[0], 1);
  EXPECT_DOUBLE_EQ(c->clusterCoef[2], 1.0 / 3);
  EXPECT_DOUBLE_EQ(c->clusterCoef[3], 0);
  Graph* self = Build(4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {2, 2}, {0, 0}}, 0, false, &p);
  c = RunOk(self, p);
  EXPECT_DOUBLE_EQ(c->clusterCoef[0], 1);  // the self link is no neighbour
  EXPECT_DOUBLE_EQ(c->clusterCoef[2], 1.0 / 3);
  // A node list takes the per-node count instead of the triangle listing.
  const int32_t listed[] = {2, 0};
  c = RunOk(self, p, 2, listed);
  EXPECT_DOUBLE_EQ(c->clusterCoef[0], 1);
  EXPECT_DOUBLE_EQ(c->clusterCoef[2], 1.0 / 3);
  EXPECT_DOUBLE_EQ(c->clusterCoef[1], 0);  // not listed
}

TEST_F(CentrCaseTest, Influence) {
  GraphCentrParms p = Defaults();
  p.influenceWt = p.influenceUnwt = 1;
  Graph* g = Build(4, {{0, 1, 3}, {0, 2, 3}, {2, 3, 1}}, 0, true, &p);
  GraphCentr* c = RunOk(g, p);
  EXPECT_DOUBLE_EQ(c->influence1Wt[0], 1.5);
  EXPECT_DOUBLE_EQ(c->influence1Unwt[0], 0.5);
  EXPECT_DOUBLE_EQ(c->influence2Wt[0], 0.75 + 1.0);

  // With a subset, a listed node's second order still reads every
  // neighbour's first order (with the subset's W and K).
  const int32_t listed[] = {0, 3};
  c = RunOk(g, p, 2, listed);
  EXPECT_DOUBLE_EQ(c->influence1Wt[0], 3.0);          // 6 / W, W = 2
  EXPECT_DOUBLE_EQ(c->influence2Wt[0], 1.5 + 2.0);    // nodes 1 and 2, unlisted
  EXPECT_DOUBLE_EQ(c->influence1Wt[1], 0);            // not written
  EXPECT_DOUBLE_EQ(c->influence2Unwt[3], 1.0);        // node 2: 2 entries / K

  // Node weights summing to 0: the weighted values are missing.
  Graph* w0 = Build(2, {{0, 1, 2}}, 0, true, &p);
  double zeros[2] = {0, 0};
  Graph_SetNodeWeights(w0, zeros, 0);
  c = RunOk(w0, p);
  EXPECT_TRUE(IsEngineMissing(c->influence1Wt[0]));
  EXPECT_TRUE(IsEngineMissing(c->influence2Wt[1]));
  EXPECT_DOUBLE_EQ(c->influence1Unwt[0], 0.5);
  Graph_SetNodeWeights(w0, nullptr, 0);
}

TEST_F(CentrCaseTest, DirectedDegreeAndLinkIndex) {
  GraphCentrParms p = Defaults();
  p.degreeIn = p.degreeOut = 1;
  p.betweenUnwt = p.linkBetweenUnwt = 1;
  p.betweenNorm = 0;
  Graph* g = Build(3, {{0, 1}, {1, 2}, {2, 1}}, 1, false, &p);
  GraphCentr* c = RunOk(g, p);
  EXPECT_EQ(c->degreeOut[1], 1);
  EXPECT_EQ(c->degreeIn[1], 2);
  EXPECT_EQ(c->degreeIn[0], 0);
  EXPECT_DOUBLE_EQ(c->betweenUnwt[1], 1);       // 0 -> 2 through 1
  EXPECT_DOUBLE_EQ(c->linkBetweenUnwt[0], 2);   // 0->1 carries 0->1 and 0->2
  EXPECT_DOUBLE_EQ(c->linkBetweenUnwt[1], 2);   // 1->2: 0->2, 1->2
  EXPECT_DOUBLE_EQ(c->linkBetweenUnwt[2], 1);   // 2->1: 2->1
}

// Weighted betweenness where lengths of 0 and ties decide the paths (raw
// sums over ordered pairs; networkx's values on these graphs, doubled on
// undirected ones, or the count by hand). Each case runs on one thread and
// on two.
TEST_F(CentrCaseTest, WeightedBetweennessWithZeroLengthsAndTies) {
  struct Case {
    const char* name;
    int32_t n, direction;
    Links links;
    std::vector<double> node, link;
  };
  const std::vector<Case> cases = {
      // A tree has one path a pair: weighted equals unweighted, 0 or not.
      {"tree with a link of length 0", 4, 0, {{0, 1, 1}, {1, 2, 0}, {2, 3, 1}}, {0, 4, 4, 0}, {6, 8, 6}},
      {"tree with every length 0", 4, 0, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}, {0, 4, 4, 0}, {6, 8, 6}},
      // 0->2 directly and by 0->1->2 (1 + 0): both are shortest.
      {"directed, two paths over a length 0",
       4,
       1,
       {{0, 1, 1}, {0, 2, 1}, {1, 2, 0}, {2, 3, 1}},
       {0, 1, 2, 0},
       {2, 1, 3, 3}},
      // 1000000.1 + 0.2 rounds below 1000000.0 + 0.3, found later: a tie,
      // not a shorter path; in decimals both are 1000000.3.
      {"large decimal lengths tie",
       4,
       0,
       {{0, 1, 1000000.1}, {1, 3, 0.2}, {0, 2, 1000000.0}, {2, 3, 0.3}},
       {0, 1, 1, 2},
       {3, 5, 3, 5}},
      // 0.1 + 0.2 (0.30000000000000004) found first, then 0.15 + 0.15 (0.3).
      {"small decimal lengths tie", 4, 0, {{0, 1, 0.1}, {1, 3, 0.2}, {0, 2, 0.15}, {2, 3, 0.15}}, {2, 1, 1, 0},
       {5, 3, 5, 3}},
      // 0->1 directly and by 0->2->1 (2 + 0); node 1 is settled before the
      // link of length 0 into it is seen. Numbered the other way round, the
      // same graph settles node 2 first.
      {"directed, length 0 into a node settled first", 3, 1, {{0, 1, 2}, {0, 2, 2}, {2, 1, 0}}, {0, 0, 0.5},
       {0.5, 1.5, 1.5}},
      {"directed, length 0 into a node settled last", 3, 1, {{0, 2, 2}, {0, 1, 2}, {1, 2, 0}}, {0, 0.5, 0},
       {0.5, 1.5, 1.5}},
      // Both ends of the link of length 0 are reached directly: two paths to
      // each, four to node 3.
      {"undirected, a length 0 between two nodes at one distance",
       4,
       0,
       {{0, 1, 1}, {0, 2, 1}, {1, 2, 0}, {1, 3, 1}, {2, 3, 1}},
       {0, 3.5, 3.5, 0},
       {3, 3, 7, 3, 3}},
  };
  for (const Case& c : cases) {
    for (int32_t threads : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      GraphCentrParms p = Defaults();
      p.betweenWt = p.linkBetweenWt = 1;
      p.betweenNorm = 0;
      p.nThreads = threads;
      Graph* g = Build(c.n, c.links, c.direction, true, &p);
      GraphCentr* r = RunOk(g, p);
      for (int32_t v = 0; v < c.n; ++v) EXPECT_NEAR(r->betweenWt[v], c.node[v], 1e-12) << "node " << v;
      for (size_t e = 0; e < c.link.size(); ++e) EXPECT_NEAR(r->linkBetweenWt[e], c.link[e], 1e-12) << "link " << e;
    }
  }
}

// Betweenness by enumeration: every simple path from s whose every link is
// tight (d(s, u) + w = d(s, v), whole weights so that lengths are exact) is
// a shortest path to its end; each counts for its interior nodes and links.
struct BruteBetween {
  std::vector<double> node, link;
};
BruteBetween BetweenByPaths(int32_t n, const Links& links, bool directed) {
  struct Arc {
    int32_t to, link;
    double w;
  };
  std::vector<std::vector<Arc>> out(n);
  for (size_t l = 0; l < links.size(); ++l) {
    out[links[l].from].push_back({links[l].to, static_cast<int32_t>(l), links[l].w});
    if (!directed) out[links[l].to].push_back({links[l].from, static_cast<int32_t>(l), links[l].w});
  }
  BruteBetween r{std::vector<double>(n), std::vector<double>(links.size())};
  for (int32_t s = 0; s < n; ++s) {
    std::vector<double> d(n, 1e300);
    d[s] = 0;
    for (int32_t round = 0; round < n; ++round)  // Bellman-Ford: exact on whole weights
      for (int32_t u = 0; u < n; ++u)
        for (const Arc& a : out[u]) d[a.to] = std::min(d[a.to], d[u] + a.w);
    std::vector<double> paths(n);
    std::vector<std::vector<double>> viaNode(n, std::vector<double>(n)), viaLink(n, std::vector<double>(links.size()));
    std::vector<int32_t> nodes{s}, used;
    std::vector<char> on(n);
    on[s] = 1;
    auto walk = [&](auto&& self, int32_t u) -> void {
      for (const Arc& a : out[u]) {
        if (on[a.to] || d[u] + a.w != d[a.to]) continue;
        on[a.to] = 1;
        nodes.push_back(a.to);
        used.push_back(a.link);
        paths[a.to] += 1;
        for (size_t k = 1; k + 1 < nodes.size(); ++k) viaNode[a.to][nodes[k]] += 1;
        for (int32_t l : used) viaLink[a.to][l] += 1;
        self(self, a.to);
        used.pop_back();
        nodes.pop_back();
        on[a.to] = 0;
      }
    };
    walk(walk, s);
    for (int32_t t = 0; t < n; ++t) {
      if (paths[t] == 0) continue;
      for (int32_t v = 0; v < n; ++v) r.node[v] += viaNode[t][v] / paths[t];
      for (size_t l = 0; l < links.size(); ++l) r.link[l] += viaLink[t][l] / paths[t];
    }
  }
  return r;
}

// Random graphs with many links of length 0 that form no cycle (on a
// directed graph they go forward in a random order of the nodes, on an
// undirected one they form a forest): node and link betweenness are the
// count over the shortest paths, on one thread, on three, and on the
// search over the graph itself (a work space without the flat adjacency).
TEST_F(CentrCaseTest, WeightedBetweennessOverLengthsOfZeroIsTheCountOverShortestPaths) {
  std::mt19937_64 rng(64);
  auto next = [&rng](uint64_t bound) { return static_cast<int32_t>(rng() % bound); };
  for (int32_t round = 0; round < 60; ++round) {
    const int32_t direction = round % 3 == 0 ? 0 : round % 3 == 1 ? 1 : 2;
    const int32_t n = 4 + next(5), m = n + next(static_cast<uint64_t>(n));
    std::vector<int32_t> rank(n), root(n);
    for (int32_t v = 0; v < n; ++v) rank[v] = root[v] = v;
    std::shuffle(rank.begin(), rank.end(), rng);
    auto find = [&](int32_t v) {
      while (root[v] != v) v = root[v] = root[root[v]];
      return v;
    };
    Links links;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t e = 0; e < m; ++e) {
      const int32_t a = next(n), b = next(n);
      if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      double w = 1 + next(2);
      if (next(2) == 0) {
        if (direction != 0 && rank[a] < rank[b]) w = 0;
        if (direction == 0 && find(a) != find(b)) {
          root[find(a)] = find(b);
          w = 0;
        }
      }
      links.push_back({a, b, w});
    }
    const BruteBetween want = BetweenByPaths(n, links, direction != 0);
    for (int32_t way = 0; way < 3; ++way) {
      SCOPED_TRACE("round " + std::to_string(round) + (way == 1 ? ", three threads" : way == 2 ? ", no flat layout" : ""));
      GraphCentrParms p = Defaults();
      p.betweenWt = p.linkBetweenWt = 1;
      p.betweenNorm = 0;
      p.nThreads = way == 1 ? 3 : 1;
      Graph* g = Build(n, links, direction, true, &p);
      int32_t rc = -1;
      GraphCentr* c = GraphCentr_Create(&env_, g->n, g->numLinks, 1, &p, &rc);
      results_.push_back(c);
      int32_t* flat = c->work->flatStart;
      if (way == 2) c->work->flatStart = nullptr;
      rc = QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, c, &p, -1, nullptr);
      c->work->flatStart = flat;
      ASSERT_EQ(rc, 0);
      for (int32_t v = 0; v < n; ++v) EXPECT_NEAR(c->betweenWt[v], want.node[v], 1e-9) << "node " << v;
      for (size_t e = 0; e < links.size(); ++e) EXPECT_NEAR(c->linkBetweenWt[e], want.link[e], 1e-9) << "link " << e;
    }
  }
}

// Links of length 0 anywhere, cycles of them included: weighted closeness
// and node and link betweenness do not depend on the numbering of the
// nodes. Each graph is run as drawn and with its nodes renumbered at
// random (the links in the same order), values mapped back.
TEST_F(CentrCaseTest, WeightedBetweennessOverLengthsOfZeroFollowsNoNumbering) {
  std::mt19937_64 rng(65);
  auto next = [&rng](uint64_t bound) { return static_cast<int32_t>(rng() % bound); };
  for (int32_t round = 0; round < 40; ++round) {
    const int32_t direction = round % 3;
    const int32_t n = 5 + next(20), m = n + next(static_cast<uint64_t>(2 * n));
    Links links;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t e = 0; e < m; ++e) {
      const int32_t a = next(n), b = next(n);
      if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      links.push_back({a, b, static_cast<double>(next(3)) * 0.5});
    }
    std::vector<int32_t> renumber(n);
    for (int32_t v = 0; v < n; ++v) renumber[v] = v;
    std::shuffle(renumber.begin(), renumber.end(), rng);
    Links renumbered = links;
    for (Link& l : renumbered) l = {renumber[l.from], renumber[l.to], l.w};
    SCOPED_TRACE("round " + std::to_string(round));
    GraphCentrParms p = Defaults();
    p.betweenWt = p.linkBetweenWt = p.closeWt = 1;
    p.betweenNorm = 0;
    GraphCentr* a = RunOk(Build(n, links, direction, true, &p), p);
    GraphCentr* b = RunOk(Build(n, renumbered, direction, true, &p), p);
    auto near = [](double x, double y) { return std::abs(x - y) <= 1e-12 * std::max(1.0, std::abs(y)); };
    for (int32_t v = 0; v < n; ++v) {
      EXPECT_PRED2(near, a->betweenWt[v], b->betweenWt[renumber[v]]) << "node " << v;
      EXPECT_PRED2(near, a->closeWt[v], b->closeWt[renumber[v]]) << "node " << v;
    }
    for (size_t e = 0; e < links.size(); ++e)
      EXPECT_PRED2(near, a->linkBetweenWt[e], b->linkBetweenWt[e]) << "link " << e;
  }
}

// The weights' unit changes no betweenness and divides closeness by
// itself: ties are relative to the lengths compared, so sums that tie at
// unit 1 (1 + 2 = 3) tie at any unit and lengths 1e-4 apart (2.9999) never
// do. Closeness under ZERO and DIAMETER (NNODES adds a node count per pair
// without a path, which has no unit). One thread and three.
TEST_F(CentrCaseTest, WeightedClosenessAndBetweennessFollowTheUnitOfTheWeights) {
  const double values[] = {1, 2, 3, 2.9999, 1.5, 0.5, 1.0001};
  std::mt19937_64 rng(69);
  for (int32_t direction : {0, 1}) {
    Links links;
    std::set<std::pair<int32_t, int32_t>> seen;
    while (links.size() < 90) {
      const auto a = static_cast<int32_t>(rng() % 40), b = static_cast<int32_t>(rng() % 40);
      if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second)
        links.push_back({a, b, values[rng() % std::size(values)]});
    }
    for (int32_t rule : {0, 1}) {
      for (int32_t threads : {1, 3}) {
        GraphCentrParms p = Defaults();
        p.betweenWt = p.linkBetweenWt = p.closeWt = 1;
        p.closeNoPath = rule;
        p.nThreads = threads;
        const GraphCentr* one = RunOk(Build(40, links, direction, true, &p), p);
        for (double unit : {1e-12, 1e-9, 1e-3, 7.0, 1e6, 1e12}) {
          SCOPED_TRACE("direction " + std::to_string(direction) + ", rule " + std::to_string(rule) + ", threads " +
                       std::to_string(threads) + ", unit " + std::to_string(unit));
          Links scaled = links;
          for (Link& l : scaled) l.w *= unit;
          const GraphCentr* r = RunOk(Build(40, scaled, direction, true, &p), p);
          auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::abs(b); };
          for (int32_t v = 0; v < 40; ++v) {
            EXPECT_PRED2(near, r->betweenWt[v] + 1, one->betweenWt[v] + 1) << "node " << v;
            if (IsEngineMissing(one->closeWt[v])) {
              EXPECT_TRUE(IsEngineMissing(r->closeWt[v])) << "node " << v;
            } else {
              EXPECT_PRED2(near, r->closeWt[v] * unit, one->closeWt[v]) << "node " << v;
            }
          }
          for (size_t e = 0; e < links.size(); ++e)
            EXPECT_PRED2(near, r->linkBetweenWt[e] + 1, one->linkBetweenWt[e] + 1) << "link " << e;
        }
      }
    }
  }
  // Distance sums far below 1e-14 are sums like any other.
  GraphCentrParms p = Defaults();
  p.closeWt = 1;
  const GraphCentr* c = RunOk(Build(3, {{0, 1, 1e-20}, {1, 2, 1e-20}}, 0, true, &p), p);
  EXPECT_DOUBLE_EQ(c->closeWt[1], 1e20);
  EXPECT_DOUBLE_EQ(c->closeWt[0], 2 / 3e-20);
}

TEST_F(CentrCaseTest, ProgressLinesEveryHundredSources) {
  GraphCentrParms p = Defaults();
  p.betweenUnwt = 1;
  p.logLevel = 2;
  Links ring;
  for (int32_t v = 0; v < 250; ++v) ring.push_back({v, (v + 1) % 250});
  Graph* g = Build(250, ring, 0, false, &p);
  RunOk(g, p);
  int32_t progress = 0;
  for (const std::string& l : capture_.lines)
    if (l.rfind("BETWEEN i:", 0) == 0) ++progress;
  EXPECT_EQ(progress, 3);
  EXPECT_TRUE(Logged("BETWEEN i:        200"));
}

TEST_F(CentrCaseTest, NullResultRunsAndDiscards) {
  GraphCentrParms p = Defaults();
  p.betweenWt = p.closeWt = 1;
  Graph* g = Build(3, {{0, 1}, {1, 2}}, 0, true, &p);
  EXPECT_EQ(QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, nullptr, &p, -1, nullptr), 0);
}

// ================================================================ errors

class CentrErrorTest : public CentrFixture {};

TEST_F(CentrErrorTest, EntryChecks) {
  GraphCentrParms p = Defaults();
  p.degreeIn = 1;
  EXPECT_EQ(QVGR_GraphCentr_CalcCentrality(nullptr, nullptr, nullptr, nullptr, &p, -1, nullptr), QVEGR_MSG(515));

  Graph* unregistered = Build(3, {{0, 1}}, 0, false, &p, false);
  int32_t rc = 0;
  Run(unregistered, p, &rc);
  EXPECT_EQ(rc, QVEGR_NOTINIT);

  Graph* g = Build(3, {{0, 1}}, 0, false, &p);
  EXPECT_EQ(QVGR_GraphCentr_CalcCentrality(g, nullptr, nullptr, nullptr, nullptr, -1, nullptr), QV_ARGERROR);
  Run(g, p, &rc);  // in-degree on an undirected graph
  EXPECT_EQ(rc, QVEGR_MSG(513));
  EXPECT_TRUE(Logged("message " + std::to_string(QVEGR_MSG(513))));
}

TEST_F(CentrErrorTest, MissingGridModuleFailsBeforeAnyMetric) {
  GraphCentrParms p = Defaults();
  p.closeWt = p.grid = 1;
  Graph* g = Build(3, {{0, 1}}, 0, false, &p);
  int32_t rc = 0;
  qvk::SetMissingModules("plumvex");
  GraphCentr* c = Run(g, p, &rc);
  qvk::SetMissingModules("");
  EXPECT_EQ(rc, QVEGR_MSG(1001));
  EXPECT_EQ(c->closeWt[0], 0);  // nothing computed before the refusal
  EXPECT_TRUE(Logged("plumvex"));
}

TEST_F(CentrErrorTest, PassWithoutItsRegistration) {
  // Registered for closeness only: the betweenness pass finds neither its
  // path hooks nor the link ids and stops with 503 instead of dividing by a
  // zero path count or writing at link index -1.
  GraphCentrParms reg = Defaults();
  reg.closeWt = reg.closeUnwt = 1;
  Graph* g = Build(3, {{0, 1}, {1, 2}}, 0, false, &reg);
  GraphCentrParms p = Defaults();
  p.betweenWt = p.betweenUnwt = 1;
  int32_t rc = 0;
  Run(g, p, &rc);
  EXPECT_EQ(rc, QVEGR_NOTINIT);

  GraphCentrParms nodeOnly = Defaults();
  nodeOnly.betweenUnwt = 1;
  Graph* noIds = Build(3, {{0, 1}, {1, 2}}, 0, false, &nodeOnly);
  // A graph registered for betweenness always has link ids; take them away
  // to reach the check.
  noIds->linkIdOffset = -1;
  GraphCentrParms links = nodeOnly;
  links.linkBetweenUnwt = 1;
  Run(noIds, links, &rc);
  EXPECT_EQ(rc, QVEGR_NOTINIT);

}

TEST_F(CentrErrorTest, AssertionStopThatReturnsEndsWithArgError) {
  GraphCentrParms p = Defaults();
  p.closeUnwt = 1;
  Graph* g = Build(3, {{0, 1}, {1, 2}}, 0, false, &p);
  QvKernel* k = qvk::Kernel();
  __atomic_or_fetch(&k->flags, QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  double close[3], in[3], out[3], maxDist = 0;
  int32_t ui[3], uo[3];
  // No work space; then a finish without its node list.
  EXPECT_EQ(GraphCentr_CloseBetween(g, &p, nullptr, nullptr, nullptr, close, in, out, &maxDist, ui, uo, 0, 0, nullptr),
            QV_ARGERROR);
  EXPECT_EQ(GraphCentr_CloseFinish(g, &p, close, in, out, ui, uo, 0, 3, nullptr), QV_ARGERROR);
  __atomic_and_fetch(&k->flags, ~QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
}

}  // namespace
