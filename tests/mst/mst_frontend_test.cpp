// Community-only detection may release the thin graph's link arrays after
// it runs; the spanning tree and min-cost flow read those arrays later, so
// either request makes the call more than community detection.
#include <gtest/gtest.h>

#include "call/ndxinfo.h"
#include "run/ndxrun.h"

namespace {

TEST(CommunityOnly, TreeAndFlowCountAsOtherAlgorithms) {
  NodrixInfo info{};
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 0);
  info.doCommunity = 1;
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 1);
  alignas(8) char stand_in[8] = {};
  info.mstParms = reinterpret_cast<GraphMSTParms*>(stand_in);
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 0);
  info.mstParms = nullptr;
  info.mcfParms = reinterpret_cast<GraphMCFParms*>(stand_in);
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 0);
}

}  // namespace
