// MINSPANTREE end to end: the rows of MINSPANTREE OUT in the order the tree
// took them, its variables with and without labels and weights, the input's
// variable names, the log lines, and refused requests that leave earlier
// outputs alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class MstEndToEnd : public ProgramTest {};

// Sorted by weight: 1-2 (1), 0-2 (2), 0-1 (4) closes a cycle, 3-3 is a self
// link, then the two links of weight 5 in the order the sort leaves them.
constexpr const char* kRoads =
    "from_id,to_id,weight\n"
    "0,1,4\n"
    "1,2,1\n"
    "0,2,2\n"
    "2,3,5\n"
    "3,3,0\n"
    "1,3,5\n";

TEST_F(MstEndToEnd, WritesTheTreeInKruskalOrderWithTheLogLines) {
  WriteFile("roads.csv", kRoads);
  const Outcome r = Nodrix("NODRIX DATA_LINKS=roads; MINSPANTREE OUT=tree LOGLEVEL=1;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_TRUE(Has(r.log, "Min Spanning Tree Length = 3")) << r.log;
  EXPECT_TRUE(Has(r.log, "Min Spanning Tree Weight = 8")) << r.log;
  const Table t = ReadCsv("tree");
  EXPECT_EQ(HeaderText(t), "from_id,to_id,weight");
  EXPECT_EQ(RowsText(t), "1,2,1;0,2,2;1,3,5;");

  // Without LOGLEVEL the result lines stay out of the log.
  const Outcome quiet = Nodrix("NODRIX DATA_LINKS=roads; MINSPANTREE OUT=tree;");
  ASSERT_EQ(quiet.status, 0) << quiet.log;
  EXPECT_FALSE(Has(quiet.log, "Min Spanning Tree")) << quiet.log;
}

struct VarCase {
  const char* name;
  const char* links;  // CSV text of the links data set
  const char* statements;
  const char* header;
  const char* rows;
};

TEST_F(MstEndToEnd, VariablesFollowLabelsAndWeights) {
  const VarCase cases[] = {
      // Equal weights: the sort leaves the three links as 2, 1, 0.
      {"ids without weights", "from_id,to_id\n0,1\n1,2\n2,0\n", "", "from_id,to_id", "2,0;1,2;"},
      {"text labels with weights", "from_label,to_label,weight\nab,cd,2\ncd,ef,1\nab,ef,3\n", "",
       "from_id,to_id,from_label,to_label,weight", "1,2,cd,ef,1;0,1,ab,cd,2;"},
      // Each label column holds a label longer than the other's values.
      {"a label longer than either template stays whole",
       "from_label,to_label,weight\nx,yy,1\nyy,a_rather_long_label,2\nlonger_from_label,x,3\n", "",
       "from_id,to_id,from_label,to_label,weight",
       "0,1,x,yy,1;1,2,yy,a_rather_long_label,2;3,0,longer_from_label,x,3;"},
      {"numeric labels", "from_label,to_label,weight\n10,20,2\n20,30,1\n", "",
       "from_id,to_id,from_label,to_label,weight", "1,2,20,30,1;0,1,10,20,2;"},
      {"input names carry over", "src,dst,cost\n0,1,3\n1,2,1\n0,2,2\n",
       "DATA_LINKS_VAR FROM_ID=src TO_ID=dst WEIGHT=cost;", "src,dst,cost", "1,2,1;0,2,2;"},
  };
  for (const VarCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("links.csv", c.links);
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links; ") + c.statements + " MINSPANTREE OUT=tree;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table t = ReadCsv("tree");
    EXPECT_EQ(HeaderText(t), c.header);
    EXPECT_EQ(RowsText(t), c.rows);
  }
}

TEST_F(MstEndToEnd, DisconnectedInputGivesAForest) {
  WriteFile("links.csv", "from_id,to_id,weight\n0,1,1\n2,3,2\n3,4,1.5\n2,4,7\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links; MINSPANTREE OUT=tree;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(RowsText(ReadCsv("tree")), "0,1,1;3,4,1.5;2,3,2;");
}

// A refused request ends the call with an error and leaves the earlier
// output as it was.
TEST_F(MstEndToEnd, RefusedRequestsLeaveEarlierOutputs) {
  WriteFile("roads.csv", kRoads);
  const std::string earlier = "from_id,to_id\n7,8\n";
  const struct {
    const char* name;
    const char* program;
    const char* message;
  } cases[] = {
      {"directed graph", "NODRIX DATA_LINKS=roads GRAPH_DIRECTION=DIRECTED; MINSPANTREE OUT=tree;",
       "ERROR: The MINSPANTREE algorithm is only supported for undirected graphs."},
      {"no graph input", "NODRIX; MINSPANTREE OUT=tree;", "MINSPANTREE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("tree.csv", earlier);
    const Outcome r = Nodrix(c.program);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
    EXPECT_EQ(Slurp(dir_ + "/tree.csv"), earlier);
  }
}

// The last allocations of a call belong to the tree and its writer: a call
// that fails on one of them leaves the earlier file as it was; one that gets
// past it writes the whole tree.
TEST_F(MstEndToEnd, OutOfMemoryLeavesNoPartialTree) {
  WriteFile("roads.csv", kRoads);
  const std::string earlier = "from_id,to_id\n7,8\n";
  const std::string program = "NODRIX DATA_LINKS=roads; MINSPANTREE OUT=tree;";
  auto failAt = [&](int k) {
    WriteFile("tree.csv", earlier);
    return Nodrix(program, "NODRIX_FAIL_ALLOC=" + std::to_string(k));
  };
  const int lo = FirstPastLastAllocation(failAt);
  ASSERT_GT(lo, 30);
  for (int k = lo - 30; k <= lo; ++k) {
    const Outcome r = failAt(k);
    if (r.status == 0) {
      EXPECT_EQ(RowsText(ReadCsv("tree")), "1,2,1;0,2,2;1,3,5;") << k;
    } else {
      EXPECT_NE(r.status, -1) << k;
      EXPECT_EQ(Slurp(dir_ + "/tree.csv"), earlier) << k << "\n" << r.log;
    }
  }
}

}  // namespace
