// Core numbers: small exact cases by mode and direction, the dumps, the
// failures, and networkx's core_number and igraph's directed coreness.
#include <gtest/gtest.h>

#include <sstream>

#include "cliq_fixture.h"
#include "structure/grkcore.h"

namespace {

using namespace cliq_test;
using Ints = std::vector<int32_t>;

// Fixture holding one parameter object for the whole test and the latest core result. Each Calc
// frees the previous result before it computes, so one test can run many graphs in turn, and
// TearDown frees whatever result is left.
class KCoreTest : public CliqFixture {
 protected:
  void SetUp() override {
    CliqFixture::SetUp();
    // rc starts at -1, so the assertion fails unless the create call writes 0 into it.
    int32_t rc = -1;
    parms_ = GraphKCoreParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    QVGR_GraphKCore_Free(core_);
    QVGR_GraphKCoreParms_Free(parms_);
    CliqFixture::TearDown();
  }

  // Sets the mode on the shared parameters, then recomputes. The status is returned, and core_ is
  // left as the call gave it, so a failed call may leave core_ null. The getters are still read
  // afterwards.
  int32_t Calc(Graph* g, int32_t mode) {
    EXPECT_EQ(QVGR_GraphKCoreParms_SetInt(parms_, kKCoreParmMode, mode), 0);
    QVGR_GraphKCore_Free(core_);
    int32_t rc = -1;
    core_ = QVGR_GraphKCore_CalcCore(g, parms_, &rc);
    return rc;
  }

  // An absent array becomes {-1}, so it compares equal to the `none` sentinel of the case tables.
  // For example, mode 2 on a directed graph gives In(4) == {-1}.
  static Ints Of(const int32_t* a, int32_t n) { return a != nullptr ? Ints(a, a + n) : Ints{-1}; }
  Ints In(int32_t n) const { return Of(QVGR_GraphKCore_GetCoreIn(core_), n); }
  Ints Out(int32_t n) const { return Of(QVGR_GraphKCore_GetCoreOut(core_), n); }

  GraphKCoreParms* parms_ = nullptr;
  GraphKCore* core_ = nullptr;
};

TEST_F(KCoreTest, ExactCasesByDirectionAndMode) {
  const Ints none = {-1};  // no array
  const Links pendant = {{0, 1}, {1, 2}, {0, 2}, {2, 3}};
  const Links cycle = {{0, 1}, {1, 2}, {2, 0}, {3, 0}};
  // Direction 0 is undirected and 1 is directed. Modes 1, 2 and 3 give the in-cores, the out-cores
  // or both; an undirected graph gives out-cores only. Mode 0 and mode 4 still return 0 but give
  // no arrays. Triangle with pendant: node 3 has degree 1 and is peeled at core 1, which leaves a
  // triangle of degree-2 nodes, so the cores are 2, 2, 2, 1. In the directed cycle, node 3 has no
  // in-link (in-core 0) but links out into the cycle (out-core 1).
  const struct {
    const char* name;
    int32_t n;
    Links links;
    int32_t direction, mode;
    Ints in, out;
  } cases[] = {
      {"triangle with pendant", 4, pendant, 0, 2, none, {2, 2, 2, 1}},
      {"undirected ignores mode 1", 4, pendant, 0, 1, none, {2, 2, 2, 1}},
      {"directed cycle, in", 4, cycle, 1, 1, {1, 1, 1, 0}, none},
      {"directed cycle, out", 4, cycle, 1, 2, none, {1, 1, 1, 1}},
      {"directed cycle, both", 4, cycle, 1, 3, {1, 1, 1, 0}, {1, 1, 1, 1}},
      {"directed, mode 0", 4, cycle, 1, 0, none, none},
      {"directed, mode 4", 4, cycle, 1, 4, none, none},
      {"no links", 3, {}, 0, 2, none, {0, 0, 0}},
      {"no links, directed both", 3, {}, 1, 3, {0, 0, 0}, {0, 0, 0}},
      // A self link counts once in the degree and is never peeled.
      {"self link", 2, {{0, 0}, {0, 1}}, 0, 2, none, {1, 1}},
  };
  for (const auto& c : cases) {
    Graph* g = Build(c.n, c.links, c.direction);
    EXPECT_EQ(Calc(g, c.mode), 0) << c.name;
    EXPECT_EQ(In(c.n), c.in) << c.name;
    EXPECT_EQ(Out(c.n), c.out) << c.name;
  }
  // A graph with no nodes still gets a non-null out array.
  Graph* empty = Build(0, {});
  EXPECT_EQ(Calc(empty, 2), 0);
  EXPECT_NE(QVGR_GraphKCore_GetCoreOut(core_), nullptr);
}

// Direction 2 keeps in-entries in every adjacency: refused, not wrong.
TEST_F(KCoreTest, BothEndsDirectionIsRefused) {
  // rec_ is cleared before each mode, so the size check counts exactly one error line per refused
  // call.
  Graph* g = Build(3, {{0, 1}, {1, 2}}, 2);
  for (int32_t mode : {1, 2, 3}) {
    rec_.lines.clear();
    EXPECT_EQ(Calc(g, mode), QV_ARGERROR);
    EXPECT_EQ(QVGR_GraphKCore_GetCoreIn(core_), nullptr);
    EXPECT_EQ(QVGR_GraphKCore_GetCoreOut(core_), nullptr);
    ASSERT_EQ(rec_.lines.size(), 1u);
    EXPECT_EQ(rec_.lines[0].level, LOG_LEVEL_ERROR);
  }
}

// Level 3 dumps deg, bin (counts, starts, shifted), pos and vert.
TEST_F(KCoreTest, DumpsAtLevelThree) {
  // At log level 2 nothing is logged; only level 3 dumps. In the dump, starts are prefix sums of
  // the counts (0, 0, 1, 3). vert places node 3 (degree 1) first, then nodes 0 and 1, then node 2,
  // and pos is its inverse.
  Graph* g = Build(4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}});
  ASSERT_EQ(QVGR_GraphKCoreParms_SetInt(parms_, kKCoreParmLogLevel, 2), 0);
  EXPECT_EQ(Calc(g, 2), 0);
  EXPECT_TRUE(rec_.lines.empty());
  ASSERT_EQ(QVGR_GraphKCoreParms_SetInt(parms_, kKCoreParmLogLevel, 3), 0);
  EXPECT_EQ(Calc(g, 2), 0);
  std::vector<std::string> text;
  for (const Line& l : rec_.lines) text.push_back(l.text);
  // Degrees 2, 2, 3, 1: bins of 0..3 are 0, 1, 2, 1.
  const std::vector<std::string> expected = {
      "deg[]", "[0] 2", "[1] 2", "[2] 3", "[3] 1",          // degrees
      "bin[]", "[0] 0", "[1] 1", "[2] 2", "[3] 1",          // counts
      "bin[]", "[0] 0", "[1] 0", "[2] 1", "[3] 3",          // starts
      "pos[]", "[0] 1", "[1] 2", "[2] 3", "[3] 0",          // places in vert
      "vert[]", "[0] 3", "[1] 0", "[2] 1", "[3] 2",         // nodes by degree
      "bin[]", "[0] 0", "[1] 0", "[2] 1", "[3] 3"};         // shifted back
  EXPECT_EQ(text, expected);
}

// The default mode is out. Parameter ids 4, 1 and 5 are each refused with one log line, three in
// all.
TEST_F(KCoreTest, ParametersAndFailures) {
  int32_t value = -1;
  EXPECT_EQ(QVGR_GraphKCoreParms_GetInt(parms_, kKCoreParmMode, &value), 0);
  EXPECT_EQ(value, kKCoreModeOut);
  EXPECT_EQ(QVGR_GraphKCoreParms_SetInt(parms_, 4, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphKCoreParms_GetInt(parms_, 1, &value), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphKCoreParms_SetPtr(parms_, 5, nullptr), QV_ARGERROR);
  EXPECT_EQ(rec_.lines.size(), 3u);
  EXPECT_EQ(QVGR_GraphKCoreParms_Free(nullptr), 0);
  EXPECT_EQ(QVGR_GraphKCore_Free(nullptr), 0);
  int32_t rc = 0;
  EXPECT_EQ(QVGR_GraphKCore_CalcCore(nullptr, parms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  Graph* g = Build(4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, 1);
  // Every allocation may fail: the call ends with QV_NOMEM (mode 3 before
  // the out-cores when the in-cores fail) and nothing leaks.
  for (int64_t failAt = 1;; ++failAt) {
    qvk::SetFaultPlan({failAt, false, 0});
    const int32_t status = Calc(g, kKCoreModeBoth);
    const bool injected = qvk::FaultsInjected() > 0;
    qvk::SetFaultPlan({});
    if (!injected) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_TRUE(status == QV_NOMEM || status == 0) << failAt;
    // Mode 3 computes the in-cores first, so a missing in-array after QV_NOMEM means the out-array
    // was never built.
    if (status == QV_NOMEM && core_ != nullptr && QVGR_GraphKCore_GetCoreIn(core_) == nullptr) {
      EXPECT_EQ(QVGR_GraphKCore_GetCoreOut(core_), nullptr) << failAt;
    }
  }
}

// ---------------------------------------------------------------- references

class KCoreReference : public KCoreTest, public ::testing::WithParamInterface<const char*> {};

// Self links are left out of the built graph. Each answer line holds a node and its core number,
// and any node without a line stays -1 so the comparison shows it.
TEST_P(KCoreReference, UndirectedSameAsNetworkx) {
  const Reference ref = RunReference(GetParam(), "cores");
  if (!ref.skip.empty()) GTEST_SKIP() << ref.skip;
  Links links;
  for (auto [u, v] : ref.links)
    if (u != v) links.push_back({u, v});
  Graph* g = Build(ref.n, links);
  ASSERT_EQ(Calc(g, 2), 0);
  Ints expected(ref.n, -1);
  for (const std::string& line : ref.answer) {
    std::istringstream in(line);
    int32_t v, k;
    in >> v >> k;
    expected[v] = k;
  }
  EXPECT_EQ(Out(ref.n), expected);
}

// SpecName turns each spec into the test-name suffix, since gtest does not accept the specs' ':'
// and '.' in names.
INSTANTIATE_TEST_SUITE_P(Graphs, KCoreReference,
                         ::testing::Values("karate", "lesmis", "florentine", "davis", "gnp:60:0.3:4",
                                           "gnp:200:0.05:5", "ba:2000:3:6", "ba:500:8:7"),
                         [](const auto& info) { return SpecName(info.param); });

// Each answer line holds node, in-core and out-core. A skip on the first graph skips the whole
// test.
TEST_F(KCoreTest, DirectedSameAsIgraph) {
  for (const char* graph : {"dgnm:60:240:8", "dgnm:1000:3000:10"}) {
    const Reference ref = RunReference(graph, "dcores");
    if (!ref.skip.empty()) GTEST_SKIP() << ref.skip;
    Graph* g = Build(ref.n, ref.links, 1);
    ASSERT_EQ(Calc(g, kKCoreModeBoth), 0);
    Ints in(ref.n, -1), out(ref.n, -1);
    for (const std::string& line : ref.answer) {
      std::istringstream s(line);
      int32_t v, a, b;
      s >> v >> a >> b;
      in[v] = a;
      out[v] = b;
    }
    EXPECT_EQ(In(ref.n), in) << graph;
    EXPECT_EQ(Out(ref.n), out) << graph;
  }
}

}  // namespace
