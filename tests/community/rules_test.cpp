// The rules of the modularity solve where they alone decide, on small
// hand-worked graphs: ties between candidate communities, numbering by the
// smallest member, the passes of the two-miss rule and the light-link rule
// by link end on the spooled network.
#include <algorithm>

#include "comm_fixture.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

class RulesTest : public CommSolveFixture {
 protected:
  // The last level's community of every node.
  std::vector<int32_t> Solve(int32_t n, const WLinks& links) {
    QVGR_GraphComm_Free(comm_);
    QVGR_GraphThin_Free(thin_);
    thin_ = Thin(n, links);
    int32_t st = -1;
    comm_ = QVGR_GraphComm_CalcComm(thin_, parms_, &st);
    EXPECT_EQ(st, 0);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < n; i++) {
      int32_t c = i;
      for (int32_t l = 0; l < comm_->nLevels; l++) c = comm_->nodeComm[l][c];
      out.push_back(c);
    }
    return out;
  }
  int32_t Lines(const std::string& prefix) const {
    return static_cast<int32_t>(std::count_if(capture_.lines.begin(), capture_.lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

// Node 0 is joined by one link to each of two equal triangles: both
// candidates give the same ratio (gain 1 - 2 x 3 / 16 over tot 3), so the
// community met first among its links wins, and once there a move to the
// other gains exactly 0 and does not happen. Communities are numbered by
// their smallest member, so node 0's is 0 either way.
TEST_F(RulesTest, TiesGoToTheFirstCandidateInLinkOrder) {
  const WLinks triangles = {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {4, 5, 1}, {5, 6, 1}, {6, 4, 1}};
  for (bool firstToOne : {true, false}) {
    WLinks links;
    if (firstToOne)
      links = {{0, 1, 1}, {0, 4, 1}};
    else
      links = {{4, 0, 1}, {0, 1, 1}};
    links.insert(links.end(), triangles.begin(), triangles.end());
    const std::vector<int32_t> part = Solve(7, links);
    const std::vector<int32_t> want =
        firstToOne ? std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1} : std::vector<int32_t>{0, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(part, want) << (firstToOne ? "link 0-1 first" : "link 4-0 first");
  }
}

// Two separate triangles: on level 0 the first pass forms them, the second
// moves nothing (first miss: only single-node communities may still move),
// the third misses again and ends the phase. Level 1 (two nodes, no link)
// misses twice after its first pass and brings no gain, so it is dropped:
// three passes per level, one level kept.
TEST_F(RulesTest, TwoMissesEndAPhase) {
  UseLog();
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 2, 2), 0);
  const std::vector<int32_t> part = Solve(6, {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {3, 4, 1}, {4, 5, 1}, {5, 3, 1}});
  EXPECT_EQ(part, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(Lines("pass:"), 6);
  EXPECT_EQ(Lines("pass:   2,"), 2);
  EXPECT_EQ(Lines("pass:   3,"), 0);
  EXPECT_EQ(Lines("app->gain = 0 break"), 1);
  EXPECT_EQ(comm_->nLevels, 1);
}

// The light-link rule on the spooled input counts link ends: at the hub the
// two links of weight 1 are at most 10 % of its heaviest (10) and drop out,
// while at their other ends they are the heaviest and stay: 4 of 6 ends. A
// ratio of 0 keeps every link and prints nothing.
TEST_F(RulesTest, LightLinksAreJudgedAtEachEnd) {
  UseLog();
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 2, 1), 0);
  Solve(4, {{0, 1, 10}, {0, 2, 1}, {0, 3, 1}});
  ASSERT_GE(Lines("modified nLinks:"), 1);
  const auto first = std::find_if(capture_.lines.begin(), capture_.lines.end(),
                                  [](const std::string& l) { return l.rfind("modified nLinks:", 0) == 0; });
  EXPECT_EQ(*first, "modified nLinks: 4");
  capture_.lines.clear();
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 9, 0), 0);
  Solve(4, {{0, 1, 10}, {0, 2, 1}, {0, 3, 1}});
  EXPECT_EQ(Lines("modified nLinks:"), 0);
}

}  // namespace
}  // namespace comm_test
