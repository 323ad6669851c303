// CLIQUE, CORE and CYCLE through the real nodrix program: the CLIQUE OUT
// rows and variables, the count stop, a directed graph refused, the core
// columns of OUT_NODES, the cycle modes, CYCLE OUT and CYCLE_STATUS.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

// The count line of the all-cycles modes, "cycle" for one.
std::string CountNote(int count) {
  return "NOTE: The graph has " + std::to_string(count) + (count == 1 ? " cycle." : " cycles.");
}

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
    if (!c.in.empty()) { EXPECT_EQ(Column(t, "kcore_in"), c.in) << c.program; }
    if (!c.out.empty()) { EXPECT_EQ(Column(t, "kcore_out"), c.out) << c.program; }
  }
  // In-cores of an undirected graph are refused by the option checks.
  const Outcome r = Nodrix("NODRIX DATA_LINKS=tri OUT_NODES=n; CORE DIRECTION=IN;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
}

TEST_F(CliqueCoreEndToEnd, CycleModesNotesAndOutput) {
  // All cycles of the directed triangle: four rows, the last repeating the
  // first node.
  Outcome r = Nodrix("NODRIX DATA_LINKS=dcyc GRAPH_DIRECTION=DIRECTED; CYCLE MODE=GET_ALL_CYCLES OUT=cy;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  CYCLE_STATUS=OK");
  EXPECT_TRUE(Has(r.log, "NOTE: The graph does have a cycle.")) << r.log;
  EXPECT_TRUE(Has(r.log, CountNote(1))) << r.log;
  Table t = ReadCsv("cy");
  EXPECT_EQ(t.header, (Strings{"cycle_id", "cycle_order", "node_id"}));
  EXPECT_EQ(Column(t, "cycle_order"), (Strings{"0", "1", "2", "3"}));
  EXPECT_EQ(Column(t, "node_id"), (Strings{"0", "1", "2", "0"}));

  // Counting only: the notes, no output.
  r = Nodrix("NODRIX DATA_LINKS=dcyc GRAPH_DIRECTION=DIRECTED; CYCLE MODE=HAS_ALL_CYCLES OUT=cz;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, CountNote(1))) << r.log;
  EXPECT_FALSE(Exists("cz"));

  // Undirected: HAS_ALL and GET_ALL agree; a tree has none.
  for (const char* mode : {"HAS_ALL_CYCLES", "GET_ALL_CYCLES"}) {
    r = Nodrix(std::string("NODRIX DATA_LINKS=tri; CYCLE MODE=") + mode + ";");
    EXPECT_TRUE(Has(r.log, CountNote(1))) << mode << r.log;
    r = Nodrix(std::string("NODRIX DATA_LINKS=path; CYCLE MODE=") + mode + ";");
    EXPECT_TRUE(Has(r.log, "NOTE: The graph does not have a cycle.")) << mode << r.log;
    EXPECT_TRUE(Has(r.log, CountNote(0))) << mode << r.log;
  }

  // One cycle (no MODE) with labels; the test alone writes nothing.
  r = Nodrix("NODRIX DATA_LINKS=trilab; CYCLE OUT=one;");
  ASSERT_EQ(r.status, 0) << r.log;
  t = ReadCsv("one");
  EXPECT_EQ(t.header, (Strings{"cycle_id", "cycle_order", "node_id", "label"}));
  EXPECT_EQ(Column(t, "label"), (Strings{"ann", "bob", "cy", "ann"}));
  r = Nodrix("NODRIX DATA_LINKS=path; CYCLE MODE=HAS_CYCLE OUT=none;");
  EXPECT_TRUE(Has(r.log, "NOTE: The graph does not have a cycle.")) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_FALSE(Exists("none"));
}

TEST_F(CliqueCoreEndToEnd, CycleLimits) {
  // The process has used CPU time before the search, so MAXTIME=0 stops it.
  Outcome r = Nodrix("NODRIX DATA_LINKS=tri; CYCLE MODE=GET_ALL_CYCLES MAXTIME=0 OUT=cy;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  CYCLE_STATUS=TIMELIMIT");
  WriteFile("k4.csv", "from_id,to_id\n0,1\n0,2\n0,3\n1,2\n1,3\n2,3\n");
  r = Nodrix("NODRIX DATA_LINKS=k4; CYCLE MODE=GET_ALL_CYCLES MAXCYCLES=2 OUT=cy;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, CountNote(2))) << r.log;
  EXPECT_EQ(ReadCsv("cy").rows.size(), 9u);  // 0-1-2 and 0-1-2-3, closed
  r = Nodrix("NODRIX DATA_LINKS=k4; CYCLE MODE=HAS_ALL_CYCLES MINLENGTH=4;");
  EXPECT_TRUE(Has(r.log, CountNote(3))) << r.log;
}

// Real networks (tests/data): the length limit prunes the search, and the
// counts equal networkx's simple_cycles with length_bound (3.6.1) on the same
// links. dolphins 62 nodes, 159 links; the US power grid 4,941 nodes, 6,594
// links; C. elegans neural network directed, 297 nodes, 2,345 arcs.
TEST_F(CliqueCoreEndToEnd, LengthLimitOnRealNetworks) {
  for (const char* name : {"dolphins", "power", "celegans"}) {
    std::ifstream in(std::string(CLIQ_TEST_DATA_DIR) + "/cycle_" + name + "_links.csv");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << name;
    WriteFile(std::string(name) + ".csv", text.str());
  }
  const struct {
    const char* data;
    const char* options;
    int count;
  } cases[] = {
      {"dolphins", "MODE=HAS_ALL_CYCLES MAXLENGTH=3 MAXTIME=30", 95},
      {"dolphins", "MODE=GET_ALL_CYCLES MAXLENGTH=3", 95},
      {"dolphins", "MODE=HAS_ALL_CYCLES MAXLENGTH=4", 373},
      {"dolphins", "MODE=GET_ALL_CYCLES MAXLENGTH=5", 1279},
      {"dolphins", "MODE=GET_ALL_CYCLES MINLENGTH=4 MAXLENGTH=5", 1184},
      {"dolphins", "MODE=HAS_ALL_CYCLES MINLENGTH=5 MAXLENGTH=5", 906},
      {"power", "MODE=GET_ALL_CYCLES MAXLENGTH=8", 67042},
      {"power", "MODE=HAS_ALL_CYCLES MAXLENGTH=8", 67042},
      {"celegans", "MODE=HAS_ALL_CYCLES MAXLENGTH=1", 0},
      {"celegans", "MODE=GET_ALL_CYCLES MAXLENGTH=2", 197},
      {"celegans", "MODE=HAS_ALL_CYCLES MAXLENGTH=3", 628},
      {"celegans", "MODE=GET_ALL_CYCLES MAXLENGTH=4", 2620},
      {"celegans", "MODE=HAS_ALL_CYCLES MINLENGTH=3 MAXLENGTH=4", 2423},
  };
  for (const auto& c : cases) {
    const std::string dir = std::string(c.data) == "celegans" ? " GRAPH_DIRECTION=DIRECTED" : "";
    const Outcome r =
        Nodrix(std::string("NODRIX DATA_LINKS=") + c.data + dir + "; CYCLE " + c.options + " OUT=cy;");
    ASSERT_EQ(r.status, 0) << c.data << " " << c.options << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK  CYCLE_STATUS=OK") << c.data << " " << c.options;
    EXPECT_TRUE(Has(r.log, CountNote(c.count)))
        << c.data << " " << c.options << r.log;
    EXPECT_FALSE(Has(r.log, "WARNING")) << c.data << " " << c.options << r.log;
  }
  // The first cycle of the limited search is the first of the unlimited one
  // of at most that length: MAXCYCLES=1 stops there.
  Outcome r = Nodrix("NODRIX DATA_LINKS=dolphins; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH=4 OUT=all;");
  ASSERT_EQ(r.status, 0) << r.log;
  r = Nodrix("NODRIX DATA_LINKS=dolphins; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH=4 MAXCYCLES=1 OUT=one;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table all = ReadCsv("all"), one = ReadCsv("one");
  ASSERT_FALSE(one.rows.empty());
  ASSERT_GE(all.rows.size(), one.rows.size());
  for (size_t k = 0; k < one.rows.size(); ++k) EXPECT_EQ(one.rows[k], all.rows[k]) << k;
}

// The status word and the log after each mode and stop: GET_CYCLE and the
// all-cycles modes set CYCLE_STATUS (OK, or TIMELIMIT at MAXTIME); a
// MAXCYCLES stop sets no word; HAS_CYCLE none. Each stop warns that the list
// may be partial.
TEST_F(CliqueCoreEndToEnd, CycleStatusWordsAndStopWarnings) {
  WriteFile("k5.csv", "from_id,to_id\n0,1\n0,2\n0,3\n0,4\n1,2\n1,3\n1,4\n2,3\n2,4\n3,4\n");
  const struct {
    const char* options;
    const char* status;
    const char* warning;  // "" for none
    int count;            // -1: no count line
  } cases[] = {
      {"MODE=HAS_CYCLE", "STATUS=OK", "", -1},
      {"MODE=GET_CYCLE", "STATUS=OK  CYCLE_STATUS=OK", "", -1},
      {"MODE=HAS_CYCLE MAXLENGTH=3", "STATUS=OK", "", -1},
      {"MODE=HAS_ALL_CYCLES", "STATUS=OK  CYCLE_STATUS=OK", "", 37},
      {"MODE=GET_ALL_CYCLES MAXLENGTH=4", "STATUS=OK  CYCLE_STATUS=OK", "", 25},
      {"MODE=GET_ALL_CYCLES MAXCYCLES=37", "STATUS=OK", "MAXCYCLES", 37},
      {"MODE=HAS_ALL_CYCLES MAXCYCLES=3", "STATUS=OK", "MAXCYCLES", 3},
      {"MODE=GET_ALL_CYCLES MAXCYCLES=1", "STATUS=OK", "MAXCYCLES", 1},
      {"MODE=GET_ALL_CYCLES MAXLENGTH=3 MAXCYCLES=4", "STATUS=OK", "MAXCYCLES", 4},
      {"MODE=GET_ALL_CYCLES MAXTIME=0", "STATUS=OK  CYCLE_STATUS=TIMELIMIT", "MAXTIME", 0},
      {"MODE=HAS_ALL_CYCLES MAXLENGTH=3 MAXTIME=0", "STATUS=OK  CYCLE_STATUS=TIMELIMIT", "MAXTIME", 0},
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=k5; CYCLE ") + c.options + " OUT=cy;");
    ASSERT_EQ(r.status, 0) << c.options << r.log;
    EXPECT_EQ(StatusOf(r), c.status) << c.options;
    if (c.count != 0) {
      EXPECT_TRUE(Has(r.log, "NOTE: The graph does have a cycle.")) << c.options << r.log;
    }
    if (c.count >= 0) {
      EXPECT_TRUE(Has(r.log, CountNote(c.count))) << c.options << r.log;
    }
    if (*c.warning != '\0') {
      EXPECT_TRUE(Has(r.log, std::string("WARNING: CYCLE stopped at the ") + c.warning + "= limit: the " +
                                 std::to_string(c.count) + (c.count == 1 ? " cycle" : " cycles") +
                                 " found may be only part of the graph's cycles."))
          << c.options << r.log;
    } else {
      EXPECT_FALSE(Has(r.log, "WARNING")) << c.options << r.log;
    }
  }
}

}  // namespace
