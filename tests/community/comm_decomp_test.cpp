// Community detection inside each cluster (QVGR_GraphComm_CalcCommDecomp):
// the same partition as each cluster's induced subgraph solved alone,
// numbered from the smallest cluster on, one level, unlinked clusters, the
// merged overlap rows and the refused requests.
#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "comm_fixture.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

constexpr int32_t kMsg522 = static_cast<int32_t>(0x82FFF20Au);

// One cluster solved alone: its communities and overlap rows in its own
// numbering (nodes numbered by ascending whole-graph id).
struct Alone {
  std::vector<int32_t> nodes;  // whole-graph ids, ascending
  std::vector<int32_t> comm;   // per local node
  std::vector<int32_t> sizes;
  std::vector<std::tuple<int32_t, int32_t, double>> overlap;  // (whole-graph node, community, intensity)
};

class DecompTest : public CommSolveFixture {
 protected:
  int32_t Solve(int32_t n, const WLinks& links, const std::vector<int32_t>& cluster) {
    thin_ = Thin(n, links);
    int32_t st = -1;
    comm_ = QVGR_GraphComm_CalcCommDecomp(thin_, nullptr, parms_, cluster.data(), &st);
    EXPECT_NE(comm_, nullptr);
    return st;
  }
  // The induced subgraph of cluster `id` (links in link order) solved with
  // the whole-graph entry point.
  Alone SolveAlone(const WLinks& links, const std::vector<int32_t>& cluster, int32_t id) {
    Alone a;
    std::vector<int32_t> local(cluster.size(), -1);
    for (size_t j = 0; j < cluster.size(); j++)
      if (cluster[j] == id) {
        local[j] = static_cast<int32_t>(a.nodes.size());
        a.nodes.push_back(static_cast<int32_t>(j));
      }
    WLinks inner;
    for (auto [f, t, w] : links)
      if (cluster[f] == id && cluster[t] == id) inner.emplace_back(local[f], local[t], w);
    GraphThin* thin = Thin(static_cast<int32_t>(a.nodes.size()), inner);
    int32_t st = -1;
    GraphComm* c = QVGR_GraphComm_CalcComm(thin, parms_, &st);
    EXPECT_EQ(st, 0);
    if (c->nLevels == 0) {  // no inner link: one community per node
      for (size_t j = 0; j < a.nodes.size(); j++) a.comm.push_back(static_cast<int32_t>(j)), a.sizes.push_back(1);
    } else {
      const int32_t last = c->nLevels - 1;
      for (int32_t j = 0; j < c->nNodes; j++) {
        int32_t k = j;
        for (int32_t l = 0; l <= last; l++) k = c->nodeComm[l][k];
        a.comm.push_back(k);
      }
      a.sizes.assign(c->commSizes[last], c->commSizes[last] + c->nComm[last]);
      for (int32_t r = 0; r < c->nOverlap; r++)
        a.overlap.emplace_back(a.nodes[c->overlapNode[r]], c->overlapComm[r], c->overlapIntensity[r]);
    }
    QVGR_GraphComm_Free(c);
    QVGR_GraphThin_Free(thin);
    return a;
  }
  // Checks the result against the clusters solved alone in `order`.
  void ExpectConcatenation(const WLinks& links, const std::vector<int32_t>& cluster,
                           const std::vector<int32_t>& order) {
    ASSERT_EQ(comm_->nLevels, 1);
    EXPECT_EQ(comm_->nNodes, static_cast<int32_t>(cluster.size()));
    EXPECT_EQ(comm_->nCommLinks, 0);
    int32_t offset = 0;
    std::vector<std::tuple<int32_t, int32_t, double>> overlap;
    for (int32_t id : order) {
      const Alone a = SolveAlone(links, cluster, id);
      for (size_t j = 0; j < a.nodes.size(); j++)
        EXPECT_EQ(comm_->nodeComm[0][a.nodes[j]], offset + a.comm[j]) << "cluster " << id << " node " << a.nodes[j];
      for (size_t c = 0; c < a.sizes.size(); c++) EXPECT_EQ(comm_->commSizes[0][offset + c], a.sizes[c]);
      for (auto [node, c, w] : a.overlap) overlap.emplace_back(node, offset + c, w);
      offset += static_cast<int32_t>(a.sizes.size());
    }
    EXPECT_EQ(comm_->nComm[0], offset);
    std::sort(overlap.begin(), overlap.end());
    ASSERT_EQ(comm_->nOverlap, static_cast<int32_t>(overlap.size()));
    for (int32_t r = 0; r < comm_->nOverlap; r++) {
      EXPECT_EQ(comm_->overlapNode[r], std::get<0>(overlap[r])) << r;
      EXPECT_EQ(comm_->overlapComm[r], std::get<1>(overlap[r])) << r;
      EXPECT_EQ(comm_->overlapIntensity[r], std::get<2>(overlap[r])) << r;
    }
  }
};

// Clusters of sizes 5, 2 and 9 (ids 0, 1, 2) are numbered 1, 0, 2: from the
// smallest. Links between clusters take no part; community links are not
// produced (522).
TEST_F(DecompTest, ClustersAreNumberedFromTheSmallest) {
  UseLog();
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 11, 1), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  std::vector<int32_t> cluster = {0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  // Cluster 0: a 4-cycle with a tail; 1: one link; 2: two triangles and a
  // square joined by single links. Plus links across clusters.
  const WLinks links = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {3, 4, 2},  {5, 6, 1},  {7, 8, 1},
                        {8, 9, 1}, {9, 7, 1}, {9, 10, 1}, {10, 11, 1}, {11, 12, 1}, {12, 10, 1}, {12, 13, 1},
                        {13, 14, 1}, {14, 15, 1}, {15, 13, 1}, {4, 5, 3}, {6, 7, 3}, {0, 15, 5}};
  ASSERT_EQ(Solve(16, links, cluster), 0);
  EXPECT_EQ(comm_->resolutions[0], 1.0);
  EXPECT_EQ(comm_->nodeComm[0][5], 0);  // the smallest cluster comes first
  EXPECT_EQ(comm_->nodeComm[0][6], 0);
  ExpectConcatenation(links, cluster, {1, 0, 2});
  EXPECT_EQ(QVGR_GraphCommParms_GetInt(parms_, 11, nullptr), 0);
  ASSERT_FALSE(capture_.lines.empty());
  EXPECT_EQ(capture_.lines[0], "message " + std::to_string(kMsg522));
  EXPECT_EQ(capture_.levels[0], LOG_LEVEL_WARNING);
}

// A cluster of unlinked nodes gives one community per node, and the next
// cluster's ids follow them without a collision; ids that no node carries
// are skipped.
TEST_F(DecompTest, UnlinkedClusterAndUnusedIds) {
  const std::vector<int32_t> cluster = {3, 0, 3, 0, 0, 5};
  const WLinks links = {{1, 3, 1}, {3, 4, 1}, {4, 1, 1}, {0, 1, 1}, {2, 4, 1}};  // nodes 0, 2 (cluster 3) unlinked
  ASSERT_EQ(Solve(6, links, cluster), 0);
  ASSERT_EQ(comm_->nLevels, 1);
  EXPECT_EQ(comm_->nComm[0], 4);
  EXPECT_EQ(comm_->nodeComm[0][5], 0);  // cluster 5 (one node)
  EXPECT_EQ(comm_->nodeComm[0][0], 1);  // cluster 3: a community each
  EXPECT_EQ(comm_->nodeComm[0][2], 2);
  for (int32_t j : {1, 3, 4}) EXPECT_EQ(comm_->nodeComm[0][j], 3);  // the triangle
  const std::vector<int32_t> sizes(comm_->commSizes[0], comm_->commSizes[0] + 4);
  EXPECT_EQ(sizes, (std::vector<int32_t>{1, 1, 1, 3}));
}

// Random clusters of a planted partition with several resolution values:
// the level is each cluster's last (smallest resolution), ids and sizes
// agree, and the overlap rows are the clusters' rows merged.
TEST_F(DecompTest, EqualsEachClusterSolvedAlone) {
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  const std::vector<double> res = {0.5, 2.0};
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 12, 2), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 15, 2, res.data()), 0);
  std::mt19937 rng(11);
  const int32_t n = 120;
  std::vector<int32_t> cluster(n);
  const int32_t sizes[7] = {23, 9, 17, 30, 4, 25, 12};  // distinct: the order of ties is the sort's
  for (int32_t id = 0, j = 0; id < 7; id++)
    for (int32_t k = 0; k < sizes[id]; k++) cluster[j++] = id;
  std::shuffle(cluster.begin(), cluster.end(), rng);
  WLinks links;
  for (int32_t a = 0; a < n; a++)
    for (int32_t b = a + 1; b < n; b++) {
      const bool same = (a % 12) / 4 == (b % 12) / 4;
      if (rng() % 100 < (same ? 30u : 3u)) links.emplace_back(a, b, 1.0 + rng() % 3);
    }
  ASSERT_EQ(Solve(n, links, cluster), 0);
  EXPECT_EQ(comm_->resolutions[0], 0.5);
  ExpectConcatenation(links, cluster, {4, 1, 6, 2, 0, 5, 3});
  int32_t total = 0;
  for (int32_t c = 0; c < comm_->nComm[0]; c++) total += comm_->commSizes[0][c];
  EXPECT_EQ(total, n);
}

TEST_F(DecompTest, RefusedRequests) {
  thin_ = Thin(3, {{0, 1, 1}, {1, 2, 1}});
  int32_t st = 0;
  const std::vector<int32_t> negative = {0, -2, 1};
  comm_ = QVGR_GraphComm_CalcCommDecomp(thin_, nullptr, parms_, negative.data(), &st);
  EXPECT_EQ(st, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphComm_CalcCommDecomp(thin_, nullptr, parms_, nullptr, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphComm_CalcCommDecompInto(thin_, nullptr, parms_, comm_, nullptr), QV_ARGERROR);
}

// Every allocation failing in turn ends in a failure or in the result of a
// run without faults (a failed shrink of an array is no failure), with the
// pools balanced and no file left.
TEST_F(DecompTest, FailedAllocationsEndCleanly) {
  const std::vector<int32_t> cluster = {0, 0, 0, 1, 1, 1, 1};
  thin_ = Thin(7, {{0, 1, 1}, {1, 2, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 3, 1}, {2, 3, 1}});
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  auto rows = [](const GraphComm* c) {
    std::vector<double> v(c->nodeComm[0], c->nodeComm[0] + c->nNodes);
    v.insert(v.end(), c->overlapIntensity, c->overlapIntensity + c->nOverlap);
    return v;
  };
  int32_t st0 = -1;
  GraphComm* ref = QVGR_GraphComm_CalcCommDecomp(thin_, nullptr, parms_, cluster.data(), &st0);
  ASSERT_EQ(st0, 0);
  const std::vector<double> want = rows(ref);
  QVGR_GraphComm_Free(ref);
  for (int64_t k = 1; k < 2000; k++) {
    const int64_t inUse = InUse();
    qvk::SetFaultPlan({k, false, 0});
    int32_t st = -1;
    GraphComm* c = QVGR_GraphComm_CalcCommDecomp(thin_, nullptr, parms_, cluster.data(), &st);
    const int64_t injected = qvk::FaultsInjected();
    qvk::SetFaultPlan({});
    if (st == 0) { EXPECT_EQ(rows(c), want) << k; }
    QVGR_GraphComm_Free(c);
    EXPECT_EQ(InUse(), inUse) << k;
    EXPECT_EQ(CountFiles(tmpDir_), 0) << k;
    if (injected == 0) {
      EXPECT_EQ(st, 0);
      break;
    }
  }
}

}  // namespace
}  // namespace comm_test
