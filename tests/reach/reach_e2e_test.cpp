// REACH end to end through the nodrix program: hand-worked sets, the digraph
// example, sets appended into one data set, every output committed, the
// variables of each option set, warnings and progress, refused requests and
// failures that leave earlier files alone; then every form against networkx
// and igraph (check_reach.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class ReachEndToEnd : public ProgramTest {
 protected:
  // check_reach.py's exit status for `args` (0 ok, 1 failed, 77 no networkx
  // or igraph).
  int Check(const std::string& args, std::string* out) { return RunScript("tests/reach/check_reach.py", args, out); }
  void Path() {
    WriteFile("path.csv", "from_id,to_id\n0,1\n1,2\n2,3\n");
    WriteFile("src.csv", "id,reach\n0,1\n");
  }
};

constexpr const char* kDirected = "NODRIX DATA_LINKS=path DATA_NODES_SUB=src GRAPH_DIRECTION=DIRECTED; ";

// The directed path 0->1->2->3 from {0}: the limit and the sources decide.
TEST_F(ReachEndToEnd, PathByLimitWithAndWithoutSources) {
  Path();
  const struct {
    const char* options;
    const char* nodes;
    const char* counts;  // node_id, reach, count, count_not
  } cases[] = {
      {"LIMIT=2", "0,1;1,1;2,1;", "0,1,3,1;"},
      {"LIMIT=2 IGNORE_SELF", "1,1;2,1;", "0,1,2,1;"},  // 4 - 2 - 1
      {"LIMIT=3", "0,1;1,1;2,1;3,1;", "0,1,4,0;"},
      {"", "0,1;1,1;", "0,1,2,2;"},  // LIMIT defaults to 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome r = Nodrix(std::string(kDirected) + "REACH " + c.options + " OUT_NODES=rn OUT_COUNTS=rc;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK");
    const Table nodes = ReadCsv("rn"), counts = ReadCsv("rc");
    EXPECT_EQ(HeaderText(nodes), "node_id,reach");
    EXPECT_EQ(RowsText(nodes), c.nodes);
    EXPECT_EQ(HeaderText(counts), "node_id,reach,count,count_not");
    EXPECT_EQ(RowsText(counts), c.counts);
  }
}

// Links 1->0, 0->2, 2->0 from {0}: in {1, 2}, out {2} and the source itself.
TEST_F(ReachEndToEnd, DigraphCountsOfTheInAndOutSets) {
  WriteFile("path.csv", "from_id,to_id\n1,0\n0,2\n2,0\n");
  WriteFile("src.csv", "id,reach\n0,1\n");
  const struct {
    const char* options;
    const char* row;
  } cases[] = {
      {"", "0,1,2,1,2,2,2,1;"},
      {"IGNORE_SELF", "0,1,1,1,2,1,1,1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome r = Nodrix(std::string(kDirected) + "REACH LIMIT=1 DIGRAPH OUT_COUNTS=rc " + c.options + ";");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table t = ReadCsv("rc");
    EXPECT_EQ(HeaderText(t), "node_id,reach,count,count_not,count_in,count_out,count_in_or_out,count_in_and_out");
    EXPECT_EQ(RowsText(t), c.row);
  }
}

// Where a set leaves no node, count_not_wt is 0, not the rounding left by
// the total less the reached weights (0.3 + 0.2 + 0.1 less 0.1 + 0.2 + 0.3
// is 1.1e-16): a WHERE count_not_wt > 0 keeps no such row.
TEST_F(ReachEndToEnd, NotReachedWeightIsZeroWhereNoNodeIsLeft) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n");
  WriteFile("nodes.csv", "id,weight\n0,0.3\n1,0.2\n2,0.1\n");
  WriteFile("src.csv", "id,reach\n2,1\n");
  const struct {
    const char* options;
    const char* row;  // node_id, weight, reach, count, count_not, count_wt, count_not_wt
  } cases[] = {
      {"LIMIT=2", "2,0.1,1,3,0,0.6,0;"},
      {"LIMIT=2 IGNORE_SELF", "2,0.1,1,2,0,0.5,0;"},
  };
  for (const auto& c : cases) {
    const Outcome r =
        Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_NODES_SUB=src; REACH ") + c.options +
               " OUT_COUNTS=rc;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table t = ReadCsv("rc");
    EXPECT_EQ(HeaderText(t), "id,weight,reach,count,count_not,count_wt,count_not_wt");
    EXPECT_EQ(RowsText(t), c.row) << c.options;
  }
}

// Sets by reach mark in mark order, each set's sources in subset order: a
// node in two sets has a row in each, a source listed twice gets two rows
// but counts once among the sources, and the later source's walk leaves the
// nodes the earlier one reached (and the earlier source) alone.
TEST_F(ReachEndToEnd, SetsAppendIntoOneDataSet) {
  // The path 0-1-...-7, undirected.
  WriteFile("line.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,4\n4,5\n5,6\n6,7\n");
  WriteFile("sub.csv",
            "id,reach\n"
            "7,3\n"   // set 3: {7, 2}; 6 lies 1 hop from 7 and 4 hops from 2
            "0,1\n"   // set 1: {0, 4}
            "4,1\n"
            "2,3\n"
            "5,0\n"   // no set
            "3,2\n"   // set 2: {3, 3}
            "3,2\n");
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=line DATA_NODES_SUB=sub; REACH LIMIT=3 IGNORE_SELF OUT_NODES=rn OUT_COUNTS=rc;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(RowsText(ReadCsv("rn")),
            "1,1;2,1;3,1;5,1;6,1;7,1;"                 // set 1: 0 and 4 left out
            "0,2;1,2;2,2;4,2;5,2;6,2;"                 // set 2 without 3
            "0,3;1,3;3,3;4,3;5,3;6,3;");               // set 3 without 2 and 7
  // node_id, reach, count, count_not: 8 - 6 - 2 distinct sources, 8 - 6 - 1.
  EXPECT_EQ(RowsText(ReadCsv("rc")), "0,1,6,0;4,1,6,0;3,2,6,1;3,2,6,1;7,3,6,0;2,3,6,0;");

  // A set listing a node more often than the graph has nodes.
  Path();
  WriteFile("src.csv", "id,reach\n1,1\n1,1\n1,1\n1,1\n1,1\n1,1\n");
  const Outcome many = Nodrix(std::string(kDirected) + "REACH IGNORE_SELF OUT_COUNTS=rc;");
  ASSERT_EQ(many.status, 0) << many.log;
  EXPECT_EQ(RowsText(ReadCsv("rc")), "1,1,1,2;1,1,1,2;1,1,1,2;1,1,1,2;1,1,1,2;1,1,1,2;");
}

// OUT_LINKS, OUT_NODES and OUT_COUNTS of one statement are all written.
TEST_F(ReachEndToEnd, EveryOutputIsCommitted) {
  Path();
  WriteFile("src.csv", "id,reach\n0,1\n2,2\n");
  const Outcome r =
      Nodrix(std::string(kDirected) + "REACH LIMIT=1 OUT_LINKS=rl OUT_NODES=rn OUT_COUNTS=rc;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table links = ReadCsv("rl");
  EXPECT_EQ(HeaderText(links), "from_id,to_id,reach");
  EXPECT_EQ(RowsText(links), "0,1,1;2,3,2;");
  EXPECT_EQ(RowsText(ReadCsv("rn")), "0,1;1,1;2,2;3,2;");
  EXPECT_EQ(RowsText(ReadCsv("rc")), "0,1,2,2;2,2,2,2;");
}

// The variables of OUT_NODES and OUT_COUNTS follow labels, node weights,
// clusters and DIGRAPH; variables that match an input variable keep its name.
TEST_F(ReachEndToEnd, VariablesFollowTheOptions) {
  WriteFile("ids.csv", "from_id,to_id\n0,1\n1,2\n2,3\n");
  WriteFile("text.csv", "id,label\n0,ab\n1,cd\n2,ef\n3,gh\n");
  WriteFile("nums.csv", "id,label\n0,10\n1,20\n2,30\n3,40\n");
  WriteFile("nodes.csv", "id,cluster,weight\n0,0,2\n1,0,3\n2,1,5\n3,1,7\n");
  WriteFile("weights.csv", "key,mass\n0,2\n1,3\n2,5\n3,7\n");
  WriteFile("sub.csv", "id,reach\n1,1\n");
  const struct {
    const char* name;
    const char* call;
    const char* reach;
    const char* nodesHeader;
    const char* nodesRows;
    const char* countsHeader;
    const char* countsRows;
  } cases[] = {
      {"ids", "DATA_LINKS=ids DATA_NODES_SUB=sub", "", "node_id,reach", "0,1;1,1;2,1;", "node_id,reach,count,count_not",
       "1,1,3,1;"},
      {"text labels", "DATA_LINKS=ids DATA_NODES=text DATA_NODES_SUB=sub", "", "id,label,reach",
       "0,ab,1;1,cd,1;2,ef,1;", "id,label,reach,count,count_not", "1,cd,1,3,1;"},
      {"numeric labels", "DATA_LINKS=ids DATA_NODES=nums DATA_NODES_SUB=sub", "", "id,label,reach",
       "0,10,1;1,20,1;2,30,1;", "id,label,reach,count,count_not", "1,20,1,3,1;"},
      {"weights", "DATA_LINKS=ids DATA_NODES=weights DATA_NODES_SUB=sub; DATA_NODES_VAR ID=key WEIGHT=mass", "",
       "key,reach", "0,1;1,1;2,1;", "key,mass,reach,count,count_not,count_wt,count_not_wt", "1,3,1,3,1,10,7;"},
      // By cluster: {0, 1} and {2, 3}; the set runs in 1's cluster.
      {"clusters", "DATA_LINKS=ids DATA_NODES=nodes DATA_NODES_SUB=sub", "BY_CLUSTER", "id,reach,cluster",
       "0,1,0;1,1,0;", "id,weight,reach,cluster,count,count_not,count_wt,count_not_wt", "1,3,1,0,2,0,5,0;"},
      {"clusters on the whole graph", "DATA_LINKS=ids DATA_NODES=nodes DATA_NODES_SUB=sub", "",
       "id,reach,cluster", "0,1,0;1,1,0;2,1,1;",
       "id,weight,reach,cluster,count,count_not,count_wt,count_not_wt", "1,3,1,0,3,1,10,7;"},
      {"digraph with weights", "DATA_LINKS=ids DATA_NODES=weights DATA_NODES_SUB=sub GRAPH_DIRECTION=DIRECTED; "
       "DATA_NODES_VAR ID=key WEIGHT=mass", "DIGRAPH", "key,reach", "1,1;2,1;",
       "key,mass,reach,count,count_not,count_in,count_out,count_in_or_out,count_in_and_out,count_wt,count_not_wt,"
       "count_in_wt,count_out_wt,count_in_or_out_wt,count_in_and_out_wt",
       "1,3,1,2,2,1,2,3,0,8,9,2,8,10,0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r =
        Nodrix(std::string("NODRIX ") + c.call + "; REACH " + c.reach + " OUT_NODES=rn OUT_COUNTS=rc;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table nodes = ReadCsv("rn"), counts = ReadCsv("rc");
    EXPECT_EQ(HeaderText(nodes), c.nodesHeader);
    EXPECT_EQ(RowsText(nodes), c.nodesRows);
    EXPECT_EQ(HeaderText(counts), c.countsHeader);
    EXPECT_EQ(RowsText(counts), c.countsRows);
  }
}

TEST_F(ReachEndToEnd, WarningsNotesAndProgress) {
  Path();
  const struct {
    const char* program;
    std::vector<const char*> lines;
  } cases[] = {
      {"NODRIX DATA_LINKS=path DATA_NODES_SUB=src; REACH EACH_SOURCE OUT_COUNTS=rc;",
       {"WARNING: The REACH algorithm is set with the EACH_SOURCE option, but a DATA_NODES_SUB data set has been "
        "specified. The nodes subset data will be ignored."}},
      {"NODRIX DATA_LINKS=path DATA_NODES=nodes DATA_NODES_SUB=src; REACH BY_CLUSTER OUT_LINKS=rl;",
       {"NOTE: Using CLUSTER variable from DATA_NODES to partition DATA_LINKS into subgraphs.",
        "WARNING: Using a CLUSTER variable in the DATA_NODES data set together with REACH and OUT_LINKS is not "
        "supported."}},
  };
  WriteFile("nodes.csv", "id,cluster\n0,0\n1,0\n2,1\n3,1\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome r = Nodrix(c.program);
    ASSERT_EQ(r.status, 0) << r.log;
    for (const char* line : c.lines) EXPECT_TRUE(Has(r.log, line)) << r.log;
  }
  // EACH_SOURCE on 2500 nodes: the progress line after sets 1000 and 2000.
  std::string chain = "from_id,to_id\n";
  for (int v = 0; v + 1 < 2500; ++v) chain += std::to_string(v) + "," + std::to_string(v + 1) + "\n";
  WriteFile("chain.csv", chain);
  const Outcome r = Nodrix("NODRIX DATA_LINKS=chain LOGLEVEL=2; REACH EACH_SOURCE LIMIT=2 OUT_COUNTS=rc;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, "reach graph r=1000 of 2500")) << r.log;
  EXPECT_TRUE(Has(r.log, "reach graph r=2000 of 2500")) << r.log;
  EXPECT_FALSE(Has(r.log, "reach graph r=3000")) << r.log;
  const Table t = ReadCsv("rc");
  ASSERT_EQ(t.rows.size(), 2500u);
  EXPECT_EQ(t.At(0, "count"), "3");
  EXPECT_EQ(t.At(1, "count"), "4");
  EXPECT_EQ(t.At(1, "reach"), "2");
}

// Refused requests end the call with an error and leave the earlier files.
TEST_F(ReachEndToEnd, RefusedRequestsLeaveEarlierOutputs) {
  Path();
  WriteFile("nodes.csv", "id,cluster\n0,0\n1,0\n2,1\n3,1\n");
  WriteFile("bad.csv", "id,reach\n9,1\n");
  const std::string earlier = "node_id\n42\n";
  const struct {
    const char* name;
    const char* program;
    const char* message;
  } cases[] = {
      {"no sources", "NODRIX DATA_LINKS=path; REACH OUT_COUNTS=rc;", "DATA_NODES_SUB has not been specified"},
      {"by cluster without clusters", "NODRIX DATA_LINKS=path DATA_NODES_SUB=src; REACH BY_CLUSTER OUT_COUNTS=rc;",
       "the call gives no DATA_NODES data set"},
      {"one of the pair", "NODRIX DATA_LINKS=path DATA_NODES=nodes DATA_NODES_SUB=src; REACH BY_CLUSTER "
       "OUT_COUNTS1=rc;", "OUT_COUNTS1 and OUT_COUNTS2 must be used together"},
      {"pair with nodes", "NODRIX DATA_LINKS=path DATA_NODES=nodes DATA_NODES_SUB=src; REACH BY_CLUSTER "
       "OUT_COUNTS1=rc OUT_COUNTS2=rc2 OUT_NODES=rn;", "can only be used for extracting reach counts"},
      {"pair without clusters", "NODRIX DATA_LINKS=path DATA_NODES_SUB=src; REACH OUT_COUNTS1=rc OUT_COUNTS2=rc2;",
       "can only be used together with a CLUSTER variable"},
      {"digraph undirected", "NODRIX DATA_LINKS=path DATA_NODES_SUB=src; REACH DIGRAPH OUT_COUNTS=rc;",
       "but the graph is undirected"},
      {"digraph limit", "NODRIX DATA_LINKS=path DATA_NODES_SUB=src GRAPH_DIRECTION=DIRECTED; REACH DIGRAPH LIMIT=2 "
       "OUT_COUNTS=rc;", "the LIMIT option is not 1"},
      {"digraph pair", "NODRIX DATA_LINKS=path DATA_NODES=nodes DATA_NODES_SUB=src GRAPH_DIRECTION=DIRECTED; REACH "
       "DIGRAPH BY_CLUSTER OUT_COUNTS1=rc OUT_COUNTS2=rc2;", "the OUT_COUNTS2 option can not be used"},
      {"subset id", "NODRIX DATA_LINKS=path DATA_NODES_SUB=bad; REACH OUT_COUNTS=rc OUT_NODES=rn;",
       "a node identifier does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"rc.csv", "rc2.csv", "rn.csv"}) WriteFile(f, earlier);
    const Outcome r = Nodrix(c.program);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
    for (const char* f : {"rc.csv", "rc2.csv", "rn.csv"}) EXPECT_EQ(Slurp(dir_ + "/" + f), earlier) << f;
  }
}

// A call that fails on any allocation leaves every earlier output as it
// was; one that gets past them writes every output whole.
TEST_F(ReachEndToEnd, OutOfMemoryLeavesNoPartialOutput) {
  Path();
  WriteFile("src.csv", "id,reach\n0,1\n2,2\n");
  const std::string earlier = "node_id\n42\n";
  const std::string program = std::string(kDirected) + "REACH LIMIT=1 OUT_LINKS=rl OUT_NODES=rn OUT_COUNTS=rc;";
  auto failAt = [&](int k) {
    for (const char* f : {"rl.csv", "rn.csv", "rc.csv"}) WriteFile(f, earlier);
    return Nodrix(program, "NODRIX_FAIL_ALLOC=" + std::to_string(k));
  };
  const int lo = FirstPastLastAllocation(failAt);
  ASSERT_GT(lo, 30);
  for (int k = lo - 30; k <= lo; ++k) {
    const Outcome r = failAt(k);
    if (r.status == 0) {
      EXPECT_EQ(RowsText(ReadCsv("rl")), "0,1,1;2,3,2;") << k;
      EXPECT_EQ(RowsText(ReadCsv("rn")), "0,1;1,1;2,2;3,2;") << k;
      EXPECT_EQ(RowsText(ReadCsv("rc")), "0,1,2,2;2,2,2,2;") << k;
    } else {
      EXPECT_NE(r.status, -1) << k;
      for (const char* f : {"rl.csv", "rn.csv", "rc.csv"}) EXPECT_EQ(Slurp(dir_ + "/" + f), earlier) << k << f;
    }
  }
}

// Per-cluster counts on threads: OUT_COUNTS1 holds the 1-hop and
// OUT_COUNTS2 the 2-hop counts whatever LIMIT says, the same rows on one
// thread and on three.
TEST_F(ReachEndToEnd, ThreadedPairOfOneAndTwoHops) {
  WriteFile("two.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,4\n4,5\n5,6\n");
  WriteFile("nodes.csv", "id,cluster\n0,0\n1,0\n2,0\n3,0\n4,1\n5,1\n6,1\n");
  WriteFile("sub.csv", "id,reach\n0,1\n6,2\n");
  auto run = [&](int threads) {
    // The size histogram comes whatever the log level.
    const Outcome r = Nodrix("NODRIX DATA_LINKS=two DATA_NODES=nodes DATA_NODES_SUB=sub NTHREADS=" +
                             std::to_string(threads) + "; REACH BY_CLUSTER LIMIT=3 OUT_COUNTS1=r1 OUT_COUNTS2=r2;");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(Has(r.log, "       2 of        2   <=         10 nodes (100.00%)")) << r.log;
    return std::vector<std::string>{HeaderText(ReadCsv("r1")), RowsText(ReadCsv("r1")), RowsText(ReadCsv("r2"))};
  };
  const std::vector<std::string> one = run(1);
  EXPECT_EQ(one[0], "id,reach,cluster,count,count_not");
  // Cluster 0 is the path 0-1-2-3, cluster 1 the path 4-5-6.
  EXPECT_EQ(one[1], "0,1,0,2,2;6,2,1,2,1;");
  EXPECT_EQ(one[2], "0,1,0,3,1;6,2,1,3,0;");
  const std::vector<std::string> three = run(3);
  // Thread by thread: cluster 0 on thread 0, cluster 1 on thread 1.
  EXPECT_EQ(three, one);
}

// Every form against the networkx and igraph answers of check_reach.py.
TEST_F(ReachEndToEnd, AgreesWithNetworkxAndIgraph) {
  std::string out;
  const int written = Check("write " + Quote(dir_), &out);
  if (written == 77) GTEST_SKIP() << "networkx or python3-igraph is not installed";
  ASSERT_EQ(written, 0) << out;
  const std::string program = Slurp(dir_ + "/program.nodrix");
  const Outcome r = Nodrix(program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_EQ(Check("check " + Quote(dir_), &out), 0) << out;
}

}  // namespace
