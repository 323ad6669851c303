// SUMMARY end to end: the row of a whole graph against the networkx answers,
// the variables each option set declares, one row per non-empty cluster,
// the OUT_NODES columns and their every-node rule, and refused requests that
// write nothing and leave earlier outputs alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/csv_rows.h"
#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class SummaryEndToEnd : public ProgramTest {
 protected:
  // The karate fixture as a links data set (from, to, weight).
  void WriteKarate() {
    std::ostringstream out;
    out << "from_id,to_id,weight\n";
    for (const auto& r : FixtureRows(std::string(SUMMARY_TEST_DATA_DIR) + "/summary_karate_links.csv", true))
      out << r[0] << "," << r[1] << "," << r[2] << "\n";
    WriteFile("karate.csv", out.str());
  }

  // The value of `name` in the first row of `t`, or "".
  static std::string Cell(const Table& t, const std::string& name, size_t row = 0) {
    for (size_t k = 0; k < t.header.size(); ++k)
      if (t.header[k] == name && row < t.rows.size()) return t.rows[row][k];
    return "";
  }
};

std::map<std::string, double> KarateExpected() {
  std::map<std::string, double> out;
  for (const auto& r : FixtureRows(std::string(SUMMARY_TEST_DATA_DIR) + "/summary_expected.csv"))
    if (r[0] == "karate" && r[2] == "-1") out[r[1]] = std::stod(r[3]);
  return out;
}

TEST_F(SummaryEndToEnd, WholeGraphRowAndNodeColumnsAgreeWithNetworkx) {
  WriteKarate();
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=karate OUT_NODES=sn; SUMMARY OUT=s CONCOMP=2 SHORTPATH=BOTH DIAMETER_APPROX=UNWEIGHT;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  const Table s = ReadCsv("s");
  EXPECT_EQ(HeaderText(s),
            "cluster_id,num_nodes,num_links,ave_links_per_node,density,num_concomp,num_biconcomp,num_artpoints,"
            "diameter_wt,diameter_unwt,ave_shortpath_wt,ave_shortpath_unwt,diameter_approx_unwt");
  ASSERT_EQ(s.rows.size(), 1u);
  const auto e = KarateExpected();
  EXPECT_EQ(Cell(s, "cluster_id"), "0");
  EXPECT_EQ(std::stod(Cell(s, "num_nodes")), e.at("n"));
  EXPECT_EQ(std::stod(Cell(s, "num_links")), e.at("m"));
  EXPECT_DOUBLE_EQ(std::stod(Cell(s, "ave_links_per_node")), e.at("m") / e.at("n"));
  EXPECT_NEAR(std::stod(Cell(s, "density")), e.at("density"), 1e-15);
  EXPECT_EQ(std::stod(Cell(s, "num_biconcomp")), e.at("biconcomp"));
  EXPECT_EQ(std::stod(Cell(s, "num_artpoints")), e.at("artpoints"));
  EXPECT_EQ(std::stod(Cell(s, "diameter_wt")), e.at("diameter_wt"));
  EXPECT_NEAR(std::stod(Cell(s, "ave_shortpath_unwt")), e.at("ave_unwt"), 1e-12);
  EXPECT_LE(std::stod(Cell(s, "diameter_approx_unwt")), e.at("diameter_unwt"));

  const Table sn = ReadCsv("sn");
  EXPECT_EQ(HeaderText(sn), "node_id,weight_sum1hop,eccentr_wt_out,eccentr_unwt_out");
  std::vector<std::string> weightSum, ecc;
  for (const auto& row : FixtureRows(std::string(SUMMARY_TEST_DATA_DIR) + "/summary_expected.csv")) {
    if (row[0] != "karate") continue;
    if (row[1] == "weightsum") weightSum.push_back(std::to_string(static_cast<int>(std::stod(row[3]))));
    if (row[1] == "ecc_unwt") ecc.push_back(std::to_string(static_cast<int>(std::stod(row[3]))));
  }
  ASSERT_EQ(sn.rows.size(), weightSum.size());
  for (size_t i = 0; i < sn.rows.size(); ++i) {
    EXPECT_EQ(sn.rows[i][1], weightSum[i]) << i;
    EXPECT_EQ(sn.rows[i][3], ecc[i]) << i;
  }
}

// The variables follow the options; directed graphs have no biconnected
// columns and in-eccentricities in OUT_NODES.
TEST_F(SummaryEndToEnd, VariablesFollowTheOptions) {
  WriteFile("links.csv", "from_id,to_id,weight\n0,1,2\n1,2,3\n2,0,1\n2,3,4\n");
  const std::string base = "cluster_id,num_nodes,num_links,ave_links_per_node,density";
  const struct {
    const char* options;
    const char* direction;
    std::string header;
  } cases[] = {
      {"", "", base},
      {"CONCOMP=1", "", base + ",num_concomp"},
      {"CONCOMP=2", "", base + ",num_concomp,num_biconcomp,num_artpoints"},
      {"CONCOMP=1", " GRAPH_DIRECTION=DIRECTED", base + ",num_concomp"},
      {"SHORTPATH=WEIGHT", "", base + ",diameter_wt,ave_shortpath_wt"},
      {"SHORTPATH=UNWEIGHT", " GRAPH_DIRECTION=DIRECTED", base + ",diameter_unwt,ave_shortpath_unwt"},
      {"SHORTPATH=BOTH DIAMETER_APPROX=WEIGHT", "",
       base + ",diameter_wt,diameter_unwt,ave_shortpath_wt,ave_shortpath_unwt,diameter_approx_wt"},
      {"DIAMETER_APPROX=UNWEIGHT", "", base + ",diameter_approx_unwt"},
      {"CONCOMP=2 SHORTPATH=BOTH DIAMETER_APPROX=BOTH", "",
       base + ",num_concomp,num_biconcomp,num_artpoints,diameter_wt,diameter_unwt,ave_shortpath_wt,"
              "ave_shortpath_unwt,diameter_approx_wt,diameter_approx_unwt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + std::string(c.direction));
    const Outcome r =
        Nodrix(std::string("NODRIX DATA_LINKS=links") + c.direction + "; SUMMARY OUT=s " + c.options + ";");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table s = ReadCsv("s");
    EXPECT_EQ(HeaderText(s), c.header);
    EXPECT_EQ(s.rows.size(), 1u);
  }
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED OUT_NODES=sn; SUMMARY SHORTPATH=BOTH;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table sn = ReadCsv("sn");
  EXPECT_EQ(HeaderText(sn), "node_id,weight_sum1hop,eccentr_wt_out,eccentr_unwt_out,eccentr_wt_in,eccentr_unwt_in");
  // Node 3 is reached through 2 only: out-eccentricity 0, in from 0 over 2 + 3 + 4.
  EXPECT_EQ(RowsText(sn).substr(RowsText(sn).rfind("3,")), "3,4,0,0,9,3;");
}

TEST_F(SummaryEndToEnd, OneRowPerClusterOnThreads) {
  // Cluster 1 is a path of three, cluster 2 one node, cluster 3 three nodes
  // with one link; the link 0-3 joins two clusters and belongs to neither.
  WriteFile("links.csv", "from_id,to_id,weight\n0,1,1\n1,2,1\n2,0,1\n3,4,2\n4,5,2\n0,3,9\n6,8,1\n");
  WriteFile("nodes.csv", "node_id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n6,3\n7,2\n8,3\n9,3\n");
  const std::string rows0 = "0,3,3,1,0.5,1,1;1,3,2,0.6666666666666666,0.3333333333333333,2,1.3333333333333333;";
  const std::string rows3 = "3,3,1,0.3333333333333333,0.16666666666666666,1,1;";
  const struct {
    const char* filter;
    std::string rows;
    size_t nodes;
  } cases[] = {
      // The lone node: density 1 (no pair to count over), no pair with a path
      // (the average path length is missing).
      {"", rows0 + "2,1,0,0,1,0,;" + rows3, 10},
      // Clusters of at most one node are filtered: no row, no OUT_NODES rows.
      {" FILTER_SUBGRAPH=1", rows0 + rows3, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes NTHREADS=4 OUT_NODES=sn") +
                             c.filter + "; SUMMARY OUT=s SHORTPATH=UNWEIGHT BY_CLUSTER;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table s = ReadCsv("s");
    EXPECT_EQ(HeaderText(s),
              "cluster,num_nodes,num_links,ave_links_per_node,density,diameter_unwt,ave_shortpath_unwt");
    EXPECT_EQ(RowsText(s), c.rows);
    const Table sn = ReadCsv("sn");
    EXPECT_EQ(HeaderText(sn), "node_id,cluster,weight_sum1hop,eccentr_unwt_out");
    EXPECT_EQ(sn.rows.size(), c.nodes);
    EXPECT_EQ(Cell(sn, "eccentr_unwt_out", 3), "2");  // node 3, an end of the path
  }
}

// The summary's node columns need every node: a node subset does not narrow
// the rows.
TEST_F(SummaryEndToEnd, NodeColumnsWriteEveryNode) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n");
  WriteFile("sub.csv", "id,source\n1,1\n");
  const std::string program = "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub OUT_NODES=sn; SHORTPATH;";
  const Outcome plain = Nodrix(program);
  ASSERT_EQ(plain.status, 0) << plain.log;
  EXPECT_EQ(RowsText(ReadCsv("sn")), "1;");
  const Outcome with = Nodrix(program + " SUMMARY SHORTPATH=UNWEIGHT;");
  ASSERT_EQ(with.status, 0) << with.log;
  EXPECT_EQ(RowsText(ReadCsv("sn")), "0,1,2;1,2,1;2,1,2;");
}

TEST_F(SummaryEndToEnd, WithoutOutNodesNoNodeArraysAndOneRow) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n");
  WriteFile("nodes.csv", "node_id,cluster\n0,0\n1,0\n2,1\n");
  // Clusters given but no BY_CLUSTER: one row for the whole graph, id 0.
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES=nodes; SUMMARY OUT=s SHORTPATH=UNWEIGHT;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(RowsText(ReadCsv("s")), "0,3,2,0.6666666666666666,0.3333333333333333,2,1.3333333333333333;");
}

// Biconnected components or an approximate diameter on a directed graph end
// the call; nothing is written and an earlier data set stays.
TEST_F(SummaryEndToEnd, DirectedRefusalsWriteNothing) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n");
  const std::string earlier = "cluster_id\n7\n";
  const struct {
    const char* options;
    const char* what;
  } cases[] = {
      {"CONCOMP=2", "bi-connected components"},
      {"DIAMETER_APPROX=BOTH", "approximate diameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    WriteFile("s.csv", earlier);
    const Outcome r =
        Nodrix(std::string("NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; SUMMARY OUT=s ") + c.options + ";");
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
    EXPECT_TRUE(Has(r.log, c.what)) << r.log;
    EXPECT_EQ(Slurp(dir_ + "/s.csv"), earlier);
  }
}

// Path statistics need weights of 0 or more; counts and components do not.
TEST_F(SummaryEndToEnd, NegativeWeightsRefusedOnlyForPaths) {
  WriteFile("neg.csv", "from_id,to_id,weight\n0,1,-2\n1,2,1\n");
  const struct {
    const char* options;
    int status;
  } cases[] = {{"SHORTPATH=UNWEIGHT", 1}, {"DIAMETER_APPROX=WEIGHT", 1}, {"CONCOMP=2", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=neg; SUMMARY OUT=s ") + c.options + ";");
    EXPECT_EQ(r.status, c.status) << r.log;
    EXPECT_EQ(Has(r.log, "Link weights cannot be negative"), c.status != 0) << r.log;
  }
}

}  // namespace
