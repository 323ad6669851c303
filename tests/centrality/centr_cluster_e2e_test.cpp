// CENTRALITY BY_CLUSTER through the real nodrix program: every node of a kept
// cluster gets its cluster's values as of a graph of its own (networkx
// fixtures), on threads or not; FILTER_SUBGRAPH leaves the small clusters'
// rows out; GRID=YES needs the grid executor module.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/csv_rows.h"
#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

std::vector<std::vector<std::string>> Fixture(const std::string& file) {
  return FixtureRows(std::string(CENTR_TEST_DATA_DIR) + "/" + file, true);
}

// metric -> value by node id.
std::map<std::string, std::map<int, double>> Expected(const std::string& name) {
  std::map<std::string, std::map<int, double>> e;
  for (const auto& r : Fixture("centr_" + name + "_expected.csv"))
    e[r[0]][std::stoi(r[1])] = r[2].empty() ? std::nan("") : std::stod(r[2]);
  return e;
}

class CentrClusterE2E : public ProgramTest {
 protected:
  // The karate club split by its two clubs, as links and nodes data sets.
  void WriteKarateClub(bool withSmallCluster = false) {
    std::string links = "from_id,to_id,weight\n";
    for (const auto& r : Fixture("centr_karate_club_links.csv")) links += r[0] + "," + r[1] + "," + r[2] + "\n";
    std::string nodes = "id,cluster\n";
    for (const auto& r : Fixture("centr_karate_club_clusters.csv")) nodes += r[0] + "," + r[1] + "\n";
    if (withSmallCluster) {
      // Two more nodes in a cluster of their own, linked to each other and to node 0.
      links += "34,35,1\n0,34,1\n";
      nodes += "34,2\n35,2\n";
    }
    WriteFile("links.csv", links);
    WriteFile("nodes_in.csv", nodes);
  }
};

TEST_F(CentrClusterE2E, EveryNodeGetsItsClustersValues) {
  WriteKarateClub();
  const auto e = Expected("karate_club");
  for (const char* threads : {"1", "4"}) {
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=out NTHREADS=") +
                             threads + "; CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH "
                                       "CLUSTERING_COEF BY_CLUSTER;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK");
    const Table out = ReadCsv("out");
    ASSERT_EQ(out.rows.size(), 34u);
    struct Column {
      const char* var;
      const char* metric;
    };
    const Column cols[] = {{"centr_degree_out", "degree_out"},    {"centr_close_wt", "close_wt_2"},
                           {"centr_close_unwt", "close_unwt_2"},  {"centr_between_wt", "between_wt"},
                           {"centr_between_unwt", "between_unwt"}, {"centr_influence1_wt", "infl1_wt"},
                           {"centr_influence2_unwt", "infl2_unwt"}, {"centr_cluster", "cluster"}};
    for (size_t i = 0; i < out.rows.size(); ++i) {
      const int v = out.Int(i, "id");
      for (const Column& c : cols) {
        const double want = e.at(c.metric).at(v);
        EXPECT_NEAR(out.Num(i, c.var), want, 1e-9 * std::max(1.0, std::fabs(want)))
            << c.var << " node " << v << " NTHREADS=" << threads;
      }
    }
  }
}

TEST_F(CentrClusterE2E, FilterSubgraphLeavesTheSmallClustersRowsOut) {
  WriteKarateClub(true);
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=out FILTER_SUBGRAPH=2 NTHREADS=2; "
      "CENTRALITY CLOSE=UNWEIGHT BY_CLUSTER;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table out = ReadCsv("out");
  EXPECT_EQ(out.rows.size(), 34u);
  for (size_t i = 0; i < out.rows.size(); ++i) EXPECT_LT(out.Int(i, "id"), 34);
}

TEST_F(CentrClusterE2E, GridNeedsItsExecutorModule) {
  WriteKarateClub();
  setenv("NODRIX_MISSING_MODULE", "dorven", 1);
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=out; CENTRALITY CLOSE=WEIGHT BY_CLUSTER GRID=YES;");
  unsetenv("NODRIX_MISSING_MODULE");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "ERROR: Failed to create dorven extension.")) << r.log;
  EXPECT_FALSE(Exists("out"));
}

}  // namespace

// The eigenvector metrics and PageRank per cluster, against closed forms: a
// triangle (all 1), a star of four leaves (centre 1, leaves 1/sqrt(4)) and a
// cluster of one node (1.0 without the solver; PageRank (1 - alpha)/1 for
// the lone node). The links across clusters take no part.
TEST_F(CentrClusterE2E, EigenMetricsPerClusterMatchClosedForms) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n0,2\n3,4\n3,5\n3,6\n3,7\n2,3\n7,8\n");
  WriteFile("nodes_in.csv", "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n6,1\n7,1\n8,2\n");
  // Star with k leaves, alpha a: c = (1-a)/(k+1) + a k l, l = (1-a)/(k+1) + a c / k.
  const double a = 0.85, k = 4, base = (1 - a) / (k + 1);
  const double centre = (base + a * k * base) / (1 - a * a), leaf = base + a * centre / k;
  const std::map<int, std::pair<double, double>> want = {
      {0, {1, 1.0 / 3}}, {1, {1, 1.0 / 3}}, {2, {1, 1.0 / 3}}, {3, {1, centre}}, {4, {0.5, leaf}},
      {5, {0.5, leaf}},  {6, {0.5, leaf}},  {7, {0.5, leaf}},  {8, {1, 1 - a}}};
  for (const char* threads : {"1", "2"}) {
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes_in OUT_NODES=out NTHREADS=") +
                             threads + "; CENTRALITY EIGEN=UNWEIGHT PAGERANK=UNWEIGHT PAGERANK_TOL=1e-14 BY_CLUSTER;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK");
    const Table out = ReadCsv("out");
    ASSERT_EQ(out.rows.size(), want.size());
    for (size_t i = 0; i < out.rows.size(); ++i) {
      const auto& [eigen, pagerank] = want.at(out.Int(i, "id"));
      EXPECT_NEAR(out.Num(i, "centr_eigen_unwt"), eigen, 1e-5) << "node " << out.Int(i, "id") << " T=" << threads;
      EXPECT_NEAR(out.Num(i, "centr_pagerank_unwt"), pagerank, 1e-9) << "node " << out.Int(i, "id") << " T=" << threads;
    }
  }
}
