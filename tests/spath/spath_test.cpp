// SHORTPATH end to end: every written path is a chain of existing links from
// its source to its sink whose weights add up to the networkx distance (or
// whose rows count the hops), the SHORTEST and LONGEST pair sets, the
// variables of SHORTPATH OUT, and invalid ids.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace nodrix_test;

std::string Join(const Row& r) {
  std::string s;
  for (size_t i = 0; i < r.size(); ++i) s += (i ? "," : "") + r[i];
  return s;
}

class SPath : public ProgramTest {
 protected:
  void Write(const std::string& member, const std::string& text) { WriteFile(member + ".csv", text); }
  Table Read(const std::string& member) { return ReadCsv(member); }
  Outcome Run(const std::string& program) { return Nodrix(program); }
  static std::string Status(const Outcome& r) { return StatusOf(r); }
};

// One written path: its rows in writing order.
struct Path {
  std::vector<int> order, from, to;
  std::vector<double> weight;
  double Length() const {
    double s = 0;
    for (double w : weight) s += w;
    return s;
  }
};

// Rows grouped by (source, sink) in the order the pairs first appear.
struct Paths {
  std::map<std::pair<int, int>, Path> byPair;
  std::vector<std::pair<int, int>> pairs;
};

Paths Group(const Table& t) {
  Paths p;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const std::pair<int, int> key{t.Int(i, "source"), t.Int(i, "sink")};
    auto [it, added] = p.byPair.try_emplace(key);
    if (added) p.pairs.push_back(key);
    it->second.order.push_back(t.Int(i, "order"));
    it->second.from.push_back(t.Int(i, "from_id"));
    it->second.to.push_back(t.Int(i, "to_id"));
    it->second.weight.push_back(t.Num(i, "weight"));
  }
  return p;
}

// Links of a fixture: weight per (from, to), both ways when undirected,
// the smallest of parallel links.
using LinkMap = std::map<std::pair<int, int>, double>;

struct Fixture {
  std::string name;
  bool directed;
};
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name << (f.directed ? " directed" : " undirected"); }

struct Loaded {
  std::string linksCsv;  // with the reader's column names
  LinkMap links;
  int n = 0;
  // source -> node -> (dist, hops); -1 for unreachable
  std::map<int, std::map<int, std::pair<double, int>>> expected;
  std::vector<int> sources;
};

Loaded Load(const Fixture& f) {
  Loaded l;
  const std::string dir = NODRIX_SPATH_DATA_DIR;
  const Table links = ParseCsv(Slurp(dir + "/path_" + f.name + "_links.csv"));
  l.linksCsv = "from_id,to_id,weight\n";
  for (size_t i = 0; i < links.rows.size(); ++i) {
    l.linksCsv += Join(links.rows[i]) + "\n";
    const int a = links.Int(i, "from"), b = links.Int(i, "to");
    const double w = links.Num(i, "weight");
    auto put = [&](int u, int v) {
      auto [it, added] = l.links.try_emplace({u, v}, w);
      if (!added && w < it->second) it->second = w;
    };
    put(a, b);
    if (!f.directed) put(b, a);
  }
  const Table exp = ParseCsv(Slurp(dir + "/path_" + f.name + "_expected.csv"));
  for (size_t i = 0; i < exp.rows.size(); ++i) {
    const int s = exp.Int(i, "source"), v = exp.Int(i, "node");
    if (l.expected.find(s) == l.expected.end()) l.sources.push_back(s);
    l.expected[s][v] = {exp.Num(i, "dist"), exp.Int(i, "hops")};
  }
  l.n = static_cast<int>(l.expected.begin()->second.size());
  return l;
}

std::string SourceSubset(const std::vector<int>& sources) {
  std::string s = "id,source\n";
  for (int v : sources) s += std::to_string(v) + ",1\n";
  return s;
}

bool Close(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

// The path is a chain of existing links from source to sink, numbered 1, 2,
// ... in writing order, each row's weight that of its link (1 by hops).
void ExpectChain(const Path& p, int source, int sink, const LinkMap& links, bool weighted, const std::string& what) {
  ASSERT_FALSE(p.from.empty()) << what;
  EXPECT_EQ(p.from.front(), source) << what;
  EXPECT_EQ(p.to.back(), sink) << what;
  for (size_t k = 0; k < p.from.size(); ++k) {
    EXPECT_EQ(p.order[k], static_cast<int>(k) + 1) << what;
    if (k > 0) {
      EXPECT_EQ(p.from[k], p.to[k - 1]) << what << " row " << k;
    }
    const auto it = links.find({p.from[k], p.to[k]});
    ASSERT_NE(it, links.end()) << what << ": no link " << p.from[k] << " -> " << p.to[k];
    if (weighted) EXPECT_TRUE(Close(p.weight[k], it->second)) << what << " row " << k << ": " << p.weight[k];
    else EXPECT_EQ(p.weight[k], 1.0) << what << " row " << k;
  }
}

class SPathGraphs : public SPath, public ::testing::WithParamInterface<Fixture> {};

// From each source of the networkx fixture to every node: one full search
// per source (every node is a sink), weighted and by hops.
TEST_P(SPathGraphs, PathsToEveryNodeMatchNetworkx) {
  const Fixture f = GetParam();
  const Loaded l = Load(f);
  Write("links", l.linksCsv);
  Write("sub", SourceSubset(l.sources));
  const std::string direction = f.directed ? "DIRECTED" : "UNDIRECTED";
  for (const bool weighted : {true, false}) {
    const std::string what = f.name + (weighted ? " weighted" : " by hops");
    const Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub GRAPH_DIRECTION=" + direction +
                          "; SHORTPATH OUT=sp WEIGHT=" + (weighted ? "YES" : "NO") + ";");
    ASSERT_EQ(r.status, 0) << what << "\n" << r.log;
    EXPECT_EQ(Status(r), "STATUS=OK");
    const Table t = Read("sp");
    EXPECT_EQ(Join(t.header), "order,source,sink,from_id,to_id,weight") << what;
    const Paths paths = Group(t);
    size_t reachable = 0;
    for (int s : l.sources) {
      for (const auto& [v, e] : l.expected.at(s)) {
        const auto it = paths.byPair.find({s, v});
        if (e.second < 0 || v == s) {
          EXPECT_EQ(it, paths.byPair.end()) << what << ": a path " << s << " -> " << v;
          continue;
        }
        ++reachable;
        ASSERT_NE(it, paths.byPair.end()) << what << ": no path " << s << " -> " << v;
        const std::string pair = what + " " + std::to_string(s) + " -> " + std::to_string(v);
        ExpectChain(it->second, s, v, l.links, weighted, pair);
        if (weighted) EXPECT_TRUE(Close(it->second.Length(), e.first)) << pair << ": " << it->second.Length();
        else EXPECT_EQ(static_cast<int>(it->second.from.size()), e.second) << pair;
      }
    }
    EXPECT_EQ(paths.byPair.size(), reachable) << what;
    // Pairs come source by source in subset order, sinks by id.
    for (size_t i = 1; i < paths.pairs.size(); ++i) {
      const auto& [s0, t0] = paths.pairs[i - 1];
      const auto& [s1, t1] = paths.pairs[i];
      if (s0 == s1) {
        EXPECT_LT(t0, t1) << what;
      }
    }
  }
}

// A subset with a few sinks: one target-directed search per pair of a
// marked source and a marked sink, in subset row order.
TEST_P(SPathGraphs, PairSearchesMatchNetworkx) {
  const Fixture f = GetParam();
  const Loaded l = Load(f);
  std::map<int, std::pair<int, int>> marks;  // id -> (source, sink), rows by id
  for (int s : l.sources) marks[s].first = 1;
  const int nSinks = (l.n + 9) / 10;  // a tenth of the nodes, rounded up
  for (int t = 0; t < nSinks; ++t) marks[t].second = 1;
  std::string sub = "id,source,sink\n";
  for (const auto& [id, m] : marks) sub += std::to_string(id) + "," + std::to_string(m.first) + "," +
                                           std::to_string(m.second) + "\n";
  Write("links", l.linksCsv);
  Write("sub", sub);
  const Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub LOGLEVEL=2 GRAPH_DIRECTION=" +
                        std::string(f.directed ? "DIRECTED" : "UNDIRECTED") + "; SHORTPATH OUT=sp;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, "nSourceNodes= " + std::to_string(l.sources.size()) +
                             ", nSinkSNodes= " + std::to_string(nSinks) + ", useST= 1"))
      << r.log;
  const Paths paths = Group(Read("sp"));
  std::vector<std::pair<int, int>> expected;
  for (const auto& [s, ms] : marks) {
    if (!ms.first) continue;
    for (const auto& [t, mt] : marks) {
      const auto& e = l.expected.at(s).at(t);
      if (mt.second && t != s && e.second >= 0) expected.emplace_back(s, t);
    }
  }
  EXPECT_EQ(paths.pairs, expected) << f.name;
  for (const auto& [pair, p] : paths.byPair) {
    const std::string what = f.name + " " + std::to_string(pair.first) + " -> " + std::to_string(pair.second);
    ExpectChain(p, pair.first, pair.second, l.links, true, what);
    EXPECT_TRUE(Close(p.Length(), l.expected.at(pair.first).at(pair.second).first)) << what;
  }
}

// OUTFLAG=SHORTEST and LONGEST keep the pairs of the least and greatest
// finite distance among the pairs of distinct nodes, in the order found.
TEST_P(SPathGraphs, ShortestAndLongestPairSets) {
  const Fixture f = GetParam();
  const Loaded l = Load(f);
  Write("links", l.linksCsv);
  Write("sub", SourceSubset(l.sources));
  const std::string direction = f.directed ? "DIRECTED" : "UNDIRECTED";
  for (const bool shortest : {true, false}) {
    const std::string what = f.name + (shortest ? " SHORTEST" : " LONGEST");
    double best = shortest ? 1e300 : -1;
    for (int s : l.sources)
      for (const auto& [v, e] : l.expected.at(s))
        if (v != s && e.second >= 0) best = shortest ? std::min(best, e.first) : std::max(best, e.first);
    std::vector<std::pair<int, int>> expected;  // in the order found
    for (int s : l.sources)
      for (const auto& [v, e] : l.expected.at(s))
        if (v != s && e.second >= 0 && Close(e.first, best)) expected.emplace_back(s, v);
    ASSERT_LE(expected.size(), 100u) << what << ": more ties than the record keeps";

    const Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub GRAPH_DIRECTION=" + direction +
                          "; SHORTPATH OUT=sp OUTFLAG=" + (shortest ? "SHORTEST" : "LONGEST") + ";");
    ASSERT_EQ(r.status, 0) << what << "\n" << r.log;
    const Paths paths = Group(Read("sp"));
    EXPECT_EQ(paths.pairs, expected) << what << ": best " << best;
    for (const auto& [pair, p] : paths.byPair) {
      ExpectChain(p, pair.first, pair.second, l.links, true, what);
      EXPECT_TRUE(Close(p.Length(), best)) << what << ": " << p.Length();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Networkx, SPathGraphs,
                         ::testing::Values(Fixture{"lesmis", false}, Fixture{"miles", false},
                                           Fixture{"rdir", true}),
                         [](const auto& info) { return info.param.name; });

// A directed graph of ten nodes: 3 -> 5 -> 8 (weights 2, 4) and 3 -> 8
// directly (weight 7), a chain 0 -> 1 -> 2 -> 3, and 4 -> 6 -> 7 -> 9.
constexpr const char* kTen =
    "from_id,to_id,weight\n"
    "3,5,2\n5,8,4\n3,8,7\n0,1,1\n1,2,1\n2,3,1\n4,6,1\n6,7,1\n7,9,1\n";

TEST_F(SPath, OnePairWritesItsLinksInOrder) {
  Write("links", kTen);
  const Outcome r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=3 SINK_ID=8;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Slurp(dir_ + "/sp.csv"),
            "order,source,sink,from_id,to_id,weight\n"
            "1,3,8,3,5,2\n"
            "2,3,8,5,8,4\n");
  // By hops the direct link wins.
  const Outcome h =
      Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=3 SINK_ID=8 WEIGHT=NO;");
  ASSERT_EQ(h.status, 0) << h.log;
  EXPECT_EQ(Slurp(dir_ + "/sp.csv"),
            "order,source,sink,from_id,to_id,weight\n"
            "1,3,8,3,8,1\n");
}

// From one source, to one sink and between all pairs; the path from a node
// to itself writes nothing, unreachable sinks write nothing.
TEST_F(SPath, SourceSinkAndAllPairsModes) {
  Write("links", kTen);
  const Outcome from = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=0;");
  ASSERT_EQ(from.status, 0) << from.log;
  Paths p = Group(Read("sp"));
  const std::vector<std::pair<int, int>> fromZero = {{0, 1}, {0, 2}, {0, 3}, {0, 5}, {0, 8}};
  EXPECT_EQ(p.pairs, fromZero);
  EXPECT_EQ(p.byPair.at({0, 8}).Length(), 9.0);

  const Outcome to = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SINK_ID=8;");
  ASSERT_EQ(to.status, 0) << to.log;
  p = Group(Read("sp"));
  const std::vector<std::pair<int, int>> toEight = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {5, 8}};
  EXPECT_EQ(p.pairs, toEight);
  EXPECT_EQ(p.byPair.at({5, 8}).Length(), 4.0);

  const Outcome all = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp;");
  ASSERT_EQ(all.status, 0) << all.log;
  p = Group(Read("sp"));
  // Reachable ordered pairs of distinct nodes: the chain 0..3 with 5 and 8
  // (5 + 4 + 3 + 2 from 0, 1, 2, 3; 1 from 5) and 4 -> 6 -> 7 -> 9 (3 + 2 + 1).
  EXPECT_EQ(p.byPair.size(), 21u);
  EXPECT_EQ(p.byPair.at({4, 9}).from, (std::vector<int>{4, 6, 7}));
}

// A node subset with only a sink column: every node is a source.
TEST_F(SPath, SubsetSinksFromEveryNode) {
  Write("links", kTen);
  Write("sub", "id,sink\n8,1\n9,1\n2,0\n");
  const Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Paths p = Group(Read("sp"));
  const std::vector<std::pair<int, int>> expected = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 9},
                                                     {5, 8}, {6, 9}, {7, 9}};
  EXPECT_EQ(p.pairs, expected);
}

// Three pairs of lengths 5, 3 and 3 from node 0, and node 4 out of reach.
constexpr const char* kThree = "from_id,to_id,weight\n0,1,5\n0,2,3\n0,3,3\n5,4,1\n";

TEST_F(SPath, BestPathsKeepTiesAndIgnoreUnreachable) {
  Write("links", kThree);
  struct Case {
    const char* flag;
    std::vector<std::pair<int, int>> pairs;
  };
  const Case cases[] = {{"SHORTEST", {{0, 2}, {0, 3}}}, {"LONGEST", {{0, 1}}}, {"ALL", {{0, 1}, {0, 2}, {0, 3}}}};
  for (const Case& c : cases) {
    const Outcome r = Run(std::string("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp "
                                      "SOURCE_ID=0 OUTFLAG=") +
                          c.flag + ";");
    ASSERT_EQ(r.status, 0) << c.flag << "\n" << r.log;
    EXPECT_EQ(Group(Read("sp")).pairs, c.pairs) << c.flag;
  }
}

// The best-paths record keeps 100 paths; more ties are counted, not kept.
TEST_F(SPath, BestPathsKeepAtMostOneHundred) {
  std::string links = "from_id,to_id,weight\n";
  for (int v = 1; v <= 150; ++v) links += "0," + std::to_string(v) + ",1\n";
  Write("links", links);
  const Outcome r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp OUTFLAG=SHORTEST;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Paths p = Group(Read("sp"));
  EXPECT_EQ(p.pairs.size(), 100u);
  EXPECT_EQ(p.byPair.size(), 100u);
  for (const auto& [pair, path] : p.byPair) {
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(path.to, (std::vector<int>{pair.second}));
    EXPECT_EQ(path.Length(), 1.0);
  }
}

// The unit of the weights changes only the lengths: every path, in the same
// rows, and the same best pairs at any unit, the weights written times the
// unit. The weights (written as decimals times a power of ten) mix sums
// that tie exactly in decimals and round apart in binary (0.1 + 0.2 against
// 0.3, 1 + 2 against 3) with lengths 1e-4 apart (2.9999).
TEST_F(SPath, PathsFollowTheUnitOfTheWeights) {
  const char* values[] = {"1", "2", "3", "2.9999", "0.1", "0.2", "0.3", "1.5"};
  uint64_t seed = 69;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % bound);
  };
  std::vector<std::tuple<int, int, const char*>> links;
  std::set<std::pair<int, int>> seen;
  while (links.size() < 60) {
    const int a = next(25), b = next(25);
    if (a != b && seen.insert({std::min(a, b), std::max(a, b)}).second) links.emplace_back(a, b, values[next(8)]);
  }
  struct Run1 {
    Table all, shortest, longest;
  };
  auto runAt = [&](int exponent) {
    std::string csv = "from_id,to_id,weight\n";
    for (const auto& [a, b, w] : links) csv += std::to_string(a) + "," + std::to_string(b) + "," + w + "e" + std::to_string(exponent) + "\n";
    Write("links", csv);
    Run1 out;
    for (const char* flag : {"ALL", "SHORTEST", "LONGEST"}) {
      const Outcome r = Run(std::string("NODRIX DATA_LINKS=links; SHORTPATH OUT=sp OUTFLAG=") + flag + ";");
      EXPECT_EQ(r.status, 0) << r.log;
      (std::string(flag) == "ALL" ? out.all : std::string(flag) == "SHORTEST" ? out.shortest : out.longest) = Read("sp");
    }
    return out;
  };
  const Run1 one = runAt(0);
  ASSERT_GT(one.all.rows.size(), 0u);
  ASSERT_GT(one.shortest.rows.size(), 1u);  // ties among the shortest pairs
  for (int exponent : {-12, -6, 3, 12}) {
    SCOPED_TRACE("unit 1e" + std::to_string(exponent));
    const Run1 r = runAt(exponent);
    const double unit = std::pow(10.0, exponent);
    for (const auto& [got, want] : {std::pair{&r.all, &one.all}, std::pair{&r.shortest, &one.shortest},
                                    std::pair{&r.longest, &one.longest}}) {
      ASSERT_EQ(got->rows.size(), want->rows.size());
      for (size_t i = 0; i < want->rows.size(); ++i) {
        for (const char* v : {"order", "source", "sink", "from_id", "to_id"})
          ASSERT_EQ(got->Int(i, v), want->Int(i, v)) << "row " << i << " " << v;
        EXPECT_NEAR(got->Num(i, "weight"), want->Num(i, "weight") * unit, 1e-12 * want->Num(i, "weight") * unit);
      }
    }
  }
}

// Labels add the four label columns before the weight: text without
// padding, numbers as numbers.
TEST_F(SPath, LabelColumns) {
  struct Case {
    const char* links;
    const char* row1;
    const char* row2;
  };
  const Case cases[] = {
      {"from_label,to_label,weight\nAnn,Bob,2\nBob,Cyrilla,4\n", "1,0,2,0,1,Ann,Cyrilla,Ann,Bob,2",
       "2,0,2,1,2,Ann,Cyrilla,Bob,Cyrilla,4"},
      {"from_label,to_label,weight\n10.5,20,2\n20,30,4\n", "1,0,2,0,1,10.5,30,10.5,20,2",
       "2,0,2,1,2,10.5,30,20,30,4"},
  };
  for (const Case& c : cases) {
    Write("links", c.links);
    const Outcome r =
        Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=0 SINK_ID=2;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table t = Read("sp");
    EXPECT_EQ(Join(t.header), "order,source,sink,from_id,to_id,source_label,sink_label,from_label,to_label,weight");
    ASSERT_EQ(t.rows.size(), 2u) << c.links;
    EXPECT_EQ(Join(t.rows[0]), c.row1);
    EXPECT_EQ(Join(t.rows[1]), c.row2);
  }
}

// The link ends and the weight are the input variables under their own
// names; the search ends take the output names.
TEST_F(SPath, LinkColumnsKeepTheInputNames) {
  Write("links", "a,b,w\n3,5,2\n5,8,4\n");
  const Outcome r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; DATA_LINKS_VAR FROM_ID=a TO_ID=b WEIGHT=w; "
                        "SHORTPATH OUT=sp SOURCE_ID=3 SINK_ID=8;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Slurp(dir_ + "/sp.csv"),
            "order,source,sink,a,b,w\n"
            "1,3,8,3,5,2\n"
            "2,3,8,5,8,4\n");
}

// A lone second weight runs by hops; with both weights the distances use the
// second one.
TEST_F(SPath, SecondWeight) {
  Write("links", "from_id,to_id,weight2\n0,1,1\n1,2,1\n0,2,10\n");
  Outcome r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=0 SINK_ID=2;");
  ASSERT_EQ(r.status, 0) << r.log;
  Paths p = Group(Read("sp"));
  ASSERT_EQ(p.pairs.size(), 1u);
  EXPECT_EQ(p.byPair.at({0, 2}).from, (std::vector<int>{0}));
  EXPECT_EQ(p.byPair.at({0, 2}).weight, (std::vector<double>{1.0}));

  Write("links", "from_id,to_id,weight,weight2\n0,1,1,10\n1,2,1,10\n0,2,5,1\n");
  r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp SOURCE_ID=0 SINK_ID=2;");
  ASSERT_EQ(r.status, 0) << r.log;
  p = Group(Read("sp"));
  EXPECT_EQ(p.byPair.at({0, 2}).from, (std::vector<int>{0}));
  EXPECT_EQ(p.byPair.at({0, 2}).weight, (std::vector<double>{1.0}));
}

// Without OUT the searches run and nothing is written.
TEST_F(SPath, NoOutputDataSet) {
  Write("links", kTen);
  const Outcome r = Run("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH SOURCE_ID=3 SINK_ID=8;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");
  EXPECT_FALSE(Exists("sp"));
}

// Ids outside 0 ... n-1 fail the call with their message, in every mode.
TEST_F(SPath, InvalidIds) {
  Write("links", kTen);
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"SOURCE_ID=10 SINK_ID=8", "The SHORTPATH SOURCE_ID (10) is invalid. The graph has 10 nodes."},
      {"SOURCE_ID=3 SINK_ID=10", "The SHORTPATH SINK_ID (10) is invalid. The graph has 10 nodes."},
      {"SOURCE_ID=10", "The SHORTPATH SOURCE_ID (10) is invalid. The graph has 10 nodes."},
      {"SINK_ID=12", "The SHORTPATH SINK_ID (12) is invalid. The graph has 10 nodes."},
  };
  for (const Case& c : cases) {
    const Outcome r =
        Run(std::string("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SHORTPATH OUT=sp ") + c.options + ";");
    EXPECT_EQ(r.status, 1) << c.options << "\n" << r.log;
    EXPECT_EQ(Status(r), "STATUS=ERROR") << c.options;
    EXPECT_TRUE(Has(r.log, c.message)) << c.options << "\n" << r.log;
  }
}

}  // namespace
