// COMMUNITY LABEL_PROPAGATION=1 through the nodrix program: labels against a
// model of the update rule and networkx (check_labelprop.py; skipped without
// networkx), and the options label propagation takes or ignores.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/nodrix_run.h"

namespace {

using nodrix_test::Has;
using nodrix_test::Outcome;
using nodrix_test::Quote;
using nodrix_test::HeaderText;
using nodrix_test::RowsText;

class LabelPropEndToEnd : public nodrix_test::ProgramTest {
 protected:
  // check_labelprop.py's exit status for `args` (0 ok, 1 failed, 77 no networkx).
  int Check(const std::string& args, std::string* out) {
    const char* src = std::getenv("NODRIX_SOURCE_DIR");
    const std::string script = std::string(src ? src : ".") + "/tests/community/check_labelprop.py";
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " + Quote(script) + " " + args + " >" + Quote(dir_ + "/check") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    *out = nodrix_test::Slurp(dir_ + "/check");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

// Every graph on the thin format (links in file order: the exact labels of
// the model, random draws among tied labels included) and on the full
// format (fixed point, modularity against networkx at 1e-10, and for the
// separated graphs the partition of networkx's label propagation). The
// weighted Les Miserables keeps every link (LINK_REMOVAL_RATIO=0) so that
// the fixed point holds over networkx's adjacency; the self links of
// "selfloops" are kept (INCLUDE_SELFLINK) and count in the modularity.
TEST_F(LabelPropEndToEnd, LabelsAgainstTheModelAndNetworkx) {
  const struct {
    const char* graph;
    const char* options;
    bool full;
  } cases[] = {
      {"karate", "", true},   {"lesmis", "LINK_REMOVAL_RATIO=0", true}, {"florentine", "", true},
      {"davis", "", true},    {"cliques", "", true},                   {"planted", "", true},
      {"selfloops", "", false},
  };
  std::string out;
  const int written =
      Check("write " + Quote(dir_) + " karate lesmis florentine davis cliques planted selfloops", &out);
  if (written == 77) GTEST_SKIP() << "python3-networkx is not installed";
  ASSERT_EQ(written, 0) << out;
  std::string program, checks;
  int k = 0;
  for (const auto& c : cases) {
    for (const char* format : {"THIN", "FULL"}) {
      if (!c.full && std::string(format) == "FULL") continue;
      const std::string tag = "c" + std::to_string(k++);
      const bool selfs = std::string(c.graph) == "selfloops";
      program += std::string("NODRIX DATA_LINKS=") + c.graph + "_links OUT_NODES=" + tag +
                 "_nodes GRAPH_INTERNAL_FORMAT=" + format + (selfs ? " INCLUDE_SELFLINK" : "") +
                 "; COMMUNITY LABEL_PROPAGATION=1 " + c.options +
                 " OUT_LEVEL=" + tag + "_level;\n";
      // The model reads the links with the default light-link rule.
      const bool exact = std::string(format) == "THIN" && *c.options == '\0';
      checks += std::string(" ") + c.graph + ":" + tag + (exact ? ":exact" : ":any");
    }
  }
  const Outcome r = Nodrix(program);
  ASSERT_EQ(r.status, 0) << program << "\n" << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  EXPECT_EQ(Check("check " + Quote(dir_) + checks, &out), 0) << out;
}

// One level whatever the resolution list says (the level reports the list's
// first value), with its community data sets; LOGLEVEL=1 traces the sweeps.
TEST_F(LabelPropEndToEnd, OneLevelWithItsDataSets) {
  // Two 4-cliques joined by the link 3-4.
  WriteFile("links.csv", "from_id,to_id\n0,1\n0,2\n0,3\n1,2\n1,3\n2,3\n4,5\n4,6\n4,7\n5,6\n5,7\n6,7\n3,4\n");
  for (const char* format : {"THIN", "FULL"}) {
    const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=") + format +
                             "; COMMUNITY LABEL_PROPAGATION=1 RESOLUTION_LIST=(2 1 0.5) LOGLEVEL=1 OUT_LEVEL=lv "
                             "OUT_COMMUNITY=cm OUT_COMM_LINKS=cl OUT_OVERLAP=ov;");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(Has(r.log, "loop: 1 # changes, ")) << r.log;
    const auto nodes = ReadCsv("nodes");
    EXPECT_EQ(nodes.Col("comm_id_2"), -1);
    ASSERT_EQ(nodes.rows.size(), 8u);
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(nodes.At(i, "comm_id_1"), i < 4 ? "0" : "1") << format << i;
    const auto lv = ReadCsv("lv");
    ASSERT_EQ(lv.rows.size(), 1u);
    EXPECT_EQ(lv.At(0, "num_communities"), "2");
    EXPECT_EQ(lv.At(0, "resolution"), "2");  // the first value of the list, not run
    EXPECT_EQ(ReadCsv("cm").rows.size(), 2u);
    EXPECT_EQ(RowsText(ReadCsv("cl")), "1,2,0,1,1;");  // the link 3-4 between the two groups
    EXPECT_EQ(ReadCsv("ov").rows.size(), 10u);  // nodes 3 and 4 reach both groups
  }
}

// OUT_COMM_LINKS gets the links between the final groups, as the modularity
// levels write them: one row per pair of groups (lower id first, ascending),
// the weights of every link between them summed, links the light-link rule
// left out of the sweeps included; none when one group takes every node.
TEST_F(LabelPropEndToEnd, CommunityLinksBetweenTheGroups) {
  const char* cliques = "0,1,2\n0,2,2\n0,3,2\n1,2,2\n1,3,2\n2,3,2\n4,5,2\n4,6,2\n4,7,2\n5,6,2\n5,7,2\n6,7,2\n";
  const struct {
    const char* bridges;
    const char* nodes;
    const char* links;
  } cases[] = {
      {"3,4,1\n", "00001111", "1,1,0,1,1;"},
      {"3,4,0.1\n2,5,0.5\n", "00001111", "1,1,0,1,0.6;"},  // 0.1 is below 10% of 2: out of the sweeps
      {"3,4,0.1\n2,5,0.5\n8,9,1\n9,10,1\n10,8,1\n0,8,0.25\n", "00001111222", "1,1,0,1,0.6;1,1,0,2,0.25;"},
      {"3,4,2\n2,5,2\n1,6,2\n0,7,2\n", "00000000", ""},
  };
  for (const auto& c : cases) {
    WriteFile("links.csv", std::string("from_id,to_id,weight\n") + cliques + c.bridges);
    for (const char* format : {"THIN", "FULL"}) {
      const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_INTERNAL_FORMAT=") +
                               format + "; COMMUNITY LABEL_PROPAGATION=1 OUT_COMM_LINKS=cl;");
      ASSERT_EQ(r.status, 0) << r.log;
      EXPECT_FALSE(Has(r.log, "WARNING")) << r.log;
      const auto nodes = ReadCsv("nodes");
      std::string comm;
      for (size_t i = 0; i < nodes.rows.size(); i++) comm += nodes.At(i, "comm_id_1");
      EXPECT_EQ(comm, c.nodes) << c.bridges << format;
      const auto cl = ReadCsv("cl");
      EXPECT_EQ(HeaderText(cl), "level,resolution,from_comm,to_comm,link_weight");
      EXPECT_EQ(RowsText(cl), c.links) << c.bridges << format;
    }
  }
}

}  // namespace
