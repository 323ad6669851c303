// The shortest-path sub-table of the loaded engine module: every slot through
// a real instance, the forwarders handing the instance's environment on.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "kernel/qvk.h"
#include "qv/qvext.h"
#include "qv/qvkernel.h"
#include "qv/qvstatus.h"
#include "velmar/grparmsrec.h"
#include "velmar/velapi.h"

namespace {

// The engine extension is loaded once for the suite; each test gets its own instance and a
// four-node weighted graph built through the instance's graph API.
class ShortPathApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ext_ = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr)); }
  // Released only after every test has destroyed its instance.
  static void TearDownTestSuite() {
    qvExtRelease(ext_);
    ext_ = nullptr;
  }
  void SetUp() override {
    // A load failure shows up here in each test, with the module directory in the message.
    ASSERT_NE(ext_, nullptr) << "libvelmar.so not found in " << qvk::ModuleDir();
    inst_ = ext_->VelmarExt_CreateInstance(ext_, nullptr, 0, 0);
    ASSERT_NE(inst_, nullptr);
    gapi_ = inst_->api->graphApi;
    api_ = inst_->api->shortPathApi;
    int32_t st = -1;
    gparms_ = gapi_->QVGR_GraphParms_Create(inst_, &st);
    ASSERT_EQ(st, 0);
    // Both parameters are set before the graph is created from them.
    ASSERT_EQ(gapi_->QVGR_GraphParms_SetInt(gparms_, GRAPHPARMS_PREP_SHORTPATH, 1), 0);
    ASSERT_EQ(gapi_->QVGR_GraphParms_SetInt(gparms_, GRAPHPARMS_LINKWEIGHTS, 1), 0);
    // 0-1 (2), 1-2 (3), 0-2 (10); node 3 alone.
    g_ = gapi_->QVGR_Graph_Create(gparms_, 4, &st);
    ASSERT_EQ(st, 0);
    for (auto [u, v, w] : {std::tuple{0, 1, 2.0}, std::tuple{1, 2, 3.0}, std::tuple{0, 2, 10.0}}) {
      gapi_->QVGR_Graph_AddLinkWeighted(g_, u, v, w, w, &st);
      ASSERT_EQ(st, 0);
    }
    // The adjacency list is built after all links are in and before any search runs.
    ASSERT_EQ(gapi_->QVGR_Graph_CreateAdjList(g_), 0);
  }
  void TearDown() override {
    // SetUp may stop before the instance exists; then there is nothing to free.
    if (inst_ == nullptr) return;
    gapi_->QVGR_Graph_Free(g_);
    gapi_->QVGR_GraphParms_Free(gparms_);
    EXPECT_EQ(inst_->api->VelmarInst_Destroy(inst_), 0);
  }

  static VelmarExt* ext_;
  VelmarInst* inst_ = nullptr;
  const GraphApi* gapi_ = nullptr;
  const GraphShortPathApi* api_ = nullptr;
  GraphParms* gparms_ = nullptr;
  Graph* g_ = nullptr;
};

VelmarExt* ShortPathApiTest::ext_ = nullptr;

TEST_F(ShortPathApiTest, EverySlotThroughAnInstance) {
  int32_t st = -1;
  GraphShortPathParms* parms = api_->QVGR_GraphShortPathParms_Create(inst_, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(api_->QVGR_GraphShortPathParms_SetInt(parms, 2, 1), 0);
  // Parameter 2 accepts 1, while parameter 4 is rejected with QV_ARGERROR.
  EXPECT_EQ(api_->QVGR_GraphShortPathParms_SetInt(parms, 4, 1), QV_ARGERROR);
  EXPECT_EQ(api_->QVGR_GraphShortPathParms_SetPtr(parms, 1, nullptr), 0);

  GraphShortPath* r = api_->QVGR_GraphShortPath_CreateDijkstraMem(g_, parms, 0, &st);
  ASSERT_EQ(st, 0);
  const double* d = api_->QVGR_GraphShortPath_GetDistances(r);
  // From node 0 the route 0-1-2 costs 2 + 3 = 5, beating the direct link of 10; node 3 is
  // unreachable and keeps 1e20.
  EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 2, 5, 1e20}));
  const int32_t* pred = api_->QVGR_GraphShortPath_GetPredecessors(r);
  // The source is its own predecessor, and so is the unreachable node 3.
  EXPECT_EQ(std::vector<int32_t>(pred, pred + 4), (std::vector<int32_t>{0, 0, 1, 3}));
  EXPECT_EQ(api_->QVGR_GraphShortPath_BuildPath(r, 0, 2), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetPathLength(r), 3);
  const int32_t* path = api_->QVGR_GraphShortPath_GetPathNodes(r);
  EXPECT_EQ(path, api_->QVGR_GraphShortPath_GetPathBuffer(r));
  // The path is stored from the target back: 2, 1, 0.
  EXPECT_EQ(std::vector<int32_t>(path, path + 3), (std::vector<int32_t>{2, 1, 0}));
  // No path to node 3 still returns status 0, with length 0.
  EXPECT_EQ(api_->QVGR_GraphShortPath_BuildPath(r, 0, 3), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetPathLength(r), 0);
  std::vector<int32_t> out(4);
  int32_t count = -1;
  EXPECT_EQ(api_->QVGR_GraphShortPath_PathFromPred(g_, 0, 2, pred, out.data(), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(api_->QVGR_GraphShortPath_Free(r), 0);

  r = api_->QVGR_GraphShortPath_CreateDijkstraMemST(g_, parms, 0, 1, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetDistances(r)[1], 2);
  EXPECT_EQ(api_->QVGR_GraphShortPath_Free(r), 0);

  r = api_->QVGR_GraphShortPath_Create(inst_, g_, &st);
  ASSERT_EQ(st, 0);
  // From node 2, node 0 is reached back along 2-1-0 at 5, so links are followed in both
  // directions.
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMem3(g_, parms, r, 2), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetDistances(r)[0], 5);
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMemST3(g_, parms, r, 2, 0), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetDistances(r)[0], 5);
  // With parameter 2 cleared the distance to node 0 drops to 1, the single link 2-0, so the search
  // no longer goes by the weights.
  EXPECT_EQ(api_->QVGR_GraphShortPathParms_SetInt(parms, 2, 0), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMem3(g_, parms, r, 2), 0);
  EXPECT_EQ(api_->QVGR_GraphShortPath_GetDistances(r)[0], 1);
  EXPECT_EQ(api_->QVGR_GraphShortPath_Free(r), 0);

  std::vector<int32_t> state(4), p(4), colours(4);
  std::vector<double> dist(4);
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMem(inst_, g_, 0, state.data(), p.data(), dist.data(), nullptr), 0);
  EXPECT_EQ(dist, (std::vector<double>{0, 2, 5, 1e20}));
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMemST(g_, 0, 2, state.data(), p.data(), dist.data()), 0);
  EXPECT_EQ(dist[2], 5);
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraUnweighted(inst_, g_, 0, p.data(), dist.data(), colours.data(), nullptr),
            0);
  // The unweighted search gives hop counts: 0-1 and 0-2 are both one link.
  EXPECT_EQ(dist, (std::vector<double>{0, 1, 1, 1e20}));
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraUnweightedST(inst_, g_, 1, 3, p.data(), dist.data(), colours.data(),
                                                           nullptr),
            0);
  // With target 3 unreachable, the search still fills every node reachable from source 1.
  EXPECT_EQ(dist, (std::vector<double>{1, 0, 1, 1e20}));
  // Node 4 is past the last id, 3, of the four-node graph.
  EXPECT_EQ(api_->QVGR_GraphShortPath_DijkstraMem(inst_, g_, 4, state.data(), p.data(), dist.data(), nullptr),
            QV_ARGERROR);
  EXPECT_EQ(api_->QVGR_GraphShortPathParms_Free(parms), 0);
}

}  // namespace
