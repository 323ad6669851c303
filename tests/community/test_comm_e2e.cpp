// COMMUNITY through the nodrix program: partitions and modularity against
// networkx and igraph (check_comm.py; skipped without networkx), the levels'
// hierarchy, and the requests that stop the call.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using nodrix_test::Has;
using nodrix_test::Outcome;
using nodrix_test::Quote;

class CommunityEndToEnd : public nodrix_test::ProgramTest {
 protected:
  // check_comm.py's exit status for `args` (0 ok, 1 failed, 77 no networkx).
  int Check(const std::string& args, std::string* out) { return RunScript("tests/community/check_comm.py", args, out); }
};

// Every graph with its options in one program, one call per case, with
// OUT_NODES and the four community data sets: the partition's modularity
// against networkx at 1e-10, at least 0.95 of the best of the peers at
// resolution 1, ring of cliques recovered, levels forming a hierarchy, each
// level's modularity, community count and sizes, the community links against
// the quotient graph of each level and the overlap rows against the weight
// shares of networkx's adjacency.
TEST_F(CommunityEndToEnd, PartitionsAgainstNetworkx) {
  const struct {
    const char* graph;
    const char* options;
    const char* resolutions;  // in run order
  } cases[] = {
      {"karate", "", "1"},
      {"lesmis", "LINK_REMOVAL_RATIO=0", "1"},
      {"florentine", "", "1"},
      {"davis", "", "1"},
      {"planted", "", "1"},
      {"rings", "", "1"},
      {"karate", "RESOLUTION_LIST=(1 2 0.5)", "2,1,0.5"},
      {"lesmis", "RESOLUTION_LIST=(2 1) MAX_ITERATIONS=1", "2,1"},
      {"karate", "RESOLUTION_LIST=(3 2 1) MAX_ITERATIONS=1", "3,2,1"},
  };
  std::string out;
  const int written = Check("write " + Quote(dir_) + " karate lesmis florentine davis planted rings", &out);
  if (written == 77) GTEST_SKIP() << "python3-networkx is not installed";
  ASSERT_EQ(written, 0) << out;
  std::string program, checks;
  int k = 0;
  for (const auto& c : cases) {
    for (const char* format : {"THIN", "FULL"}) {
      const std::string tag = "c" + std::to_string(k++);
      program += std::string("NODRIX DATA_LINKS=") + c.graph + "_links OUT_NODES=" + tag +
                 "_nodes GRAPH_INTERNAL_FORMAT=" + format + "; COMMUNITY " + c.options + " OUT_LEVEL=" + tag +
                 "_level OUT_COMMUNITY=" + tag + "_community OUT_COMM_LINKS=" + tag + "_commlinks OUT_OVERLAP=" +
                 tag + "_overlap;\n";
      checks += std::string(" ") + c.graph + ":" + tag + ":" + c.resolutions;
    }
  }
  const Outcome r = Nodrix(program);
  ASSERT_EQ(r.status, 0) << program << "\n" << r.log;
  // The last call's status, then every call's.
  std::string macros = "_QZNODRIXST_=STATUS=OK\n";
  for (int i = 1; i <= k; ++i) macros += "CALL" + std::to_string(i) + "._QZNODRIXST_=STATUS=OK\n";
  EXPECT_EQ(nodrix_test::Slurp(dir_ + "/macros"), macros);
  EXPECT_EQ(Check("check " + Quote(dir_) + checks, &out), 0) << out;
  std::printf("%s", out.c_str());
}

// Without links there is no level: no community column, and the call is fine.
// A zero weight, a directed graph and BY_CLUSTER on the full format stop the
// call with their message, leaving an earlier output as it was.
TEST_F(CommunityEndToEnd, NoLinksAndRefusedRequests) {
  WriteFile("empty.csv", "from_id,to_id\n");
  WriteFile("ids.csv", "id\n0\n1\n2\n");
  Outcome r = Nodrix("NODRIX DATA_LINKS=empty DATA_NODES=ids OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  auto nodes = ReadCsv("nodes");
  EXPECT_EQ(nodes.rows.size(), 3u);
  EXPECT_EQ(nodes.Col("comm_id_1"), -1);

  // Self links only, kept: every node its own community, at any resolution.
  WriteFile("selfs.csv", "from_id,to_id\n0,0\n1,1\n");
  r = Nodrix("NODRIX DATA_LINKS=selfs OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=THIN INCLUDE_SELFLINK; "
             "COMMUNITY RESOLUTION_LIST=(2);");
  ASSERT_EQ(r.status, 0) << r.log;
  nodes = ReadCsv("nodes");
  ASSERT_EQ(nodes.rows.size(), 2u);
  EXPECT_NE(nodes.At(0, "comm_id_1"), nodes.At(1, "comm_id_1"));

  WriteFile("zero.csv", "from_id,to_id,weight\n0,1,1\n1,2,0\n");
  WriteFile("links.csv", "from_id,to_id,weight\n0,1,1\n1,2,2\n");
  WriteFile("nodes_in.csv", "id,cluster\n0,0\n1,0\n2,1\n");
  WriteFile("nodes.csv", "untouched\n");
  const struct {
    const char* program;
  } cases[] = {
      {"NODRIX DATA_LINKS=zero OUT_NODES=nodes; COMMUNITY;"},
      {"NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; COMMUNITY;"},
      {"NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=FULL; COMMUNITY BY_CLUSTER;"},
  };
  for (const auto& c : cases) {
    r = Nodrix(c.program);
    EXPECT_EQ(r.status, 1) << c.program << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << c.program;
    EXPECT_TRUE(Has(r.log, "ERROR: ")) << c.program << "\n" << r.log;
    EXPECT_EQ(nodrix_test::Slurp(dir_ + "/nodes.csv"), "untouched\n") << c.program;
  }
}

// BY_CLUSTER on the thin format: the clusters from the smallest, numbered one
// after another; an unlinked cluster gives a community per node; the overlap
// rows carry whole-graph nodes; community links are refused with a warning.
TEST_F(CommunityEndToEnd, ByCluster) {
  // Cluster 1: two triangles joined by a link; cluster 0: nodes 6 and 7
  // without an inner link; cluster 2: one link. Links across clusters count
  // in no cluster.
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n3,4\n4,5\n5,3\n2,3\n8,9\n6,0\n7,8\n");
  WriteFile("nodes_in.csv", "id,cluster\n0,1\n1,1\n2,1\n3,1\n4,1\n5,1\n6,0\n7,0\n8,2\n9,2\n");
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=THIN; "
      "COMMUNITY BY_CLUSTER OUT_COMMUNITY=cm OUT_OVERLAP=ov OUT_COMM_LINKS=cl;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_TRUE(Has(r.log, "WARNING: BY_CLUSTER and OUT_COMM_LINKS cannot be specified at the same time. "
                         "OUT_COMM_LINKS option will be ignored.")) << r.log;
  const auto nodes = ReadCsv("nodes");
  ASSERT_EQ(nodes.rows.size(), 10u);
  std::vector<std::string> comm;
  for (size_t i = 0; i < nodes.rows.size(); i++) comm.push_back(nodes.At(i, "comm_id_1"));
  // Sizes 2 (id 0), 6 (id 1), 2 (id 2): the quicksort puts id 2 before id 0
  // (equal sizes keep no order), then id 1.
  EXPECT_EQ(comm, (std::vector<std::string>{"3", "3", "3", "4", "4", "4", "1", "2", "0", "0"}));
  const auto cm = ReadCsv("cm");
  EXPECT_EQ(cm.rows.size(), 5u);
  const auto ov = ReadCsv("ov");
  ASSERT_EQ(ov.rows.size(), 10u);  // node 2 and node 3 see both triangles; 6 and 7 have no row
  EXPECT_EQ(ov.At(0, "id"), "0");  // the DATA_NODES id variable
  EXPECT_EQ(ov.At(ov.rows.size() - 1, "id"), "9");
  EXPECT_EQ(nodrix_test::Slurp(dir_ + "/cl.csv").find("1"), std::string::npos) << "no community links";
}

// The variables of each community data set, in order; OUT_OVERLAP's node_id
// takes the DATA_NODES id variable under its own name.
TEST_F(CommunityEndToEnd, VariablesOfEachDataSet) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n0,2\n2,3\n3,4\n4,5\n3,5\n");
  WriteFile("ids.csv", "node,label\n0,a\n1,b\n2,c\n3,d\n4,e\n5,f\n");
  const struct {
    const char* nodes;
    const char* member;
    const char* header;
  } cases[] = {
      {"", "lv", "level,resolution,num_communities,modularity"},
      {"", "cm", "level,resolution,community_id,num_nodes"},
      {"", "cl", "level,resolution,from_comm,to_comm,link_weight"},
      {"", "ov", "node_id,community_id,intensity"},
      {"DATA_NODES=ids", "ov", "node,community_id,intensity"},
  };
  for (const auto& c : cases) {
    const std::string program = std::string("NODRIX DATA_LINKS=links ") + c.nodes +
                                "; DATA_NODES_VAR ID=node LABEL=label; COMMUNITY RESOLUTION_LIST=(2 1) OUT_LEVEL=lv "
                                "OUT_COMMUNITY=cm OUT_COMM_LINKS=cl OUT_OVERLAP=ov;";
    const Outcome r = Nodrix(*c.nodes ? program : std::string("NODRIX DATA_LINKS=links; COMMUNITY RESOLUTION_LIST=(2 1) "
                                                              "OUT_LEVEL=lv OUT_COMMUNITY=cm OUT_COMM_LINKS=cl "
                                                              "OUT_OVERLAP=ov;"));
    ASSERT_EQ(r.status, 0) << c.member << "\n" << r.log;
    const std::string text = nodrix_test::Slurp(dir_ + "/" + c.member + ".csv");
    EXPECT_EQ(text.substr(0, text.find('\n')), c.header) << c.nodes;
  }
  // Two triangles: level 1 (resolution 2) and level 2 in that order, the one
  // community link between the triangles on each level.
  const auto lv = ReadCsv("lv");
  ASSERT_EQ(lv.rows.size(), 2u);
  EXPECT_EQ(lv.At(0, "level"), "1");
  EXPECT_EQ(lv.At(0, "resolution"), "2");
  EXPECT_EQ(lv.At(1, "resolution"), "1");
  const auto cl = ReadCsv("cl");
  ASSERT_EQ(cl.rows.size(), 2u);
  EXPECT_EQ(cl.At(0, "level"), "1");
  EXPECT_EQ(cl.At(1, "level"), "2");
  EXPECT_EQ(cl.At(1, "link_weight"), "1");
}

// Every value the grammar accepts for each COMMUNITY option, one call each, on
// two triangles joined by the link 2-3: each call ends, with the communities
// of every level (OUT_NODES columns, node by node, levels split by "|") and
// its warnings. MODULARITY=0 once ran passes for ever: a pass that moved no
// node passed the relative gain test at tolerance 0.
TEST_F(CommunityEndToEnd, EveryOptionValueEnds) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n3,4\n4,5\n5,3\n2,3\n");
  WriteFile("nodes_in.csv", "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n");
  const struct {
    const char* options;
    const char* levels;
    int warnings;
  } cases[] = {
      {"", "000111", 0},
      {"MODULARITY=0", "000111", 0},
      {"MODULARITY=1", "000111", 0},
      {"MODULARITY=0 LOGLEVEL=5", "000111", 0},
      {"MAX_ITERATIONS=1", "000111", 0},
      {"RESOLUTION_LIST=(0)", "000000", 0},
      {"RESOLUTION_LIST=(-1)", "000000", 0},
      {"RESOLUTION_LIST=(1000)", "012345", 0},
      {"RESOLUTION_LIST=(0.5 2)", "000111|000111", 0},
      {"RESOLUTION_LIST=(1 TO 2 BY 0.5) MODULARITY=0", "000111|000111|000111", 0},
      {"LINK_REMOVAL_RATIO=0", "000111", 0},
      {"LINK_REMOVAL_RATIO=100", "012345", 0},  // every link lighter than its end's heaviest x 1
      {"LABEL_PROPAGATION=0", "000111", 0},
      {"LABEL_PROPAGATION=1", "000000", 0},
      {"LABEL_PROPAGATION=1 MODULARITY=0 LINK_REMOVAL_RATIO=100", "012345", 0},
      {"RECURSIVE(MAX_COMM_SIZE=1)", "000111", 1},  // triangles cannot be divided
      {"RECURSIVE(MAX_DIAMETER=1)", "000111", 0},
      {"RECURSIVE(MAX_COMM_SIZE=1 RELATION=AND MAX_DIAMETER=1)", "000111", 1},
      {"RECURSIVE(MAX_COMM_SIZE=2 RELATION=OR) MODULARITY=0", "000111", 1},
      {"RECURSIVE(MAX_COMM_SIZE=3) LABEL_PROPAGATION=1", "000000", 1},
      {"THIN=0", "000111", 0},
      {"THIN=1", "000111", 0},
      {"BY_CLUSTER MODULARITY=0", "111000", 0},  // equal sizes: cluster 1 sorted first
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=nodes "
                                         "GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY ") + c.options + ";");
    ASSERT_EQ(r.status, 0) << c.options << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK") << c.options;
    const auto nodes = ReadCsv("nodes");
    std::string levels;
    for (int l = 1; nodes.Col("comm_id_" + std::to_string(l)) >= 0; l++) {
      if (l > 1) levels += "|";
      for (size_t i = 0; i < nodes.rows.size(); i++) levels += nodes.At(i, "comm_id_" + std::to_string(l));
    }
    EXPECT_EQ(levels, c.levels) << c.options;
    int warnings = 0;
    for (size_t at = r.log.find("WARNING: "); at != std::string::npos; at = r.log.find("WARNING: ", at + 1)) warnings++;
    EXPECT_EQ(warnings, c.warnings) << c.options << "\n" << r.log;
  }
}

// Weights w and c x w give the same communities, the same modularity and
// community links c times as heavy. On this graph (17 nodes, integer
// weights) two candidate communities of one move tie exactly; rounding
// settled the tie differently once the weights were times 3, 10, 1e6 or
// 1.0000001, and the run then ended with another partition.
TEST_F(CommunityEndToEnd, TheWeightsUnitChangesNothing) {
  const std::vector<std::tuple<int, int, double>> links = {
      {6, 1, 5},   {14, 5, 3}, {4, 0, 5},   {15, 13, 5}, {14, 8, 1}, {2, 3, 2},  {7, 4, 1},
      {9, 13, 1},  {10, 16, 3}, {15, 2, 5}, {5, 12, 3},  {7, 5, 4},  {14, 1, 3}, {13, 14, 3},
      {4, 15, 5},  {14, 16, 1}, {0, 7, 4},  {16, 4, 1},  {12, 9, 4}};
  struct Run {
    std::string partition;
    double modularity = 0;
    std::vector<double> linkWeights;
  };
  auto solve = [&](double c, const char* format) {
    std::string text = "from_id,to_id,weight\n";
    for (const auto& [a, b, w] : links) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%d,%d,%.17g\n", a, b, w * c);
      text += buf;
    }
    WriteFile("links.csv", text);
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=") + format +
                             "; COMMUNITY OUT_LEVEL=lv OUT_COMM_LINKS=cl;");
    EXPECT_EQ(r.status, 0) << r.log;
    Run run;
    const auto nodes = ReadCsv("nodes");
    EXPECT_EQ(nodes.rows.size(), 17u);
    for (size_t i = 0; i < nodes.rows.size(); i++) run.partition += nodes.At(i, "comm_id_1") + " ";
    const auto lv = ReadCsv("lv");
    if (lv.rows.size() == 1) run.modularity = lv.Num(0, "modularity");
    const auto cl = ReadCsv("cl");
    for (size_t i = 0; i < cl.rows.size(); i++) run.linkWeights.push_back(cl.Num(i, "link_weight"));
    return run;
  };
  for (const char* format : {"FULL", "THIN"}) {
    const Run base = solve(1, format);
    for (double c : {3.0, 10.0, 1e6, 1.0000001}) {
      const Run other = solve(c, format);
      EXPECT_EQ(other.partition, base.partition) << format << ", weights x " << c;
      EXPECT_NEAR(other.modularity, base.modularity, 1e-12) << format << ", weights x " << c;
      ASSERT_EQ(other.linkWeights.size(), base.linkWeights.size()) << format << ", weights x " << c;
      for (size_t i = 0; i < base.linkWeights.size(); i++)
        EXPECT_NEAR(other.linkWeights[i], c * base.linkWeights[i], 1e-12 * c * base.linkWeights[i]) << format;
    }
  }
}

// A community data set that cannot be written ends the call with an error;
// none of the call's data sets is replaced, neither those before it nor
// those after it.
TEST_F(CommunityEndToEnd, FailedDataSetStopsTheLaterOnes) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n0,2\n2,3\n");
  for (const char* m : {"lv", "cl", "ov"}) WriteFile(std::string(m) + ".csv", std::string("old ") + m + "\n");
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links; COMMUNITY OUT_LEVEL=lv OUT_COMMUNITY='" + dir_ +
      "/missing/cm.csv' OUT_COMM_LINKS=cl OUT_OVERLAP=ov;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_EQ(nodrix_test::Slurp(dir_ + "/lv.csv"), "old lv\n") << r.log;
  EXPECT_EQ(nodrix_test::Slurp(dir_ + "/cl.csv"), "old cl\n");
  EXPECT_EQ(nodrix_test::Slurp(dir_ + "/ov.csv"), "old ov\n");
}

}  // namespace
