// The host's LL(1) statement parser with the procedure's grammar: statement
// text to option slots, variable and number lists, data sets, contextual
// keywords, signed numbers, range checks, syntax errors and traces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ds/qvds.h"
#include "ds/qvdscsv.h"
#include "kernel/qvk.h"
#include "nodrix_grammar_tables.h"
#include "qvdscalls.h"
#include "qvparse.h"
#include "qvprochost.h"

namespace {

namespace fs = std::filesystem;

// The outcome of one parse: the return code, the failed flag taken from the control block, the
// chained statements in order, and the log text written meanwhile.
struct Parsed {
  int32_t rc = 0;
  bool failed = false;
  std::vector<QvStmt*> stmts;
  std::string log;
};

// Each test gets a log in a temporary file and a fresh temporary work library holding three CSV
// inputs.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    qvk::SetLogFile(log_);
    char tmpl[] = "/tmp/nodrix-parse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    qvproc::DataSets().Libs().SetWork(dir_);
    // Column positions in these headers, counted from 1, are the variable numbers the list tests
    // expect.
    Write("links.csv", "from,to,weight,label,x1,x2,x3,cap\n1,2,0.5,a,1,2,3,9\n");
    Write("nodes.csv", "id,label,weight,cluster\n1,a,1,1\n");
    Write("matrix.csv", "id,c1,c2,c3,tag\nr1,1,2,3,t\n");
  }
  void TearDown() override {
    // Call allocations and data sets are released before the work library is reset and its
    // directory removed.
    alloc_.ReleaseAll();
    qvproc::EndCallDataSets();
    qvproc::DataSets().Libs().SetWork(".");
    qvk::SetLogFile(nullptr);
    std::fclose(log_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  // Returns only the text written since the previous call: it flushes, reads from offset read_,
  // advances read_, then seeks to the end so later writes append.
  std::string Log() {
    qvk::LogFlush();
    std::string out;
    std::fseek(log_, static_cast<long>(read_), SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) out.append(buf, n);
    read_ += out.size();
    std::fseek(log_, 0, SEEK_END);
    return out;
  }

  // Parses a program of one call.
  Parsed Parse(const std::string& text, int32_t mode = 0) {
    // Only the first call of the framed program is parsed; if framing yields no call, a default
    // Parsed with no statements is returned.
    Parsed p;
    qvproc::FrameError err;
    program_ = {};
    EXPECT_TRUE(qvproc::FrameProgram(text, &program_, &err)) << err.Describe();
    if (program_.calls.empty()) return p;
    ProcControl ctrl{};
    // Mode 0 writes no traces; kModeSem and kModeSyn add them.
    p.rc = qvparse::ParseStatements(&NodrixGrammar, program_.calls[0].statements, &ctrl, mode, alloc_.get());
    p.failed = ctrl.parseFailed != 0;
    // A failed parse leaves the chain empty, as the test with errors in several statements
    // expects.
    for (QvStmt* s = ctrl.firstStmt; s; s = s->next) p.stmts.push_back(s);
    p.log = Log();
    return p;
  }

  std::FILE* log_ = nullptr;
  size_t read_ = 0;
  std::string dir_;
  qvproc::Program program_;
  qvproc::CallAllocator alloc_;
};

// Looks a keyword up by its token name. Terminals are numbered from 1, and each name is stored
// with its length in the first byte, followed by the characters. An unknown name returns 0.
int Keyword(const char* name) {
  for (int t = 1; t <= NodrixGrammar.nTerminals; ++t) {
    const uint8_t* p = NodrixGrammar.tokenNames + NodrixGrammar.tokenNameIndex[t - 1];
    if (std::string(reinterpret_cast<const char*>(p + 1), p[0]) == name) return t;
  }
  return 0;
}

bool Flag(const QvStmt* s, int bit) {
  // Bits run most significant first within each byte: bit 9 is byte 1, mask 0x40; a bit beyond
  // flagBytes reads as false.
  return bit / 8 < s->flagBytes && (s->flags[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// ---------------------------------------------------------------- numbers and choices

struct ValueCase {
  const char* stmt;  // the statement after "NODRIX DATA_LINKS=links DATA_MATRIX=matrix;", or NODRIX options
  int slot;
  double value;
};

std::ostream& operator<<(std::ostream& o, const ValueCase& c) { return o << c.stmt; }

class Values : public ParserTest, public ::testing::WithParamInterface<ValueCase> {};

// A NODRIX case is parsed alone; any other case follows a NODRIX statement that gives DATA_LINKS.
// The test then checks that only the named slot is set.
TEST_P(Values, SlotHoldsTheValue) {
  const ValueCase& c = GetParam();
  const std::string text = std::string(c.stmt).rfind("NODRIX", 0) == 0
                               ? std::string(c.stmt) + ";"
                               : "NODRIX DATA_LINKS=links; " + std::string(c.stmt) + ";";
  Parsed p = Parse(text);
  ASSERT_FALSE(p.failed) << p.log;
  ASSERT_EQ(p.log, "");
  const QvStmt* s = p.stmts.back();
  ASSERT_LT(c.slot, s->slotCount);
  EXPECT_EQ(s->slots[c.slot].set, 1);
  EXPECT_EQ(s->slots[c.slot].v.number, c.value);
  // No other slot of the statement is set (data sets of NODRIX aside).
  for (int i = 0; i < s->slotCount; ++i)
    if (i != c.slot && !(p.stmts.size() == 2 && s == p.stmts[0])) {
      EXPECT_EQ(s->slots[i].set, 0) << "slot " << i;
    }
}

// Choices become numbers in their slot (GRAPH_DIRECTION=DIRECTED gives 1), keywords match without
// regard to case, and numbers may carry a sign or exponent: MINNODEWEIGHT=-5 gives -5,
// MAXLINKWEIGHT=+7 gives 7, MAXCYCLES=1e3 gives 1000.
const ValueCase kValues[] = {
    {"NODRIX LOGLEVEL=3", 21, 3},
    {"NODRIX DBGLEVEL=5", 22, 5},
    {"NODRIX GRAPH_DIRECTION=DIRECTED", 24, 1},
    {"NODRIX graph_direction=undirected", 24, 0},
    {"NODRIX DATA_CHECK=0", 25, 0},
    {"NODRIX NTHREADS=8", 26, 8},
    {"NODRIX CHUNKSIZE_NODES=100", 27, 100},
    {"NODRIX LAYOUT_GRIP=1", 38, 1},
    {"NODRIX FILTER_SUBGRAPH=2", 39, 2},
    {"NODRIX GRAPH_INTERNAL_FORMAT=FULL", 40, 0},
    {"NODRIX GRAPH_INTERNAL_FORMAT=THIN", 40, 1},
    {"LINEAR_ASSIGNMENT EM_OPERATOR=ABS_SUBTRACT", 3, 1},
    {"LINEAR_ASSIGNMENT EM_OPERATOR=DENSE", 3, 0},
    {"LINEAR_ASSIGNMENT ALGORITHM=CORE", 10, 2},
    {"CENTRALITY DEGREE=OUT", 0, 2},
    {"CENTRALITY EIGEN=BOTH", 1, 3},
    {"CENTRALITY CLOSE=WEIGHT", 2, 1},
    {"CENTRALITY BETWEEN=UNWEIGHT", 3, 2},
    {"CENTRALITY HUB=WEIGHT", 4, 1},
    {"CENTRALITY AUTH=UNWEIGHT", 5, 2},
    {"CENTRALITY INFLUENCE=BOTH", 6, 3},
    {"CENTRALITY PAGERANK=WEIGHT", 7, 1},
    {"CENTRALITY CLOSE_NOPATH=NNODES", 10, 2},
    {"CENTRALITY BETWEEN_NORM=NO", 11, 0},
    {"CENTRALITY GRID=YES", 12, 1},
    {"CENTRALITY EIGEN_MAXITER=50", 13, 50},
    {"CENTRALITY EIGEN_ALGORITHM=POWER", 14, 1},
    {"CENTRALITY BETWEEN_HASH=YES", 15, 1},
    {"CENTRALITY PAGERANK_ALPHA=0.85", 16, 0.85},
    {"CENTRALITY PAGERANK_TOL=1e-9", 17, 1e-9},
    {"EIGENVECTOR WHICH=BE", 0, 4},
    {"EIGENVECTOR WEIGHT=UNWEIGHT", 1, 2},
    {"EIGENVECTOR NEIGEN=3", 2, 3},
    {"EIGENVECTOR MAXITER=10", 3, 10},
    {"EIGENVECTOR ALGORITHM=POWER", 4, 1},
    {"REACH LIMIT=2", 5, 2},
    {"SHORTPATH WEIGHT=NO", 1, 0},
    {"SHORTPATH SOURCE_ID=0", 2, 0},
    {"SHORTPATH SINK_ID=7", 3, 7},
    {"SHORTPATH OUTFLAG=LONGEST", 4, 2},
    {"COMMUNITY THIN=1", 0, 1},
    {"COMMUNITY MODULARITY=0.5", 1, 0.5},
    {"COMMUNITY MAX_ITERATIONS=9", 2, 9},
    {"COMMUNITY RECURSIVE(MAX_COMM_SIZE=50)", 5, 50},
    {"COMMUNITY RECURSIVE(MAX_DIAMETER=4)", 8, 4},
    {"COMMUNITY LOGLEVEL=2", 10, 2},
    {"COMMUNITY LABEL_PROPAGATION=1", 12, 1},
    {"COMMUNITY LINK_REMOVAL_RATIO=100", 14, 100},
    {"SUMMARY CONCOMP=0", 1, 0},
    {"SUMMARY SHORTPATH=BOTH", 2, 3},
    {"SUMMARY DIAMETER_APPROX=UNWEIGHT", 3, 2},
    {"CLIQUE WEIGHT=UNWEIGHT", 1, 2},
    {"CLIQUE MAXCLIQUES=5", 2, 5},
    {"CLIQUE MAXTIME=2.5", 3, 2.5},
    {"CYCLE LOGLEVEL=1", 1, 1},
    {"CYCLE MODE=GET_ALL_CYCLES", 2, 4},
    {"CYCLE MAXLENGTH=6", 3, 6},
    {"CYCLE MINLENGTH=2", 4, 2},
    {"CYCLE MAXNODEWEIGHT=1.5", 5, 1.5},
    {"CYCLE MINNODEWEIGHT=-5", 6, -5},
    {"CYCLE MAXLINKWEIGHT=+7", 7, 7},
    {"CYCLE MINLINKWEIGHT=-2.25", 8, -2.25},
    {"CYCLE MAXTIME=0", 9, 0},
    {"CYCLE MAXCYCLES=1e3", 10, 1000},
    {"NETFLOW_MINCOST MAXTIME=3", 0, 3},
    {"MINSPANTREE LOGLEVEL=4", 1, 4},
    {"CORE LOGLEVEL=0", 0, 0},
    {"CORE DIRECTION=IN", 1, 1},
    {"CONCOMP ALGORITHM=UNION_FIND", 0, 2},
};

INSTANTIATE_TEST_SUITE_P(AllForms, Values, ::testing::ValuesIn(kValues));

// ---------------------------------------------------------------- variable and data set options

struct ListOptionCase {
  const char* stmt;
  int slot;
  std::vector<int32_t> vars;  // empty: the slot holds a data set
};

std::ostream& operator<<(std::ostream& o, const ListOptionCase& c) { return o << c.stmt; }

class ListOptions : public ParserTest, public ::testing::WithParamInterface<ListOptionCase> {};

// links: 1 from, 2 to, 3 weight, 4 label, 5 x1, 6 x2, 7 x3, 8 cap; nodes: 1 id,
// 2 label, 3 weight, 4 cluster; matrix: 1 id, 2 c1, 3 c2, 4 c3, 5 tag.
TEST_P(ListOptions, SlotHoldsTheListOrDataSet) {
  const ListOptionCase& c = GetParam();
  // The NODRIX statement gives every data set the list statements draw on; links also serves
  // DATA_LINKS_MATRIX and DATA_EM_CONTROL, and nodes serves DATA_EM_TEST.
  Parsed p = Parse(
      "NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_MATRIX=matrix DATA_LINKS_MATRIX=links DATA_EM_CONTROL=links "
      "DATA_EM_TEST=nodes; " +
      std::string(c.stmt) + ";");
  ASSERT_FALSE(p.failed) << p.log;
  ASSERT_EQ(p.stmts.size(), 2u);
  const QvOptSlot& s = p.stmts[1]->slots[c.slot];
  EXPECT_EQ(s.set, 1);
  // An empty vars expects an OUT data set, so only its handle is checked.
  if (c.vars.empty()) {
    EXPECT_NE(s.v.handle, nullptr);
    return;
  }
  // A list slot keeps its length in v.count and the variable numbers in items.
  ASSERT_EQ(s.v.count, static_cast<int32_t>(c.vars.size()));
  const auto* items = static_cast<const int32_t*>(s.items);
  EXPECT_EQ(std::vector<int32_t>(items, items + s.v.count), c.vars);
}

// Ranges expand by the header: "c1-c3" on matrix gives 2, 3, 4, and "x1 x2" on links gives 5, 6.
const ListOptionCase kListOptions[] = {
    {"DATA_LINKS_VAR FROM_ID=from", 0, {1}},
    {"DATA_LINKS_VAR TO_ID=to", 1, {2}},
    {"DATA_LINKS_VAR FROM_LABEL=label", 2, {4}},
    {"DATA_LINKS_VAR TO_LABEL=x1", 3, {5}},
    {"DATA_LINKS_VAR WEIGHT=weight", 4, {3}},
    {"DATA_LINKS_VAR LOWER=x2", 6, {6}},
    {"DATA_LINKS_VAR UPPER=cap", 7, {8}},
    {"DATA_LINKS_VAR CLUSTER_ID=x3", 8, {7}},
    {"DATA_NODES_VAR ID=id", 0, {1}},
    {"DATA_NODES_VAR LABEL=label", 1, {2}},
    {"DATA_NODES_VAR CLUSTER=cluster", 2, {4}},
    {"DATA_NODES_VAR WEIGHT=weight", 3, {3}},
    {"DATA_NODES_VAR ID='ID' LABEL=\"label\"", 0, {1}},  // quoted names are name literals here
    {"DATA_LINKS_MATRIX_VAR VAR=x1 x2", 1, {5, 6}},
    {"DATA_MATRIX_VAR VAR=c1-c3", 1, {2, 3, 4}},
    {"LINEAR_ASSIGNMENT ID=(id)", 0, {1}},
    {"LINEAR_ASSIGNMENT WEIGHT=(c2 c3)", 1, {3, 4}},
    {"LINEAR_ASSIGNMENT EM_VAR_CONTROL=cap", 6, {8}},
    {"LINEAR_ASSIGNMENT EM_VAR_TEST=weight", 7, {3}},
    {"LINEAR_ASSIGNMENT EM_VAR_CONTROL_ID=(label)", 8, {4}},
    {"LINEAR_ASSIGNMENT EM_VAR_TEST_ID=(id label)", 9, {1, 2}},
    {"LINEAR_ASSIGNMENT EM_VAR_CONTROL=cap ID=(tag)", 0, {5}},  // ID stays with DATA_MATRIX
    {"CENTRALITY WEIGHT2=x2", 8, {6}},
    {"LINEAR_ASSIGNMENT OUT=o", 2, {}},
    {"EIGENVECTOR OUT=o", 5, {}},
    {"TRANSITIVE_CLOSURE OUT=o", 0, {}},
    {"SHORTPATH OUT=o", 0, {}},
    {"SUMMARY OUT=o", 0, {}},
    {"CLIQUE OUT=o", 0, {}},
    {"CYCLE OUT=o", 0, {}},
    {"MINSPANTREE OUT=o", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(AllForms, ListOptions, ::testing::ValuesIn(kListOptions));

TEST_F(ParserTest, RecursiveItemsTakeTheirRelation) {
  // Both relations are kept in one slot, so the later RELATION=OR overwrites the earlier AND with
  // 0; "RECURSIVE=" and empty parentheses are syntax errors.
  Parsed p = Parse("NODRIX; COMMUNITY RECURSIVE(MAX_COMM_SIZE=50 RELATION=AND MAX_DIAMETER=4 RELATION=OR);");
  ASSERT_FALSE(p.failed) << p.log;
  const QvStmt* c = p.stmts[1];
  EXPECT_EQ(c->slots[5].v.number, 50);
  EXPECT_EQ(c->slots[8].v.number, 4);
  EXPECT_EQ(c->slots[9].set, 1);
  EXPECT_EQ(c->slots[9].v.number, 0);  // the later relation
  EXPECT_TRUE(Parse("NODRIX; COMMUNITY RECURSIVE=(MAX_COMM_SIZE=5);").failed);
  EXPECT_TRUE(Parse("NODRIX; COMMUNITY RECURSIVE();").failed);
}

// ---------------------------------------------------------------- statements, areas, flags

TEST_F(ParserTest, StatementsAreChainedWithTheirAreasAndPositions) {
  Parsed p = Parse("NODRIX;\n  DATA_LINKS_MATRIX_VAR;\n DATA_MATRIX_VAR; CYCLE; BICONCOMP;");
  ASSERT_FALSE(p.failed) << p.log;
  ASSERT_EQ(p.stmts.size(), 5u);
  struct {
    const char* kw;
    int minSlots;
  } want[] = {{"NODRIX", 300}, {"DATA_LINKS_MATRIX_VAR", 2}, {"DATA_MATRIX_VAR", 2}, {"CYCLE", 11}, {"BICONCOMP", 10}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p.stmts[i]->keyword, Keyword(want[i].kw));
    // Slot 1 of the matrix-variable statements is written although kind 3 carries 1.
    EXPECT_GE(p.stmts[i]->slotCount, want[i].minSlots) << want[i].kw;
    for (int s = 0; s < p.stmts[i]->slotCount; ++s) EXPECT_EQ(p.stmts[i]->slots[s].set, 0);
  }
  EXPECT_EQ(p.stmts[1]->line, 2);
  EXPECT_EQ(p.stmts[1]->column, 3);
  EXPECT_GE(p.stmts[0]->flagBytes, 3);
}

// Each option sets exactly one bit, and its byte equals 0x80 >> (bit % 8): bit 23 is byte 2, mask
// 0x01.
TEST_F(ParserTest, FlagBitsAreSetMostSignificantFirst) {
  struct Case {
    const char* stmt;
    int bit;
  } cases[] = {{"NODRIX INCLUDE_SELFLINK", 23}, {"CENTRALITY CLUSTERING_COEF", 9}, {"CENTRALITY BY_CLUSTER", 18},
               {"REACH DIGRAPH", 6},            {"REACH IGNORE_SELF", 7},         {"REACH EACH_SOURCE", 8},
               {"REACH BY_CLUSTER", 9},         {"COMMUNITY BY_CLUSTER", 13},     {"SUMMARY BY_CLUSTER", 4}};
  for (const Case& c : cases) {
    const std::string text = std::string(c.stmt).rfind("NODRIX", 0) == 0 ? std::string(c.stmt) + ";"
                                                                         : "NODRIX; " + std::string(c.stmt) + ";";
    Parsed p = Parse(text);
    ASSERT_FALSE(p.failed) << c.stmt << p.log;
    const QvStmt* s = p.stmts.back();
    for (int b = 0; b < s->flagBytes * 8; ++b) EXPECT_EQ(Flag(s, b), b == c.bit) << c.stmt << " bit " << b;
    EXPECT_EQ(s->flags[c.bit / 8], 0x80 >> (c.bit % 8));
  }
}

TEST_F(ParserTest, RepeatedOptionRunsItsActionsAgain) {
  // A repeated option overwrites its slot, so the last one wins: LOGLEVEL ends at 4, and
  // DEGREE=BOTH gives 3.
  Parsed p = Parse("NODRIX LOGLEVEL=1 LOGLEVEL=4; CENTRALITY DEGREE=IN DEGREE=BOTH;");
  ASSERT_FALSE(p.failed) << p.log;
  EXPECT_EQ(p.stmts[0]->slots[21].v.number, 4);
  EXPECT_EQ(p.stmts[1]->slots[0].v.number, 3);
}

// ---------------------------------------------------------------- contextual keywords, signed numbers

TEST_F(ParserTest, KeywordsAreNamesWhereTheGrammarCannotTakeThem) {
  // The input file "to" and the variables "to", "weight" and "id" share their names with keywords;
  // where the grammar expects a name, they are taken as names. In to.csv, weight is variable 1, to
  // is 2 and id is 3.
  Write("out.csv", "a\n1\n");
  Write("to.csv", "weight,to,id\n1,2,3\n");
  Parsed p = Parse(
      "NODRIX DATA_LINKS=to DATA_NODES=to OUT_LINKS=out;"
      "DATA_NODES_VAR WEIGHT=weight ID=id; DATA_LINKS_VAR TO_ID=to FROM_ID=weight;");
  ASSERT_FALSE(p.failed) << p.log;
  ASSERT_EQ(p.stmts.size(), 3u);
  EXPECT_NE(p.stmts[0]->slots[9].v.handle, nullptr);
  const QvStmt* nodes = p.stmts[1];
  ASSERT_EQ(nodes->slots[3].v.count, 1);
  EXPECT_EQ(static_cast<int32_t*>(nodes->slots[3].items)[0], 1);  // weight is variable 1
  EXPECT_EQ(static_cast<int32_t*>(nodes->slots[0].items)[0], 3);
  const QvStmt* links = p.stmts[2];
  EXPECT_EQ(static_cast<int32_t*>(links->slots[1].items)[0], 2);
  EXPECT_EQ(static_cast<int32_t*>(links->slots[0].items)[0], 1);
}

// ---------------------------------------------------------------- range checks

TEST_F(ParserTest, RangeChecksAreInclusive) {
  // Bounds include their end points: MINLENGTH 1 fails and 2 passes, LINK_REMOVAL_RATIO takes 0
  // and 100 but not 101, PAGERANK_ALPHA takes 1 but not 1.0001, and SOURCE_ID -1, MAXTIME -0.5 and
  // MAXCLIQUES 0 are refused.
  struct Case {
    const char* stmt;
    bool ok;
  } cases[] = {
      {"CYCLE MINLENGTH=1", false},         {"CYCLE MINLENGTH=2", true},
      {"COMMUNITY LINK_REMOVAL_RATIO=100", true}, {"COMMUNITY LINK_REMOVAL_RATIO=101", false},
      {"COMMUNITY LINK_REMOVAL_RATIO=0", true},   {"CENTRALITY PAGERANK_ALPHA=1", true},
      {"CENTRALITY PAGERANK_ALPHA=1.0001", false}, {"SHORTPATH SOURCE_ID=-1", false},
      {"CYCLE MAXTIME=-0.5", false},        {"CLIQUE MAXCLIQUES=0", false},
  };
  for (const Case& c : cases) {
    Parsed p = Parse("NODRIX; " + std::string(c.stmt) + ";");
    EXPECT_EQ(p.failed, !c.ok) << c.stmt << "\n" << p.log;
    if (!c.ok) {
      EXPECT_NE(p.log.find("ERROR: Line 1, column "), std::string::npos) << p.log;
    }
  }
  Parsed p = Parse("NODRIX LOGLEVEL=9;");
  // The column points at the value: "NODRIX LOGLEVEL=" is 16 characters, so the 9 is at column 17.
  EXPECT_EQ(p.log, "ERROR: Line 1, column 17: The value 9 of LOGLEVEL is out of range: it must be between 0 and 5.\n");
  p = Parse("NODRIX; CYCLE MINLENGTH=1;");
  EXPECT_EQ(p.log, "ERROR: Line 1, column 25: The value 1 of MINLENGTH is out of range: it must be at least 2.\n");
}

// ---------------------------------------------------------------- syntax errors

TEST_F(ParserTest, SyntaxErrorsNamePositionFoundAndExpected) {
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"NODRIX;\nLINEAR_ASSIGNMENT ID=c1;",
       "ERROR: Line 2, column 22: Syntax error: found \"c1\", expected '('.\n"},
      {"NODRIX LOGLEVEL;", "ERROR: Line 1, column 16: Syntax error: found ';', expected '='.\n"},
      {"NODRIX LOGLEVEL=2.5;", "ERROR: Line 1, column 17: Syntax error: found \"2.5\", expected an integer.\n"},
      {"NODRIX GRAPH_DIRECTION=SIDEWAYS;",
       "ERROR: Line 1, column 24: Syntax error: found \"SIDEWAYS\", expected DIRECTED or UNDIRECTED.\n"},
      {"NODRIX; CORE DIRECTION=IN DIRECTION;",
       "ERROR: Line 1, column 36: Syntax error: found ';', expected '='.\n"},
      {"NODRIX; FOO;", nullptr},
      {"NODRIX; CENTRALITY DEGREE=IN ?;", nullptr},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_TRUE(p.failed) << c.text;
    // A syntax error sets the failed flag and is reported in the log, while the return code stays
    // QV_OK.
    EXPECT_EQ(p.rc, QV_OK);
    if (c.log) {
      EXPECT_EQ(p.log, c.log) << c.text;
    } else {
      EXPECT_EQ(p.log.rfind("ERROR: Line 1, column ", 0), 0u) << p.log;
    }
  }
  // Listing the statements a call may hold.
  Parsed p = Parse("NODRIX; FOO;");
  EXPECT_NE(p.log.find("found \"FOO\", expected "), std::string::npos);
  EXPECT_NE(p.log.find("CENTRALITY"), std::string::npos);
  EXPECT_NE(p.log.find("or TRANSITIVE_CLOSURE."), std::string::npos) << p.log;
}

TEST_F(ParserTest, ParenthesisedIdListIsAccepted) {
  Parsed p = Parse("NODRIX DATA_MATRIX=matrix; LINEAR_ASSIGNMENT ID=(id) WEIGHT=(c1-c3);");
  ASSERT_FALSE(p.failed) << p.log;
  const QvStmt* lap = p.stmts[1];
  ASSERT_EQ(lap->slots[0].v.count, 1);
  EXPECT_EQ(static_cast<int32_t*>(lap->slots[0].items)[0], 1);
  ASSERT_EQ(lap->slots[1].v.count, 3);
}

TEST_F(ParserTest, ErrorsInSeveralStatementsAreAllReportedAndNothingIsChained) {
  Parsed p = Parse("NODRIX LOGLEVEL=;\nCYCLE MODE=X;\nCORE DIRECTION=IN;\nCONCOMP ALGORITHM;");
  EXPECT_TRUE(p.failed);
  EXPECT_EQ(p.log,
            "ERROR: Line 1, column 17: Syntax error: found ';', expected an integer.\n"
            "ERROR: Line 2, column 12: Syntax error: found \"X\", expected GET_ALL_CYCLES, GET_CYCLE, "
            "HAS_ALL_CYCLES or HAS_CYCLE.\n"
            "ERROR: Line 4, column 18: Syntax error: found ';', expected '='.\n");
  EXPECT_TRUE(p.stmts.empty());
}

TEST_F(ParserTest, NoDataSetIsOpenedAfterASyntaxError) {
  // Line 1 fails; the missing input of line 2 is not looked up.
  Parsed p = Parse("NODRIX LOGLEVEL=x;\nNODRIX DATA_LINKS=absent;");
  EXPECT_TRUE(p.failed);
  EXPECT_EQ(p.log.find("absent"), std::string::npos) << p.log;
}

// ---------------------------------------------------------------- data sets

TEST_F(ParserTest, DataSetsOpenIntoTheirSlots) {
  // Data sets may be named as a member, as library.member or as a quoted file path; slot 4 of
  // NODRIX is not given, so it stays unset.
  Parsed p = Parse(
      "NODRIX DATA_LINKS=links DATA_NODES=work.nodes DATA_NODES_SUB='" + dir_ +
      "/nodes.csv' DATA_MATRIX=matrix OUT_NODES=res OUT_LINKS=work.res2;"
      "EIGENVECTOR OUT=e; REACH OUT_LINKS=a OUT_NODES=b OUT_COUNTS=c OUT_COUNTS1=d OUT_COUNTS2=f;"
      "COMMUNITY OUT_LEVEL=g OUT_COMMUNITY=h OUT_OVERLAP=i OUT_COMM_LINKS=j;");
  ASSERT_FALSE(p.failed) << p.log;
  for (int s : {1, 2, 3, 5, 8, 9}) EXPECT_NE(p.stmts[0]->slots[s].v.handle, nullptr) << s;
  EXPECT_EQ(p.stmts[0]->slots[4].set, 0);
  EXPECT_NE(p.stmts[1]->slots[5].v.handle, nullptr);
  for (int s : {0, 1, 2, 3, 4}) EXPECT_NE(p.stmts[2]->slots[s].v.handle, nullptr) << s;
  for (int s : {6, 7, 15, 17}) EXPECT_NE(p.stmts[3]->slots[s].v.handle, nullptr) << s;
}

TEST_F(ParserTest, MissingInputIsAnErrorNamingIt) {
  Parsed p = Parse("NODRIX DATA_LINKS=nowhere;");
  EXPECT_TRUE(p.failed);
  EXPECT_NE(p.log.find("ERROR: "), std::string::npos);
  // The message names both the data set and the CSV file that was looked for.
  EXPECT_NE(p.log.find("Data set nowhere does not exist (no file nowhere.csv in "), std::string::npos) << p.log;
}

TEST_F(ParserTest, DataSetOptionsInParenthesesAreRefused) {
  Parsed p = Parse("NODRIX OUT_LINKS=res();");
  EXPECT_TRUE(p.failed);
  // Column 21 is the opening parenthesis after "res".
  EXPECT_EQ(p.log, "ERROR: Line 1, column 21: Data set options in parentheses are not supported (data set res).\n");
}

// ---------------------------------------------------------------- variable lists

struct ListCase {
  const char* list;           // DATA_LINKS_MATRIX_VAR VAR= ... against links.csv
  std::vector<int32_t> want;  // variable numbers; empty with error true
  bool error;
};

// Single dashes form a range over a numbered suffix (x1-x3), double dashes a range over header
// positions (to--weight), and "-numeric-" keeps only numeric variables in a position range. "x:"
// takes every name with that prefix, and _NUMERIC_ every numeric variable. An empty list is
// allowed, with count 0. A descending range, a missing end, a character variable in this numeric
// list, or _ALL_ (which includes label) is an error.
TEST_F(ParserTest, VariableListForms) {
  // links: 1 from, 2 to, 3 weight, 4 label (character), 5 x1, 6 x2, 7 x3, 8 cap
  const ListCase cases[] = {
      {"x2 from", {6, 1}, false},
      {"x1-x3", {5, 6, 7}, false},
      {"X1 - X2", {5, 6}, false},
      {"weight--x1", {3, 5}, true},  // label is character in a numeric list
      {"to--weight", {2, 3}, false},
      {"weight-numeric-x1", {3, 5}, false},
      {"x:", {5, 6, 7}, false},
      {"_NUMERIC_", {1, 2, 3, 5, 6, 7, 8}, false},
      {"", {}, false},
      {"x3-x1", {}, true},
      {"x1-x9", {}, true},
      {"x1--from", {}, true},
      {"nothere", {}, true},
      {"q:", {}, true},
      {"label", {}, true},
      {"_ALL_", {}, true},
  };
  for (const ListCase& c : cases) {
    Parsed p = Parse("NODRIX DATA_LINKS_MATRIX=links; DATA_LINKS_MATRIX_VAR VAR=" + std::string(c.list) + ";");
    EXPECT_EQ(p.failed, c.error) << c.list << "\n" << p.log;
    if (c.error) continue;
    const QvOptSlot& s = p.stmts[1]->slots[1];
    EXPECT_EQ(s.set, 1);
    ASSERT_EQ(s.v.count, static_cast<int32_t>(c.want.size())) << c.list;
    const auto* items = static_cast<const int32_t*>(s.items);
    EXPECT_EQ(std::vector<int32_t>(items, items + s.v.count), c.want) << c.list;
  }
  Parsed p = Parse("NODRIX DATA_LINKS_MATRIX=links; DATA_LINKS_MATRIX_VAR VAR=nothere;");
  // Column 59 is where "nothere" begins after "VAR=".
  EXPECT_EQ(p.log, "ERROR: Line 1, column 59: Variable nothere is not found in data set links.\n");
}

// A numeric list that names a variable of text gets the data set layer's
// message beside the position in the program: the first value that is not a
// number, however deep in the file and in whichever range of the reader's
// first pass, with its observation and line, and the header as read.
TEST_F(ParserTest, NumericListOfATextVariableNamesItsFirstValueThatIsNotANumber) {
  std::string text = "from,to,weight\n";
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "," + std::to_string(i + 1) + ",1.5\n";
  text += "5000,5001,abc\n5001,5002,0x10\n";
  Write("deep.csv", text);
  const size_t before = qvds::csv::gParallelScanBytes;
  // The scan size is restored right after the parse, before any assertion can stop the test, so
  // later tests see the usual value.
  qvds::csv::gParallelScanBytes = 1 << 10;  // the first pass in ranges of a kilobyte
  Parsed p = Parse("NODRIX DATA_LINKS=deep; DATA_LINKS_VAR FROM_ID=from WEIGHT=weight;");
  qvds::csv::gParallelScanBytes = before;
  EXPECT_TRUE(p.failed);
  // Column 60 is where "weight" begins after "WEIGHT=", the option whose list named the text
  // variable.
  EXPECT_EQ(p.log, "ERROR: Line 1, column 60: Data set deep (file " + dir_ +
                       "/deep.csv), observation 5001, line 5002, column 3 (variable weight): the value \"abc\" is not "
                       "a number, and the variable is read as numbers; the header reads 3 variables: \"from\", \"to\", "
                       "\"weight\". Write each value of weight as a decimal number (such as 12, -0.5 or 1e6) or as a "
                       "missing value (. or an empty field), or read another variable.\n");
}

TEST_F(ParserTest, AnyTypeListsTakeCharacterVariables) {
  // In a list of any type, tag is 5 and id is 1, and _CHAR_ adds every character variable of
  // matrix (id and tag again), so the four entries are 5, 1, 1, 5 with repeats kept;
  // "c1-numeric-tag" keeps the three numeric columns.
  Parsed p = Parse(
      "NODRIX DATA_MATRIX=matrix DATA_NODES=nodes; LINEAR_ASSIGNMENT ID=(tag id _CHAR_) WEIGHT=(c1-numeric-tag);"
      "DATA_NODES_VAR LABEL=label;");
  ASSERT_FALSE(p.failed) << p.log;
  const QvOptSlot& id = p.stmts[1]->slots[0];
  ASSERT_EQ(id.v.count, 4);
  EXPECT_EQ(std::vector<int32_t>(static_cast<int32_t*>(id.items), static_cast<int32_t*>(id.items) + 4),
            (std::vector<int32_t>{5, 1, 1, 5}));
  EXPECT_EQ(p.stmts[1]->slots[1].v.count, 3);
  EXPECT_EQ(static_cast<int32_t*>(p.stmts[2]->slots[1].items)[0], 2);
}

TEST_F(ParserTest, ListsNeedTheirDataSet) {
  // The column points at the variable name; DATA_LINKS is not given, so the name cannot be looked
  // up.
  Parsed p = Parse("NODRIX; DATA_LINKS_VAR FROM_ID=from;");
  EXPECT_TRUE(p.failed);
  EXPECT_EQ(p.log,
            "ERROR: Line 1, column 32: The variable from cannot be looked up: its list belongs to a data set that is "
            "not given.\n");
}

// ---------------------------------------------------------------- number lists

TEST_F(ParserTest, NumberListForms) {
  struct Case {
    const char* list;
    std::vector<double> want;
    bool error;
  } cases[] = {
      {"1", {1}, false},
      {"0.5, 1, 2", {0.5, 1, 2}, false},
      {"(1 2 3)", {1, 2, 3}, false},
      {"1 TO 4", {1, 2, 3, 4}, false},
      {"4 TO 1", {4, 3, 2, 1}, false},
      {"0 TO 1 BY 0.25", {0, 0.25, 0.5, 0.75, 1}, false},
      {"1 TO 2 BY 0.3, 9", {1, 1.3, 1.6, 1.9, 9}, false},
      {"5 TO 1 BY -2", {5, 3, 1}, false},
      {"1 TO 5 BY -1", {}, true},
      {"1 TO 5 BY 0", {}, true},
      {"1 TO 8 BY ALT", {}, true},
  };
  for (const Case& c : cases) {
    // MODULARITY after the list checks that the list ends without consuming the next option.
    Parsed p = Parse("NODRIX; COMMUNITY RESOLUTION_LIST=" + std::string(c.list) + " MODULARITY=0.1;");
    EXPECT_EQ(p.failed, c.error) << c.list << "\n" << p.log;
    if (c.error) continue;
    const QvOptSlot& s = p.stmts[1]->slots[18];
    ASSERT_EQ(s.v.count, static_cast<int32_t>(c.want.size())) << c.list;
    const auto* items = static_cast<const double*>(s.items);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_DOUBLE_EQ(items[i], c.want[i]) << c.list << " " << i;
    EXPECT_EQ(p.stmts[1]->slots[1].v.number, 0.1);
  }
}

TEST_F(ParserTest, LongNumberListsAreKeptWholeUpToAMillion) {
  Parsed p = Parse("NODRIX; COMMUNITY RESOLUTION_LIST=1 TO 250;");
  ASSERT_FALSE(p.failed) << p.log;
  EXPECT_EQ(p.stmts[1]->slots[18].v.count, 250);  // never truncated to what a reader accepts
  p = Parse("NODRIX; COMMUNITY RESOLUTION_LIST=1 TO 1000000;");
  ASSERT_FALSE(p.failed) << p.log;
  const QvOptSlot& s = p.stmts[1]->slots[18];
  ASSERT_EQ(s.v.count, 1000000);
  EXPECT_EQ(static_cast<const double*>(s.items)[999999], 1000000.0);
  // One element more than a million fails; column 37 points at the range whose expansion
  // overflows, after the leading 0 at column 35.
  p = Parse("NODRIX; COMMUNITY RESOLUTION_LIST=0 1 TO 1000000;");
  EXPECT_TRUE(p.failed);
  EXPECT_EQ(p.log, "ERROR: Line 1, column 37: The list has more than 1000000 elements.\n");
  // A range this large fails.
  p = Parse("NODRIX; COMMUNITY RESOLUTION_LIST=1 TO 1E300;");
  EXPECT_TRUE(p.failed);
}

// ---------------------------------------------------------------- traces

TEST_F(ParserTest, TracesOfPredictionsAndActions) {
  // kModeSem traces actions only, kModeSyn traces only token matches and rule predictions, and
  // both together give both kinds of line.
  Parsed sem = Parse("NODRIX LOGLEVEL=1;", qvparse::kModeSem);
  EXPECT_FALSE(sem.failed);
  EXPECT_NE(sem.log.find("SEM: action "), std::string::npos);
  EXPECT_NE(sem.log.find(" kind 6 (21,1)\n"), std::string::npos) << sem.log;
  EXPECT_EQ(sem.log.find("SYN: "), std::string::npos);
  Parsed syn = Parse("NODRIX LOGLEVEL=1;", qvparse::kModeSyn);
  EXPECT_NE(syn.log.find("SYN: match LOGLEVEL \"LOGLEVEL\"\n"), std::string::npos) << syn.log;
  EXPECT_NE(syn.log.find(" predicts rule "), std::string::npos);
  EXPECT_EQ(syn.log.find("SEM: "), std::string::npos);
  Parsed both = Parse("NODRIX;", qvparse::kModeSem | qvparse::kModeSyn);
  EXPECT_NE(both.log.find("SEM: "), std::string::npos);
  EXPECT_NE(both.log.find("SYN: "), std::string::npos);
}

// ---------------------------------------------------------------- memory

TEST_F(ParserTest, OutOfMemoryEndsTheParseCleanly) {
  const std::string text = "NODRIX DATA_LINKS_MATRIX=links LOGLEVEL=1; DATA_LINKS_MATRIX_VAR VAR=x1-x3; CYCLE MODE=HAS_CYCLE;";
  bool sawSuccess = false;
  // Allocation n is made to fail for n = 1, 2, and so on until a parse succeeds. Each refused run
  // must end with the failed flag, not a crash. Allocations and data sets are released every
  // round, so each round starts from nothing.
  for (int64_t n = 1; n < 200 && !sawSuccess; ++n) {
    qvk::SetFaultPlan({n, false});
    Parsed p = Parse(text);
    qvk::SetFaultPlan({});
    if (p.rc == QV_OK && !p.failed) {
      sawSuccess = true;
      EXPECT_EQ(p.stmts.size(), 3u);
    } else {
      EXPECT_TRUE(p.failed);
    }
    alloc_.ReleaseAll();
    qvproc::EndCallDataSets();
  }
  EXPECT_TRUE(sawSuccess);
}

}  // namespace
