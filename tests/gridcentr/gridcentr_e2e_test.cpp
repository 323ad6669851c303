// CENTRALITY GRID=YES through the real nodrix program: the grid gives what
// one process gives. plumvex (closeness and betweenness by node chunks) and
// dorven (BY_CLUSTER by runs of cluster ids) against the same call without
// GRID, on the threads backend with 1-4 units and several chunk sizes, a few
// rows on the mpi backend with spawned units and one mpirun world; networkx
// against the grid; faults injected into a unit end the call with an error
// and leave earlier outputs alone.
//
// One nodrix process runs many NODRIX calls (a reference and its grid
// twins), since every process pays its start-up and every mpi process its
// MPI start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/csv_rows.h"
#include "common/mpi_skip.h"
#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

// ---------------------------------------------------------------- fixtures

std::vector<std::vector<std::string>> Fixture(const std::string& file) {
  return FixtureRows(std::string(GRID_TEST_DATA_DIR) + "/" + file);
}

// The second weight of link row i: halves 0.5 .. 2.5, unlike the first
// weight, so a second weight that did not travel shows.
std::string Weight2(size_t i) { return std::to_string(0.5 * static_cast<double>(1 + (i * 7 + 3) % 5)); }

struct GraphData {
  std::string links;   // from_id,to_id[,weight]
  std::string links2;  // the same with weight2
  std::string nodes;   // DATA_NODES text, or empty
};

// A links fixture of tests/data (from,to,weight), with or without its weights.
GraphData FromFixture(const std::string& file, bool weights) {
  GraphData g;
  g.links = weights ? "from_id,to_id,weight\n" : "from_id,to_id\n";
  g.links2 = weights ? "from_id,to_id,weight,weight2\n" : "from_id,to_id,weight2\n";
  size_t i = 0;
  for (const auto& r : Fixture(file)) {
    const std::string base = r[0] + "," + r[1] + (weights ? "," + r[2] : "");
    g.links += base + "\n";
    g.links2 += base + "," + Weight2(i++) + "\n";
  }
  return g;
}

// Many small clusters (more than one grid chunk of 200 cluster ids): block c
// has 1 + 5c mod 8 nodes, a path through them and a chord in every third;
// its cluster id is 7c mod k, so ids do not follow the node order; a few
// links join blocks (they take no part by cluster). Integer weights 1..9.
GraphData ManyClusters(int k, bool weights) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  std::vector<int> first;
  std::string nodes = "id,cluster\n";
  int n = 0;
  for (int c = 0; c < k; ++c) {
    first.push_back(n);
    const int size = 1 + (5 * c) % 8;
    for (int j = 0; j < size; ++j) nodes += std::to_string(n + j) + "," + std::to_string((7 * c) % k) + "\n";
    n += size;
  }
  first.push_back(n);
  std::vector<std::pair<int, int>> links;
  for (int c = 0; c < k; ++c) {
    for (int v = first[c]; v + 1 < first[c + 1]; ++v) links.emplace_back(v, v + 1);
    if (c % 3 == 0 && first[c + 1] - first[c] >= 3) links.emplace_back(first[c + 1] - 1, first[c]);
  }
  for (int j = 0; j < k / 2; ++j) {
    const int u = static_cast<int>(next() % n), v = static_cast<int>(next() % n);
    if (u != v) links.emplace_back(u, v);
  }
  GraphData g;
  g.nodes = nodes;
  g.links = weights ? "from_id,to_id,weight\n" : "from_id,to_id\n";
  g.links2 = weights ? "from_id,to_id,weight,weight2\n" : "from_id,to_id,weight2\n";
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string base = std::to_string(links[i].first) + "," + std::to_string(links[i].second) +
                             (weights ? "," + std::to_string(1 + next() % 9) : "");
    g.links += base + "\n";
    g.links2 += base + "," + Weight2(i) + "\n";
  }
  return g;
}

// Zachary's karate club with its weights, Les Miserables (weighted), and the
// Florentine families without weights plus a 16th family linked to none
// (a node that reaches nothing: the missing closeness under ZERO).
GraphData Karate() { return FromFixture("centr_karate_links.csv", true); }
GraphData Lesmis() { return FromFixture("centr_lesmis_links.csv", true); }
GraphData Florentine() {
  GraphData g = FromFixture("centr_florentine_links.csv", false);
  g.nodes = "id\n";
  for (int v = 0; v < 16; ++v) g.nodes += std::to_string(v) + "\n";
  return g;
}

// Two nodes and one link: the betweenness divisor (n - 1)(n - 2) is 0, and
// the values are divided by 1.
GraphData Pair() { return {"from_id,to_id,weight\n0,1,3\n", "from_id,to_id,weight,weight2\n0,1,3,0.5\n", ""}; }

// Les Miserables with networkx's greedy modularity communities.
GraphData LesmisClusters() {
  GraphData g = Lesmis();
  g.nodes = "id,cluster\n";
  for (const auto& r : Fixture("grid_lesmis_greedy_clusters.csv")) g.nodes += r[0] + "," + r[1] + "\n";
  return g;
}

// ---------------------------------------------------------------- comparing

bool IsNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return *end == '\0';
}

// Where `got` differs from `want` ("" when nowhere): the same header and
// rows, every cell the same text (doubles are written shortest round-trip,
// so the same text is the same bits), except in closeness and betweenness
// columns when `tolerant`, where numbers may differ by 1e-12 relative (sums
// over sources added in another order). Missing values are empty cells.
std::string Differences(const Table& want, const Table& got, bool tolerant) {
  if (want.header != got.header) return "header " + HeaderText(got) + " instead of " + HeaderText(want);
  if (want.rows.size() != got.rows.size())
    return std::to_string(got.rows.size()) + " rows instead of " + std::to_string(want.rows.size());
  std::string diffs;
  int count = 0;
  for (size_t i = 0; i < want.rows.size(); ++i)
    for (size_t j = 0; j < want.header.size(); ++j) {
      const std::string& w = want.rows[i].at(j);
      const std::string& g = got.rows[i].at(j);
      if (w == g) continue;
      const std::string& col = want.header[j];
      double a, b;
      if (tolerant && (col.rfind("centr_close", 0) == 0 || col.rfind("centr_between", 0) == 0) && IsNumber(w, &a) &&
          IsNumber(g, &b) && std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)))
        continue;
      if (++count <= 5) diffs += " row " + std::to_string(i) + " " + col + ": " + g + " instead of " + w + ";";
    }
  if (count > 5) diffs += " ... " + std::to_string(count) + " cells in all";
  return diffs;
}

// The ERROR lines of a log (a failing run's log can be long).
std::string Errors(const Outcome& r) {
  std::string e;
  size_t at = 0;
  while ((at = r.log.find("ERROR", at)) != std::string::npos) {
    const size_t end = r.log.find('\n', at);
    e += r.log.substr(at, end - at) + "\n";
    at = end;
  }
  return e.empty() ? r.err : e;
}

// ---------------------------------------------------------------- the calls

// One comparison: a NODRIX call without GRID and its twins with GRID=YES at
// each chunk size. `nodrixOptions` go on the NODRIX statement, `statement`
// is the CENTRALITY statement without GRID.
struct Case {
  std::string nodrixOptions;
  std::string statement;
  bool links = false;     // OUT_LINKS too (link betweenness)
  unsigned chunks = ~0u;  // bit k: a twin at chunk option k
};

// The DATA_LINKS (and DATA_NODES) options of a graph written by
// GridE2E::WriteGraph.
std::string Data(const std::string& name, const GraphData& g, bool weight2) {
  return "DATA_LINKS=" + name + (weight2 ? "_w2" : "") + (g.nodes.empty() ? "" : " DATA_NODES=" + name + "_nodes");
}

constexpr const char* kChunkSizes[] = {"CHUNKSIZE_NODES=1", "CHUNKSIZE_NODES=3", ""};

class GridE2E : public ProgramTest {
 protected:
  // Writes a graph as the members <name>, <name>_w2 and <name>_nodes.
  void WriteGraph(const std::string& name, const GraphData& g) {
    WriteFile(name + ".csv", g.links);
    WriteFile(name + "_w2.csv", g.links2);
    if (!g.nodes.empty()) WriteFile(name + "_nodes.csv", g.nodes);
  }

  // The output of case i's reference (k < 0) or of its grid twin k.
  static std::string OutName(size_t i, int k = -1) {
    std::string name = k < 0 ? "r" : "g";
    name += std::to_string(i);
    if (k >= 0) name += "_" + std::to_string(k);
    return name;
  }

  static std::string Call(const std::string& data, const std::string& out, const Case& c, const std::string& extra,
                          const std::string& grid) {
    return "NODRIX " + data + " OUT_NODES=" + out + (c.links ? " OUT_LINKS=" + out + "_l" : "") + " " +
           c.nodrixOptions + " " + extra + "; " + c.statement + grid + ";\n";
  }

  // Runs every case with its reference and grid twins (one for each of
  // `chunkOptions`, at LOGLEVEL=1 so that each run shows its counts) in one
  // nodrix process with `args`, and checks each twin against its reference.
  void ExpectGridEqualsSingle(const std::vector<std::pair<std::string, Case>>& cases,
                              const std::vector<std::string>& chunkOptions, const std::string& args,
                              bool tolerant, const std::string& env = "") {
    std::string program;
    size_t twins = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& [data, c] = cases[i];
      program += Call(data, OutName(i), c, "", "");
      for (int k = 0; k < static_cast<int>(chunkOptions.size()); ++k) {
        if (!(c.chunks & (1u << k))) continue;
        program += Call(data, OutName(i, k), c, chunkOptions[k] + " LOGLEVEL=1", " GRID=YES");
        ++twins;
      }
    }
    const Outcome r = Nodrix(program, env, args);
    EXPECT_EQ(r.status, 0) << Errors(r);
    // Every grid call ran on the grid: its run printed its unit count.
    size_t runs = 0;
    for (size_t at = 0; (at = r.log.find("numUnits                      =", at)) != std::string::npos; ++at) ++runs;
    EXPECT_EQ(runs, twins) << args;
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& [data, c] = cases[i];
      const std::string ref = OutName(i);
      ASSERT_TRUE(Exists(ref)) << data << " " << c.statement;
      for (int k = 0; k < static_cast<int>(chunkOptions.size()); ++k) {
        if (!(c.chunks & (1u << k))) continue;
        const std::string grid = OutName(i, k);
        const std::string what = data + " " + c.nodrixOptions + " " + chunkOptions[k] + "; " + c.statement + " " + args;
        if (!Exists(grid)) {
          ADD_FAILURE() << "no output: " << what;
          continue;
        }
        EXPECT_EQ(Differences(ReadCsv(ref), ReadCsv(grid), tolerant), "") << what;
        if (c.links) {
          EXPECT_EQ(Differences(ReadCsv(ref + "_l"), ReadCsv(grid + "_l"), tolerant), "") << what << " (links)";
        }
      }
    }
  }
};

// The plumvex table of one graph: closeness and betweenness of both kinds,
// every closeness rule with normalised and raw betweenness, with and without
// weight2, undirected and directed, in one chunk; half of these (each rule
// and each normalisation still) at 1 and 3 nodes a chunk too; then each kind
// alone, and threads on the units.
std::vector<std::pair<std::string, Case>> NodeChunkCases(const std::string& name, const GraphData& g) {
  static const char* const kRules[] = {"ZERO", "DIAMETER", "NNODES"};
  constexpr unsigned kEvery = 7, kDefault = 4, kThreeAndDefault = 6, kThree = 2;  // bits: kChunkSizes
  std::vector<std::pair<std::string, Case>> cases;
  for (const char* direction : {"UNDIRECTED", "DIRECTED"}) {
    const std::string dir = std::string("GRAPH_DIRECTION=") + direction;
    for (bool weight2 : {false, true})
      for (int r = 0; r < 3; ++r)
        for (const char* norm : {"YES", "NO"})
          cases.push_back({Data(name, g, weight2),
                           {dir,
                            std::string("CENTRALITY CLOSE=BOTH BETWEEN=BOTH CLOSE_NOPATH=") + kRules[r] +
                                " BETWEEN_NORM=" + norm,
                            true, (r % 2 == 0) == (*norm == 'Y') ? kEvery : kDefault}});
    for (const char* kinds : {"CLOSE=WEIGHT", "CLOSE=UNWEIGHT BETWEEN=WEIGHT", "BETWEEN=UNWEIGHT"})
      cases.push_back({Data(name, g, false), {dir, std::string("CENTRALITY ") + kinds, true, kThreeAndDefault}});
  }
  cases.push_back({Data(name, g, true), {"NTHREADS=2", "CENTRALITY CLOSE=BOTH BETWEEN=BOTH", true, kThree}});
  return cases;
}

// Every metric by cluster, of an undirected and of a directed graph.
constexpr const char* kEveryMetric =
    "CENTRALITY DEGREE=OUT EIGEN=BOTH PAGERANK=BOTH CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF BY_CLUSTER";
constexpr const char* kEveryDirectedMetric =
    "CENTRALITY DEGREE=BOTH HUB=BOTH AUTH=BOTH PAGERANK=BOTH CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF "
    "BY_CLUSTER";

// The dorven table: every metric, undirected and directed, on Les Miserables
// by greedy modularity communities and on many small clusters (with and
// without weights); every closeness rule, weight2, threads on the units, and
// small clusters filtered out.
std::vector<std::pair<std::string, Case>> ClusterCases(const GraphData& lesmis, const GraphData& many,
                                                       const GraphData& manyNw) {
  const std::string undirected = kEveryMetric;
  const std::string directed = kEveryDirectedMetric;
  const std::string dir = "GRAPH_DIRECTION=DIRECTED";
  return {
      {Data("lesmis", lesmis, false), {"", undirected + " CLOSE_NOPATH=ZERO BETWEEN_NORM=NO"}},
      {Data("lesmis", lesmis, false), {"", undirected + " CLOSE_NOPATH=DIAMETER"}},
      {Data("lesmis", lesmis, true), {"", undirected}},
      {Data("lesmis", lesmis, false), {dir, directed + " CLOSE_NOPATH=ZERO"}},
      {Data("many", many, false), {"", undirected + " CLOSE_NOPATH=ZERO"}},
      {Data("many", many, true), {dir, directed}},
      {Data("many_nw", manyNw, false), {"", undirected}},
      {Data("many_nw", manyNw, false), {dir, directed + " CLOSE_NOPATH=DIAMETER"}},
      {Data("many", many, false), {"NTHREADS=3", undirected}},
      {Data("many", many, false), {"FILTER_SUBGRAPH=2", undirected}},
  };
}

// ---------------------------------------------------------------- threads backend

struct NodeChunkParam {
  const char* graph;
  int units;
};

class NodeChunks : public GridE2E, public ::testing::WithParamInterface<NodeChunkParam> {};

TEST_P(NodeChunks, GridEqualsOneProcess) {
  const std::string name = GetParam().graph;
  const GraphData g = name == "karate" ? Karate() : name == "lesmis" ? Lesmis() : name == "pair" ? Pair() : Florentine();
  WriteGraph(name, g);
  ExpectGridEqualsSingle(NodeChunkCases(name, g), {std::begin(kChunkSizes), std::end(kChunkSizes)},
                         "--grid-units " + std::to_string(GetParam().units) + " --grid-backend threads", true);
}

INSTANTIATE_TEST_SUITE_P(Threads, NodeChunks,
                         ::testing::Values(NodeChunkParam{"karate", 1}, NodeChunkParam{"karate", 2},
                                           NodeChunkParam{"karate", 3}, NodeChunkParam{"karate", 4},
                                           NodeChunkParam{"lesmis", 1}, NodeChunkParam{"lesmis", 2},
                                           NodeChunkParam{"lesmis", 3}, NodeChunkParam{"lesmis", 4},
                                           NodeChunkParam{"florentine", 1}, NodeChunkParam{"florentine", 2},
                                           NodeChunkParam{"florentine", 3}, NodeChunkParam{"florentine", 4},
                                           NodeChunkParam{"pair", 3}),
                         [](const auto& info) {
                           return std::string(info.param.graph) + "_" + std::to_string(info.param.units) + "units";
                         });

class Clusters : public GridE2E, public ::testing::WithParamInterface<int> {};

// Each cluster is computed whole by one unit, so every value is the same
// double as in one process.
TEST_P(Clusters, GridEqualsOneProcessBitForBit) {
  const GraphData lesmis = LesmisClusters(), many = ManyClusters(450, true), manyNw = ManyClusters(450, false);
  WriteGraph("lesmis", lesmis);
  WriteGraph("many", many);
  WriteGraph("many_nw", manyNw);
  ExpectGridEqualsSingle(ClusterCases(lesmis, many, manyNw), {""},
                         "--grid-units " + std::to_string(GetParam()) + " --grid-backend threads", false);
}

INSTANTIATE_TEST_SUITE_P(Threads, Clusters, ::testing::Values(1, 2, 3, 4),
                         [](const auto& info) { return std::to_string(info.param) + "units"; });

// networkx betweenness_centrality(normalized=True) and
// closeness_centrality(wf_improved=True) against the grid (undirected,
// CLOSE_NOPATH=ZERO, 3 units, 3 nodes a chunk).
TEST_F(GridE2E, NetworkxAgreesWithTheGrid) {
  struct Row {
    const char* name;
    GraphData g;
    bool weight2;
  };
  GraphData florentine = Florentine();
  florentine.nodes.clear();  // networkx knows only the linked families
  const Row rows[] = {{"karate", Karate(), false},
                      {"lesmis", Lesmis(), false},
                      {"lesmis", Lesmis(), true},
                      {"florentine", florentine, false}};
  for (const Row& row : rows) {
    WriteGraph(row.name, row.g);
    const std::string links = row.name + std::string(row.weight2 ? "_w2" : "");
    std::string text;
    const int rc = RunScript("tests/gridcentr/reference.py", Quote(dir_ + "/" + links + ".csv"), &text);
    if (rc == 2) GTEST_SKIP() << "networkx is not installed";
    ASSERT_EQ(rc, 0) << text;
    const Table want = ParseCsv(text);
    const Outcome r = Nodrix("NODRIX DATA_LINKS=" + links +
                                 " OUT_NODES=out CHUNKSIZE_NODES=3; CENTRALITY CLOSE=BOTH BETWEEN=BOTH CLOSE_NOPATH=ZERO "
                                 "GRID=YES;",
                             "", "--grid-units 3");
    ASSERT_EQ(r.status, 0) << Errors(r);
    const Table got = ReadCsv("out");
    ASSERT_EQ(got.rows.size(), want.rows.size()) << links;
    const std::pair<const char*, const char*> cols[] = {{"centr_between_wt", "between_wt"},
                                                        {"centr_between_unwt", "between_unwt"},
                                                        {"centr_close_wt", "close_wt"},
                                                        {"centr_close_unwt", "close_unwt"}};
    for (size_t i = 0; i < got.rows.size(); ++i) {
      ASSERT_EQ(got.At(i, "node_id"), want.At(i, "node")) << links;
      for (const auto& [mine, theirs] : cols) {
        const double a = got.Num(i, mine), b = want.Num(i, theirs);
        EXPECT_LE(std::fabs(a - b), 1e-12 * std::max(std::fabs(a), std::fabs(b)))
            << links << " node " << i << " " << mine << ": " << a << " networkx " << b;
      }
    }
  }
}

// The grid takes every node as a source, so with a DATA_NODES_SUB centr
// subset closeness and betweenness stay in the calling process (and say so)
// rather than differ from it.
TEST_F(GridE2E, ANodeSubsetKeepsClosenessAndBetweennessInTheProcess) {
  WriteGraph("lesmis", Lesmis());
  WriteFile("sub.csv", "id,centr\n0,1\n1,1\n2,1\n11,1\n48,1\n76,1\n");
  const std::string call = "NODRIX DATA_LINKS=lesmis DATA_NODES_SUB=sub OUT_NODES=%; CENTRALITY DEGREE=OUT CLOSE=BOTH "
                           "BETWEEN=BOTH";
  auto named = [&call](const char* out) { return call.substr(0, call.find('%')) + out + call.substr(call.find('%') + 1); };
  const Outcome r = Nodrix(named("r") + ";\n" + named("g") + " GRID=YES;", "", "--grid-units 3");
  ASSERT_EQ(r.status, 0) << Errors(r);
  EXPECT_EQ(Differences(ReadCsv("r"), ReadCsv("g"), false), "");
  EXPECT_TRUE(Has(r.log, "WARNING: Centrality on the grid (GRID=YES) takes every node as a source")) << r.log;
}

// The run's options and statistics reach the log at every log level: the
// unit and chunk counts (77 nodes at 10 a chunk: 8 chunks, dealt as 16
// a unit for 3 units: 2 nodes a chunk, so 39 chunks; 450 cluster ids at
// 200 a chunk: 3), and, from LOGLEVEL=1 on, the by-cluster step's timing line
// with its whole label. At LOGLEVEL=0 the log holds notes and those lines only.
TEST_F(GridE2E, TheLogShowsTheRunsCountsAndStatistics) {
  WriteGraph("lesmis", Lesmis());
  WriteGraph("many", ManyClusters(450, true));
  struct Row {
    std::string program;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> common = {"numUnits                      =            3",
                                           "GRID OPT numProcesses         =            3", "totalBytesGetFromClient     =",
                                           "total real time on client   =", "unit CPU time in procData   ="};
  auto with = [&common](std::vector<std::string> more) {
    more.insert(more.end(), common.begin(), common.end());
    return more;
  };
  const Row rows[] = {
      {"NODRIX DATA_LINKS=lesmis OUT_NODES=out CHUNKSIZE_NODES=10 LOGLEVEL=2; CENTRALITY CLOSE=BOTH GRID=YES;",
       with({"numChunks                     =           39", "TIME in Centrality (Close/Between-Grid) "})},
      {"NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out LOGLEVEL=1; CENTRALITY CLOSE=BOTH BY_CLUSTER "
       "GRID=YES;",
       with({"numChunks                     =            3", "TIME in DORVEN GraphCentr_CalcCentralityBySubgraph cpu:"})},
  };
  for (const Row& row : rows) {
    const Outcome r = Nodrix(row.program, "", "--grid-units 3");
    ASSERT_EQ(r.status, 0) << Errors(r);
    for (const std::string& line : row.lines) EXPECT_TRUE(Has(r.log, line)) << line << "\n" << r.log;
  }
  for (const char* program :
       {"NODRIX DATA_LINKS=lesmis OUT_NODES=out CHUNKSIZE_NODES=10; CENTRALITY CLOSE=BOTH GRID=YES;",
        "NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out; CENTRALITY CLOSE=BOTH BY_CLUSTER GRID=YES;"}) {
    const Outcome r = Nodrix(program, "", "--grid-units 3");
    ASSERT_EQ(r.status, 0) << Errors(r);
    for (const std::string& line : common) EXPECT_TRUE(Has(r.log, line)) << line << "\n" << r.log;
    std::istringstream lines(r.log);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.rfind("NOTE: ", 0) == 0 || line.empty() || Has(line, " = ")) << program << ": " << line;
  }
}

// ---------------------------------------------------------------- faults

// A call that fails leaves what earlier calls wrote, writes nothing itself
// and ends with an error line and STATUS=ERROR.
class GridFaults : public GridE2E {
 protected:
  void SetUp() override {
    GridE2E::SetUp();
    if (IsSkipped()) return;
    WriteGraph("lesmis", Lesmis());
    WriteGraph("many", ManyClusters(450, true));
  }

  // Runs `before` (a call without GRID writing `before`) and then `failing`
  // (writing `out`, which an earlier process wrote as `previous`) in one
  // process with `env` and 3 units; expects the failure.
  void ExpectFailure(const std::string& failing, const std::string& env, const std::string& what) {
    const Outcome r = Nodrix(kBefore + failing, env, "--grid-units 3");
    EXPECT_EQ(r.status, 1) << what << "\n" << Errors(r);
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << what;
    EXPECT_TRUE(Has(r.log, "ERROR")) << what << "\n" << r.log;
    EXPECT_EQ(ReadCsv("before").rows.size(), 77u) << what;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous_) << what << ": the failing call changed its output";
  }

  // Writes `out` once without GRID (the output a failing call must leave).
  void WritePrevious(const std::string& call) {
    const Outcome r = Nodrix(call);
    ASSERT_EQ(r.status, 0) << Errors(r);
    previous_ = Slurp(dir_ + "/out.csv");
    ASSERT_FALSE(previous_.empty());
  }

  static constexpr const char* kBefore = "NODRIX DATA_LINKS=lesmis OUT_NODES=before; CENTRALITY CLOSE=BOTH;\n";
  std::string previous_;
};

constexpr const char* kNodeChunkCall =
    "NODRIX DATA_LINKS=lesmis OUT_NODES=out CHUNKSIZE_NODES=10; CENTRALITY CLOSE=BOTH BETWEEN=BOTH";
constexpr const char* kClusterCall =
    "NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out; CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH "
    "EIGEN=WEIGHT BY_CLUSTER";

// A unit whose result header is one node too long, whose piece is one
// element short or which fails: the run fails. A unit told to stop before
// its first chunk: an error, or else the results of one process (never
// fewer sums silently).
TEST_F(GridFaults, AFaultyUnitFailsTheCall) {
  for (const char* call : {kNodeChunkCall, kClusterCall}) {
    WritePrevious(std::string(call) + ";");
    for (const char* kind : {"header", "length", "fail", "abort"}) {
      const std::string what = std::string(call) + " with unit 1: " + kind;
      const std::string env = std::string("NODRIX_GRID_FAULT=1:") + kind;
      if (std::string(kind) != "abort") {
        ExpectFailure(std::string(call) + " GRID=YES;", env, what);
        continue;
      }
      const Outcome r = Nodrix(kBefore + std::string(call) + " GRID=YES;", env, "--grid-units 3");
      ASSERT_NE(r.status, -1) << what << ": ended by a signal";
      if (r.status != 0) {
        EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << what;
        EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous_) << what;
      } else {
        EXPECT_EQ(StatusOf(r), "STATUS=OK") << what;
        EXPECT_EQ(Differences(ParseCsv(previous_), ReadCsv("out"), true), "") << what << ": a silent wrong result";
        std::ofstream(dir_ + "/out.csv") << previous_;
      }
    }
  }
}

// A unit whose engine runs out of memory ends the call as out of memory, the
// unit named once and the memory said once.
TEST_F(GridFaults, AUnitOutOfMemoryEndsTheCallAsOutOfMemory) {
  for (const char* call : {kNodeChunkCall, kClusterCall}) {
    WritePrevious(std::string(call) + ";");
    const Outcome r = Nodrix(std::string(call) + " GRID=YES;", "NODRIX_GRID_FAULT=1:nomem", "--grid-units 3");
    EXPECT_EQ(r.status, 2) << call << "\n" << Errors(r);
    EXPECT_EQ(StatusOf(r), "STATUS=OUT_OF_MEMORY") << call;
    EXPECT_TRUE(Has(r.log, "ERROR: Grid unit 1 ran out of memory.\n")) << call << "\n" << r.log;
    EXPECT_FALSE(Has(r.log, "ran out of memory:")) << call << "\n" << r.log;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous_) << call;
  }
}

// A step that fails before the grid runs in the same CENTRALITY (in-degree
// on an undirected graph) or a statement after it (the graph is not
// bipartite), or the engine on a unit (in-degree by cluster): the call
// fails with the engine's message, and the grid module loaded for it is
// released without harm (a later grid call of the same process still works).
TEST_F(GridFaults, AnotherStatementFailsTheCallAroundTheGrid) {
  WritePrevious("NODRIX DATA_LINKS=lesmis OUT_NODES=out GRAPH_DIRECTION=DIRECTED; CENTRALITY CLOSE=BOTH;");
  const struct {
    std::string call;
    const char* message;
  } rows[] = {
      {"NODRIX DATA_LINKS=lesmis OUT_NODES=out; CENTRALITY DEGREE=IN CLOSE=BOTH GRID=YES;",
       "In-degree centrality cannot be given for undirected graphs"},
      {"NODRIX DATA_LINKS=lesmis OUT_NODES=out GRAPH_DIRECTION=DIRECTED; CENTRALITY CLOSE=BOTH BETWEEN=BOTH "
       "GRID=YES; LINEAR_ASSIGNMENT;",
       "the graph must be bipartite"},
      {"NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out GRAPH_DIRECTION=DIRECTED; CENTRALITY CLOSE=BOTH "
       "BY_CLUSTER GRID=YES; LINEAR_ASSIGNMENT;",
       "the graph must be bipartite"},
      {"NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out; CENTRALITY DEGREE=IN BY_CLUSTER GRID=YES;",
       "failed (status 0x82FFF201): In-degree centrality cannot be given for undirected graphs"},
  };
  for (const auto& row : rows) {
    ExpectFailure(row.call, "", row.call);
    if (*row.message != '\0') {
      const Outcome r = Nodrix(row.call, "", "--grid-units 3");
      EXPECT_TRUE(Has(r.log, row.message)) << row.call << "\n" << r.log;
    }
    const Outcome again = Nodrix(row.call + "\nNODRIX DATA_LINKS=lesmis OUT_NODES=after; CENTRALITY CLOSE=BOTH GRID=YES;",
                                 "", "--grid-units 3");
    EXPECT_EQ(StatusOf(again), "STATUS=OK") << row.call << "\n" << Errors(again);
    EXPECT_TRUE(Exists("after")) << row.call;
  }
}

// ---------------------------------------------------------------- mpi backend

// MPI traffic on loopback, as root, more units than cores allowed; every run
// bounded in time.
constexpr const char* kMpiEnv =
    "OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo "
    "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 "
    "timeout -s KILL 120";

class GridMpi : public GridE2E {
 protected:
  void SetUp() override {
    SKIP_MPI_UNDER_SANITIZER();
    GridE2E::SetUp();
  }
};

// A representative part of the tables on spawned units: each grid call
// spawns its units, so these are few.
TEST_F(GridMpi, SpawnedUnitsGiveWhatOneProcessGives) {
  const GraphData lesmis = Lesmis(), karate = Karate(), florentine = Florentine(), clusters = LesmisClusters(),
                  many = ManyClusters(450, true);
  WriteGraph("lesmis", lesmis);
  WriteGraph("karate", karate);
  WriteGraph("florentine", florentine);
  WriteGraph("clusters", clusters);
  WriteGraph("many", many);
  const std::string both = "CENTRALITY CLOSE=BOTH BETWEEN=BOTH";
  // Les Miserables with weight2 on 4 units, one chunk and 3 nodes a chunk.
  ExpectGridEqualsSingle({{Data("lesmis", lesmis, true), {"", both, true}}}, {"", "CHUNKSIZE_NODES=3"},
                         "--grid-units 4 --grid-backend mpi", true, kMpiEnv);
  ExpectGridEqualsSingle({{Data("karate", karate, false),
                           {"GRAPH_DIRECTION=DIRECTED", both + " CLOSE_NOPATH=DIAMETER BETWEEN_NORM=NO", true}},
                          {Data("florentine", florentine, false), {"", both + " CLOSE_NOPATH=ZERO", true}}},
                         {"CHUNKSIZE_NODES=1"}, "--grid-units 2 --grid-backend mpi", true, kMpiEnv);
}

TEST_F(GridMpi, SpawnedUnitsGiveWhatOneProcessGivesByCluster) {
  const GraphData clusters = LesmisClusters(), many = ManyClusters(450, true), manyNw = ManyClusters(450, false);
  WriteGraph("lesmis", clusters);
  WriteGraph("many", many);
  WriteGraph("many_nw", manyNw);
  const auto all = ClusterCases(clusters, many, manyNw);
  ExpectGridEqualsSingle({all[0]}, {""}, "--grid-units 3 --grid-backend mpi", false, kMpiEnv);
  ExpectGridEqualsSingle({all[5]}, {""}, "--grid-units 2 --grid-backend mpi", false, kMpiEnv);
}

// A unit process that fails, or whose engine runs out of memory (named once,
// the memory said once).
TEST_F(GridMpi, AFailingSpawnedUnitFailsTheCall) {
  WriteGraph("lesmis", Lesmis());
  const struct {
    const char* fault;
    int status;
    const char* word;
    const char* line;
  } rows[] = {{"fail", 1, "STATUS=ERROR", "ERROR: Grid unit 1 ended with status 0x"},
              {"nomem", 2, "STATUS=OUT_OF_MEMORY", "ERROR: Grid unit 1 ran out of memory.\n"}};
  for (const auto& row : rows) {
    const Outcome r = Nodrix(std::string(kNodeChunkCall) + " GRID=YES;",
                             std::string("NODRIX_GRID_FAULT=1:") + row.fault + " " + kMpiEnv,
                             "--grid-units 3 --grid-backend mpi");
    EXPECT_EQ(r.status, row.status) << row.fault << "\n" << Errors(r);
    EXPECT_EQ(StatusOf(r), row.word) << row.fault;
    EXPECT_TRUE(Has(r.log, row.line)) << row.fault << "\n" << r.log;
    EXPECT_FALSE(Has(r.log, "ran out of memory:")) << row.fault << "\n" << r.log;
    EXPECT_FALSE(Exists("out")) << row.fault;
  }
}

// The engine's error on a unit process reaches the client's log in its own words.
TEST_F(GridMpi, AnEngineErrorOnASpawnedUnitShowsTheEnginesMessage) {
  WriteGraph("many", ManyClusters(450, true));
  const Outcome r = Nodrix("NODRIX DATA_LINKS=many DATA_NODES=many_nodes OUT_NODES=out; CENTRALITY DEGREE=IN "
                           "BY_CLUSTER GRID=YES;",
                           kMpiEnv, "--grid-units 2 --grid-backend mpi");
  EXPECT_EQ(r.status, 1) << Errors(r);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "In-degree centrality cannot be given for undirected graphs (use out-degree).")) << r.log;
  EXPECT_FALSE(Exists("out"));
}

// The processes alive whose environment holds `mark` and whose command line
// names `program` (zombies left out).
std::vector<int> UnitsMarked(const std::string& mark, const std::string& program = "nodrix-unit") {
  std::vector<int> pids;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = Slurp(e.path().string() + "/environ");
    if (env.find(mark) == std::string::npos) continue;
    if (Slurp(e.path().string() + "/cmdline").find(program) == std::string::npos) continue;
    const std::string stat = Slurp(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    pids.push_back(std::stoi(name));
  }
  return pids;
}

// A unit that stops answering (its process stopped, as on a frozen host) ends
// the call within the unit timeout with an error naming it; the earlier
// output stays and no unit process is left. The outer bound is far below the
// default timeout, so a run that waited for the stopped unit would be killed
// and fail here.
TEST_F(GridMpi, AStoppedUnitEndsTheCallWithinTheTimeout) {
  WriteGraph("lesmis", Lesmis());
  const Outcome before = Nodrix(std::string(kNodeChunkCall) + ";");
  ASSERT_EQ(before.status, 0) << Errors(before);
  const std::string previous = Slurp(dir_ + "/out.csv");
  const std::string mark = "NODRIX_TEST_MARK=" + dir_;
  std::string env = std::string("NODRIX_GRID_FAULT=1:stop ") + mark + " " + kMpiEnv;
  env = env.substr(0, env.rfind("timeout")) + "timeout -s KILL 40";
  const Outcome r = Nodrix(std::string(kNodeChunkCall) + " GRID=YES;", env,
                           "--grid-units 3 --grid-backend mpi --grid-timeout 5");
  EXPECT_EQ(r.status, 1) << Errors(r);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "ERROR: Grid unit 1 (process ")) << r.log;
  EXPECT_TRUE(Has(r.log, "was not heard from for 5 seconds")) << r.log;
  EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous);
  EXPECT_EQ(UnitsMarked(mark), std::vector<int>());
}

// A unit that never sends its first message is given up after
// --grid-timeout, whether it ended before MPI started in it (as a unit that
// cannot start does: the spawn itself never returns) or hangs after: the
// call ends soon after with an error naming the timeout, the earlier output
// stays, no process of the run is left (OpenMPI's runtime daemon orted
// included), and a later grid call of the program is refused at once.
TEST_F(GridMpi, AUnitThatNeverAnswersIsGivenUpAfterTheTimeout) {
  WriteGraph("lesmis", Lesmis());
  const Outcome before = Nodrix(std::string(kNodeChunkCall) + ";");
  ASSERT_EQ(before.status, 0) << Errors(before);
  const std::string previous = Slurp(dir_ + "/out.csv");
  const struct {
    const char* fault;
    const char* error;
  } rows[] = {
      {"start", "ERROR: The grid units could not be started: not all of the 3 units answered within 5 seconds "
                "(--grid-timeout).\n"},
      {"silent", "ERROR: The grid units could not be started: 1 of the 3 units did not answer within 5 seconds "
                 "(--grid-timeout).\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    const std::string mark = "NODRIX_TEST_MARK=" + dir_ + "/" + row.fault;
    std::string env = std::string("NODRIX_GRID_FAULT=1:") + row.fault + " " + mark + " " + kMpiEnv;
    env = env.substr(0, env.rfind("timeout")) + "timeout -s KILL 60";
    const std::string call = std::string(kNodeChunkCall) + " GRID=YES;";
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome r = Nodrix(call + "\n" + call, env, "--grid-units 3 --grid-backend mpi --grid-timeout 5");
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(5 + 10)) << "the program did not end within the timeout and 10 s";
    EXPECT_EQ(r.status, 1) << Errors(r);
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
    EXPECT_TRUE(Has(r.log, row.error)) << r.log;
    EXPECT_TRUE(Has(r.log, "ERROR: MPI cannot start grid units in this process any more")) << r.log;
    EXPECT_TRUE(Has(r.macros, "CALL1._QZNODRIXST_=STATUS=ERROR\n")) << r.macros;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous);
    for (const char* program : {"nodrix-unit", "orted", "nodrix"})
      EXPECT_EQ(UnitsMarked(mark, program), std::vector<int>()) << program;
  }
}

// A host whose address space (ulimit -v) leaves no room for OpenMPI to
// start ends the call with an error naming the grid's start, its status and
// the earlier output as it was, instead of being ended by OpenMPI's own abort.
TEST_F(GridMpi, AHostUnderALimitOpenMpiCannotMeetEndsWithAnError) {
  if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is not installed";
  WriteGraph("lesmis", Lesmis());
  const Outcome before = Nodrix(std::string(kNodeChunkCall) + ";");
  ASSERT_EQ(before.status, 0) << Errors(before);
  const std::string previous = Slurp(dir_ + "/out.csv");
  // 80 MB: the call itself needs far less, OpenMPI's start far more.
  const std::string env = std::string(kMpiEnv) + " prlimit --as=83886080";
  const Outcome r = Nodrix(std::string(kNodeChunkCall) + " GRID=YES;", env, "--grid-units 2 --grid-backend mpi");
  EXPECT_EQ(r.status, 1) << Errors(r);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "ERROR: The grid units could not be started: Open MPI cannot start within the address "
                         "space this process may use (ulimit -v: 80 MB).\n"))
      << r.log;
  EXPECT_EQ(Slurp(dir_ + "/out.csv"), previous);
}

// A unit process killed during the run: the call fails with one error line
// naming that unit and its process, the units torn down after it are not
// reported again, and OpenMPI's own account (its runtime prints the death
// and the aborted job) goes to the journal (grid-mpi.log), not to the log or
// the program's standard error.
TEST_F(GridMpi, AKilledUnitIsReportedOnceAndOpenMpisTextStaysInTheJournal) {
  std::string links = "from_id,to_id\n";
  uint64_t x = 7;
  for (int i = 0; i < 12000; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    links += std::to_string(i % 3000) + "," + std::to_string((x >> 33) % 3000) + "\n";
  }
  WriteFile("big.csv", links);
  const std::string journal = dir_ + "/journal";
  std::filesystem::create_directories(journal);
  const std::string mark = "NODRIX_TEST_MARK=" + dir_;
  Outcome r;
  std::thread run([&] {
    r = Nodrix("NODRIX DATA_LINKS=big OUT_NODES=out; CENTRALITY CLOSE=BOTH BETWEEN=BOTH GRID=YES;",
               mark + " NODRIX_GRID_JOURNAL=" + journal + " " + kMpiEnv, "--grid-units 3 --grid-backend mpi");
  });
  // Once every unit computes (a unit killed inside MPI's own spawn can hang
  // MPI_Comm_spawn, which no caller can interrupt).
  auto computing = [&journal] {
    for (int u = 0; u < 3; ++u)
      if (!Has(Slurp(journal + "/grid-unit-" + std::to_string(u) + ".log"), "Compute(")) return false;
    return true;
  };
  for (int i = 0; i < 20000 && !computing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<int> units = UnitsMarked(mark);
  ASSERT_EQ(units.size(), 3u) << "the units did not start";
  const int victim = units.back();
  ASSERT_EQ(::kill(victim, SIGKILL), 0);
  run.join();
  EXPECT_EQ(r.status, 1) << Errors(r);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  std::vector<std::string> errors;
  std::istringstream lines(r.log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ERROR: Grid unit ", 0) == 0) errors.push_back(line);
  ASSERT_EQ(errors.size(), 1u) << r.log;
  EXPECT_TRUE(Has(errors[0], "(process " + std::to_string(victim) + ")")) << errors[0];
  for (const std::string* text : {&r.log, &r.err}) {
    EXPECT_FALSE(Has(*text, "-----")) << *text;
    EXPECT_FALSE(Has(*text, "signal 9")) << *text;
  }
  // Whether OpenMPI's runtime gets to print before the host ends varies;
  // where it does, it writes there.
  EXPECT_TRUE(std::filesystem::exists(journal + "/grid-mpi.log"));
  EXPECT_FALSE(Exists("out"));
  EXPECT_EQ(UnitsMarked(mark), std::vector<int>());
}

// nodrix as rank 0 of an mpirun job whose other ranks are nodrix-unit: those
// units serve every grid call of the program, plumvex and dorven alike.
TEST_F(GridMpi, UnitsOfAnMpirunJobServeEveryGridCall) {
  if (std::system("command -v mpirun >/dev/null 2>&1") != 0) GTEST_SKIP() << "mpirun is not installed";
  WriteGraph("lesmis", LesmisClusters());
  const std::string nodes = "NODRIX DATA_LINKS=lesmis_w2 CHUNKSIZE_NODES=5 LOGLEVEL=2 ";
  const std::string clusters = "NODRIX DATA_LINKS=lesmis DATA_NODES=lesmis_nodes LOGLEVEL=2 ";
  const std::string program =
      nodes + "OUT_NODES=r0 OUT_LINKS=r0_l; CENTRALITY CLOSE=BOTH BETWEEN=BOTH;\n" +                //
      nodes + "OUT_NODES=g0 OUT_LINKS=g0_l; CENTRALITY CLOSE=BOTH BETWEEN=BOTH GRID=YES;\n" +       //
      clusters + "OUT_NODES=r1; " + kEveryMetric + ";\n" +                                          //
      clusters + "OUT_NODES=g1; " + kEveryMetric + " GRID=YES;\n";
  const std::string unit = std::string(std::getenv("NODRIX_BUILD_DIR")) + "/bin/nodrix-unit";
  const std::string cmd = "env " + std::string(kMpiEnv) + " mpirun -np 1 " + Quote(bin_) + " --grid-backend mpi --work " +
                          Quote(dir_) + " --log " + Quote(dir_ + "/log") + " -e " + Quote(program) + " : -np 3 " +
                          Quote(unit) + " >" + Quote(dir_ + "/err") + " 2>&1";
  const int raw = std::system(cmd.c_str());
  const std::string log = Slurp(dir_ + "/log");
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(dir_ + "/err") << log;
  EXPECT_TRUE(Has(log, "numUnits                      =            3")) << log;
  EXPECT_EQ(Differences(ReadCsv("r0"), ReadCsv("g0"), true), "");
  EXPECT_EQ(Differences(ReadCsv("r0_l"), ReadCsv("g0_l"), true), "");
  EXPECT_EQ(Differences(ReadCsv("r1"), ReadCsv("g1"), false), "");
}

}  // namespace
