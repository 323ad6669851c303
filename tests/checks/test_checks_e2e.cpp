// The option checks through the nodrix program: every violation of a call
// printed before the call fails once, the step report at DBGLEVEL 1, and
// the status variable.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

// Runs nodrix programs through ProgramTest's Nodrix helper, with four small CSV data sets written
// by SetUp, and checks the exit status, the log's ERROR lines and the status macro text of each
// run. Errors keeps only the lines that begin with "ERROR:", in log order, so a test can compare
// the exact list of violations a call printed. The cases cover conflicting inputs, a statement or
// algorithm without its input, BY_CLUSTER without DATA_NODES, and which graph object CONCOMP uses.
class ChecksE2E : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Stops before writing the data sets when the base setup skipped the test or failed fatally.
    if (IsSkipped() || HasFatalFailure()) return;
    Write("links.csv", "from_id,to_id\n0,1\n1,2\n");
    Write("nodes.csv", "id\n0\n1\n2\n");
    Write("matrix.csv", "var1,var2\n0,1\n1,0\n");
    Write("lmatrix.csv", "var1,var2\n0,1\n1,0\n");
  }
  void Write(const std::string& name, const std::string& text) { WriteFile(name, text); }

  // The ERROR lines of a log, in order.
  static std::vector<std::string> Errors(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    // rfind with position 0 only matches at the start, so this is a prefix test; a line that has
    // "ERROR:" later in it is not kept.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ERROR:", 0) == 0) out.push_back(line);
    return out;
  }
};

// Expected messages, in the order the first checks print them: matrix against links, matrix
// against links matrix, then links matrix against links.
constexpr const char* kMsg14 =
    "ERROR: A dense matrix data set (DATA_MATRIX) and a sparse links data set (DATA_LINKS) are both specified. Only "
    "one can be used as input at a time.";
constexpr const char* kMsg15 =
    "ERROR: A dense matrix data set (DATA_MATRIX) and a dense links matrix data set (DATA_LINKS_MATRIX) are both "
    "specified. Only one can be used as input at a time.";
constexpr const char* kMsg0 =
    "ERROR: A dense links matrix data set (DATA_LINKS_MATRIX) and a sparse links data set (DATA_LINKS) are both "
    "specified. Only one can be used as input at a time.";
constexpr const char* kMsg1 = "ERROR: A graph algorithm is set but an input graph has not been specified.";
// The step's failure report; note the two spaces after "ERROR:".
constexpr const char* kReport = "ERROR:  in NodrixInfo_OptionsCheck1 with return code = NODRX_RC_ERROR";

TEST_F(ChecksE2E, EveryConflictingInputIsNamedThenTheCallFails) {
  // All three inputs give three conflicting pairs, and each pair is named once before the call
  // fails with status 1.
  Outcome r = Nodrix("NODRIX DATA_MATRIX=matrix DATA_LINKS=links DATA_LINKS_MATRIX=lmatrix;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(Errors(r.log), (std::vector<std::string>{kMsg14, kMsg15, kMsg0})) << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n");
}

TEST_F(ChecksE2E, NodesWithoutLinksAtDebugLevelOne) {
  Outcome r = Nodrix("NODRIX DATA_NODES=nodes DBGLEVEL=1;");
  EXPECT_EQ(r.status, 1) << r.log;
  // The message, then the step's report and the input phase's.
  const std::vector<std::string> errors = Errors(r.log);
  // Asserted first so that errors[0] and errors[1] below never index past the end; further report
  // lines are allowed.
  ASSERT_GE(errors.size(), 2u) << r.log;
  EXPECT_EQ(errors[0], kMsg1);
  EXPECT_EQ(errors[1], kReport);
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n");

  // Below DBGLEVEL 1 only the message prints.
  r = Nodrix("NODRIX DATA_NODES=nodes;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(Errors(r.log), std::vector<std::string>{kMsg1}) << r.log;
}

TEST_F(ChecksE2E, GraphInputAlonePassesTheChecks) {
  // Only the messages are checked, not the status: no conflict message (each contains "specified")
  // and no OptionsCheck1 report may appear.
  for (const char* program : {"NODRIX DATA_LINKS=links;", "NODRIX DATA_LINKS=links DATA_NODES=nodes;",
                              "NODRIX DATA_MATRIX=matrix;"}) {
    Outcome r = Nodrix(program);
    for (const std::string& e : Errors(r.log)) {
      EXPECT_EQ(e.find("specified"), std::string::npos) << program << "\n" << r.log;
      EXPECT_EQ(e.find("OptionsCheck1"), std::string::npos) << program << "\n" << r.log;
    }
  }
}

TEST_F(ChecksE2E, ComponentsAlgorithmChoosesTheGraphObject) {
  struct Case {
    const char* program;
    const char* note;
  };
  // Each row pairs a program with the note it must log at DBGLEVEL 1. Only the row that asks for
  // OUT_LINKS expects the full graph object; THIN, either algorithm and a directed graph all give
  // the thin one.
  const Case cases[] = {
      {"NODRIX DATA_LINKS=links GRAPH_INTERNAL_FORMAT=THIN DBGLEVEL=1; CONCOMP ALGORITHM=UNION_FIND;",
       "NOTE: Using thin graph object.\n"},
      {"NODRIX DATA_LINKS=links GRAPH_INTERNAL_FORMAT=THIN DBGLEVEL=1; CONCOMP ALGORITHM=DFS;",
       "NOTE: Using thin graph object.\n"},
      {"NODRIX DATA_LINKS=links DBGLEVEL=1; CONCOMP ALGORITHM=UNION_FIND;", "NOTE: Using thin graph object.\n"},
      {"NODRIX DATA_LINKS=links DBGLEVEL=1; CONCOMP;", "NOTE: Using thin graph object.\n"},
      {"NODRIX DATA_LINKS=links OUT_LINKS=linkout DBGLEVEL=1; CONCOMP;", "NOTE: Using full graph object.\n"},
      {"NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED DBGLEVEL=1; CONCOMP;", "NOTE: Using thin graph object.\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Nodrix(c.program);
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.log;
    EXPECT_NE(r.log.find(c.note), std::string::npos) << c.program << "\n" << r.log;
    EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\n") << c.program;
  }
  // Below DBGLEVEL 1 neither note prints.
  Outcome r = Nodrix("NODRIX DATA_LINKS=links; CONCOMP;");
  // Checked on the text "graph object", so neither the thin nor the full note may appear.
  EXPECT_EQ(r.log.find("graph object"), std::string::npos) << r.log;
}

TEST_F(ChecksE2E, SecondChecksNeedClusterIdsForByCluster) {
  Outcome r = Nodrix("NODRIX DATA_LINKS=links DBGLEVEL=1; SUMMARY BY_CLUSTER;");
  EXPECT_EQ(r.status, 1) << r.log;
  const std::vector<std::string> errors = Errors(r.log);
  ASSERT_FALSE(errors.empty()) << r.log;
  EXPECT_EQ(errors[0],
            "ERROR: The BY_CLUSTER decomposition has been requested (SUMMARY BY_CLUSTER), but the call gives no "
            "DATA_NODES data set, whose CLUSTER variable defines the subgraphs. Give DATA_NODES= a data set with the "
            "variables id and cluster, or drop BY_CLUSTER.")
      << r.log;
  // The second checks' report is searched for anywhere in the log, not at a fixed position.
  EXPECT_NE(r.log.find("ERROR:  in NodrixInfo_OptionsCheck2 with return code = NODRX_RC_ERROR\n"), std::string::npos)
      << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n");
}

TEST_F(ChecksE2E, StatementWithoutItsInputIsNamed) {
  // No input at all: SUMMARY's message, which names the inputs it accepts, must be the only ERROR
  // line.
  Outcome r = Nodrix("NODRIX; SUMMARY;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(Errors(r.log), std::vector<std::string>{"ERROR: The SUMMARY statement is set but none of its inputs has "
                                                    "been specified. It needs DATA_LINKS or DATA_LINKS_MATRIX."})
      << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n");
}

}  // namespace
