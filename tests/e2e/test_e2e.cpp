// The output data sets through the real nodrix program: which variables each
// output holds and in what order, the component columns, labels, missing
// values, and failures that leave earlier outputs alone.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nodrix_test;

// Joins the cells with plain commas and no quoting, so a header compares as one string:
// {"node_id","label"} gives "node_id,label", and an empty row gives "".
std::string Join(const Row& r) {
  std::string s;
  for (size_t i = 0; i < r.size(); ++i) s += (i ? "," : "") + r[i];
  return s;
}

// Adds to ProgramTest the source directory `src_`, where the reference tests find their data in
// tests/data.
class E2E : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Stops when the base setup skipped or failed, so no source directory is looked up for a test
    // that will not run.
    if (IsSkipped() || HasFatalFailure()) return;
    const char* src = std::getenv("NODRIX_SOURCE_DIR");
    // The NODRIX_SOURCE_DIR environment variable wins; the compiled-in NODRIX_E2E_SOURCE_DIR is
    // used only when the variable is unset.
    if (src != nullptr) src_ = src;
#ifdef NODRIX_E2E_SOURCE_DIR
    if (src_.empty()) src_ = NODRIX_E2E_SOURCE_DIR;
#endif
  }
  // Member names get ".csv" appended on write, so Write("links", ...) makes links.csv, the data
  // set the programs name as DATA_LINKS=links.
  void Write(const std::string& member, const std::string& text) { WriteFile(member + ".csv", text); }
  Table Read(const std::string& member) { return ReadCsv(member); }
  Outcome Run(const std::string& program) { return Nodrix(program); }
  static std::string Status(const Outcome& r) { return StatusOf(r); }

  // Empty means no source directory is known; the three reference tests skip in that case.
  std::string src_;
};

// Two ids belong to one block of partition `a` exactly when they belong to
// one block of partition `b`.
void ExpectSamePartition(const std::vector<std::string>& a, const std::vector<std::string>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  // Maps both ways: `ab` alone would let two blocks of `a` merge into one of `b`. With a = {1,2}
  // and b = {x,x}, `ab` holds 1->x and 2->x without complaint, but `ba` keeps x->1 and then fails
  // on element 1.
  std::map<std::string, std::string> ab, ba;
  for (size_t i = 0; i < a.size(); ++i) {
    // emplace keeps the first partner seen for a key, so a later element of the same block that
    // pairs differently shows up as a mismatch in the next two checks.
    auto [x, newX] = ab.emplace(a[i], b[i]);
    auto [y, newY] = ba.emplace(b[i], a[i]);
    EXPECT_EQ(x->second, b[i]) << what << ": element " << i;
    EXPECT_EQ(y->second, a[i]) << what << ": element " << i;
  }
}

// A small text-labelled graph: the triangle Ann-Bob-Cy, the pendant Dee on
// Cy, and the separate pair Eve-Fay. Cy is the only articulation point.
constexpr const char* kLabelledLinks =
    "from_label,to_label\n"
    "Ann,Bob\n"
    "Bob,Cy\n"
    "Cy,Ann\n"
    "Cy,Dee\n"
    "Eve,Fay\n";

// One call runs CONCOMP and BICONCOMP together, so a single OUT_NODES carries comp_id and
// art_point, and a single OUT_LINKS carries bicomp_id.
TEST_F(E2E, ComponentsRoadWithTextLabels) {
  Write("links", kLabelledLinks);
  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP; BICONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");

  const Table nodes = Read("nodes");
  EXPECT_EQ(Join(nodes.header), "node_id,label,comp_id,art_point");
  ASSERT_EQ(nodes.rows.size(), 6u);
  // Component and bicomponent ids are compared only for equality, never by value, so each label is
  // mapped to its output row.
  std::map<std::string, size_t> row;  // label -> row
  for (size_t i = 0; i < nodes.rows.size(); ++i) {
    // node_id equals the row position: ids run 0 to 5 in row order.
    EXPECT_EQ(nodes.At(i, "node_id"), std::to_string(i));
    row[nodes.At(i, "label")] = i;
  }
  // Six entries for six rows proves every label was written once.
  ASSERT_EQ(row.size(), 6u);
  auto comp = [&](const char* l) { return nodes.At(row.at(l), "comp_id"); };
  EXPECT_EQ(comp("Ann"), comp("Bob"));
  EXPECT_EQ(comp("Ann"), comp("Cy"));
  EXPECT_EQ(comp("Ann"), comp("Dee"));
  EXPECT_EQ(comp("Eve"), comp("Fay"));
  EXPECT_NE(comp("Ann"), comp("Eve"));
  // Only Cy gets art_point "1"; every other node gets "0".
  for (const auto& [label, i] : row) EXPECT_EQ(nodes.At(i, "art_point"), label == "Cy" ? "1" : "0") << label;

  const Table links = Read("linkout");
  EXPECT_EQ(Join(links.header), "from_id,to_id,from_label,to_label,bicomp_id");
  ASSERT_EQ(links.rows.size(), 5u);
  // Keyed by the unordered pair of end labels, so the lookup {"Ann","Cy"} finds the link that was
  // given as Cy,Ann.
  std::map<std::set<std::string>, std::string> bicomp;
  for (size_t i = 0; i < links.rows.size(); ++i) {
    // Ids and labels of the two ends agree with the nodes output.
    EXPECT_EQ(nodes.At(row.at(links.At(i, "from_label")), "node_id"), links.At(i, "from_id"));
    EXPECT_EQ(nodes.At(row.at(links.At(i, "to_label")), "node_id"), links.At(i, "to_id"));
    bicomp[{links.At(i, "from_label"), links.At(i, "to_label")}] = links.At(i, "bicomp_id");
  }
  // The three triangle links share one bicomp_id, while the pendant link and the separate pair
  // each get an id of their own.
  const std::string tri = bicomp.at({"Ann", "Bob"});
  EXPECT_EQ(bicomp.at({"Bob", "Cy"}), tri);
  EXPECT_EQ(bicomp.at({"Ann", "Cy"}), tri);
  EXPECT_NE(bicomp.at({"Cy", "Dee"}), tri);
  EXPECT_NE(bicomp.at({"Eve", "Fay"}), tri);
  EXPECT_NE(bicomp.at({"Eve", "Fay"}), bicomp.at({"Cy", "Dee"}));
}

// The variables of each output, in order, for a table of option sets.
struct VarCase {
  const char* name;
  // Written as links.csv before the program runs.
  const char* links;     // the DATA_LINKS data set
  const char* program;
  // An empty string means the case checks that no such file exists.
  const char* nodesVars; // OUT_NODES header, or "" when not written
  const char* linksVars; // OUT_LINKS header, or ""
};

// Each case fixes the exact column order of an output. For example,
// CentralityLinksWithoutBetweenness shows that the links output gains no centrality columns when
// no betweenness is asked for.
constexpr VarCase kVarCases[] = {
    {"IdsConcompNodes", "from_id,to_id\n0,1\n1,2\n3,4\n", "NODRIX DATA_LINKS=links OUT_NODES=nodes; CONCOMP;",
     "node_id,comp_id", ""},
    {"TextLabelsConcompNodes", "from_label,to_label\na,b\nc,d\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; CONCOMP;", "node_id,label,comp_id", ""},
    {"NumericLabelsBothOutputs", "from_label,to_label\n10,20\n20,30.5\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;", "node_id,label,comp_id",
     "from_id,to_id,from_label,to_label"},
    {"WeightsCarriedToLinks", "from_id,to_id,weight\n0,1,2.5\n1,2,0.5\n",
     "NODRIX DATA_LINKS=links OUT_LINKS=linkout; CONCOMP;", "", "from_id,to_id,weight"},
    {"BiconcompBothOutputs", "from_id,to_id\n0,1\n1,2\n2,0\n2,3\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; BICONCOMP;", "node_id,art_point",
     "from_id,to_id,bicomp_id"},
    {"ConcompAndBiconcomp", "from_id,to_id,weight\n0,1,1\n1,2,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP; BICONCOMP;", "node_id,comp_id,art_point",
     "from_id,to_id,weight,bicomp_id"},
    {"CentralityUndirected", "from_id,to_id,weight\n0,1,2\n1,2,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; "
     "CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF;",
     "node_id,centr_degree_out,centr_close_wt,centr_close_unwt,centr_between_wt,centr_between_unwt,"
     "centr_influence1_wt,centr_influence2_wt,centr_influence1_unwt,centr_influence2_unwt,centr_cluster",
     "from_id,to_id,weight,centr_between_wt,centr_between_unwt"},
    {"CentralityDirected", "from_id,to_id,weight\n0,1,2\n1,2,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; "
     "CENTRALITY DEGREE=BOTH CLOSE=WEIGHT BETWEEN=UNWEIGHT;",
     "node_id,centr_degree_in,centr_degree_out,centr_degree,centr_close_wt,centr_close_in_wt,centr_close_out_wt,"
     "centr_between_unwt",
     ""},
    {"CentralityLinksWithoutBetweenness", "from_id,to_id\n0,1\n1,2\n",
     "NODRIX DATA_LINKS=links OUT_LINKS=linkout; CENTRALITY CLOSE=BOTH;", "", "from_id,to_id"},
    {"CentralityEigenUndirected", "from_id,to_id,weight\n0,1,2\n1,2,1\n2,0,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; "
     "CENTRALITY PAGERANK=BOTH CLUSTERING_COEF CLOSE=WEIGHT EIGEN=BOTH DEGREE=OUT PAGERANK_ALPHA=0.9;",
     "node_id,centr_degree_out,centr_eigen_wt,centr_eigen_unwt,centr_close_wt,centr_cluster,centr_pagerank_wt,"
     "centr_pagerank_unwt",
     ""},
    {"CentralityEigenDirected", "from_id,to_id,weight\n0,1,2\n1,2,1\n2,0,1\n0,2,3\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; "
     "CENTRALITY HUB=BOTH AUTH=BOTH PAGERANK=WEIGHT;",
     "node_id,centr_hub_wt,centr_hub_unwt,centr_auth_wt,centr_auth_unwt,centr_pagerank_wt", ""},
};

// Lets gtest print a case by its name instead of dumping the struct.
void PrintTo(const VarCase& c, std::ostream* os) { *os << c.name; }

class OutputVars : public E2E, public ::testing::WithParamInterface<VarCase> {};

TEST_P(OutputVars, DeclaredInOrder) {
  const VarCase& c = GetParam();
  Write("links", c.links);
  const Outcome r = Run(c.program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");
  // *c.nodesVars is false only for the empty string, the marker for an output that the option set
  // does not write.
  if (*c.nodesVars) EXPECT_EQ(Join(Read("nodes").header), c.nodesVars);
  else EXPECT_FALSE(Exists("nodes"));
  if (*c.linksVars) EXPECT_EQ(Join(Read("linkout").header), c.linksVars);
  else EXPECT_FALSE(Exists("linkout"));
}

// Test names come from `name`, so every case name must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Cases, OutputVars, ::testing::ValuesIn(kVarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numeric labels must come back in their input form, so "30.5" is written as it was given.
TEST_F(E2E, ValuesOfNumericLabelsAndWeights) {
  Write("links", "from_label,to_label,weight\n10,20,2.5\n20,30.5,0.125\n");
  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table nodes = Read("nodes");
  ASSERT_EQ(nodes.rows.size(), 3u);
  EXPECT_EQ(nodes.At(0, "label"), "10");
  EXPECT_EQ(nodes.At(1, "label"), "20");
  EXPECT_EQ(nodes.At(2, "label"), "30.5");
  const Table links = Read("linkout");
  ASSERT_EQ(links.rows.size(), 2u);
  std::map<std::string, std::string> weightByFrom;
  // Weights are keyed by from_label, so the check does not depend on the order of the link rows.
  // The loop over exactly two rows is guarded by the size assert above it.
  for (size_t i = 0; i < 2; ++i) weightByFrom[links.At(i, "from_label")] = links.At(i, "weight");
  EXPECT_EQ(weightByFrom["10"], "2.5");
  EXPECT_EQ(weightByFrom["20"], "0.125");
}

// A label first seen in the second label column, longer than every label of
// the first, is written whole in both outputs.
TEST_F(E2E, LongLabelsAreNotCut) {
  const std::string longLabel = "Bartholomew-of-the-very-long-name";
  // The long label appears only as a to_label, in the second row.
  Write("links", "from_label,to_label\nAl,Bo\nBo," + longLabel + "\n");
  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  std::set<std::string> labels;
  // Takes the label by position, column 1, as in the node_id,label,comp_id layout that labelled
  // inputs produce.
  for (const Row& row : Read("nodes").rows) labels.insert(row.at(1));
  EXPECT_EQ(labels, (std::set<std::string>{"Al", "Bo", longLabel}));
  const Table links = Read("linkout");
  ASSERT_EQ(links.rows.size(), 2u);
  std::set<std::string> ends;
  for (size_t i = 0; i < 2; ++i) ends.insert(links.At(i, "to_label"));
  // On failure, prints the second link row, the one that carries the long label.
  EXPECT_TRUE(ends.count(longLabel)) << Join(links.rows[1]);
}

// A node of DATA_NODES without a label gets an empty label, text or numeric,
// in both outputs.
TEST_F(E2E, NodesWithoutLabelsWriteEmptyLabels) {
  Write("links", "from_id,to_id\n0,1\n1,2\n");
  // The same check runs once with text labels and once with numeric ones. The first pass writes
  // "id,label\n0,zero\n1,one\n2,\n", where node 2 has an empty label cell.
  for (const char* labels : {"zero\n1,one", "10\n1,11"}) {
    Write("nodesin", std::string("id,label\n0,") + labels + "\n2,\n");
    const Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;");
    ASSERT_EQ(r.status, 0) << r.log;
    const Table nodes = Read("nodes");
    ASSERT_EQ(nodes.rows.size(), 3u) << labels;
    // Row 0 has a label in both passes, so it must not come out empty.
    EXPECT_NE(nodes.At(0, "label"), "");
    EXPECT_EQ(nodes.At(2, "label"), "") << labels;
    const Table links = Read("linkout");
    ASSERT_EQ(links.rows.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_EQ(links.At(i, "to_label") == "", links.At(i, "to_id") == "2") << labels;
  }
}

// DATA_NODES columns come after the label in their fixed order, and
// FILTER_SUBGRAPH=2 leaves out the nodes of clusters of at most two nodes.
TEST_F(E2E, NodesColumnsAndClusterFilter) {
  // Clusters 0 (one node), 1 (two nodes) and 2 (five nodes).
  Write("nodesin",
        "id,label,cluster,weight\n0,a,0,0.5\n1,b,1,1\n2,c,1,2\n3,d,2,3\n4,e,2,4\n5,f,2,5\n6,g,2,6\n7,h,2,7\n");
  // Node 0 has no link at all, so the three groups are also the components: {0}, {1,2} and {3..7}.
  Write("links", "from_id,to_id\n1,2\n3,4\n4,5\n5,6\n6,7\n");
  Outcome r = Run("NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  Table nodes = Read("nodes");
  // The DATA_NODES variables lend their own names: id, cluster.
  EXPECT_EQ(Join(nodes.header), "id,label,cluster,weight,comp_id");
  ASSERT_EQ(nodes.rows.size(), 8u);
  // The first ten characters prove that the DATA_NODES values are copied as given, ahead of
  // comp_id.
  EXPECT_EQ(Join(nodes.rows[0]).substr(0, 10), "0,a,0,0.5,");

  // With FILTER_SUBGRAPH=2, nodes 0, 1 and 2 sit in groups of one and two nodes and drop out. Only
  // 3 to 7 remain, in their input order.
  r = Run("NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodes FILTER_SUBGRAPH=2; CONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  nodes = Read("nodes");
  std::vector<std::string> ids;
  for (size_t i = 0; i < nodes.rows.size(); ++i) ids.push_back(nodes.At(i, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "4", "5", "6", "7"}));
}

// Components alone are found on the links as read; OUT_LINKS beside them
// takes the full graph. Both roads write the same OUT_NODES, byte for byte,
// by either algorithm, in either format, and the strong components too:
// repeated links in both directions, self links, nodes only DATA_NODES
// names, labels.
TEST_F(E2E, ComponentsWithoutTheFullGraphWriteTheSameNodes) {
  struct Case {
    const char* name;
    const char* links;
    const char* nodes;  // DATA_NODES, or null
  };
  // Each case mixes repeated links in both directions, self links, and isolated or label-only
  // nodes. The "nodes" case also names nodes 3 and 6, which appear in DATA_NODES only.
  const Case cases[] = {
      {"ids", "from_id,to_id\n5,3\n3,5\n7,7\n0,9\n9,1\n2,2\n8,4\n1,0\n4,6\n", nullptr},
      {"text labels", "from_label,to_label\nZed,Amy\nBo,Bo\nAmy,Cy\nDee,Eve\nCy,Zed\nEve,Dee\n", nullptr},
      {"numeric labels", "from_label,to_label\n30,10\n20,20\n10,30\n40,20\n", nullptr},
      {"nodes", "from_id,to_id\n4,2\n2,4\n0,0\n5,1\n",
       "id,label,cluster,weight\n0,a,0,1\n1,b,1,2\n2,c,0,3\n3,d,1,4\n4,e,0,5\n5,f,2,6\n6,g,2,7\n"},
  };
  for (const Case& c : cases) {
    Write("links", c.links);
    std::string nodes = "";
    if (c.nodes != nullptr) {
      Write("nodesin", c.nodes);
      nodes = " DATA_NODES=nodesin";
    }
    for (const char* options : {"", " INCLUDE_SELFLINK", " GRAPH_INTERNAL_FORMAT=THIN", " GRAPH_DIRECTION=DIRECTED",
                                " GRAPH_DIRECTION=DIRECTED GRAPH_INTERNAL_FORMAT=THIN"}) {
      for (const char* algorithm : {"", " ALGORITHM=UNION_FIND"}) {
        // Matches both option sets that contain GRAPH_DIRECTION=DIRECTED.
        const bool directed = Has(options, "DIRECTED");
        if (directed && *algorithm != '\0') continue;  // union-find refuses a directed graph
        const std::string at = std::string(c.name) + options + algorithm;
        const std::string call = "NODRIX DATA_LINKS=links" + nodes + " OUT_NODES=nodes" + options;
        // DBGLEVEL=1 makes the log say which graph object was used. With OUT_LINKS present the run
        // may take the full graph; the log only labels a failure message.
        Outcome r = Run(call + " OUT_LINKS=linkout DBGLEVEL=1; CONCOMP" + algorithm + ";");
        ASSERT_EQ(r.status, 0) << at << "\n" << r.log;
        const bool fullRoad = Has(r.log, "Using full graph object.");
        // Keeps the first run's bytes, because the second run rewrites nodes.csv.
        const std::string full = Slurp(dir_ + "/nodes.csv");
        // The same call without OUT_LINKS must take the thin graph and write identical bytes.
        r = Run(call + " DBGLEVEL=1; CONCOMP" + algorithm + ";");
        ASSERT_EQ(r.status, 0) << at << "\n" << r.log;
        EXPECT_TRUE(Has(r.log, "Using thin graph object.")) << at << "\n" << r.log;
        EXPECT_EQ(Slurp(dir_ + "/nodes.csv"), full) << at << (fullRoad ? " (full graph)" : " (thin graph)");
      }
    }
  }
}

// A kept self link has no bicomponent: its bicomp_id is missing.
TEST_F(E2E, SelfLinkHasMissingBicomp) {
  // Link 1,1 is the self link. INCLUDE_SELFLINK keeps it, which gives three output rows.
  Write("links", "from_id,to_id\n0,1\n1,1\n1,2\n");
  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_LINKS=linkout INCLUDE_SELFLINK; BICONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table links = Read("linkout");
  ASSERT_EQ(links.rows.size(), 3u);
  int selfLinks = 0;
  for (size_t i = 0; i < links.rows.size(); ++i) {
    // Self links are recognised by equal end ids. Every other link must carry a bicomp_id.
    if (links.At(i, "from_id") == links.At(i, "to_id")) {
      ++selfLinks;
      EXPECT_EQ(links.At(i, "bicomp_id"), "");
    } else {
      EXPECT_NE(links.At(i, "bicomp_id"), "");
    }
  }
  EXPECT_EQ(selfLinks, 1);
}

// Failing calls end with STATUS=ERROR and exit status 1, and outputs written
// before them stay as they were.
struct FailCase {
  const char* name;
  const char* links;
  const char* program;
  const char* message;  // part of the log, or ""
  // Defaults to null. Only CentralityGridModuleMissing sets it, and its value goes into
  // NODRIX_MISSING_MODULE.
  const char* missing = nullptr;  // modules the program must not find
};

constexpr FailCase kFailCases[] = {
    {"SyntaxError", "from_id,to_id\n0,1\n", "NODRIX DATA_LINKS=links OUT_NODES=nodes; CONCOMP BOGUS=;",
     "Syntax error"},
    {"UnknownVariable", "from_id,to_id\n0,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; DATA_LINKS_VAR FROM_ID=nosuch TO_ID=to_id; CONCOMP;", "nosuch"},
    {"NegativeId", "from_id,to_id\n0,1\n-3,1\n", "NODRIX DATA_LINKS=links OUT_NODES=nodes; CONCOMP;",
     "node identifier -3 at observation 2, but node identifiers run from 0 to 2147483646"},
    {"NoLinkVariables", "a,b\n0,1\n", "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP;",
     "FROM_ID"},
    // The core assignment algorithm needs a matrix: on graph input it is
    // refused rather than skipped with success.
    {"LapCoreOnGraph", "from_id,to_id\n0,2\n1,3\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT ALGORITHM=CORE;",
     "ALGORITHM=CORE needs a DATA_MATRIX"},
    {"LapOnNonBipartiteGraph", "from_id,to_id\n0,1\n1,2\n2,0\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT;",
     "the graph must be bipartite"},
    {"InDegreeOnUndirectedGraph", "from_id,to_id\n0,1\n", "NODRIX DATA_LINKS=links OUT_NODES=nodes; CENTRALITY DEGREE=IN;",
     "In-degree centrality cannot be given for undirected graphs"},
    // A grid executor module that cannot be loaded: an error naming it, not
    // an out-of-memory report.
    {"CentralityGridModuleMissing", "from_id,to_id\n0,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; CENTRALITY CLOSE=WEIGHT GRID=YES;", "plumvex", "plumvex"},
    {"EigenCentralityOnDirectedGraph", "from_id,to_id\n0,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes GRAPH_DIRECTION=DIRECTED; CENTRALITY DEGREE=OUT EIGEN=BOTH;",
     "Algorithm eigenvector centrality is only supported for undirected graphs."},
    {"HubCentralityOnUndirectedGraph", "from_id,to_id\n0,1\n",
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; CENTRALITY PAGERANK=BOTH HUB=WEIGHT;",
     "Algorithm hub/auth centrality is only supported for directed graphs."},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class Failures : public E2E, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Failures, LeaveEarlierOutputsUntouched) {
  const FailCase& c = GetParam();
  // Stands in as the output of an earlier run. The failing call must leave it byte for byte as
  // written.
  const std::string before = "node_id,comp_id\n7,7\n";
  Write("nodes", before);
  Write("links", c.links);
  // Set in this process so the program inherits it, and cleared straight after so later tests do
  // not see it.
  if (c.missing != nullptr) setenv("NODRIX_MISSING_MODULE", c.missing, 1);
  const Outcome r = Run(c.program);
  unsetenv("NODRIX_MISSING_MODULE");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(Status(r), "STATUS=ERROR");
  // Every failure log must hold the generic ERROR marker as well as the case's own message.
  EXPECT_TRUE(Has(r.log, "ERROR")) << r.log;
  EXPECT_TRUE(Has(r.log, c.message)) << r.log;
  EXPECT_EQ(Slurp(dir_ + "/nodes.csv"), before);
  // No links output may appear, not even for the cases whose program names OUT_LINKS=linkout.
  EXPECT_FALSE(Exists("linkout"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Components, articulation points and bicomponents of two real graphs
// against the networkx partitions kept in tests/data.
class Reference : public E2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(Reference, ComponentsMatchNetworkx) {
  // Skips rather than fails when no source directory is known.
  if (src_.empty()) GTEST_SKIP() << "NODRIX_SOURCE_DIR is not set";
  const std::string graph = GetParam();
  // Takes the first two columns by position and rewrites them under the from_id,to_id header the
  // program expects.
  const Table input = ParseCsv(Slurp(src_ + "/tests/data/graph_" + graph + "_links.csv"));
  ASSERT_FALSE(input.rows.empty());
  std::string links = "from_id,to_id\n";
  for (const Row& row : input.rows) links += row.at(0) + "," + row.at(1) + "\n";
  Write("links", links);

  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; CONCOMP; BICONCOMP;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");

  // Expected per node: component and articulation flag.
  const Table expNodes = ParseCsv(Slurp(src_ + "/tests/data/comp_expected_nodes.csv"));
  std::map<int, std::pair<std::string, std::string>> expected;
  for (const Row& row : expNodes.rows)
    if (row.at(0) == graph) expected[std::stoi(row.at(1))] = {row.at(2), row.at(4)};
  const Table nodes = Read("nodes");
  // Equal counts, together with the per-row lookup below, tie every output node to an expected
  // one.
  ASSERT_EQ(nodes.rows.size(), expected.size());
  std::vector<std::string> gotComp, expComp;
  for (size_t i = 0; i < nodes.rows.size(); ++i) {
    const int id = std::stoi(nodes.At(i, "node_id"));
    ASSERT_TRUE(expected.count(id)) << id;
    gotComp.push_back(nodes.At(i, "comp_id"));
    expComp.push_back(expected[id].first);
    EXPECT_EQ(nodes.At(i, "art_point"), expected[id].second) << "node " << id;
  }
  // Component numbers may differ from networkx; only the grouping has to agree.
  ExpectSamePartition(gotComp, expComp, "comp_id");

  // Expected per link (either direction): bicomponent.
  const Table expLinks = ParseCsv(Slurp(src_ + "/tests/data/comp_expected_links.csv"));
  std::map<std::pair<int, int>, std::string> bcc;
  for (const Row& row : expLinks.rows) {
    if (row.at(0) != graph) continue;
    const int a = std::stoi(row.at(2)), b = std::stoi(row.at(3));
    // The key is the ordered pair (min, max), so the link 5-2 and an expected 2,5 both land on
    // {2,5}.
    bcc[{std::min(a, b), std::max(a, b)}] = row.at(4);
  }
  const Table out = Read("linkout");
  // One output link per expected pair, so no link was duplicated or lost.
  ASSERT_EQ(out.rows.size(), bcc.size());
  std::vector<std::string> gotB, expB;
  for (size_t i = 0; i < out.rows.size(); ++i) {
    const int a = std::stoi(out.At(i, "from_id")), b = std::stoi(out.At(i, "to_id"));
    const auto key = std::make_pair(std::min(a, b), std::max(a, b));
    ASSERT_TRUE(bcc.count(key)) << a << "-" << b;
    gotB.push_back(out.At(i, "bicomp_id"));
    expB.push_back(bcc[key]);
  }
  ExpectSamePartition(gotB, expB, "bicomp_id");
}

// Each name selects tests/data/graph_<name>_links.csv and its rows in the two expected files.
INSTANTIATE_TEST_SUITE_P(Graphs, Reference, ::testing::Values("karate", "lesmis"));

// Centrality through the program on weighted karate against the networkx
// values kept in tests/data (make_fixtures.py of tests/centrality).
TEST_F(E2E, CentralityMatchesTheReference) {
  if (src_.empty()) GTEST_SKIP() << "NODRIX_SOURCE_DIR is not set";
  Write("links", Slurp(src_ + "/tests/data/centr_karate_links.csv"));
  const Outcome r = Run(
      "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=linkout; DATA_LINKS_VAR FROM_ID=from TO_ID=to WEIGHT=weight; "
      "CENTRALITY CLOSE=WEIGHT BETWEEN=BOTH CLUSTERING_COEF BETWEEN_NORM=NO;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");
  std::map<std::string, std::map<int, double>> expected;
  for (const Row& row : ParseCsv(Slurp(src_ + "/tests/data/centr_karate_expected.csv")).rows)
    expected[row.at(0)][std::stoi(row.at(1))] = std::stod(row.at(2));
  auto near = [](const std::string& got, double want, const std::string& what) {
    // Relative tolerance with a floor: the bound is 1e-12 for values up to 1, and for want = 200
    // it is 2e-10.
    EXPECT_NEAR(std::stod(got), want, 1e-12 * std::max(1.0, std::fabs(want))) << what;
  };
  const Table nodes = Read("nodes");
  ASSERT_EQ(nodes.rows.size(), 34u);
  for (size_t i = 0; i < nodes.rows.size(); ++i) {
    // Looks values up by node_id, so the order of the node rows does not matter.
    const int v = std::stoi(nodes.At(i, "node_id"));
    near(nodes.At(i, "centr_close_wt"), expected["close_wt_2"][v], "closeness of " + std::to_string(v));
    near(nodes.At(i, "centr_between_wt"), expected["between_raw_wt"][v], "betweenness of " + std::to_string(v));
    near(nodes.At(i, "centr_cluster"), expected["cluster"][v], "clustering of " + std::to_string(v));
  }
  const Table links = Read("linkout");
  ASSERT_EQ(links.rows.size(), 78u);
  // Link rows are matched to reference rows by position, so the output links must keep the input's
  // order.
  for (size_t i = 0; i < links.rows.size(); ++i)
    near(links.At(i, "centr_between_unwt"), expected["lbetween_raw_unwt"][static_cast<int>(i)],
         "link " + std::to_string(i));
}

// Eigenvector centrality and PageRank of weighted Les Miserables through the
// program against networkx (make_eigen_fixtures.py of tests/centrality),
// with their timing lines.
TEST_F(E2E, EigenCentralityMatchesTheReference) {
  if (src_.empty()) GTEST_SKIP() << "NODRIX_SOURCE_DIR is not set";
  Write("links", Slurp(src_ + "/tests/data/centr_lesmis_links.csv"));
  const Outcome r = Run(
      "NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2; DATA_LINKS_VAR FROM_ID=from TO_ID=to WEIGHT=weight; "
      "CENTRALITY EIGEN=BOTH PAGERANK=BOTH PAGERANK_ALPHA=0.9 PAGERANK_TOL=1e-12;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(Status(r), "STATUS=OK");
  EXPECT_TRUE(Has(r.log, "TIME in Centrality (Eigen)")) << r.log;
  EXPECT_TRUE(Has(r.log, "TIME in Centrality (PageRank)")) << r.log;
  EXPECT_TRUE(Has(r.log, "pagerank iteration #10")) << r.log;
  std::map<std::string, std::map<int, double>> expected;
  for (const Row& row : ParseCsv(Slurp(src_ + "/tests/data/centr_lesmis_eigen.csv")).rows)
    expected[row.at(0)][std::stoi(row.at(1))] = std::stod(row.at(2));
  const Table nodes = Read("nodes");
  // The weighted Les Miserables graph written here yields 77 nodes in the output.
  ASSERT_EQ(nodes.rows.size(), 77u);
  for (size_t i = 0; i < nodes.rows.size(); ++i) {
    const int v = std::stoi(nodes.At(i, "node_id"));
    for (const char* kind : {"wt", "unwt"}) {
      const std::string k = kind;
      // Eigenvector values are held to an absolute 1e-5, while PageRank is held to 1e-9 under
      // PAGERANK_TOL=1e-12.
      EXPECT_NEAR(std::stod(nodes.At(i, "centr_eigen_" + k)), expected["eigen_" + k][v], 1e-5) << v;
      EXPECT_NEAR(std::stod(nodes.At(i, "centr_pagerank_" + k)), expected["pagerank_a90_" + k][v], 1e-9) << v;
    }
  }
}

}  // namespace
