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

}  // namespace
