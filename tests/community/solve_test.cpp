// The modularity solve through QVGR_GraphComm_CalcComm on small thin graphs:
// the levels' hierarchy, community links against the quotient graph, the
// overlap rows, the final modularity, and failed allocations.
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "comm_fixture.h"
#include "community/grmodul.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

// Cliques of `size` nodes joined in a ring by single links (weights vary).
WLinks RingOfCliques(int32_t cliques, int32_t size) {
  WLinks links;
  for (int32_t c = 0; c < cliques; c++) {
    for (int32_t i = 0; i < size; i++)
      for (int32_t j = i + 1; j < size; j++) links.emplace_back(c * size + i, c * size + j, 1.0 + (i + j) % 3);
    links.emplace_back(c * size, ((c + 1) % cliques) * size + 1, 1.0);
  }
  return links;
}

class SolveTest : public CommSolveFixture {
 protected:
  void Solve(int32_t n, const WLinks& links, bool weighted = true) {
    thin_ = Thin(n, links, weighted);
    int32_t st = -1;
    comm_ = QVGR_GraphComm_CalcComm(thin_, parms_, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(comm_, nullptr);
  }
  // Level l's community of every network node, by chaining.
  std::vector<int32_t> Chain(int32_t l) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < comm_->nNodes; i++) {
      int32_t c = i;
      for (int32_t s = 0; s <= l; s++) c = comm_->nodeComm[s][c];
      out.push_back(c);
    }
    return out;
  }
  void SetResolutions(std::vector<double> r) {
    ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 12, static_cast<int32_t>(r.size())), 0);
    ASSERT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 15, static_cast<int32_t>(r.size()), r.data()), 0);
  }
};

TEST_F(SolveTest, CliquesAreRecoveredAndLevelsFormAHierarchy) {
  SetResolutions({0.5, 2.0, 1.0});
  Solve(30, RingOfCliques(5, 6));
  ASSERT_EQ(comm_->nLevels, 3);
  EXPECT_EQ(comm_->resolutions[0], 2.0);
  EXPECT_EQ(comm_->resolutions[1], 1.0);
  EXPECT_EQ(comm_->resolutions[2], 0.5);
  EXPECT_EQ(comm_->nNodes, 30);
  for (int32_t l = 0; l < 3; l++) {
    const auto part = Chain(l);
    std::map<int32_t, int32_t> sizes;
    for (int32_t c : part) sizes[c]++;
    EXPECT_EQ(static_cast<int32_t>(sizes.size()), comm_->nComm[l]);
    for (const auto& [c, s] : sizes) {
      EXPECT_LT(c, comm_->nComm[l]);  // ids without gaps
      EXPECT_EQ(comm_->commSizes[l][c], s);
    }
    if (l > 0) {
      std::map<int32_t, int32_t> up;
      const auto below = Chain(l - 1);
      for (int32_t i = 0; i < 30; i++) EXPECT_EQ(up.emplace(below[i], part[i]).first->second, part[i]);
    }
  }
  // At resolution 2 each clique is one community.
  const auto top = Chain(0);
  for (int32_t i = 0; i < 30; i++) EXPECT_EQ(top[i], top[(i / 6) * 6]) << i;
  EXPECT_EQ(comm_->nComm[0], 5);
}

// A run stopped by MAX_ITERATIONS=1 still hands the next resolution, and the
// community links, the communities of its level: the next level is indexed
// by community, and the links are the quotient graph of each level.
TEST_F(SolveTest, StoppedRunsKeepTheHierarchyAndQuotientLinks) {
  SetResolutions({2.0, 0.5});
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 3, 1), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 11, 1), 0);
  const WLinks links = RingOfCliques(6, 5);
  Solve(30, links);
  ASSERT_EQ(comm_->nLevels, 2);
  int32_t g = 0;
  for (int32_t l = 0; l < 2; l++) {
    const auto part = Chain(l);
    std::map<std::pair<int32_t, int32_t>, double> want;
    for (auto [a, b, w] : links)
      if (part[a] != part[b]) want[{std::min(part[a], part[b]), std::max(part[a], part[b])}] += w;
    std::map<std::pair<int32_t, int32_t>, double> got;
    for (int32_t k = 0; k < comm_->commLinkCount[l]; k++, g++)
      got[{comm_->commLinkFrom[g], comm_->commLinkTo[g]}] += comm_->commLinkWeight[g];
    ASSERT_EQ(got.size(), want.size()) << "level " << l;
    for (const auto& [key, w] : want) EXPECT_NEAR(got[key], w, 1e-9) << "level " << l;
  }
  EXPECT_EQ(g, comm_->nCommLinks);
  // Level 1 maps level 0's communities.
  std::set<int32_t> ids(comm_->nodeComm[1], comm_->nodeComm[1] + comm_->nComm[0]);
  EXPECT_LE(static_cast<int32_t>(ids.size()), comm_->nComm[1]);
}

// Overlap rows: each node's weight share per neighbouring community, summing
// to 1, ascending by node then community; an isolated node has none. The
// final modularity is the plain modularity of the last level.
TEST_F(SolveTest, OverlapRowsAndFinalModularity) {
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  WLinks links = RingOfCliques(4, 4);
  links.emplace_back(3, 3, 7.0);  // a self link counts nowhere
  Solve(17, links);  // node 16 has no link
  const auto part = Chain(comm_->nLevels - 1);
  std::map<std::pair<int32_t, int32_t>, double> share;
  std::map<int32_t, double> strength;
  double m = 0;
  std::map<int32_t, double> in, tot;
  for (auto [a, b, w] : links) {
    if (a == b) continue;
    strength[a] += w, strength[b] += w, m += w;
    share[{a, part[b]}] += w, share[{b, part[a]}] += w;
    tot[part[a]] += w, tot[part[b]] += w;
    if (part[a] == part[b]) in[part[a]] += w;
  }
  ASSERT_EQ(comm_->nOverlap, static_cast<int32_t>(share.size()));
  auto it = share.begin();
  std::map<int32_t, double> sums;
  for (int32_t i = 0; i < comm_->nOverlap; i++, ++it) {
    EXPECT_EQ(comm_->overlapNode[i], it->first.first);
    EXPECT_EQ(comm_->overlapComm[i], it->first.second);
    EXPECT_NEAR(comm_->overlapIntensity[i], it->second / strength[it->first.first], 1e-12);
    sums[comm_->overlapNode[i]] += comm_->overlapIntensity[i];
  }
  for (const auto& [node, s] : sums) EXPECT_NEAR(s, 1.0, 1e-12) << node;
  EXPECT_EQ(sums.count(16), 0u);
  double q = 0;
  for (const auto& [c, t] : tot) q += in[c] / m - (t / (2 * m)) * (t / (2 * m));
  EXPECT_NEAR(comm_->modularity[comm_->nLevels - 1], q, 1e-12);
}

TEST_F(SolveTest, SortTriplesIsStableByNode) {
  int32_t nodes[5] = {3, 1, 3, 0, 1}, comms[5] = {0, 1, 2, 3, 4};
  double w[5] = {0.5, 1.5, 2.5, 3.5, 4.5};
  sortTriples(nodes, comms, w, 5);
  const int32_t wantNodes[5] = {0, 1, 1, 3, 3}, wantComms[5] = {3, 1, 4, 0, 2};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(nodes[i], wantNodes[i]);
    EXPECT_EQ(comms[i], wantComms[i]);
    EXPECT_EQ(w[i], 0.5 + wantComms[i]);
  }
}

// Every allocation failed in turn, once and for good: the solve ends in
// success or a clean out-of-memory status, no file is left, and everything
// goes back to the pools.
TEST_F(SolveTest, FailedAllocationsEndCleanly) {
  SetResolutions({2.0, 1.0});
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 11, 1), 0);
  thin_ = Thin(20, RingOfCliques(4, 5));
  const int32_t links = thin_->numLinks;
  for (bool keep : {false, true}) {
    int64_t injected = 1;
    int sawNoMem = 0;
    for (int64_t n = 1; injected > 0 && n < 2000; ++n) {
      const int64_t inUse = InUse();
      qvk::SetFaultPlan({n, keep, 0});
      int32_t st = -1;
      GraphComm* c = QVGR_GraphComm_CalcComm(thin_, parms_, &st);
      injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      if (injected > 0) {
        EXPECT_NE(st, 0) << n;
        sawNoMem += st == QV_NOMEM;
      } else {
        EXPECT_EQ(st, 0);
      }
      QVGR_GraphComm_Free(c);
      EXPECT_EQ(InUse(), inUse) << n;
      EXPECT_EQ(CountFiles(tmpDir_), 0) << n;
      EXPECT_EQ(thin_->numLinks, links);
    }
    EXPECT_EQ(injected, 0);
    EXPECT_GT(sawNoMem, 0);
  }
}

}  // namespace
}  // namespace comm_test
