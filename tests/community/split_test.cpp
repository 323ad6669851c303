// Recursive splitting under MAX_COMM_SIZE / MAX_DIAMETER through
// QVGR_GraphComm_CalcComm: which communities are final, the depth-first
// numbering without gaps, the warnings, and the communities shaped like
// trees (more nodes than inner links), which the sanitizer build guards.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "comm_fixture.h"
#include "common/csv_rows.h"
#include "community/grsplit.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

const std::string kMsg523 = "message " + std::to_string(static_cast<int32_t>(0x82FFF20Bu));
const std::string kMsg524 = "message " + std::to_string(static_cast<int32_t>(0x82FFF20Cu));

WLinks Clique(int32_t first, int32_t size) {
  WLinks links;
  for (int32_t i = 0; i < size; i++)
    for (int32_t j = i + 1; j < size; j++) links.emplace_back(first + i, first + j, 1.0);
  return links;
}

WLinks Join(std::vector<WLinks> parts) {
  WLinks all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Two stars of six nodes whose centres (0 and 6) are linked.
WLinks TwoStars() {
  WLinks links;
  for (int32_t c : {0, 6})
    for (int32_t i = 1; i < 6; i++) links.emplace_back(c, c + i, 1.0);
  links.emplace_back(0, 6, 1.0);
  return links;
}

WLinks Path(int32_t n) {
  WLinks links;
  for (int32_t i = 0; i + 1 < n; i++) links.emplace_back(i, i + 1, 1.0);
  return links;
}

// Node 0 linked to all of 1..n-1, node 1 to all of 2..n-1: label propagation
// keeps the n nodes in one group.
WLinks DoubleStar(int32_t n) {
  WLinks links;
  for (int32_t i = 1; i < n; i++) links.emplace_back(0, i, 1.0);
  for (int32_t i = 2; i < n; i++) links.emplace_back(1, i, 1.0);
  return links;
}

class SplitTest : public CommFixture {
 protected:
  void SetUp() override {
    CommFixture::SetUp();
    UseLog();
  }
  struct Run {
    std::vector<int32_t> comm;
    std::vector<std::string> log;
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    bool LoggedPrefix(const std::string& p) const {
      return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; });
    }
  };
  // A solve of the links with the given options (id, value); level 0's
  // community of every node.
  Run Solve(int32_t n, const WLinks& links, std::vector<std::pair<int32_t, int32_t>> options) {
    int32_t st = -1;
    GraphCommParms* parms = GraphCommParms_Create(&env_, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, 2, 3), 0);
    for (auto [id, v] : options) EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms, id, v), 0);
    GraphThin* thin = Thin(n, links, false);
    capture_.lines.clear();
    GraphComm* comm = QVGR_GraphComm_CalcComm(thin, parms, &st);
    EXPECT_EQ(st, 0);
    Run r;
    if (comm != nullptr && comm->nLevels == 1) {
      r.comm.assign(comm->nodeComm[0], comm->nodeComm[0] + comm->nNodes);
      // Ids from 0 without gaps, nComm their number, sizes recounted.
      std::map<int32_t, int32_t> sizes;
      for (int32_t c : r.comm) sizes[c]++;
      EXPECT_EQ(comm->nComm[0], static_cast<int32_t>(sizes.size()));
      for (const auto& [c, s] : sizes) {
        EXPECT_LT(c, comm->nComm[0]);
        EXPECT_EQ(comm->commSizes[0][c], s);
      }
      if (parms->maxCommSize != 0 || parms->maxDiameter != 0) { EXPECT_EQ(comm->resolutions[0], 1.0); }
    }
    r.log = capture_.lines;
    QVGR_GraphComm_Free(comm);
    QVGR_GraphThin_Free(thin);
    QVGR_GraphCommParms_Free(parms);
    return r;
  }
};

constexpr int32_t kSize = 4, kDiam = 5, kRelation = 6, kLabelProp = 8;

// Limits that the solve's communities meet or that no solve can mend.
TEST_F(SplitTest, FinalCommunitiesWithoutRecursion) {
  const struct {
    const char* name;
    int32_t n;
    WLinks links;
    std::vector<std::pair<int32_t, int32_t>> options;
    std::vector<int32_t> want;
    bool warned523;
  } cases[] = {
      // The solve finds both triangles; both are final, ids 0 and 1.
      {"two triangles, size 3", 6, Join({Clique(0, 3), Clique(3, 3), {{2, 3, 1.0}}}), {{kSize, 3}},
       {0, 0, 0, 1, 1, 1}, false},
      // One community is final whatever its size; populateOutput warns.
      {"triangle, size 2", 3, Clique(0, 3), {{kSize, 2}}, {0, 0, 0}, true},
      // Communities of at most D nodes count as diameter D: with OR the
      // size limit need not hold.
      {"4-cliques, size 3 or diameter 5", 8, Join({Clique(0, 4), Clique(4, 4), {{3, 4, 1.0}}}),
       {{kSize, 3}, {kDiam, 5}, {kRelation, 0}}, {0, 0, 0, 0, 1, 1, 1, 1}, true},
      // Label propagation keeps the two stars in one group.
      {"two stars by labels, size 2", 12, TwoStars(), {{kSize, 2}, {kLabelProp, 1}}, std::vector<int32_t>(12, 0),
       true},
  };
  for (const auto& c : cases) {
    const Run r = Solve(c.n, c.links, c.options);
    EXPECT_EQ(r.comm, c.want) << c.name;
    EXPECT_FALSE(r.LoggedPrefix("recursive ")) << c.name;
    EXPECT_EQ(r.Logged(kMsg523), c.warned523) << c.name;
    EXPECT_FALSE(r.Logged(kMsg524)) << c.name;
    EXPECT_TRUE(r.Logged(" ---- finalCommId: " + std::to_string(*std::max_element(c.want.begin(), c.want.end()) + 1) +
                         " ----"))
        << c.name;
  }
}

// Communities that are solved again on their own. The stars' halves and the
// path's pieces have more nodes than inner links.
TEST_F(SplitTest, CommunitiesSolvedAgain) {
  const struct {
    const char* name;
    int32_t n;
    WLinks links;
    std::vector<std::pair<int32_t, int32_t>> options;
    std::vector<int32_t> want;
    std::vector<std::string> trace;
    bool warned523;
  } cases[] = {
      // Each star is a community of 6 split again; its solve keeps it whole.
      {"two stars, size 2", 12, TwoStars(), {{kSize, 2}}, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
       {"recursive 0, nNodes 6, nLinks 5", "recursive 1, nNodes 6, nLinks 5"}, true},
      // Three pieces of four nodes, each split into two pairs, numbered depth
      // first: a piece's pairs before the next piece's.
      {"12-node path, size 2", 12, Path(12), {{kSize, 2}}, {0, 0, 1, 1, 3, 3, 2, 2, 5, 5, 4, 4},
       {"recursive 0, nNodes 4, nLinks 3", "recursive 1, nNodes 4, nLinks 3", "recursive 2, nNodes 4, nLinks 3"},
       false},
      // The same 4-cliques as above, but with AND the size must hold too.
      {"4-cliques, size 3 and diameter 5", 8, Join({Clique(0, 4), Clique(4, 4), {{3, 4, 1.0}}}),
       {{kSize, 3}, {kDiam, 5}, {kRelation, 1}}, {0, 0, 0, 0, 1, 1, 1, 1},
       {"recursive 0, nNodes 4, nLinks 6", "recursive 1, nNodes 4, nLinks 6"}, true},
      // A group of 1,500 nodes counts as too wide without a measurement; the
      // triangle (3 <= D nodes) is final first, id 0.
      {"1,500 nodes, diameter 3", 1503, Join({DoubleStar(1500), Clique(1500, 3)}), {{kDiam, 3}, {kLabelProp, 1}},
       [] {
         std::vector<int32_t> w(1503, 1);
         w[1500] = w[1501] = w[1502] = 0;
         return w;
       }(),
       {"recursive 0, nNodes 1500, nLinks 2997"}, false},
  };
  for (const auto& c : cases) {
    const Run r = Solve(c.n, c.links, c.options);
    EXPECT_EQ(r.comm, c.want) << c.name;
    for (const auto& line : c.trace) EXPECT_TRUE(r.Logged(line)) << c.name << ": " << line;
    EXPECT_EQ(r.Logged(kMsg523), c.warned523) << c.name;
    EXPECT_FALSE(r.Logged(kMsg524)) << c.name;
  }
}

// Limits that need a measured diameter. Label propagation keeps a path and
// a double star (diameter 2) in one group each.
TEST_F(SplitTest, MeasuredDiameters) {
  const struct {
    const char* name;
    int32_t n;
    WLinks links;
    std::vector<std::pair<int32_t, int32_t>> options;
    std::vector<int32_t> want;
    bool recursed, warned523, warned524;
  } cases[] = {
      // One community of diameter 4 that its solve cannot divide.
      {"5-node path, diameter 1", 5, Path(5), {{kDiam, 1}, {kLabelProp, 1}}, {0, 0, 0, 0, 0}, false, false, true},
      // 20 nodes of diameter 2 (and a triangle): with OR the diameter
      // suffices, with AND the size is too large and the group is solved
      // again, which keeps it whole.
      {"20 nodes, 10 or 3", 23, Join({DoubleStar(20), Clique(20, 3)}),
       {{kSize, 10}, {kDiam, 3}, {kRelation, 0}, {kLabelProp, 1}},
       [] {
         std::vector<int32_t> w(23, 0);
         w[20] = w[21] = w[22] = 1;
         return w;
       }(),
       false, true, false},
      {"20 nodes, 10 and 3", 23, Join({DoubleStar(20), Clique(20, 3)}),
       {{kSize, 10}, {kDiam, 3}, {kRelation, 1}, {kLabelProp, 1}},
       [] {
         std::vector<int32_t> w(23, 1);
         w[20] = w[21] = w[22] = 0;
         return w;
       }(),
       true, true, false},
  };
  for (const auto& c : cases) {
    const Run r = Solve(c.n, c.links, c.options);
    EXPECT_EQ(r.comm, c.want) << c.name;
    EXPECT_EQ(r.LoggedPrefix("recursive "), c.recursed) << c.name;
    EXPECT_EQ(r.Logged(kMsg523), c.warned523) << c.name;
    EXPECT_EQ(r.Logged(kMsg524), c.warned524) << c.name;
  }
}

// computeApproxDiameter on every community of the reference graphs (both
// optimisers, local ids by first appearance in link order), checked by
// check_split.py against a model of the summary's farthest-first rule and
// against networkx's diameter; and on a path of 9 nodes (sources 0, 8, 4).
TEST_F(SplitTest, DiameterEstimatesAgainstTheModel) {
  double d = -1;
  const int32_t pf[8] = {0, 1, 2, 3, 4, 5, 6, 7}, pt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(computeApproxDiameter(&env_, 9, 8, pf, pt, &d), 0);
  EXPECT_EQ(d, 8.0);
  const char* src = std::getenv("NODRIX_SOURCE_DIR");
  const std::string script = std::string(src ? src : ".") + "/tests/community/check_split.py";
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  auto run = [&](const std::string& args) {
    const int rc = std::system((python + " '" + script + "' " + args + " >'" + tmpDir_ + "/check' 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  const int written = run("write '" + tmpDir_ + "' karate lesmis planted");
  if (written == 77) GTEST_SKIP() << "python3-networkx is not installed";
  ASSERT_EQ(written, 0);
  const std::string out = tmpDir_ + "/estimates";
  std::ofstream rows(out);
  int cases = 0;
  for (const char* name : {"karate", "lesmis", "planted"}) {
    const std::string links = tmpDir_ + "/" + name + "_links.csv";
    WLinks wl;
    int32_t n = 0;
    for (const auto& r : nodrix_test::FixtureRows(links)) {
      wl.emplace_back(std::stoi(r[0]), std::stoi(r[1]), r.size() > 2 ? std::stod(r[2]) : 1.0);
      n = std::max({n, std::stoi(r[0]) + 1, std::stoi(r[1]) + 1});
    }
    std::remove(links.c_str());
    for (int32_t lp : {0, 1}) {
      const Run whole = Solve(n, wl, {{kLabelProp, lp}});
      ASSERT_EQ(whole.comm.size(), static_cast<size_t>(n));
      std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> inner;
      for (auto [a, b, w] : wl)
        if (whole.comm[a] == whole.comm[b]) inner[whole.comm[a]].emplace_back(a, b);
      for (const auto& [c, list] : inner) {
        std::map<int32_t, int32_t> local;
        std::vector<int32_t> lf, lt;
        for (auto [a, b] : list) {
          lf.push_back(local.emplace(a, static_cast<int32_t>(local.size())).first->second);
          lt.push_back(local.emplace(b, static_cast<int32_t>(local.size())).first->second);
        }
        const int32_t k = static_cast<int32_t>(local.size());
        ASSERT_EQ(computeApproxDiameter(&env_, k, static_cast<int32_t>(lf.size()), lf.data(), lt.data(), &d), 0);
        const std::string tag = std::string(name) + "/" + std::to_string(lp) + "/" + std::to_string(c);
        rows << tag << ",node," << k << ",\n";
        for (size_t i = 0; i < lf.size(); i++) rows << tag << ",link," << lf[i] << "," << lt[i] << "\n";
        rows << tag << ",estimate," << d << ",\n";
        cases++;
      }
    }
  }
  rows.close();
  EXPECT_GT(cases, 20);
  EXPECT_EQ(run("diameters '" + out + "'"), 0) << std::ifstream(tmpDir_ + "/check").rdbuf();
  std::remove(out.c_str());
  std::remove((tmpDir_ + "/check").c_str());
}

// The split partition refines the unsplit one, with both optimisers, and
// keeps to the size limit unless message 523 says a community could not be
// divided.
TEST_F(SplitTest, RefinesTheUnsplitSolve) {
  WLinks links = Join({Clique(0, 5), Clique(5, 5), Clique(10, 5), {{4, 5, 1.0}, {9, 10, 1.0}, {14, 0, 1.0}}});
  for (int32_t lp : {0, 1}) {
    const Run whole = Solve(15, links, {{kLabelProp, lp}});
    const Run split = Solve(15, links, {{kLabelProp, lp}, {kSize, 3}});
    ASSERT_EQ(split.comm.size(), 15u);
    std::map<int32_t, int32_t> parent, sizes;
    for (int32_t i = 0; i < 15; i++) {
      EXPECT_EQ(parent.emplace(split.comm[i], whole.comm[i]).first->second, whole.comm[i]) << lp << " node " << i;
      sizes[split.comm[i]]++;
    }
    for (const auto& [c, s] : sizes)
      if (!split.Logged(kMsg523)) { EXPECT_LE(s, 3) << lp; }
  }
}

// Every allocation failed in turn during a split: success or a clean
// out-of-memory status, everything given back.
TEST_F(SplitTest, FailedAllocationsEndCleanly) {
  int32_t st = -1;
  GraphCommParms* parms = GraphCommParms_Create(&env_, &st);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms, kSize, 3), 0);
  // Both optimisers find the two 4-cliques and solve each again.
  GraphThin* thin = Thin(8, Join({Clique(0, 4), Clique(4, 4), {{3, 4, 1.0}}}), true);
  // Label propagation, so that the splitting's allocations dominate (the
  // modularity solve's own are covered by its own test).
  for (auto [lp, keep] : {std::pair{1, false}, std::pair{1, true}}) {
    ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms, kLabelProp, lp), 0);
    {
      int64_t injected = 1;
      int sawNoMem = 0;
      for (int64_t n = 1; injected > 0 && n < 4000; ++n) {
        const int64_t inUse = InUse();
        qvk::SetFaultPlan({n, keep, 0});
        GraphComm* c = QVGR_GraphComm_CalcComm(thin, parms, &st);
        injected = qvk::FaultsInjected();
        qvk::SetFaultPlan({});
        if (injected > 0)
          sawNoMem += st == QV_NOMEM;
        else
          EXPECT_EQ(st, 0);
        QVGR_GraphComm_Free(c);
        EXPECT_EQ(InUse(), inUse) << n;
        EXPECT_EQ(CountFiles(tmpDir_), 0) << n;
      }
      EXPECT_EQ(injected, 0);
      EXPECT_GT(sawNoMem, 0);
    }
  }
  QVGR_GraphThin_Free(thin);
  QVGR_GraphCommParms_Free(parms);
}

}  // namespace
}  // namespace comm_test
