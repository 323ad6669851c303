// The component tests' fixture: the engine fixture (pool, balance check), a
// LogHandler that keeps every message with its arguments, graph builders and
// the expected answers written by make_fixtures.py.
#ifndef TESTS_COMPONENTS_COMP_FIXTURE_H
#define TESTS_COMPONENTS_COMP_FIXTURE_H

#include <cstdarg>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grcomp.h"
#include "base/grparms.h"
#include "graph/grthin.h"
#include "graph/grtrav.h"
#include "kernel/qvk.h"

namespace comp_test {

struct Msg {
  int32_t level;
  int32_t code;
  std::string args;  // comma separated
};

// Reads each message's arguments by its signature (t: length and UTF-16 text).
struct MsgLog {
  LogHandler base;
  std::vector<Msg> msgs;

  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    const char* sig = "";
    if (code == QVEGR_NOTINIT) sig = "tt";
    if (code == QVEGR_UNDIRECTED_ONLY) sig = "t";
    va_list ap;
    va_start(ap, code);
    std::string args;
    for (const char* s = sig; *s; ++s) {
      if (!args.empty()) args += ",";
      const int32_t len = va_arg(ap, int32_t);
      args += qvk::ToUtf8(std::u16string_view(va_arg(ap, const char16_t*), len));
    }
    va_end(ap);
    reinterpret_cast<MsgLog*>(h)->msgs.push_back({level, code, args});
    return 0;
  }
  static int32_t PrintText(LogHandler*, int32_t, const char16_t*, int32_t, ...) { return 0; }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }
  MsgLog() { base = {PrintMsg, PrintText, Merge}; }
};

using Links = std::vector<std::pair<int32_t, int32_t>>;

// What a test graph is prepared for.
enum Prep : int32_t {
  kPrepCC = 1,
  kPrepSCC = 2,
  kPrepBCC = 4,
  kPrepBFS = 8,
  kPrepDFS = 16,
  kPrepUDFS = 32,
  kPrepDfsHooks = 64,  // declare hooks 1-7 for a recording walk
  kPrepBfsHooks = 128, // declare hooks 14-19
};

// One graph of the expected answers.
struct Expected {
  int32_t n = 0;
  Links links;                   // as written in the links file (small table or real graph)
  std::vector<int32_t> cc, scc, art;
  std::vector<int32_t> bcc;      // by link number of the undirected graph
};

inline std::vector<std::vector<std::string>> ReadCsv(const std::string& file) {
  std::ifstream in(std::string(COMP_TEST_DATA_DIR) + "/" + file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// Every graph of the fixtures by name.
inline const std::map<std::string, Expected>& AllExpected() {
  static const std::map<std::string, Expected> all = [] {
    std::map<std::string, Expected> m;
    for (auto& r : ReadCsv("comp_small_links.csv")) {
      Expected& e = m[r[0]];
      e.n = std::stoi(r[1]);
      if (std::stoi(r[2]) >= 0) e.links.push_back({std::stoi(r[2]), std::stoi(r[3])});
    }
    for (const char* real : {"karate", "lesmis", "florentine"}) {
      Expected& e = m[real];
      for (auto& r : ReadCsv(std::string("graph_") + real + "_links.csv"))
        e.links.push_back({std::stoi(r[0]), std::stoi(r[1])});
    }
    for (auto& r : ReadCsv("comp_expected_nodes.csv")) {
      Expected& e = m[r[0]];
      e.cc.push_back(std::stoi(r[2]));
      e.scc.push_back(std::stoi(r[3]));
      e.art.push_back(std::stoi(r[4]));
      e.n = static_cast<int32_t>(e.cc.size());
    }
    for (auto& r : ReadCsv("comp_expected_links.csv")) m[r[0]].bcc.push_back(std::stoi(r[4]));
    return m;
  }();
  return all;
}

// Renames every class of a partition after its smallest member, so two
// numberings of the same partition compare equal. Entries below 0 stay.
inline std::vector<int32_t> Canonical(const std::vector<int32_t>& ids) {
  std::map<int32_t, int32_t> smallest;
  for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i)
    if (ids[i] >= 0 && !smallest.count(ids[i])) smallest[ids[i]] = i;
  std::vector<int32_t> out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i] >= 0 ? smallest[ids[i]] : ids[i];
  return out;
}

class CompFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    env_.log = &msgLog_.base;
    int32_t rc = -1;
    ccParms_ = GraphConCompParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
    bccParms_ = GraphBiConCompParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
    graphParms_ = GraphParms_Create(&env_, &rc);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    qvk::SetFaultPlan({});
    QVGR_GraphConCompParms_Free(ccParms_);
    QVGR_GraphBiConCompParms_Free(bccParms_);
    QVGR_GraphParms_Free(graphParms_);
    EngineFixture::TearDown();
  }

  // A finalised graph of n nodes with `links` added in order (repeats and,
  // in an undirected graph, reversed repeats are skipped by the graph).
  Graph* Build(int32_t n, const Links& links, int32_t direction, int32_t prep, bool caches = false) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    if (g == nullptr) return nullptr;
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (prep & kPrepCC) GraphConComp_Init(g);
    if (prep & kPrepSCC) GraphSConComp_Init(g);
    if (prep & kPrepBCC) GraphBiConComp_Init(g);
    if (prep & kPrepBFS) GraphBFS_Init(g);
    if (prep & kPrepDFS) GraphDFS_Init(g);
    if (prep & kPrepUDFS) GraphUDFS_Init(g);
    if (prep & kPrepDfsHooks) {
      for (int32_t id = GRATTR_DFS_INIT_NODE; id <= GRATTR_DFS_BACK_LINK; ++id)
        EXPECT_EQ(Graph_DeclareGraphAttr(g, id, ATTR_PTR), 0);
    }
    if (prep & kPrepBfsHooks) {
      for (int32_t id = GRATTR_BFS_INIT_NODE; id <= GRATTR_BFS_NONTREE_LINK; ++id)
        EXPECT_EQ(Graph_DeclareGraphAttr(g, id, ATTR_PTR), 0);
    }
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (auto [u, v] : links) {
      QVGR_Graph_AddLink(g, u, v, &rc);
      EXPECT_TRUE(rc == 0 || rc == QVEGR_ADDLINK_DUPLINK) << u << "," << v;
    }
    if (caches) {
      EXPECT_EQ(QVGR_Graph_CreateAdjList(g), 0);
    }
    return g;
  }

  GraphThin* Thin(int32_t n, const Links& links) {
    int32_t rc = -1;
    GraphThin* t = QVGR_GraphThin_Create2(graphParms_, 0, static_cast<int32_t>(links.size()) + 1, &rc);
    EXPECT_EQ(rc, 0);
    for (auto [u, v] : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, u, v, 1.0, 1.0), 0);
    t->numNodes = n;
    return t;
  }

  static std::vector<int32_t> Ids(const int32_t* p, int32_t n) { return std::vector<int32_t>(p, p + n); }

  std::vector<Msg> Msgs(int32_t code) const {
    std::vector<Msg> out;
    for (const Msg& m : msgLog_.msgs)
      if (m.code == code) out.push_back(m);
    return out;
  }

  MsgLog msgLog_;
  GraphConCompParms* ccParms_ = nullptr;
  GraphBiConCompParms* bccParms_ = nullptr;
  GraphParms* graphParms_ = nullptr;
};

}  // namespace comp_test

#endif
