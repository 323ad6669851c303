// Answers a call must get right or refuse: each case runs the nodrix program
// on a small input whose right answer follows from a closed form, and checks
// the exit status, the status variable, the log and the values written. A
// wrong or lost answer never ends with STATUS=OK.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nodrix_test;

// The values of one numeric column of an output, row by row, within a
// relative tolerance (an absolute one for expected zeros).
struct Column {
  std::string member;
  std::string column;
  std::vector<double> values;
  double tol = 1e-9;
};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // file name, text
  std::string program;
  int status;                       // exit status of nodrix
  std::string macro;                // a part of _QZNODRIXST_ ("" for no check)
  std::vector<std::string> has;     // parts of the log
  std::vector<std::string> hasNot;  // parts the log must not hold
  std::vector<Column> columns;      // values written
  std::string env = "";             // environment assignments of the run
};

class Answers : public ProgramTest {
 protected:
  void RunCases(const std::vector<Case>& cases);
};

// Each area keeps its cases in a table of its own below.

// ---- outputs, input readers and the thin graph
const std::vector<Case> kOutputCases = {
};

// ---- eigenvectors, centrality by eigenvectors, PageRank, the weights' scale
const std::vector<Case> kEigenCases = {
};

// ---- path lengths
//
// 1e20 stands for "no path": a call in which a shortest path reaches it ends
// with the path-length error, on every road that measures paths by weight,
// while a path just below it is answered exactly.

// A chain 0 - 1 - ... - links of the given weights, then `tail` more links of
// weight 1.
std::string Chain(const std::vector<std::string>& weights, int tail = 0) {
  std::string s = "from_id,to_id,weight\n";
  int k = 0;
  for (const std::string& w : weights) s += std::to_string(k) + "," + std::to_string(k + 1) + "," + w + "\n", ++k;
  for (int i = 0; i < tail; ++i, ++k) s += std::to_string(k) + "," + std::to_string(k + 1) + ",1\n";
  return s;
}

const std::string kTwoLong = Chain({"6e19", "6e19"});  // 0 to 2: 1.2e20
const std::string kElevenLong = Chain(std::vector<std::string>(11, "1e19"));  // 0 to 11: 1.1e20
const std::string kNineLong = Chain(std::vector<std::string>(9, "1e19"));  // 0 to 9: 9e19
// kTwoLong as cluster 0, beside a cluster 1 of one short link.
const std::string kClusteredLinks = kTwoLong + "3,4,1\n";
const std::string kClusters = "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n";
const char* const kPathLimitText = "A shortest path is 1e20 long or longer";

// A call that must end with the path-length error; the clustered links need
// "DATA_NODES=clusters" among the NODRIX options.
Case TooLong(const char* name, const std::string& links, const std::string& statements, const std::string& nodrix = "") {
  return {name,
          {{"links.csv", links}, {"clusters.csv", kClusters}},
          "NODRIX DATA_LINKS=links OUT_NODES=nodes " + nodrix + "; " + statements,
          1,
          "STATUS=ERROR",
          {kPathLimitText},
          {},
          {}};
}

// Closeness of node k on a chain of 10 nodes with links of length w:
// 9 / (w * the sum of its hop distances).
double ChainCloseness(int k, double w) { return 9 / (w * (k * (k + 1) / 2 + (9 - k) * (10 - k) / 2)); }

const std::vector<Case> kPathCases = {
    TooLong("SUMMARY: a path of two links of 6e19", kTwoLong, "SUMMARY OUT=sum SHORTPATH=WEIGHT;"),
    TooLong("SUMMARY: a path of eleven links of 1e19", kElevenLong, "SUMMARY OUT=sum SHORTPATH=BOTH;"),
    TooLong("SUMMARY: approximate diameter", kTwoLong, "SUMMARY OUT=sum DIAMETER_APPROX=WEIGHT;"),
    TooLong("SUMMARY by cluster on threads", kClusteredLinks, "SUMMARY OUT=sum SHORTPATH=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters NTHREADS=2"),
    // More than 10,000 nodes: the sources are spread over the threads.
    TooLong("SUMMARY over source threads", Chain({"6e19", "6e19"}, 10000), "SUMMARY OUT=sum SHORTPATH=WEIGHT;",
            "NTHREADS=2"),
    TooLong("CENTRALITY closeness", kTwoLong, "CENTRALITY CLOSE=WEIGHT;"),
    TooLong("CENTRALITY betweenness", kTwoLong, "CENTRALITY BETWEEN=WEIGHT;"),
    TooLong("CENTRALITY link betweenness", kElevenLong, "CENTRALITY BETWEEN=WEIGHT;", "OUT_LINKS=olinks"),
    TooLong("CENTRALITY on threads", kTwoLong, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT;", "NTHREADS=2"),
    TooLong("CENTRALITY by cluster", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters"),
    TooLong("CENTRALITY by cluster on threads", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters NTHREADS=2"),
    TooLong("CENTRALITY on the grid", kTwoLong, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT GRID=YES;"),
    TooLong("CENTRALITY by cluster on the grid", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BY_CLUSTER GRID=YES;",
            "DATA_NODES=clusters"),
    TooLong("SHORTPATH between the ends", kTwoLong, "SHORTPATH SOURCE_ID=0 SINK_ID=2 OUT=sp;"),
    TooLong("SHORTPATH from one source", kTwoLong, "SHORTPATH SOURCE_ID=0 OUT=sp;"),
    TooLong("SHORTPATH longest of all pairs", kTwoLong, "SHORTPATH OUTFLAG=LONGEST OUT=sp;"),
    // A search that ends before any path reaches 1e20 answers.
    {"SHORTPATH to a node 6e19 away",
     {{"links.csv", kTwoLong}},
     "NODRIX DATA_LINKS=links; SHORTPATH SOURCE_ID=0 SINK_ID=1 OUT=sp;",
     0,
     "STATUS=OK",
     {},
     {kPathLimitText},
     {{"sp", "weight", {6e19}}}},
    // Just below the limit every length is exact: a chain of 10 nodes with
    // links of w = 1e19 has diameter 9w, mean length (2 sum_d d (10 - d)) w /
    // 90 = 330w / 90, closeness 9 / (w sum_j |k - j|) and betweenness
    // 2k(9 - k) / (8 * 9).
    {"a chain 9e19 long",
     {{"links.csv", kNineLong}},
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; SUMMARY OUT=sum SHORTPATH=WEIGHT; "
     "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT; SHORTPATH SOURCE_ID=9 SINK_ID=0 OUT=sp;",
     0,
     "STATUS=OK",
     {},
     {kPathLimitText},
     {{"sum", "diameter_wt", {9e19}},
      {"sum", "ave_shortpath_wt", {330e19 / 90}},
      {"nodes", "eccentr_wt_out", {9e19, 8e19, 7e19, 6e19, 5e19, 5e19, 6e19, 7e19, 8e19, 9e19}},
      {"nodes",
       "centr_close_wt",
       {ChainCloseness(0, 1e19), ChainCloseness(1, 1e19), ChainCloseness(2, 1e19), ChainCloseness(3, 1e19),
        ChainCloseness(4, 1e19), ChainCloseness(5, 1e19), ChainCloseness(6, 1e19), ChainCloseness(7, 1e19),
        ChainCloseness(8, 1e19), ChainCloseness(9, 1e19)}},
      {"nodes", "centr_between_wt", {0, 8 / 36.0, 14 / 36.0, 18 / 36.0, 20 / 36.0, 20 / 36.0, 18 / 36.0, 14 / 36.0,
                                     8 / 36.0, 0}},
      {"sp", "to_id", {8, 7, 6, 5, 4, 3, 2, 1, 0}}}},
};

// ---- network flow and assignment
const std::vector<Case> kFlowCases = {
};

TEST_F(Answers, Outputs) { RunCases(kOutputCases); }
TEST_F(Answers, Eigen) { RunCases(kEigenCases); }
TEST_F(Answers, Paths) { RunCases(kPathCases); }
TEST_F(Answers, Flows) { RunCases(kFlowCases); }

// Runs every case in a fresh copy of its files.
void Answers::RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf " + Quote(dir_) + "/*").c_str());
    for (const auto& [name, text] : c.files) WriteFile(name, text);
    const Outcome r = Nodrix(c.program, c.env);
    EXPECT_EQ(r.status, c.status) << r.log;
    if (!c.macro.empty()) {
      EXPECT_TRUE(Has(StatusOf(r), c.macro)) << StatusOf(r) << "\n" << r.log;
    }
    for (const std::string& part : c.has) EXPECT_TRUE(Has(r.log, part)) << part << "\n" << r.log;
    for (const std::string& part : c.hasNot) EXPECT_FALSE(Has(r.log, part)) << part << "\n" << r.log;
    for (const Column& col : c.columns) {
      const Table tab = ReadCsv(col.member);
      const int at = tab.Col(col.column);
      ASSERT_GE(at, 0) << col.member << " has no column " << col.column << "\n" << r.log;
      ASSERT_EQ(tab.rows.size(), col.values.size()) << col.member << "\n" << r.log;
      for (size_t i = 0; i < col.values.size(); ++i) {
        const std::string& cell = tab.rows[i].at(at);
        const double want = col.values[i];
        if (std::isnan(want)) {
          EXPECT_EQ(cell, "") << col.member << "." << col.column << " row " << i;
          continue;
        }
        ASSERT_FALSE(cell.empty()) << col.member << "." << col.column << " row " << i << " is missing";
        const double got = std::stod(cell);
        const double tol = want == 0 ? col.tol : col.tol * std::fabs(want);
        EXPECT_NEAR(got, want, tol) << col.member << "." << col.column << " row " << i;
      }
    }
  }
}

}  // namespace
