// The readers called on a real information record: what the thin graph,
// its labels and node weights, the cluster ids, the sparse matrix and the
// assignment costs hold after a read.
#include <gtest/gtest.h>

#include "common/frontend_host.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ds/qvds.h"
#include "kernel/qvk.h"
#include "call/ndxbind.h"
#include "call/ndxinfo.h"
#include "input/ndxread.h"
#include "call/ndxreport.h"
#include "qvdscalls.h"
#include "qvprochost.h"
#include "velmar/grassignrec.h"
#include "velmar/grthinrec.h"

namespace {

// Tests a cost for the missing marker by its bit pattern rather than by value: any double whose
// top 16 bits are all set counts, whatever its low 48 bits hold. memcpy reads the bits without
// breaking aliasing rules.
bool IsMissingCost(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits >> 48) == 0xFFFFu;
}

// Each test gets its own temporary work directory and a fresh NodrixInfo with graph parameters;
// the readers under test fill info_->thin and the other fields the tests check.
class ReaderRecord : public nodrix_test::FrontEndTest {
 protected:
  void SetUp() override {
    // Without NODRIX_BUILD_DIR the engine module directory is unknown, so the test is skipped
    // rather than failed.
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
    InstallHost();
    // mkdtemp replaces the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/nodrix-rdrec-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Data() writes each member as a CSV file into this directory, and OpenDataSet then looks it
    // up by member name.
    qvproc::DataSets().Libs().SetWork(dir_);
    int32_t code = 1;
    info_ = NodrixInfo_Create(alloc_.get(), nullptr, 1, &code);
    ASSERT_NE(info_, nullptr);
    info_->dbgLevel = 1;
    int32_t status = 0;
    info_->graphParms = Api()->QVGR_GraphParms_Create(info_->binding->instance, &status);
    ASSERT_NE(info_->graphParms, nullptr);
  }
  // Undoes SetUp in reverse: first the info and any handle it holds, then the data sets, the
  // directory, the work path and last the host.
  void TearDown() override {
    if (info_ != nullptr) {
      // A matrix read leaves its data set handle on the info (see MatrixIntoTheEigenMatrix); it
      // goes to xvgett before the info is destroyed, and the result is ignored.
      if (info_->matrixReadHandle != nullptr) (void)Nodrix_PI->xvgett(info_->matrixReadHandle);
      NodrixInfo_Destroy(info_);
    }
    qvproc::EndCallDataSets();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    qvproc::DataSets().Libs().SetWork(".");
    RestoreHost();
  }

  // Each call overwrites the member's file, so a test can reuse one member name for several reads.
  QvDataSet* Data(const std::string& member, const std::string& text) {
    std::ofstream(dir_ + "/" + member + ".csv") << text;
    return qvproc::OpenDataSet(member, true);
  }
  const GraphApi* Api() const { return info_->binding->instance->api->graphApi; }
  // Only meaningful after a read has built info_->thin and its label table.
  int32_t IdOf(const char* label) {
    int32_t status = 0;
    return Api()->QVGR_GraphNodeLabels_GetNodeId(info_->thin->labels, label, &status);
  }

  std::string dir_;
  NodrixInfo* info_ = nullptr;
};

// Node ids run from 0 to the largest id seen, so ids 0, 1 and 3 give four nodes even though 2
// never appears. A missing weight or bound reads as 0, and with a single weight column no second
// weight array is made. Id columns give linkMode 1, against 3 for the label columns below.
TEST_F(ReaderRecord, LinksByIdTakeTheirValuesAndDefaults) {
  QvDataSet* links = Data("links", "from_id,to_id,weight,lower,upper\n0,1,2.5,1,.\n3,0,.,.,7\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), 0);
  GraphThin* t = info_->thin;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->numLinks, 2);
  EXPECT_EQ(t->numNodes, 4);
  EXPECT_EQ(info_->linksInput->nodeCount, 4);
  EXPECT_EQ(info_->linksInput->linkMode, 1);
  EXPECT_EQ(t->from[1], 3);
  EXPECT_EQ(t->to[1], 0);
  ASSERT_NE(t->weight, nullptr);
  EXPECT_EQ(t->weight[0], 2.5);
  EXPECT_EQ(t->weight[1], 0.0);  // missing weight
  EXPECT_EQ(t->weight2, nullptr);
  ASSERT_NE(t->lower, nullptr);
  ASSERT_NE(t->upper, nullptr);
  EXPECT_EQ(t->lower[0], 1.0);
  EXPECT_EQ(t->lower[1], 0.0);
  EXPECT_EQ(t->upper[0], 0.0);  // missing upper bound
  EXPECT_EQ(t->upper[1], 7.0);
}

// Weighted communities refuse a zero or missing weight; without them both
// are accepted.
TEST_F(ReaderRecord, ZeroWeightsAndCommunities) {
  // 1e-13 is refused with communities just as 0 and a missing value are. Each pass rewrites the
  // links member before each read, and the second read runs with doCommunity cleared.
  for (const char* weights : {"0", ".", "1e-13"}) {
    SCOPED_TRACE(weights);
    QvDataSet* links = Data("links", std::string("from_id,to_id,weight\n0,1,1\n1,2,") + weights + "\n");
    info_->doCommunity = 1;
    EXPECT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), NODRX_RC_ERROR);
    info_->doCommunity = 0;
    info_->thin = nullptr;  // the instance frees the first one
    links = Data("links", std::string("from_id,to_id,weight\n0,1,1\n1,2,") + weights + "\n");
    EXPECT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), 0);
    // Reset after the accepted read too, so the next pass also starts with no thin graph.
    info_->thin = nullptr;
  }
}

TEST_F(ReaderRecord, AbsentUpperBoundsRequestNoArray) {
  QvDataSet* links = Data("links", "from_id,to_id,lower\n0,1,.\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), 0);
  // Without the upper variable no upper array is requested.
  EXPECT_EQ(info_->thin->upper, nullptr);
  // The missing lower bound still gets an entry, read as 0.
  EXPECT_EQ(info_->thin->lower[0], 0.0);
}

// Both node rows carry label A: the label keeps node 0 and its weight 1.5, node 1 still counts
// with its missing weight read as 0, and B, first seen in the links, takes the next free id 2,
// giving three nodes.
TEST_F(ReaderRecord, RepeatedNodeLabelKeepsItsNodeAndLinkLabelsContinueAfterIt) {
  QvDataSet* nodes = Data("nodes", "id,label,weight\n0,A,1.5\n1,A,.\n");
  QvDataSet* links = Data("links", "from_label,to_label\nA,B\nB,A\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nodes, links), 0);
  GraphThin* t = info_->thin;
  EXPECT_EQ(t->numNodes, 3);
  // Label links together with a nodes data set show nodeMode 5 and linkMode 3.
  EXPECT_EQ(info_->linksInput->nodeMode, 5);
  EXPECT_EQ(info_->linksInput->linkMode, 3);
  EXPECT_EQ(IdOf("A"), 0);
  EXPECT_EQ(IdOf("B"), 2);
  ASSERT_EQ(t->numLinks, 2);
  EXPECT_EQ(t->from[0], 0);
  EXPECT_EQ(t->to[0], 2);
  ASSERT_NE(t->nodeWeights, nullptr);
  EXPECT_EQ(t->nodeWeights[0], 1.5);
  EXPECT_EQ(t->nodeWeights[1], 0.0);
}

// clusterIds is indexed by node id, not by row: the first row, id 2, puts cluster 0 at index 2.
TEST_F(ReaderRecord, ClusterIdsPerNode) {
  QvDataSet* nodes = Data("nodes", "id,cluster\n2,0\n0,1\n1,1\n");
  QvDataSet* links = Data("links", "from_id,to_id\n0,2\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nodes, links), 0);
  ASSERT_NE(info_->clusterIds, nullptr);
  EXPECT_EQ(info_->clusterIdCount, 3);
  EXPECT_EQ(info_->clusterIds[0], 1);
  EXPECT_EQ(info_->clusterIds[1], 1);
  EXPECT_EQ(info_->clusterIds[2], 0);
  EXPECT_EQ(info_->thin->numNodes, 3);
}

// Cluster ids that cover fewer nodes than the links reach stop the read.
TEST_F(ReaderRecord, ClusterIdsMustCoverTheLinkedNodes) {
  // The link A to B reaches two nodes, but only A has a cluster id.
  QvDataSet* nodes = Data("nodes", "label,cluster\nA,0\n");
  QvDataSet* links = Data("links", "from_label,to_label\nA,B\n");
  EXPECT_EQ(Nodrix_ReadData_Graph(info_, nodes, links), NODRX_RC_ERROR);
}

// Trailing blanks are trimmed, so the quoted "ab  " and the bare ab name one node, giving two
// nodes in all.
TEST_F(ReaderRecord, BlankPaddedLabelsAreOneNode) {
  QvDataSet* links = Data("links", "from_label,to_label\n\"ab  \",cd\ncd,ab\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), 0);
  EXPECT_EQ(info_->thin->numNodes, 2);
  EXPECT_EQ(IdOf("ab"), info_->thin->from[0]);
  EXPECT_EQ(info_->thin->to[1], info_->thin->from[0]);
}

// Each nonzero entry at row i, column j becomes a link from i to j weighted by the entry, taken
// row by row: row 0 gives 0 to 1 with 4, row 2 gives 2 to 0 with -2. Zeros add no link, and
// negative values are kept.
TEST_F(ReaderRecord, LinksMatrixLinksRowToColumn) {
  QvDataSet* m = Data("m", "var1,var2,var3\n0,4,0\n0,0,0\n-2,0,0\n");
  ASSERT_EQ(Nodrix_ReadData_LinksMatrix(info_, m), 0);
  GraphThin* t = info_->thin;
  ASSERT_EQ(t->numLinks, 2);
  EXPECT_EQ(t->numNodes, 3);
  EXPECT_EQ(t->from[0], 0);
  EXPECT_EQ(t->to[0], 1);
  EXPECT_EQ(t->weight[0], 4.0);
  EXPECT_EQ(t->from[1], 2);
  EXPECT_EQ(t->to[1], 0);
  EXPECT_EQ(t->weight[1], -2.0);
}

// Fewer nodes in DATA_NODES than the matrix's dimension leave every row a
// node, so no link points past the node count.
TEST_F(ReaderRecord, NodesAfterTheLinksMatrixKeepItsDimension) {
  // A 3 by 3 matrix fixes the node count at 3 before the nodes are read.
  QvDataSet* m = Data("m", "var1,var2,var3\n0,1,0\n0,0,1\n1,0,0\n");
  ASSERT_EQ(Nodrix_ReadData_LinksMatrix(info_, m), 0);
  int32_t labels = 0;
  QvDataSet* nodes = Data("nodes", "label,weight\nA,2\n");
  // labels reports the one labelled row read; A takes node 0, the first row, together with its
  // weight 2.
  ASSERT_EQ(Nodrix_ReadData_Nodes(info_, -1, nodes, &labels), 0);
  EXPECT_EQ(labels, 1);
  EXPECT_EQ(info_->thin->numNodes, 3);
  EXPECT_EQ(info_->linksInput->nodeCount, 3);
  EXPECT_EQ(IdOf("A"), 0);
  ASSERT_NE(info_->thin->nodeWeights, nullptr);
  EXPECT_EQ(info_->thin->nodeWeights[0], 2.0);
}

// The subset keeps rows in data order, so nodeIds[0] is 2. The second row's missing source reads
// as 0, and with no sink or reach columns those arrays stay null. Only rows with centr 1 join
// centrNodes, again in data order: ids 2 then 1.
TEST_F(ReaderRecord, NodeSubsetKeepsIdsMarkersAndCentrMembers) {
  QvDataSet* links = Data("links", "from_id,to_id\n0,1\n1,2\n");
  ASSERT_EQ(Nodrix_ReadData_Graph(info_, nullptr, links), 0);
  QvDataSet* sub = Data("sub", "id,source,centr\n2,1,1\n0,.,0\n1,0,1\n");
  ASSERT_EQ(Nodrix_ReadData_NodeSub(info_, sub), 0);
  NodrixIDSNodeSub* s = info_->nodeSubset;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 3);
  EXPECT_EQ(s->subsetMode, 1);
  EXPECT_EQ(s->nodeIds[0], 2);
  EXPECT_EQ(s->source[1], 0);
  EXPECT_EQ(s->sink, nullptr);
  EXPECT_EQ(s->reach, nullptr);
  ASSERT_EQ(s->centrCount, 2);
  EXPECT_EQ(s->centrNodes[0], 2);
  EXPECT_EQ(s->centrNodes[1], 1);
}

// Zeros and missing values stay out of the eigen matrix; every other value,
// however small, goes in (1e-15 is an ordinary entry of a matrix at 1e-15).
TEST_F(ReaderRecord, MatrixIntoTheEigenMatrix) {
  info_->doEigenvector = 1;
  QvDataSet* m = Data("m", "var1,var2\n1,0\n1e-15,.\n");
  // Of the four cells, 1 and 1e-15 are stored while 0 and the missing value are not, giving two
  // nonzeros in two rows.
  ASSERT_EQ(Nodrix_ReadData_Matrix(info_, m), 0);
  ASSERT_NE(info_->eigenMatrix, nullptr);
  const GenMatrixApi* gm = info_->binding->instance->api->matrixApi;
  EXPECT_EQ(gm->QVGR_GenMatrix_GetNumNonzeros(info_->eigenMatrix), 2);
  EXPECT_EQ(gm->QVGR_GenMatrix_GetNumRows(info_->eigenMatrix), 2);
  // The read leaves its data set handle open; TearDown releases it.
  EXPECT_NE(info_->matrixReadHandle, nullptr);
  ASSERT_NE(info_->matrixVarNames, nullptr);
  // Both matrix columns count as numeric variables.
  EXPECT_EQ(info_->matrixVarNames->numericCount, 2);
}

// The EM readers fill the assignment's cost rows with |test_i - control_j|,
// whatever the order of the observations; a missing value on either side
// leaves the pair missing, never a NaN cost.
TEST_F(ReaderRecord, EmCostsAreAbsoluteDifferences) {
  // Test and control variables are numbered from 1: emVarTest 2 picks t, not x, and emVarControl 1
  // picks c. Rows follow the four test observations and columns the three control ones. Worked:
  // t=5 against c=2 gives 3 and against c=-1 gives 6; t=.5 gives 1.5 against both. Had x been
  // read, every row would hold 7 and 10.
  info_->lapAlgorithm = 1;
  info_->dataEmTest = Data("t", "x,t\n9,1\n9,5\n9,.5\n9,.\n");
  info_->dataEmControl = Data("c", "c\n2\n-1\n.\n");
  info_->emVarTest = 2;
  info_->emVarControl = 1;
  ASSERT_EQ(Nodrix_ReadData_LapEM(info_), 0);
  ASSERT_NE(info_->lap, nullptr);
  ASSERT_EQ(info_->lap->numRows, 4);
  ASSERT_EQ(info_->lap->numCols, 3);
  const double want[3][2] = {{1, 2}, {3, 6}, {1.5, 1.5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(info_->lap->costRows[i][j], want[i][j]) << i << "," << j;
  // Control row 2 is missing, so column 2 is missing in every row; test row 3 is missing, so its
  // whole row is.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(IsMissingCost(info_->lap->costRows[i][2])) << i;
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(IsMissingCost(info_->lap->costRows[3][j])) << j;
}

}  // namespace
