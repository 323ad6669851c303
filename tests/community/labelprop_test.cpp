// Label propagation through QVGR_GraphComm_CalcComm on small thin graphs:
// the sweeps' trace, the numbering of the groups, nodes that keep their
// label, and failed allocations.
#include <string>
#include <vector>

#include "comm_fixture.h"
#include "community/grlabprop.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

class LabelPropTest : public CommSolveFixture {
 protected:
  void SetUp() override {
    CommSolveFixture::SetUp();
    ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 8, 1), 0);
  }
  // The community of every node after a solve of the links.
  std::vector<int32_t> Solve(int32_t n, const WLinks& links, bool weighted = false) {
    QVGR_GraphComm_Free(comm_);
    QVGR_GraphThin_Free(thin_);
    thin_ = Thin(n, links, weighted);
    int32_t st = -1;
    comm_ = QVGR_GraphComm_CalcComm(thin_, parms_, &st);
    EXPECT_EQ(st, 0);
    if (comm_ == nullptr || comm_->nLevels != 1) return {};
    return std::vector<int32_t>(comm_->nodeComm[0], comm_->nodeComm[0] + comm_->nNodes);
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : capture_.lines)
      if (l == line) return true;
    return false;
  }
};

// Path 0-1-2: node 0 takes label 1, node 1 keeps its label (tied with label
// 2), node 2 takes label 1; the second sweep changes nothing.
TEST_F(LabelPropTest, PathTakesOneLabelInTwoSweeps) {
  UseLog();
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 2, 1), 0);
  EXPECT_EQ(Solve(3, {{0, 1, 1}, {1, 2, 1}}), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_TRUE(Logged("loop: 1 # changes, 2"));
  EXPECT_TRUE(Logged("loop: 2 # changes, 0"));
  EXPECT_FALSE(Logged("loop: 3 # changes, 0"));
  EXPECT_EQ(comm_->nComm[0], 1);
  EXPECT_EQ(comm_->commSizes[0][0], 3);
  EXPECT_EQ(comm_->resolutions[0], 1.0);
}

// Groups are numbered in ascending label order; a node without links, a
// node with only a self link, and nodes whose label sums are all negative
// keep their own label. Negative weights reach the engine only through its
// API (the front end refuses them).
TEST_F(LabelPropTest, WhoKeepsItsLabelAndHowGroupsAreNumbered) {
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 9, 0), 0);
  const struct {
    const char* name;
    int32_t n;
    WLinks links;
    bool weighted;
    std::vector<int32_t> want;
  } cases[] = {
      {"isolated node 3", 5, {{0, 1, 1}, {1, 2, 1}, {4, 2, 1}}, false, {0, 0, 0, 1, 0}},
      {"only self links", 3, {{2, 2, 1}, {0, 0, 1}, {1, 1, 1}}, false, {0, 1, 2}},
      // Triangle {0, 4, 5} ends with label 4, triangle {1, 2, 3} with label
      // 2 (both after a draw): the group of the smaller label is community 0.
      {"two triangles", 6, {{0, 4, 1}, {4, 5, 1}, {0, 5, 1}, {1, 2, 1}, {2, 3, 1}, {1, 3, 1}}, false,
       {1, 0, 0, 0, 1, 1}},
      {"all sums negative", 3, {{0, 1, -1}, {1, 2, -2}}, true, {0, 1, 2}},
      // Node 1 sees label 0 at -1 and label 2 at +2: it takes 2; node 0's
      // only sum stays negative.
      {"one negative link", 3, {{0, 1, -1}, {1, 2, 2}}, true, {0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Solve(c.n, c.links, c.weighted), c.want) << c.name;
}

// Nothing is spooled, so the caller's links stay even when the solve may
// free them.
TEST_F(LabelPropTest, LinksAreNotFreed) {
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 13, 1), 0);
  Solve(4, {{0, 1, 1}, {2, 3, 1}});
  EXPECT_NE(thin_->from, nullptr);
  EXPECT_NE(thin_->to, nullptr);
  EXPECT_EQ(comm_->nComm[0], 2);
}

TEST_F(LabelPropTest, SortKeepsTheLinkOrderOfEachLabel) {
  using commsolve::LabelWeight;
  std::vector<LabelWeight> pairs;
  for (int32_t i = 0; i < 40; i++) pairs.push_back({(i * 7) % 5, i, static_cast<double>(i)});
  for (size_t n : {size_t{6}, pairs.size()}) {  // the short and the long path
    std::vector<LabelWeight> p(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n));
    commsolve::sortLabelWeights(p.data(), static_cast<int32_t>(n));
    for (size_t i = 1; i < n; i++) {
      ASSERT_LE(p[i - 1].label, p[i].label);
      if (p[i - 1].label == p[i].label) {
        EXPECT_LT(p[i - 1].pos, p[i].pos);
      }
    }
  }
}

// Every allocation failed in turn, once and for good: the solve ends in
// success or a clean out-of-memory status, and everything goes back.
TEST_F(LabelPropTest, FailedAllocationsEndCleanly) {
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 10, 1), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 2, 1), 0);
  UseLog();
  WLinks links;
  for (int32_t c = 0; c < 4; c++)
    for (int32_t i = 0; i < 5; i++)
      for (int32_t j = i + 1; j < 5; j++) links.emplace_back(c * 5 + i, c * 5 + j, 1.0 + (i + j) % 3);
  links.emplace_back(0, 5, 1.0);
  thin_ = Thin(20, links);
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
      if (injected > 0)
        sawNoMem += st == QV_NOMEM;
      else
        EXPECT_EQ(st, 0);
      QVGR_GraphComm_Free(c);
      EXPECT_EQ(InUse(), inUse) << n;
    }
    EXPECT_EQ(injected, 0);
    EXPECT_GT(sawNoMem, 0);
  }
}

}  // namespace
}  // namespace comm_test
