// TRANSITIVE_CLOSURE end to end: the rows of the OUT data set in the closure
// graph's link order, its variables (never bounds or algorithm columns),
// labels, INCLUDE_SELFLINK, and a closure that runs out of memory.
#include <gtest/gtest.h>

#include <string>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class ClosureEndToEnd : public ProgramTest {};

struct Case {
  const char* name;
  const char* links;
  const char* options;  // of the NODRIX statement
  const char* header;
  const char* rows;
};

TEST_F(ClosureEndToEnd, RowsAndVariables) {
  const Case cases[] = {
      {"directed path", "from_id,to_id\n0,1\n1,2\n", "GRAPH_DIRECTION=DIRECTED", "from_id,to_id", "0,1;1,2;0,2;"},
      {"weights kept, added links weigh 0", "from_id,to_id,weight\n0,1,2.5\n1,2,4\n", "GRAPH_DIRECTION=DIRECTED",
       "from_id,to_id,weight", "0,1,2.5;1,2,4;0,2,0;"},
      {"no bounds even from bounded input", "from_id,to_id,weight,lower,upper\n0,1,1,0,5\n1,2,1,0,5\n",
       "GRAPH_DIRECTION=DIRECTED", "from_id,to_id,weight", "0,1,1;1,2,1;0,2,0;"},
      {"undirected text labels", "from_label,to_label\nab,cd\ncd,ef\n", "",
       "from_id,to_id,from_label,to_label",
       "0,1,ab,cd;1,2,cd,ef;1,1,cd,cd;0,0,ab,ab;0,2,ab,ef;2,2,ef,ef;"},
      {"numeric labels", "from_label,to_label\n10,20\n20,30\n", "GRAPH_DIRECTION=DIRECTED",
       "from_id,to_id,from_label,to_label", "0,1,10,20;1,2,20,30;0,2,10,30;"},
      {"a self link kept with INCLUDE_SELFLINK", "from_id,to_id\n0,0\n0,1\n1,2\n",
       "GRAPH_DIRECTION=DIRECTED INCLUDE_SELFLINK", "from_id,to_id", "0,0;0,1;1,2;0,2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("deps.csv", c.links);
    const Outcome r =
        Nodrix(std::string("NODRIX DATA_LINKS=deps ") + c.options + "; TRANSITIVE_CLOSURE OUT=reachable;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK");
    const Table t = ReadCsv("reachable");
    EXPECT_EQ(HeaderText(t), c.header);
    EXPECT_EQ(RowsText(t), c.rows);
  }
}

TEST_F(ClosureEndToEnd, WithoutOutTheCallSucceedsAndWritesNothing) {
  WriteFile("deps.csv", "from_id,to_id\n0,1\n1,2\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED OUT_NODES=nodes; TRANSITIVE_CLOSURE;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_TRUE(Exists("nodes"));
}

// A closure that outgrows the byte budget (a million links, 8 MB of ends):
// no closure file, the earlier one left as it was, and the call ends as out
// of memory.
TEST_F(ClosureEndToEnd, OutOfMemoryWritesNoClosure) {
  std::string links = "from_id,to_id\n";
  for (int i = 0; i < 1000; ++i) links += std::to_string(i) + "," + std::to_string((i + 1) % 1000) + "\n";
  WriteFile("deps.csv", links);
  const std::string earlier = "from_id,to_id\n7,8\n";
  WriteFile("reachable.csv", earlier);
  const Outcome r = Nodrix("NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=reachable;",
                           "NODRIX_FAIL_BYTES=6000000");
  EXPECT_EQ(r.status, 2) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OUT_OF_MEMORY");
  EXPECT_EQ(Slurp(dir_ + "/reachable.csv"), earlier);
  // Without the budget the same call writes all 1,000,000 links.
  const Outcome ok = Nodrix("NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=reachable;");
  ASSERT_EQ(ok.status, 0) << ok.log;
  EXPECT_EQ(ReadCsv("reachable").rows.size(), 1000000u);
}

}  // namespace
