// Communities do not depend on the weights' unit: weights w and c x w give
// the same communities on every level and the same modularity, with the
// modularity levels (one and several resolutions, the light-link rule at
// its threshold), label propagation and the recursive split, on random
// graphs whose integer weights make many moves tie and on graphs with real
// weights.
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comm_fixture.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

// A random connected-ish graph of n nodes: between n and 3n distinct links,
// weights 1 ... 5 (integer) or in [0.1, 5) (real).
WLinks RandomGraph(std::mt19937* rng, int32_t n, bool integer) {
  std::uniform_int_distribution<int32_t> node(0, n - 1), count(n, 3 * n), whole(1, 5);
  std::uniform_real_distribution<double> real(0.1, 5.0);
  const int32_t m = count(*rng);
  std::set<std::pair<int32_t, int32_t>> seen;
  WLinks links;
  for (int32_t tries = 0; static_cast<int32_t>(links.size()) < m && tries < 100 * m; tries++) {
    const int32_t a = node(*rng), b = node(*rng);
    if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
    links.emplace_back(a, b, integer ? whole(*rng) : real(*rng));
  }
  return links;
}

// Every level's community of every node (by chaining), and each level's
// modularity.
struct Outcome {
  std::vector<std::vector<int32_t>> levels;
  std::vector<double> modularity;
};

struct Options {
  const char* name;
  std::vector<double> resolutions;
  int32_t labelPropagation = 0;
  int32_t maxCommSize = 0;
  int32_t linkRemovalPercent = 10;
};

class WeightScaleTest : public CommFixture {
 protected:
  Outcome Solve(int32_t n, const WLinks& links, double c, const Options& o) {
    WLinks scaled = links;
    for (auto& [a, b, w] : scaled) w *= c;
    int32_t st = -1;
    GraphCommParms* parms = GraphCommParms_Create(&env_, &st);
    EXPECT_EQ(st, 0);
    const auto count = static_cast<int32_t>(o.resolutions.size());
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, 12, count), 0);
    EXPECT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms, 15, count, o.resolutions.data()), 0);
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, 8, o.labelPropagation), 0);
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, 4, o.maxCommSize), 0);
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, 9, o.linkRemovalPercent), 0);
    GraphThin* thin = Thin(n, scaled);
    GraphComm* comm = QVGR_GraphComm_CalcComm(thin, parms, &st);
    EXPECT_EQ(st, QV_OK);
    Outcome out;
    for (int32_t l = 0; comm != nullptr && l < comm->nLevels; l++) {
      std::vector<int32_t> part;
      for (int32_t i = 0; i < comm->nNodes; i++) {
        int32_t x = i;
        for (int32_t s = 0; s <= l; s++) x = comm->nodeComm[s][x];
        part.push_back(x);
      }
      out.levels.push_back(std::move(part));
      out.modularity.push_back(comm->modularity[l]);
    }
    QVGR_GraphComm_Free(comm);
    QVGR_GraphThin_Free(thin);
    QVGR_GraphCommParms_Free(parms);
    return out;
  }
};

TEST_F(WeightScaleTest, TheSameCommunitiesAndModularityAtEveryUnit) {
  const Options options[] = {
      {"one resolution", {1.0}},
      {"resolutions 2, 1, 0.5", {2.0, 1.0, 0.5}},
      {"light links at 20 percent", {1.0}, 0, 0, 20},  // weight 1 beside 5 sits at the threshold
      {"label propagation", {1.0}, 1},
      {"split to at most 5 nodes", {1.0}, 0, 5},
  };
  std::mt19937 rng(20240611);
  for (int32_t g = 0; g < 100; g++) {
    const bool integer = g % 3 != 2;
    const int32_t n = std::uniform_int_distribution<int32_t>(12, 40)(rng);
    const WLinks links = RandomGraph(&rng, n, integer);
    for (const Options& o : options) {
      const Outcome base = Solve(n, links, 1.0, o);
      ASSERT_FALSE(base.levels.empty()) << o.name;
      for (double c : {3.0, 1e-6, 1e6}) {
        const Outcome other = Solve(n, links, c, o);
        const std::string what = "graph " + std::to_string(g) + " (" + std::to_string(n) + " nodes, " +
                                 (integer ? "integer" : "real") + " weights), " + o.name + ", weights x " +
                                 std::to_string(c);
        ASSERT_EQ(other.levels.size(), base.levels.size()) << what;
        for (size_t l = 0; l < base.levels.size(); l++) {
          EXPECT_EQ(other.levels[l], base.levels[l]) << what << ", level " << l;
          EXPECT_NEAR(other.modularity[l], base.modularity[l], 1e-12) << what << ", level " << l;
        }
      }
    }
  }
}

}  // namespace
}  // namespace comm_test
