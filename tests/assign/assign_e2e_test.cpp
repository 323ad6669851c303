// LINEAR_ASSIGNMENT through the real nodrix program: the OUT data set of a
// cost matrix, of EM input and of a bipartite graph, the LAP status word,
// and calls that fail without touching earlier outputs.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <string>

namespace {

using namespace nodrix_test;

class AssignEndToEnd : public ProgramTest {
 protected:
  Outcome Run(const std::string& program) { return Nodrix(program); }
  // The rows of a table, fields joined by "," and rows ended by ";".
  static std::string Rows(const Table& t) {
    std::string s;
    for (const Row& r : t.rows) {
      for (size_t k = 0; k < r.size(); ++k) s += (k ? "," : "") + r[k];
      s += ";";
    }
    return s;
  }
};

// A 3 x 3 matrix assigned 0->1, 1->2, 2->0: the ID variable first, the
// observation number, the column's name and its cost.
TEST_F(AssignEndToEnd, MatrixWithIdVariable) {
  WriteFile("costs.csv", "name,c1,c2,cost3\nr1,5,1,9\nr2,7,8,2\nr3,1,6,7\n");
  const Outcome r = Run("NODRIX DATA_MATRIX=costs; LINEAR_ASSIGNMENT ID=(name) OUT=assign;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=OPTIMAL");
  const Table t = ReadCsv("assign");
  EXPECT_EQ(t.header, (Row{"name", "obs_id", "assign", "cost"}));
  EXPECT_EQ(Rows(t), "r1,1,c2,1;r2,2,cost3,2;r3,3,c1,1;");
  EXPECT_TRUE(Has(r.log, "Linear Assignment Problem Minimum-Cost is                4")) << r.log;
}

// More rows than columns: the row left without a column is skipped but its
// number is used up; a pair through a missing cost writes an empty cost and
// makes the status INFEASIBLE; the matrix cannot be its own output.
TEST_F(AssignEndToEnd, MatrixRowsSkippedMissingAndInPlace) {
  const struct {
    const char* name;
    const char* csv;
    const char* program;
    const char* rows;
    const char* status;
  } cases[] = {
      {"FourByThree", "a,b,c\n1,2,3\n4,,6\n7,8,9\n0,5,5\n", "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;",
       "1,b,2;2,c,6;4,a,0;", "STATUS=OK  LAP_STATUS=OPTIMAL"},
      {"MissingCost", "a,b\n,\n1,2\n", "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;", "1,b,;2,a,1;",
       "STATUS=OK  LAP_STATUS=INFEASIBLE"},
      {"WeightSelectsColumns", "id,a,b,c\n7,3,1,0\n8,2,9,0\n",
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT WEIGHT=(a b) OUT=out;", "1,b,1;2,a,2;",
       "STATUS=OK  LAP_STATUS=OPTIMAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("m.csv", c.csv);
    const Outcome r = Run(c.program);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), c.status);
    const Table t = ReadCsv("out");
    EXPECT_EQ(t.header, (Row{"obs_id", "assign", "cost"}));
    EXPECT_EQ(Rows(t), c.rows);
  }
  WriteFile("m.csv", "a,b\n3,1\n2,9\n");
  const Outcome r = Run("NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=m;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_TRUE(Has(r.log, "ERROR: The output data set m is the input data set m of the same call")) << r.log;
  EXPECT_EQ(ReadCsv("m").header, (Row{"a", "b"}));
}

// EM input: test observation, its control observation and |test - control|;
// a missing value makes its pairs missing (forbidden), never a NaN cost.
TEST_F(AssignEndToEnd, EmInput) {
  WriteFile("t.csv", "x\n1\n5\n.\n");
  WriteFile("c.csv", "y\n4.5\n0\n9\n");
  const Outcome r = Run(
      "NODRIX DATA_EM_TEST=t DATA_EM_CONTROL=c GRAPH_DIRECTION=DIRECTED; "
      "LINEAR_ASSIGNMENT EM_VAR_TEST=x EM_VAR_CONTROL=y OUT=em;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=INFEASIBLE");
  const Table t = ReadCsv("em");
  EXPECT_EQ(t.header, (Row{"obs_id", "assign", "cost"}));
  EXPECT_EQ(Rows(t), "1,2,1;2,1,0.5;3,3,;");
}

// A side without observations: nothing to assign, an empty result, with
// either algorithm.
TEST_F(AssignEndToEnd, NoRowsOrNoColumns) {
  const struct {
    const char* name;
    const char* test;
    const char* control;
  } cases[] = {
      {"rows, no columns", "x\n1\n5\n3\n", "y\n"},
      {"columns, no rows", "x\n", "y\n1\n2\n"},
      {"neither", "x\n", "y\n"},
  };
  for (const auto& c : cases) {
    for (const char* algorithm : {"DENSE", "CORE"}) {
      SCOPED_TRACE(std::string(c.name) + " " + algorithm);
      WriteFile("t.csv", c.test);
      WriteFile("c.csv", c.control);
      const Outcome r = Run(std::string("NODRIX DATA_EM_TEST=t DATA_EM_CONTROL=c GRAPH_DIRECTION=DIRECTED; "
                                        "LINEAR_ASSIGNMENT EM_VAR_TEST=x EM_VAR_CONTROL=y ALGORITHM=") +
                            algorithm + " OUT=em;");
      ASSERT_EQ(r.status, 0) << r.log;
      EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=OPTIMAL");
      const Table t = ReadCsv("em");
      EXPECT_EQ(t.header, (Row{"obs_id", "assign", "cost"}));
      EXPECT_EQ(Rows(t), "");
    }
  }
  WriteFile("m.csv", "a,b\n");
  const Outcome r = Run("NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=mo;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=OPTIMAL");
  EXPECT_EQ(Rows(ReadCsv("mo")), "");
}

// A bipartite directed graph: the row node, its column node and the link's
// weight, under the links' own variable names (or their labels).
TEST_F(AssignEndToEnd, BipartiteGraph) {
  WriteFile("bip.csv", "from_id,to_id,weight\n0,2,3\n0,3,1\n1,2,2\n");
  Outcome r = Run("NODRIX DATA_LINKS=bip GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT OUT=a;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=OPTIMAL");
  Table t = ReadCsv("a");
  EXPECT_EQ(t.header, (Row{"from_id", "to_id", "weight"}));
  EXPECT_EQ(Rows(t), "0,3,1;1,2,2;");

  WriteFile("lab.csv", "from_label,to_label,weight\nann,x,3\nann,y,1\nbob,x,2\ncid,x,1\n");
  r = Run("NODRIX DATA_LINKS=lab GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT OUT=a;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  LAP_STATUS=OPTIMAL");
  t = ReadCsv("a");
  EXPECT_EQ(t.header, (Row{"from_label", "to_label", "weight"}));
  EXPECT_EQ(Rows(t), "ann,y,1;cid,x,1;");
}

// ALGORITHM=CORE writes the same data set as ALGORITHM=DENSE when the
// optimum is unique, on a matrix and on EM input, infeasible ones included.
TEST_F(AssignEndToEnd, CoreWritesWhatDenseWrites) {
  WriteFile("costs.csv", "name,c1,c2,cost3\nr1,5,1,9\nr2,7,8,2\nr3,1,6,7\n");
  WriteFile("four.csv", "a,b,c\n1,2,3\n4,,6\n7,8,9\n0,5,5\n");
  WriteFile("gap.csv", "a,b\n,\n1,2\n");
  WriteFile("t.csv", "x\n1\n5\n.\n");
  WriteFile("c.csv", "y\n4.5\n0\n9\n");
  const struct {
    const char* input;
    const char* statement;
    const char* status;
  } cases[] = {
      {"DATA_MATRIX=costs", "ID=(name)", "STATUS=OK  LAP_STATUS=OPTIMAL"},
      {"DATA_MATRIX=four", "", "STATUS=OK  LAP_STATUS=OPTIMAL"},
      {"DATA_MATRIX=gap", "", "STATUS=OK  LAP_STATUS=INFEASIBLE"},
      {"DATA_EM_TEST=t DATA_EM_CONTROL=c GRAPH_DIRECTION=DIRECTED", "EM_VAR_TEST=x EM_VAR_CONTROL=y",
       "STATUS=OK  LAP_STATUS=INFEASIBLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string files[2];
    int k = 0;
    for (const char* algorithm : {"DENSE", "CORE"}) {
      const Outcome r = Run(std::string("NODRIX ") + c.input + "; LINEAR_ASSIGNMENT " + c.statement +
                            " ALGORITHM=" + algorithm + " OUT=out;");
      ASSERT_EQ(r.status, 0) << r.log;
      EXPECT_EQ(StatusOf(r), c.status) << algorithm;
      files[k++] = Slurp(dir_ + "/out.csv");
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
  }
}

// Costs far below 1, or far below their common offset, through every form:
// the optimal pairs and their own costs (none taken for a missing one).
TEST_F(AssignEndToEnd, TinyCostsAndOffsetsInEveryForm) {
  const struct {
    const char* name;
    const char* files[2][2];  // member, contents
    const char* program;
    const char* rows;
  } cases[] = {
      {"Matrix", {{"m", "c1,c2\n3.1e-7,4.5e-7\n2.4e-7,8.8e-7\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;", "1,c2,4.5e-07;2,c1,2.4e-07;"},
      {"MatrixTimes1e-100", {{"m", "c1,c2\n3.1e-107,4.5e-107\n2.4e-107,8.8e-107\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;", "1,c2,4.5e-107;2,c1,2.4e-107;"},
      {"MatrixPlus1000", {{"m", "c1,c2\n1000.00000031,1000.00000045\n1000.00000024,1000.00000088\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;", "1,c2,1000.00000045;2,c1,1000.00000024;"},
      {"CoreTimes1e-9", {{"m", "a,b,c\n2,2,8\n5,6,6\n7,1,5\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT ALGORITHM=CORE OUT=out;", "1,a,2;2,c,6;3,b,1;"},
      {"CoreTimes1e-200", {{"m", "a,b,c\n2e-209,2e-209,8e-209\n5e-209,6e-209,6e-209\n7e-209,1e-209,5e-209\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT ALGORITHM=CORE OUT=out;", "1,a,2e-209;2,c,6e-209;3,b,1e-209;"},
      {"MissingAt1e-150", {{"m", "a,b\n,\n1e-150,2e-150\n"}, {}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;", "1,b,;2,a,1e-150;"},
      {"EmAt1e-9", {{"t", "x\n1e-9\n5e-9\n9e-9\n"}, {"c", "y\n4.5e-9\n0\n8.75e-9\n"}},
       "NODRIX DATA_EM_TEST=t DATA_EM_CONTROL=c GRAPH_DIRECTION=DIRECTED; "
       "LINEAR_ASSIGNMENT EM_VAR_TEST=x EM_VAR_CONTROL=y OUT=out;",
       "1,2,1e-09;2,1,5.000000000000003e-10;3,3,2.4999999999999893e-10;"},
      {"GraphAt1e-100", {{"bip", "from_id,to_id,weight\n0,2,3.1e-107\n0,3,4.5e-107\n1,2,2.4e-107\n1,3,8.8e-107\n"}, {}},
       "NODRIX DATA_LINKS=bip GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT OUT=out;", "0,3,4.5e-107;1,2,2.4e-107;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files)
      if (f[0] != nullptr) WriteFile(std::string(f[0]) + ".csv", f[1]);
    const Outcome r = Run(c.program);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(Rows(ReadCsv("out")), c.rows);
  }
}

// Failing calls end with STATUS=ERROR and leave earlier outputs as they were.
TEST_F(AssignEndToEnd, FailuresLeaveEarlierOutputs) {
  const struct {
    const char* name;
    const char* file;
    const char* csv;
    const char* program;
    const char* message;
  } cases[] = {
      {"NotBipartite", "l.csv", "from_id,to_id\n0,1\n1,2\n2,0\n",
       "NODRIX DATA_LINKS=l GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT OUT=out;", "the graph must be bipartite"},
      {"Undirected", "l.csv", "from_id,to_id\n0,2\n1,3\n", "NODRIX DATA_LINKS=l; LINEAR_ASSIGNMENT OUT=out;",
       "only supported for directed graphs"},
      {"CostsTooLarge", "m.csv", "a,b\n1e300,1\n2,3\n", "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=out;",
       "the costs are too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = "obs_id,assign,cost\n9,z,9\n";
    WriteFile("out.csv", before);
    WriteFile(c.file, c.csv);
    const Outcome r = Run(c.program);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), before);
  }
}

}  // namespace
