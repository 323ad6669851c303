// LAYOUT_GRIP through the nodrix program: OUT_NODES gains both coordinates
// for every node, also when a node subset is given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

class LayoutEndToEnd : public ProgramTest {};

TEST_F(LayoutEndToEnd, CoordinatesForEveryNode) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,0\n3,4\n5,6\n");
  WriteFile("sub.csv", "id,source\n1,1\n");
  for (const std::string program :
       {"NODRIX DATA_LINKS=links OUT_NODES=nodes LAYOUT_GRIP=1;",
        "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub OUT_NODES=nodes LAYOUT_GRIP=1; SHORTPATH;"}) {
    const Outcome r = Nodrix(program);
    ASSERT_EQ(r.status, 0) << program << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OK");
    const Table t = ReadCsv("nodes");
    ASSERT_EQ(t.rows.size(), 7u) << program;
    ASSERT_GE(t.Col("layout_grip_x"), 0) << program;
    ASSERT_GE(t.Col("layout_grip_y"), 0) << program;
    double minX = 1e300, minY = 1e300;
    for (size_t i = 0; i < t.rows.size(); ++i) {
      const double x = std::stod(t.At(i, "layout_grip_x")), y = std::stod(t.At(i, "layout_grip_y"));
      EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << program << " row " << i;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
    }
    EXPECT_EQ(minX, 0.0);
    EXPECT_EQ(minY, 0.0);
  }
}

// One link and DATA_NODES 0..5: the four nodes without links sit on a grid
// beside the pair, one link length apart, all within a box of two link
// lengths (they once landed near 3e15 with the pair on one point).
TEST_F(LayoutEndToEnd, NodesWithoutLinksBesideThePair) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n");
  WriteFile("ids.csv", "node_id\n0\n1\n2\n3\n4\n5\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES=ids OUT_NODES=nodes LAYOUT_GRIP=1;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table t = ReadCsv("nodes");
  ASSERT_EQ(t.rows.size(), 6u);
  const double g = t.Num(1, "layout_grip_x");
  ASSERT_GT(g, 0.1);
  const double want[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(t.Num(i, "layout_grip_x"), want[i][0] * g, 1e-12) << i;
    EXPECT_NEAR(t.Num(i, "layout_grip_y"), want[i][1] * g, 1e-12) << i;
  }
}

}  // namespace
