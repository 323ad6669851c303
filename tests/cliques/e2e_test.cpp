// CLIQUE and CORE through the real nodrix program: the CLIQUE OUT rows and
// variables, the count stop, a directed graph refused, and the core columns
// of OUT_NODES.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class CliqueCoreEndToEnd : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile("tri.csv", "from_id,to_id\n0,1\n1,2\n0,2\n2,3\n");
    WriteFile("trilab.csv", "from_label,to_label\nann,bob\nbob,cy\nann,cy\ncy,dee\n");
    WriteFile("path.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,4\n4,5\n");
    WriteFile("dcyc.csv", "from_id,to_id\n0,1\n1,2\n2,0\n3,0\n");
    WriteFile("nodes.csv", "node,weight\n0,1\n1,1\n2,1\n3,1\n");
  }

  static std::vector<std::string> Column(const Table& t, const std::string& name) {
    std::vector<std::string> out;
    for (size_t r = 0; r < t.rows.size(); ++r) out.push_back(t.At(r, name));
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST_F(CliqueCoreEndToEnd, CliqueOutRowsInListOrder) {
  const Outcome r = Nodrix("NODRIX DATA_LINKS=tri; CLIQUE OUT=cl WEIGHT=WEIGHT;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  const Table t = ReadCsv("cl");
  EXPECT_EQ(t.header, (Strings{"clique_id", "node_id"}));
  EXPECT_EQ(Column(t, "clique_id"), (Strings{"0", "0", "0", "1", "1"}));
  EXPECT_EQ(Column(t, "node_id"), (Strings{"0", "1", "2", "2", "3"}));
}

TEST_F(CliqueCoreEndToEnd, CliqueOutLabelsAndNodesIdName) {
  Outcome r = Nodrix("NODRIX DATA_LINKS=trilab; CLIQUE OUT=cl;");
  ASSERT_EQ(r.status, 0) << r.log;
  Table t = ReadCsv("cl");
  EXPECT_EQ(t.header, (Strings{"clique_id", "node_id", "label"}));
  EXPECT_EQ(Column(t, "label"), (Strings{"ann", "bob", "cy", "cy", "dee"}));
  // With a nodes data set, node_id is named like its id variable.
  r = Nodrix("NODRIX DATA_LINKS=tri DATA_NODES=nodes; DATA_NODES_VAR ID=node; CLIQUE OUT=cl;");
  ASSERT_EQ(r.status, 0) << r.log;
  t = ReadCsv("cl");
  EXPECT_EQ(t.header, (Strings{"clique_id", "node"}));
  EXPECT_EQ(t.rows.size(), 5u);
}

TEST_F(CliqueCoreEndToEnd, MaxCliquesStopsWithAWarning) {
  const Outcome r = Nodrix("NODRIX DATA_LINKS=path; CLIQUE OUT=cl MAXCLIQUES=2;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_TRUE(Has(r.log, "WARNING: Clique algorithm stopped on max number of cliques")) << r.log;
  EXPECT_EQ(Column(ReadCsv("cl"), "clique_id"), (Strings{"0", "0", "1", "1", "2", "2"}));
}

TEST_F(CliqueCoreEndToEnd, DirectedGraphEndsWithAnError) {
  const Outcome r = Nodrix("NODRIX DATA_LINKS=dcyc GRAPH_DIRECTION=DIRECTED; CLIQUE OUT=cl;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "clique")) << r.log;
  EXPECT_FALSE(Exists("cl"));
}

TEST_F(CliqueCoreEndToEnd, CoreColumnsOfOutNodes) {
  const struct {
    const char* program;
    Strings header;
    Strings in, out;
  } cases[] = {
      {"NODRIX DATA_LINKS=tri OUT_NODES=n; CORE;", {"node_id", "kcore_out"}, {}, {"2", "2", "2", "1"}},
      {"NODRIX DATA_LINKS=dcyc GRAPH_DIRECTION=DIRECTED OUT_NODES=n; CORE DIRECTION=BOTH;",
       {"node_id", "kcore_in", "kcore_out"}, {"1", "1", "1", "0"}, {"1", "1", "1", "1"}},
      {"NODRIX DATA_LINKS=dcyc GRAPH_DIRECTION=DIRECTED OUT_NODES=n; CORE DIRECTION=IN LOGLEVEL=1;",
       {"node_id", "kcore_in"}, {"1", "1", "1", "0"}, {}},
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(c.program);
    ASSERT_EQ(r.status, 0) << c.program << "\n" << r.log;
    const Table t = ReadCsv("n");
    EXPECT_EQ(t.header, c.header) << c.program;
    if (!c.in.empty()) EXPECT_EQ(Column(t, "kcore_in"), c.in) << c.program;
    if (!c.out.empty()) EXPECT_EQ(Column(t, "kcore_out"), c.out) << c.program;
  }
  // In-cores of an undirected graph are refused by the option checks.
  const Outcome r = Nodrix("NODRIX DATA_LINKS=tri OUT_NODES=n; CORE DIRECTION=IN;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
}

}  // namespace
