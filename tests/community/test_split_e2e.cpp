// COMMUNITY RECURSIVE(...) through the nodrix program: split partitions
// against networkx (check_split.py; skipped without networkx), the warnings
// for the options a split ignores, and the messages of communities that
// cannot be divided.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/nodrix_run.h"

namespace {

using nodrix_test::Has;
using nodrix_test::Outcome;
using nodrix_test::Quote;

const char kWarn520[] =
    "WARNING: RECURSIVE and multiple resolutions cannot be specified at the same time. Resolution_list option will "
    "be ignored.";
const char kWarn521[] =
    "WARNING: RECURSIVE and OUT_COMM_LINKS cannot be specified at the same time. OUT_COMM_LINKS option will be "
    "ignored.";
const char kWarn523[] = "WARNING: Some communities contain more nodes than what was specified in MAX_COMM_SIZE";

class SplitEndToEnd : public nodrix_test::ProgramTest {
 protected:
  int Check(const std::string& args, std::string* out) {
    const char* src = std::getenv("NODRIX_SOURCE_DIR");
    const std::string script = std::string(src ? src : ".") + "/tests/community/check_split.py";
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " + Quote(script) + " " + args + " >" + Quote(dir_ + "/check") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    *out = nodrix_test::Slurp(dir_ + "/check");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

// Each graph with each optimiser on both formats, split under a size limit
// and unsplit in the same program: ids without gaps, one level of
// resolution 1 with its count and modularity, the community sizes, the
// split refining the unsplit partition, and no community above the limit
// unless message 523 was printed.
TEST_F(SplitEndToEnd, SplitsAgainstNetworkx) {
  const struct {
    const char* graph;
    const char* options;
    int limit;
  } cases[] = {
      {"karate", "", 5},
      {"lesmis", "LINK_REMOVAL_RATIO=0", 10},
      {"planted", "", 8},
  };
  std::string out;
  const int written = Check("write " + Quote(dir_) + " karate lesmis planted", &out);
  if (written == 77) GTEST_SKIP() << "python3-networkx is not installed";
  ASSERT_EQ(written, 0) << out;
  std::string checks;
  int k = 0;
  for (const auto& c : cases) {
    for (const char* optimiser : {"", "LABEL_PROPAGATION=1"}) {
      for (const char* format : {"THIN", "FULL"}) {
        const std::string tag = "c" + std::to_string(k++);
        const std::string head = std::string("NODRIX DATA_LINKS=") + c.graph + "_links GRAPH_INTERNAL_FORMAT=" + format;
        const std::string comm = std::string(" COMMUNITY ") + optimiser + " " + c.options;
        const std::string program =
            head + " OUT_NODES=" + tag + "_whole_nodes;" + comm + ";\n" + head + " OUT_NODES=" + tag + "_nodes;" +
            comm + " RECURSIVE(MAX_COMM_SIZE=" + std::to_string(c.limit) + ") OUT_LEVEL=" + tag +
            "_level OUT_COMMUNITY=" + tag + "_community;\n";
        const Outcome r = Nodrix(program);
        ASSERT_EQ(r.status, 0) << program << "\n" << r.log;
        EXPECT_EQ(StatusOf(r), "STATUS=OK");
        checks += std::string(" ") + c.graph + ":" + tag + ":" + std::to_string(c.limit) + ":" +
                  (Has(r.log, kWarn523) ? "1" : "0");
      }
    }
  }
  EXPECT_EQ(Check("check " + Quote(dir_) + checks, &out), 0) << out;
  std::printf("%s", out.c_str());
}

// A split ignores a resolution list (message 520: one level of resolution
// 1) and the community links (message 521: OUT_COMM_LINKS is written
// empty), and goes on; a community its solve leaves whole stays above the
// limit with message 523.
TEST_F(SplitEndToEnd, IgnoredOptionsAndUndividedCommunities) {
  // Two triangles joined by one link, and a separate 4-clique.
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n0,2\n2,3\n3,4\n4,5\n3,5\n6,7\n6,8\n6,9\n7,8\n7,9\n8,9\n");
  const struct {
    const char* options;
    const char* warning;
    bool warned523;
    const char* want;  // comm_id_1 of nodes 0..9
  } cases[] = {
      {"RECURSIVE(MAX_COMM_SIZE=3) RESOLUTION_LIST=(2 1 0.5)", kWarn520, true, "0001112222"},
      {"RECURSIVE(MAX_COMM_SIZE=4 RELATION=AND) OUT_COMM_LINKS=cl", kWarn521, false, "0001112222"},
      // Label propagation joins the triangles: the clique is final first,
      // then the six nodes are solved again. It runs one resolution anyway,
      // so the list draws no message 520.
      {"LABEL_PROPAGATION=1 RECURSIVE(MAX_COMM_SIZE=4) RESOLUTION_LIST=(3 2) OUT_COMM_LINKS=cl", kWarn521, false,
       "2221110000"},
  };
  for (const auto& c : cases) {
    for (const char* format : {"THIN", "FULL"}) {
      const std::string program = std::string("NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=") +
                                  format + "; COMMUNITY " + c.options + " OUT_LEVEL=lv;";
      const Outcome r = Nodrix(program);
      ASSERT_EQ(r.status, 0) << program << "\n" << r.log;
      EXPECT_TRUE(Has(r.log, c.warning)) << program << "\n" << r.log;
      if (Has(program, "LABEL_PROPAGATION")) { EXPECT_FALSE(Has(r.log, kWarn520)) << program; }
      EXPECT_EQ(Has(r.log, kWarn523), c.warned523) << program << "\n" << r.log;
      const auto lv = ReadCsv("lv");
      ASSERT_EQ(lv.rows.size(), 1u) << program;
      EXPECT_EQ(lv.At(0, "resolution"), "1") << program;
      const auto nodes = ReadCsv("nodes");
      EXPECT_EQ(nodes.Col("comm_id_2"), -1) << program;
      // The triangles and the clique are the three final communities.
      ASSERT_EQ(nodes.rows.size(), 10u);
      for (size_t i = 0; i < 10; i++)
        EXPECT_EQ(nodes.At(i, "comm_id_1"), std::string(1, c.want[i])) << program << " node " << i;
      if (Has(program, "OUT_COMM_LINKS")) { EXPECT_EQ(ReadCsv("cl").rows.size(), 0u) << program; }
    }
  }
}

}  // namespace
