// Output variables named after the input variables they correspond to: the
// DATA_NODES and DATA_LINKS variables lend their names to OUT_NODES and
// OUT_LINKS, whether found by their default names or given on DATA_NODES_VAR
// and DATA_LINKS_VAR, and a text label keeps every byte of the longest label.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace nodrix_test;

// The header and rows of a CSV output without quoted fields.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  static std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
      if (c == ',') out.emplace_back();
      else if (c != '\r') out.back() += c;
    }
    return out;
  }
  explicit Csv(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      auto row = Split(text.substr(at, end - at));
      if (header.empty()) header = row;
      else rows.push_back(row);
      at = end + 1;
    }
  }
  std::string Header() const {
    std::string s;
    for (size_t i = 0; i < header.size(); ++i) s += (i ? "," : "") + header[i];
    return s;
  }
  // The values of column `name`; empty when there is no such column.
  std::vector<std::string> Column(const std::string& name) const {
    std::vector<std::string> out;
    for (size_t c = 0; c < header.size(); ++c) {
      if (header[c] != name) continue;
      for (const auto& r : rows) out.push_back(r.at(c));
    }
    return out;
  }
};

class Names : public ProgramTest {
 protected:
  void Write(const std::string& member, const std::string& text) { WriteFile(member + ".csv", text); }
  Csv Read(const std::string& member) { return Csv(Slurp(dir_ + "/" + member + ".csv")); }
};

struct NameCase {
  const char* name;
  const char* links;
  const char* nodes;  // DATA_NODES text, or "" for none
  const char* program;
  const char* nodesVars;  // OUT_NODES header, or "" when not written
  const char* linksVars;  // OUT_LINKS header, or ""
};

const NameCase kNameCases[] = {
    // The DATA_NODES id variable under its own name; the links take it in way 2.
    {"NodesIdByDefaultName", "from_id,to_id\n0,1\n1,2\n", "id\n0\n1\n2\n",
     "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;", "id,comp_id",
     "from_id,to_id"},
    {"NodesIdGivenAsNode", "from_id,to_id\n0,1\n1,2\n", "node,size\n0,3\n1,4\n2,5\n",
     "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes; DATA_NODES_VAR ID=node; CONCOMP;",
     "node,comp_id", ""},
    {"NodesEveryRoleRenamed", "from_id,to_id\n0,1\n1,2\n", "n,name,grp,w\n0,a,0,1.5\n1,b,0,2\n2,c,1,3\n",
     "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes; "
     "DATA_NODES_VAR ID=n LABEL=name CLUSTER=grp WEIGHT=w; CONCOMP;",
     "n,name,grp,w,comp_id", ""},
    // Links variables under their own names, in OUT_LINKS order; OUT_NODES
    // keeps its own names over the links' attributes.
    {"LinksIdsAndWeightRenamed", "src,dst,cost\n0,1,2.5\n1,2,0.5\n", "",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; DATA_LINKS_VAR FROM_ID=src TO_ID=dst WEIGHT=cost; "
     "CONCOMP;",
     "node_id,comp_id", "src,dst,cost"},
    {"LinksTextLabelsRenamed", "a,b\nAnn,Bob\nBob,Cy\n", "",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; DATA_LINKS_VAR FROM_LABEL=a TO_LABEL=b; CONCOMP;",
     "node_id,label,comp_id", "from_id,to_id,a,b"},
    {"LinksNumericLabelsWithBiconcomp", "p,q\n10,20\n20,30\n", "",
     "NODRIX DATA_LINKS=links OUT_LINKS=linkout; DATA_LINKS_VAR FROM_LABEL=p TO_LABEL=q; BICONCOMP;", "",
     "from_id,to_id,p,q,bicomp_id"},
    // Labels from DATA_NODES: the link labels take the nodes label in way 2.
    {"NodesLabelIntoLinks", "from_id,to_id\n0,1\n", "id,tag\n0,x\n1,y\n",
     "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes OUT_LINKS=linkout; DATA_NODES_VAR LABEL=tag; "
     "CONCOMP;",
     "id,tag,comp_id", "from_id,to_id,from_label,to_label"},
};

class OutputNames : public Names, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputNames, InheritTheInputNames) {
  const NameCase& c = GetParam();
  Write("links", c.links);
  if (*c.nodes) Write("nodesin", c.nodes);
  const Outcome r = Nodrix(c.program);
  ASSERT_EQ(r.status, 0) << r.log << r.err;
  if (*c.nodesVars) {
    EXPECT_EQ(Read("nodes").Header(), c.nodesVars);
  }
  if (*c.linksVars) {
    EXPECT_EQ(Read("linkout").Header(), c.linksVars);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Renamed columns carry the values of their roles, not of a neighbour.
TEST_F(Names, RenamedColumnsHoldTheirValues) {
  Write("links", "src,dst,cost\n0,1,2.5\n1,2,0.125\n");
  Write("nodesin", "node,grp\n0,2\n1,1\n2,0\n");
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes OUT_LINKS=linkout; "
      "DATA_LINKS_VAR FROM_ID=src TO_ID=dst WEIGHT=cost; DATA_NODES_VAR ID=node CLUSTER=grp; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log << r.err;
  const Csv nodes = Read("nodes");
  EXPECT_EQ(nodes.Header(), "node,grp,comp_id");
  EXPECT_EQ(nodes.Column("node"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(nodes.Column("grp"), (std::vector<std::string>{"2", "1", "0"}));
  const Csv links = Read("linkout");
  EXPECT_EQ(links.Header(), "src,dst,cost");
  EXPECT_EQ(links.Column("src"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(links.Column("dst"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(links.Column("cost"), (std::vector<std::string>{"2.5", "0.125"}));
}

// The inherited names point into the input data sets; writing the outputs
// over those same data sets keeps them intact.
TEST_F(Names, OutputsKeepTheNamesOfTheirInputs) {
  Write("links", "src,dst\n0,1\n1,2\n");
  Write("nodesin", "node,tag\n0,Al\n1,Bo\n2,Cy\n");
  const Outcome r = Nodrix(
      "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodesout OUT_LINKS=linksout; "
      "DATA_LINKS_VAR FROM_ID=src TO_ID=dst; DATA_NODES_VAR ID=node LABEL=tag; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log << r.err;
  const Csv nodes = Read("nodesout");
  EXPECT_EQ(nodes.Header(), "node,tag,comp_id");
  EXPECT_EQ(nodes.Column("tag"), (std::vector<std::string>{"Al", "Bo", "Cy"}));
  const Csv links = Read("linksout");
  EXPECT_EQ(links.Header(), "src,dst,from_label,to_label");
  EXPECT_EQ(links.Column("to_label"), (std::vector<std::string>{"Bo", "Cy"}));
}

// A text label variable inherits the input's character descriptor but never
// its narrower length: the longest label, first seen in the second column
// (or in DATA_NODES), is written whole under the inherited names.
TEST_F(Names, InheritedTextLabelsKeepTheLongestLabel) {
  const std::string longLabel = "Bartholomew-of-the-very-long-name";
  struct Case {
    const char* name;
    std::string links, nodes, program;
    const char* nodeLabel;  // OUT_NODES label column
    const char* linkLabels[2];
  } cases[] = {
      {"links labels", "a,b\nAl,Bo\nBo," + longLabel + "\n", "",
       "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; DATA_LINKS_VAR FROM_LABEL=a TO_LABEL=b; CONCOMP;",
       "label", {"a", "b"}},
      {"nodes labels", "from_id,to_id\n0,1\n1,2\n", "id,tag\n0,Al\n1,Bo\n2," + longLabel + "\n",
       "NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes OUT_LINKS=linkout; DATA_NODES_VAR LABEL=tag; "
       "CONCOMP;",
       "tag", {"from_label", "to_label"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    if (!c.nodes.empty()) Write("nodesin", c.nodes);
    const Outcome r = Nodrix(c.program);
    ASSERT_EQ(r.status, 0) << r.log << r.err;
    const auto labels = Read("nodes").Column(c.nodeLabel);
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()), (std::set<std::string>{"Al", "Bo", longLabel}));
    const Csv links = Read("linkout");
    EXPECT_EQ(links.Column(c.linkLabels[0]), (std::vector<std::string>{"Al", "Bo"}));
    EXPECT_EQ(links.Column(c.linkLabels[1]), (std::vector<std::string>{"Bo", longLabel}));
  }
}

}  // namespace
