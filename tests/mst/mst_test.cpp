// The spanning forest: hand-worked cases (forests, skipped links, parallel
// links, presorted order, weights), totals and link counts against networkx
// and igraph on real and random graphs, the log lines, refused arguments and
// out of memory.
#include <gtest/gtest.h>

#include "common/csv_rows.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "optim/grmst.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace {

// One undirected link of a test graph: its two end nodes and its weight, which Thin hands to
// QVGR_GraphThin_AddLink unchanged.
struct Link {
  int32_t from, to;
  double w;
};

// Built by a constructor: GCC 12 takes the vectors of the case table's
// aggregates for possibly uninitialised (-Wmaybe-uninitialized) otherwise.
struct Problem {
  Problem() = default;
  // The constructor takes the link list by value and moves it in; weighted defaults to true, so
  // only unweighted problems pass the third argument.
  Problem(int32_t nodes, std::vector<Link> l, bool w = true) : n(nodes), links(std::move(l)), weighted(w) {}
  // Node count of the problem; it may exceed every link end, which leaves isolated nodes that Thin
  // still counts.
  int32_t n = 0;
  std::vector<Link> links;
  // When false, Thin allocates the graph with a weight flag of 0, and the tree's total then equals
  // its link count, as the unweighted hand-worked case and the reference test both check.
  bool weighted = true;
};

// The tree of one run, or its status.
struct Tree {
  // Starts at -1, which no assertion accepts; QVGR_GraphMST_CalcMst writes the real status here
  // through its last argument.
  int32_t status = -1;
  // Indices into the problem's link list, in the order QVGR_GraphMST_GetLinks returns them.
  std::vector<int32_t> links;
  double weight = 0.0;
};

// Keeps one parameter record for the whole test, shared by every Run, and every thin graph it
// builds, so that all of them are freed in TearDown after the results are read.
class MstTest : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    int32_t rc = -1;
    // The create status lands in rc; a nonzero code aborts the test before parms_ is used.
    parms_ = GraphMSTParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    // Thin graphs are freed before the parameter record and before the base fixture tears down the
    // environment they were allocated in.
    for (GraphThin* t : thins_) QVGR_GraphThin_Free(t);
    QVGR_GraphMSTParms_Free(parms_);
    EngineFixture::TearDown();
  }

  // Allocates a thin graph sized for p.n nodes and exactly p.links.size() links, adds each link in
  // list order with a second value of 0.0, and returns it; the fixture owns it.
  GraphThin* Thin(const Problem& p) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, p.n, static_cast<int32_t>(p.links.size()), p.weighted ? 1 : 0, 0, 0, 0, 0,
                                   0, 0, &rc);
    EXPECT_EQ(rc, 0);
    for (const Link& l : p.links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, 0.0), 0);
    // Nodes that no link touches would otherwise be left out; raising numNodes to at least p.n
    // keeps them, so "nodes without links" on 4 nodes runs over 4 nodes.
    t->numNodes = std::max(t->numNodes, p.n);
    // Ownership stays with the fixture, so a returned graph remains valid for the rest of the
    // test, even across several Run calls.
    thins_.push_back(t);
    return t;
  }

  // Builds a fresh thin graph for the problem, runs the spanning tree on it and copies the taken
  // links, their total and the status into a Tree.
  Tree Run(const Problem& p, int32_t presorted = 0) {
    // parms_ is shared by every run in a test, so the presorted flag is set on each call; a
    // presorted case would otherwise leave the flag set for the next case.
    EXPECT_EQ(QVGR_GraphMSTParms_SetInt(parms_, kMstParmPresorted, presorted), 0);
    Tree out;
    GraphMST* mst = QVGR_GraphMST_CalcMst(Thin(p), parms_, &out.status);
    // On failure the record is null: links stay empty and weight stays 0.0, while status carries
    // the error code.
    if (mst != nullptr) {
      const int32_t* l = QVGR_GraphMST_GetLinks(mst);
      out.links.assign(l, l + QVGR_GraphMST_GetNumLinks(mst));
      out.weight = QVGR_GraphMST_GetWeight(mst);
    }
    // Called on null too; the refused-arguments test shows QVGR_GraphMST_Free(nullptr) returns 0.
    QVGR_GraphMST_Free(mst);
    return out;
  }

  GraphMSTParms* parms_ = nullptr;
  std::vector<GraphThin*> thins_;
};

// ---------------------------------------------------------------- hand-worked cases

struct Case {
  const char* name;
  Problem problem;
  // 1 makes Run take links in stored order instead of sorting them by weight.
  int32_t presorted;
  std::vector<int32_t> links;  // in the order taken; empty with checkLinks false: total only
  // False for cases whose ties allow several trees; then only the link count, 3, and the total are
  // checked.
  bool checkLinks;
  double weight;
};

// Worked example for the two sorted-versus-presorted cases: weights 5, 1, 0.5 sorted give link 2
// (0.5), then link 1 (1), and link 0 closes the cycle, total 1.5; in stored order link 0 (5) and
// link 1 (1) are taken and link 2 closes the cycle, total 6.
TEST_F(MstTest, HandWorkedCases) {
  const std::vector<Case> cases = {
      {"disconnected graph gives a forest", {5, {{0, 1, 1}, {2, 3, 2}}}, 0, {0, 1}, true, 3},
      {"self link and cycle-closing link skipped", {3, {{0, 0, 0.5}, {0, 1, 1}, {1, 2, 2}, {0, 2, 3}}}, 0, {1, 2},
       true, 3},
      {"parallel links keep the lighter", {2, {{0, 1, 5}, {1, 0, 2}}}, 0, {1}, true, 2},
      {"presorted takes stored order", {3, {{0, 1, 5}, {1, 2, 1}, {0, 2, 0.5}}}, 1, {0, 1}, true, 6},
      {"sorted takes the lighter later links", {3, {{0, 1, 5}, {1, 2, 1}, {0, 2, 0.5}}}, 0, {2, 1}, true, 1.5},
      // Equal weights are taken in the order the quicksort leaves them.
      {"unweighted weight equals length", {4, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}, {2, 3, 0}}, false}, 0, {2, 3, 0},
       true, 3},
      {"negative weights", {3, {{0, 1, -1}, {1, 2, -5}, {0, 2, 2}}}, 0, {1, 0}, true, -6},
      {"no nodes", {0, {}}, 0, {}, true, 0},
      {"one node with a self link", {1, {{0, 0, 4}}}, 0, {}, true, 0},
      {"nodes without links", {4, {}}, 0, {}, true, 0},
      {"all weights equal", {4, {{0, 1, 2}, {1, 2, 2}, {2, 3, 2}, {3, 0, 2}, {0, 2, 2}}}, 0, {}, false, 6},
  };
  // Each case builds its own thin graph through Run, so no case sees the links of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree t = Run(c.problem, c.presorted);
    ASSERT_EQ(t.status, 0);
    if (c.checkLinks) EXPECT_EQ(t.links, c.links);
    else EXPECT_EQ(t.links.size(), 3u);
    // Exact comparison: every total here is a sum of small integers and halves, which doubles hold
    // exactly.
    EXPECT_EQ(t.weight, c.weight);
  }
}

// With log level 1 a run writes two text lines, the link count and the total; with level 0 it
// writes none. Trace: sorted 1-2 (1), 0-2 (2), 0-1 closes a cycle, then one of the weight-5 links
// joins node 3: 3 links, total 1 + 2 + 5 = 8.
TEST_F(MstTest, LogLinesAtLevelZero) {
  // From here on capture_ holds the engine's log lines and, index by index, their levels.
  UseLog();
  ASSERT_EQ(QVGR_GraphMSTParms_SetInt(parms_, kMstParmLogLevel, 1), 0);
  const Tree t = Run({4, {{0, 1, 4}, {1, 2, 1}, {0, 2, 2}, {2, 3, 5}, {1, 3, 5}}});
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(capture_.lines.size(), 2u);
  EXPECT_EQ(capture_.lines[0], "Min Spanning Tree Length = 3");
  EXPECT_EQ(capture_.lines[1], "Min Spanning Tree Weight = 8");
  EXPECT_EQ(capture_.levels[0], LOG_LEVEL_TEXT);
  EXPECT_EQ(capture_.levels[1], LOG_LEVEL_TEXT);

  // Cleared so the emptiness check below sees only the level-0 run.
  capture_.lines.clear();
  ASSERT_EQ(QVGR_GraphMSTParms_SetInt(parms_, kMstParmLogLevel, 0), 0);
  ASSERT_EQ(Run({2, {{0, 1, 1}}}).status, 0);
  EXPECT_TRUE(capture_.lines.empty());
}

// ---------------------------------------------------------------- refused arguments

TEST_F(MstTest, UnknownIdsAreReportedAtLevelFour) {
  // Ids 0, 1, 4 and -1 are refused by SetInt; each refusal writes exactly one error-level line of
  // the form "message <code>".
  UseLog();
  for (int32_t id : {0, 1, 4, -1}) {
    // Both vectors are cleared per id so the size and level checks look only at this call's line.
    capture_.lines.clear();
    capture_.levels.clear();
    EXPECT_EQ(QVGR_GraphMSTParms_SetInt(parms_, id, 1), QV_ARGERROR) << id;
    ASSERT_EQ(capture_.lines.size(), 1u) << id;
    EXPECT_EQ(capture_.levels[0], LOG_LEVEL_ERROR);
    EXPECT_EQ(capture_.lines[0], "message " + std::to_string(QV_ARGERROR));
  }
  EXPECT_EQ(QVGR_GraphMSTParms_SetPtr(parms_, 7, nullptr), QV_ARGERROR);
  // Id 1 is refused by SetInt above but accepted by SetPtr with a null pointer.
  EXPECT_EQ(QVGR_GraphMSTParms_SetPtr(parms_, 1, nullptr), 0);
  EXPECT_EQ(QVGR_GraphMSTParms_SetInt(nullptr, kMstParmLogLevel, 1), QV_ARGERROR);
}

// Refused calls return null or QV_ARGERROR; a record built under one presorted setting is refused
// when run under the other, and accepted again under its own.
TEST_F(MstTest, MissingArgumentsAndMismatchedRecordsAreRefused) {
  const Problem small{3, {{0, 1, 1}, {1, 2, 2}}};
  const Problem large{6, {{0, 1, 1}, {1, 2, 2}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}}};
  GraphThin* s = Thin(small);
  GraphThin* l = Thin(large);
  int32_t rc = 0;
  EXPECT_EQ(QVGR_GraphMST_Create(s, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMST_Create(nullptr, parms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMST_CalcMst(nullptr, parms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);

  // Created without setting the presorted flag in this test, so this record sorts; it is sized for
  // the small graph's 3 nodes and 2 links.
  GraphMST* sorted = QVGR_GraphMST_Create(s, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(nullptr, sorted, parms_), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, nullptr, parms_), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, sorted, nullptr), QV_ARGERROR);
  // A larger graph would overrun the tree; other links would misread the sort.
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(l, sorted, parms_), QV_ARGERROR);
  // Sorted record, presorted parameters.
  ASSERT_EQ(QVGR_GraphMSTParms_SetInt(parms_, kMstParmPresorted, 1), 0);
  // The record sorts but the parameters now say presorted: refused.
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, sorted, parms_), QV_ARGERROR);
  GraphMST* presorted = QVGR_GraphMST_Create(s, parms_, &rc);
  ASSERT_EQ(rc, 0);
  // A record built for presorted input gets no sorted-link array.
  EXPECT_EQ(presorted->sortedLinks, nullptr);
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(l, presorted, parms_), QV_ARGERROR);
  // The path 0-1-2 has no cycle, so both of its links are taken.
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, presorted, parms_), 0);
  EXPECT_EQ(QVGR_GraphMST_GetNumLinks(presorted), 2);
  // Presorted record, sorting parameters.
  ASSERT_EQ(QVGR_GraphMSTParms_SetInt(parms_, kMstParmPresorted, 0), 0);
  // The presorted record under sorting parameters is refused; the sorting record works again,
  // total 1 + 2 = 3.
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, presorted, parms_), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, sorted, parms_), 0);
  EXPECT_EQ(QVGR_GraphMST_GetWeight(sorted), 3.0);
  // A link end outside the node count.
  s->from[0] = 3;
  EXPECT_EQ(QVGR_GraphMST_CalcMstInto(s, sorted, parms_), QV_ARGERROR);
  QVGR_GraphMST_Free(sorted);
  QVGR_GraphMST_Free(presorted);

  // Each getter answers null with a neutral value: a null pointer, 0 links, weight 0.0.
  EXPECT_EQ(QVGR_GraphMST_GetLinks(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphMST_GetNumLinks(nullptr), 0);
  EXPECT_EQ(QVGR_GraphMST_GetWeight(nullptr), 0.0);
  EXPECT_EQ(QVGR_GraphMST_Free(nullptr), 0);
}

// Fail the Nth allocation, once and for good, until a run injects nothing:
// every run ends with the right tree or a clean QV_NOMEM and no result, the
// status printed at level 4, and the pool balances.
TEST_F(MstTest, OutOfMemoryEndsCleanly) {
  // The graph is the cycle 0-1-2-3-4-0 plus the chord 1-3; sorted, 1-2 (1), 3-4 (1), 0-1 (3) and
  // 2-3 (4) are taken and the rest close cycles, total 9.
  UseLog();
  const Problem p{5, {{0, 1, 3}, {1, 2, 1}, {2, 3, 4}, {3, 4, 1}, {4, 0, 5}, {1, 3, 9}}};
  GraphThin* thin = Thin(p);
  // keep false fails only the nth allocation; keep true fails it and every later one.
  for (bool keep : {false, true}) {
    int64_t injected = 1;
    int32_t sawNoMem = 0;
    // Stops at the first run that injects no fault, since n is then past the last allocation, or
    // after 99 tries.
    for (int64_t n = 1; injected > 0 && n < 100; ++n) {
      // Snapshot of the pool before the run, compared after the record is freed to show nothing
      // leaked on either path.
      const int64_t inUse = InUse();
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = -1;
      GraphMST* mst = QVGR_GraphMST_CalcMst(thin, parms_, &rc);
      // GetWeight and Free both accept null, so they run before rc is looked at.
      const double w = QVGR_GraphMST_GetWeight(mst);
      QVGR_GraphMST_Free(mst);
      // Read before the plan is reset, which may clear the count.
      injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      EXPECT_EQ(InUse(), inUse) << n;
      if (rc == QV_NOMEM) {
        ++sawNoMem;
        EXPECT_EQ(mst, nullptr);
        continue;
      }
      ASSERT_EQ(rc, 0) << n;
      EXPECT_EQ(w, 9.0);
      // A run that reports success after a fault was injected would have swallowed a failed
      // allocation.
      EXPECT_EQ(injected, 0) << "a failure passed for success at " << n;
    }
    // At least two distinct fault points must surface as QV_NOMEM in each mode.
    EXPECT_GE(sawNoMem, 2);
  }
  // A failed parameter create prints QV_NOMEM at level 4.
  capture_.lines.clear();
  // The very first allocation of the parameter create fails.
  qvk::SetFaultPlan({1, false, 0});
  int32_t rc = 0;
  EXPECT_EQ(GraphMSTParms_Create(&env_, &rc), nullptr);
  qvk::SetFaultPlan({});
  EXPECT_EQ(rc, QV_NOMEM);
  ASSERT_FALSE(capture_.lines.empty());
  EXPECT_EQ(capture_.lines.back(), "message " + std::to_string(QV_NOMEM));
}

// ---------------------------------------------------------------- references

// The peers' answer on the same links: tree link count, total weight, and
// the link indices they took.
struct PeerTree {
  // -1 until a peer line is read, so a missing line cannot match a tree's count.
  int32_t count = -1;
  double weight = 0.0;
  // Compared only for problems with all-distinct weights, where the minimum tree is unique.
  std::set<int32_t> links;
};

// One run of the peer over every problem (starting Python dominates).
constexpr const char* kPeerScript = R"PY(
import sys
peer, path = sys.argv[1], sys.argv[2]
try:
    if peer == "networkx":
        import networkx as nx
    else:
        import igraph
except ImportError:
    sys.exit(77)
with open(path) as f:
    lines = f.read().split("\n")
pos = 0
while pos < len(lines) and lines[pos]:
    n, weighted, m = map(int, lines[pos].split())
    links = [(int(a), int(b), float(w)) for a, b, w in (l.split() for l in lines[pos + 1:pos + 1 + m])]
    pos += 1 + m
    if peer == "networkx":
        g = nx.MultiGraph()
        g.add_nodes_from(range(n))
        for k, (a, b, w) in enumerate(links):
            g.add_edge(a, b, key=k, weight=w if weighted else 1.0)
        taken = [k for _, _, k in nx.minimum_spanning_edges(g, algorithm="kruskal", keys=True, data=False)]
    else:
        g = igraph.Graph(n=n, edges=[(a, b) for a, b, _ in links])
        taken = g.spanning_tree(weights=[w for _, _, w in links] if weighted else None, return_tree=False)
    total = sum(links[k][2] if weighted else 1.0 for k in taken)
    print(len(taken), repr(total), *taken)
)PY";

// The peer's trees, one per problem; skipped set when the peer is absent.
std::vector<PeerTree> Peer(const char* peer, const std::vector<Problem>& problems, bool* skipped) {
  // Writes the script and every problem to a fresh temporary directory, runs python3 once over all
  // of them and reads one PeerTree per output line, in problem order.
  std::vector<PeerTree> out;
  *skipped = false;
  char dir[] = "/tmp/nodrix-mst-XXXXXX";
  // Without a directory the result is empty and skipped stays false, so the caller's size check
  // fails the test.
  if (mkdtemp(dir) == nullptr) return out;
  const std::string base = dir;
  {
    // Both streams live only in this block, so they are flushed and closed before python3 reads
    // the files.
    std::ofstream(base + "/peer.py") << kPeerScript;
    std::ofstream links(base + "/links.txt");
    // Seventeen significant digits let every double be read back by Python as the same value.
    links.precision(17);
    for (const Problem& p : problems) {
      // Header "n weighted m" followed by m lines "from to weight", the layout the script's loop
      // reads.
      links << p.n << " " << (p.weighted ? 1 : 0) << " " << p.links.size() << "\n";
      for (const Link& l : p.links) links << l.from << " " << l.to << " " << l.w << "\n";
    }
  }
  const std::string cmd = "/usr/bin/python3 " + base + "/peer.py " + peer + " " + base + "/links.txt > " + base +
                          "/out.txt 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // 77 is the script's exit when its import fails; 127 is the shell's code for a command that
  // cannot be run.
  if (status == 77 || status == 127) {
    *skipped = true;
  } else if (status == 0) {
    std::ifstream in(base + "/out.txt");
    std::string line;
    // Each line is "count total k1 k2 ...", the way the script prints it; repr of the total reads
    // back as the same double.
    while (std::getline(in, line)) {
      std::istringstream ss(line);
      PeerTree t;
      ss >> t.count >> t.weight;
      int32_t k;
      while (ss >> k) t.links.insert(k);
      out.push_back(t);
    }
  }
  // The directory is removed whichever way the run ended.
  std::system(("rm -rf " + base).c_str());
  return out;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  return nodrix_test::FixtureRows(std::string(MST_TEST_DATA_DIR) + "/" + file);
}

// Reads "from,to,weight" rows; n becomes one more than the largest end, so rows 0,3 and 2,1 give 4
// nodes. Unweighted problems ignore the third column and use 1.0.
Problem FromCsv(const std::string& file, bool weighted) {
  Problem p;
  p.weighted = weighted;
  for (const auto& r : ReadCsv(file)) {
    const Link l{std::stoi(r[0]), std::stoi(r[1]), weighted ? std::stod(r[2]) : 1.0};
    p.n = std::max({p.n, l.from + 1, l.to + 1});
    p.links.push_back(l);
  }
  return p;
}

// Random multigraphs: parallel and self links, isolated nodes, several
// components when `parts` > 1; distinct weights when `distinct`.
Problem Random(uint32_t seed, int32_t n, int32_t m, int32_t parts, bool distinct, bool negative) {
  std::mt19937 rng(seed);
  Problem p;
  // No link reaches these three, so each is its own component.
  p.n = n + 3;  // three isolated nodes at the end
  const int32_t size = n / parts;
  std::uniform_int_distribution<int32_t> node(0, size - 1), part(0, parts - 1), small(1, 5);
  std::vector<double> weights(m);
  // Distinct weights are a shuffled run of consecutive integers, from -m/2 when negative: m = 500
  // gives -250 to 249; scaled by 0.25 they stay exact.
  std::iota(weights.begin(), weights.end(), negative ? -m / 2 : 1);
  std::shuffle(weights.begin(), weights.end(), rng);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t base = part(rng) * size;
    const int32_t a = base + node(rng);
    // Every 50th link is a self link, which the tree must skip.
    const int32_t b = k % 50 == 0 ? a : base + node(rng);
    // Without distinct weights each link gets 1 to 5, so ties are frequent.
    p.links.push_back({a, b, distinct ? weights[k] * 0.25 : static_cast<double>(small(rng))});
  }
  return p;
}

// Union-find with path halving: count starts at p.n and drops once for each link that joins two
// sets, so isolated nodes and blocks each count once.
int32_t Components(const Problem& p) {
  std::vector<int32_t> parent(p.n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  int32_t count = p.n;
  for (const Link& l : p.links) {
    const int32_t a = find(l.from), b = find(l.to);
    if (a != b) parent[a] = b, --count;
  }
  return count;
}

struct RefCase {
  const char* name;
  Problem problem;
  bool distinct;  // all weights differ: the link sets must agree too
};

// The same cases run once for each peer name given by the instantiation.
class MstReference : public MstTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MstReference, TotalsAndLinkCountsAgree) {
  const char* peer = GetParam();
  const std::vector<RefCase> cases = {
      {"lesmis weighted", FromCsv("path_lesmis_links.csv", true), false},
      {"miles", FromCsv("path_miles_links.csv", true), false},
      {"karate unweighted", FromCsv("graph_karate_links.csv", false), false},
      {"florentine unweighted", FromCsv("graph_florentine_links.csv", false), false},
      {"random distinct", Random(7, 400, 1600, 1, true, false), true},
      {"random forest distinct negative", Random(11, 300, 500, 4, true, true), true},
      {"random many ties", Random(13, 300, 1500, 2, false, false), false},
  };
  // All problems go to one peer run, since starting Python dominates the time.
  std::vector<Problem> problems;
  for (const RefCase& c : cases) problems.push_back(c.problem);
  bool skipped = false;
  const std::vector<PeerTree> refs = Peer(peer, problems, &skipped);
  if (skipped) GTEST_SKIP() << peer << " is not installed for /usr/bin/python3";
  // A peer that printed fewer lines than there are problems counts as a failed run.
  ASSERT_EQ(refs.size(), cases.size()) << "the " << peer << " run failed";
  for (size_t i = 0; i < cases.size(); ++i) {
    const RefCase& c = cases[i];
    const PeerTree& ref = refs[i];
    SCOPED_TRACE(c.name);
    const Tree t = Run(c.problem);
    ASSERT_EQ(t.status, 0);
    // A spanning forest has exactly one link fewer than nodes in each component, n minus the
    // component count in all.
    EXPECT_EQ(static_cast<int32_t>(t.links.size()), c.problem.n - Components(c.problem));
    EXPECT_EQ(static_cast<int32_t>(t.links.size()), ref.count);
    // Relative tolerance: the peers may sum the same weights in a different order.
    EXPECT_LE(std::fabs(t.weight - ref.weight), 1e-12 * std::max(1.0, std::fabs(ref.weight)));
    if (c.distinct) { EXPECT_EQ(std::set<int32_t>(t.links.begin(), t.links.end()), ref.links); }
    if (!c.problem.weighted) { EXPECT_EQ(t.weight, static_cast<double>(t.links.size())); }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, MstReference, ::testing::Values("networkx", "igraph"));

}  // namespace
