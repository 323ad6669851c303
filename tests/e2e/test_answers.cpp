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
const std::vector<Case> kPathCases = {
};

// ---- network flow and assignment
constexpr const char* kMinCost =
    "NODRIX DATA_LINKS=arcs DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; NETFLOW_MINCOST;";

// A node supplies 5 over its single arc of capacity 3: no flow is
// feasible, whatever a cycle of negative cost without capacity elsewhere
// offers. With capacity 10 the flow is feasible and the cycle makes it
// unbounded; with the cycle at capacity 4 the optimum fills it.
const std::vector<Case> kFlowCases = {
    {"infeasible beside a negative cycle without capacity",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,3\n1,2,-1,1e20\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"infeasible, the negative cycle in another component (nodes 0, 1)",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,-1,1e20\n1,0,-1,1e20\n2,3,1,3\n"},
      {"supply.csv", "id,weight\n0,0\n1,0\n2,5\n3,-5\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"infeasible, the negative cycle in another component (nodes 2, 3)",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,3\n2,3,-1,1e20\n3,2,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n3,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"feasible beside a negative cycle without capacity",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,10\n1,2,-1,1e20\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=UNBOUNDED", {}, {}, {}},
    {"feasible, the negative cycle in another component",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,-1,1e20\n1,0,-1,1e20\n2,3,1,10\n"},
      {"supply.csv", "id,weight\n0,0\n1,0\n2,5\n3,-5\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=UNBOUNDED", {}, {}, {}},
    // 5 units over 0->1 at cost 1, 4 round the cycle 1->2->1 at cost -2.
    {"a negative cycle with capacity is filled",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,10\n1,2,-1,4\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=OPTIMAL", {}, {}, {{"flows", "flow_mcf", {5, 4, 4}}}},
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
