// The option checks and graph decisions on records filled by hand: every
// rule with its message slot, the order in which violations print, the
// graph parameters with their ids in order, and the thin-or-full decision.
// Engine objects come from the real engine; where a family is not built, or
// a failure must be forced, the instance's method table is replaced by a
// copy with one slot changed.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/qvk.h"
#include "call/ndxbind.h"
#include "statements/ndxcheck.h"
#include "call/ndxinfo.h"
#include "input/ndxread.h"
#include "call/ndxreport.h"
#include "qv/qvstatus.h"
#include "qvprochost.h"
#include "velmar/grparmsrec.h"

namespace {

// ---------------------------------------------------------------- printed messages

struct Printed {
  // Index into NodrixMessages found by comparing pointers in CapturePrint, so a message whose text
  // equals a table entry but comes from another buffer still records -1.
  int slot;          // slot of NodrixMessages, -1 for any other text
  std::string text;  // formatted, without the severity directive
};
// Shared by every test in this file: CapturePrint appends to it, Slots and Dump read it, and each
// fixture's SetUp clears it, as do the loops that run several cases in one test.
std::vector<Printed> g_printed;

// Installed as QvProc_PrintMessage by both fixtures, so every message the checks print lands in
// g_printed instead of any log; it always reports success with 0.
int32_t CapturePrint(const char* format, ...) {
  int slot = -1;
  // The whole table is scanned without a break, so if two slots held the same pointer the later
  // index would win.
  for (int i = 0; i < kNodrixMessageSlots; ++i)
    if (format == NodrixMessages[i]) slot = i;
  // A format that opens with a three-character directive ('%', any character, then 'z') has those
  // three characters skipped, so that text holds only the formatted message the tests compare
  // against.
  const char* body = (format[0] == '%' && format[2] == 'z') ? format + 3 : format;
  // vsnprintf cuts the message to 2047 characters plus the terminator, which is enough for the
  // longest exact text asserted below.
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, body, ap);
  va_end(ap);
  g_printed.push_back({slot, buf});
  return 0;
}

// Returns the slot numbers in print order, which is the form RuleCase::slots and the per-case
// vectors are written in; an empty result means nothing was printed.
std::vector<int> Slots() {
  std::vector<int> s;
  for (const Printed& p : g_printed) s.push_back(p.slot);
  return s;
}

// Builds the failure text as one line per message, e.g. "[19] The SUMMARY statement is set but
// ...", so that a wrong slot list shows the messages that were actually printed.
std::string Dump() {
  std::string out;
  for (const Printed& p : g_printed) {
    out += '[';
    out += std::to_string(p.slot);
    out += "] ";
    out += p.text;
    out += '\n';
  }
  return out;
}

// Distinct non-null handles for data sets and engine objects that the
// checks only test for presence.
template <typename T>
T* Handle(int n) {
  // The array is static, so Handle<T>(n) always returns the same address for the same n, whatever
  // T is. Cases pick different n where two data sets in one record must compare unequal, and n
  // stays below the array's 32 cells.
  static char cells[32];
  return reinterpret_cast<T*>(&cells[n]);
}

// ---------------------------------------------------------------- fixtures

// A record with no engine: the rules that read only fields of the record.
class Checks : public ::testing::Test {
 protected:
  // pi_ is value-initialised, so the print hook is the only slot these record-only tests set. The
  // previous Nodrix_PI is saved so TearDown can restore it for the next test.
  void SetUp() override {
    pi_.QvProc_PrintMessage = CapturePrint;
    savedPI_ = Nodrix_PI;
    Nodrix_PI = &pi_;
    // Messages left by an earlier test would otherwise be counted by Slots and Dump.
    g_printed.clear();
  }
  // Puts the global back, so a later test that does not install its own interface never sees a
  // pointer to this destroyed fixture member.
  void TearDown() override { Nodrix_PI = savedPI_; }

  QvProcInterface pi_{};
  QvProcInterface* savedPI_ = nullptr;
};

// A record made by NodrixInfo_Create with the real kernel and engine.
class EngineChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    // When the variable is missing the test is skipped; info_ stays null, so TearDown only
    // restores the globals and skips the destroy and the leak check.
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    // The module directory is set before the host interface is copied and the record is created,
    // since creating the record loads the engine.
    qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
    // The host interface is copied, so overriding the allocators, log sink and print hook below
    // changes only this fixture's copy.
    pi_ = *qvproc::Interface();
    // Both allocators point at alloc_, so the BlocksInUse check in TearDown counts every block
    // that the record and its context took.
    pi_.allocator = alloc_.get();
    pi_.contextAllocator = alloc_.get();
    // A captureless lambda converts to the plain function pointer the slot needs. The 7 passed
    // with "qvconio" is that module name's length.
    pi_.QvProc_OpenLogSink = [](int32_t) -> QvIoHandle* {
      QvKernel* k = qvk::Kernel();
      return k->qvIoOpen("qvconio", 7, nullptr, k->userData, "test log");
    };
    pi_.QvProc_PrintMessage = CapturePrint;
    ctx_.allocator = alloc_.get();
    savedPI_ = Nodrix_PI;
    savedContext_ = Nodrix_Context;
    savedKernel_ = Nodrix_Kernel;
    Nodrix_PI = &pi_;
    Nodrix_Context = &ctx_;
    // The kernel global is taken from the copied interface, so the record and the test's replaced
    // slots run against the same kernel.
    Nodrix_Kernel = pi_.kernel;
    int32_t code = 0;
    // No statements are passed (null with a count of 0); the record starts from defaults and each
    // test sets the fields it needs.
    info_ = NodrixInfo_Create(alloc_.get(), nullptr, 0, &code);
    // A failing ASSERT in SetUp stops the test before its body runs, and with info_ null TearDown
    // does no engine work.
    ASSERT_NE(info_, nullptr);
    inst_ = info_->binding->instance;
    // The instance's method table is copied into api_ and the instance is pointed at that copy, so
    // a test can replace one slot without touching the engine's own table. realApi_ keeps the
    // original for TearDown and for reading values back.
    api_ = *inst_->api;
    realApi_ = inst_->api;
    inst_->api = &api_;
    // Whatever creating the record printed is dropped, so each test sees only what its own calls
    // print.
    g_printed.clear();
  }
  void TearDown() override {
    if (info_ != nullptr) {
      // The real table is restored before the destroy runs, so destruction never goes through a
      // slot that a test replaced or through a sub-table that lived only in the test body.
      inst_->api = realApi_;
      NodrixInfo_Destroy(info_);
      // The leak check comes after the destroy, when every block the record took should be back.
      EXPECT_EQ(alloc_.BlocksInUse(), 0);
    }
    Nodrix_PI = savedPI_;
    Nodrix_Context = savedContext_;
    Nodrix_Kernel = savedKernel_;
  }

  // Declared first, so it is constructed before and destroyed after every member that may hold its
  // blocks.
  qvproc::CallAllocator alloc_;
  QvProcInterface pi_{};
  QvProcContext ctx_{};
  QvProcInterface* savedPI_ = nullptr;
  QvProcContext* savedContext_ = nullptr;
  QvKernel* savedKernel_ = nullptr;
  NodrixInfo* info_ = nullptr;
  VelmarInst* inst_ = nullptr;
  VelmarApi api_{};
  const VelmarApi* realApi_ = nullptr;
};

using Fill = std::function<void(NodrixInfo&)>;

struct RuleCase {
  const char* name;
  Fill fill;
  // Each case also implies the return code: NODRX_RC_OK exactly when this list is empty, as the
  // parameterised tests check.
  std::vector<int> slots;  // printed, in this order; empty: the check passes
};

// Shares Handle index 1 with the dataMatrix used in other cases; the two are never set together
// through this helper.
void Links(NodrixInfo& i) { i.dataLinks = Handle<QvDataSet>(1); }

// ---------------------------------------------------------------- first checks

const RuleCase kCheck1Cases[] = {
    {"NothingRequested", [](NodrixInfo&) {}, {}},
    {"LinksAlone", Links, {}},
    {"AllThreeInputs",
     [](NodrixInfo& i) {
       // With all three inputs, slots 14, 15 and 0 print in that order; the next case shows that
       // without DATA_LINKS only 15 remains.
       i.dataMatrix = Handle<QvDataSet>(1);
       i.dataLinks = Handle<QvDataSet>(2);
       i.dataLinksMatrix = Handle<QvDataSet>(3);
     },
     {14, 15, 0}},
    {"MatrixAndLinksMatrix",
     [](NodrixInfo& i) {
       i.dataMatrix = Handle<QvDataSet>(1);
       i.dataLinksMatrix = Handle<QvDataSet>(3);
     },
     {15}},
    {"NodesWithoutLinks", [](NodrixInfo& i) { i.dataNodes = Handle<QvDataSet>(4); }, {1}},
    {"CentralityWithoutGraph", [](NodrixInfo& i) { i.centrDegree = 2; }, {1}},
    {"ComponentsWithMatrixOnly",
     [](NodrixInfo& i) {
       // A matrix is not taken as a graph here: components with DATA_MATRIX alone fail the same
       // way (slot 1) as DATA_NODES without links.
       i.dataMatrix = Handle<QvDataSet>(1);
       i.concompParms = Handle<GraphConCompParms>(5);
     },
     {1}},
    {"CentralityOnLinksMatrix",
     [](NodrixInfo& i) {
       // DATA_LINKS_MATRIX alone is enough graph input for a centrality request.
       i.dataLinksMatrix = Handle<QvDataSet>(3);
       i.centrClose = 1;
     },
     {}},
    // Statements that need an input which rule 4 does not see.
    {"EigenvectorWithoutInput", [](NodrixInfo& i) { i.doEigenvector = 1; }, {19}},
    {"EigenvectorOnMatrix",
     [](NodrixInfo& i) {
       // Eigenvector accepts DATA_MATRIX as well as links, as the message test below spells out.
       i.doEigenvector = 1;
       i.dataMatrix = Handle<QvDataSet>(1);
     },
     {}},
    {"EigenvectorOnLinks",
     [](NodrixInfo& i) {
       i.doEigenvector = 1;
       Links(i);
     },
     {}},
    {"AssignmentWithoutInput",
     [](NodrixInfo& i) {
       // Being directed does not stand in for input: without data sets the assignment still prints
       // slot 19.
       i.lapAlgorithm = 1;
       i.directed = 1;
     },
     {19}},
    {"AssignmentWithOneEmDataSet",
     [](NodrixInfo& i) {
       // One EM data set is not enough; the next case passes only once both control and test are
       // present.
       i.lapAlgorithm = 2;
       i.directed = 1;
       i.dataEmControl = Handle<QvDataSet>(6);
     },
     {19}},
    {"AssignmentWithBothEmDataSets",
     [](NodrixInfo& i) {
       i.lapAlgorithm = 1;
       i.directed = 1;
       i.dataEmControl = Handle<QvDataSet>(6);
       i.dataEmTest = Handle<QvDataSet>(7);
     },
     {}},
    // EM input is taken only on a directed graph.
    {"AssignmentWithEmDataSetsUndirected",
     [](NodrixInfo& i) {
       // The same EM data sets that pass when directed print slot 98 when the graph is undirected.
       i.lapAlgorithm = 1;
       i.dataEmControl = Handle<QvDataSet>(6);
       i.dataEmTest = Handle<QvDataSet>(7);
     },
     {98}},
    {"AssignmentOnMatrixUndirected",
     [](NodrixInfo& i) {
       // On a matrix, an undirected assignment passes; slot 98 is printed only for the undirected
       // links case below.
       i.lapAlgorithm = 1;
       i.dataMatrix = Handle<QvDataSet>(1);
     },
     {}},
    {"AssignmentOnUndirectedLinks",
     [](NodrixInfo& i) {
       i.lapAlgorithm = 1;
       Links(i);
     },
     {98}},
    {"SummaryWithoutInput", [](NodrixInfo& i) { i.doSummary = 1; }, {19}},
    {"SummaryOnMatrix",
     [](NodrixInfo& i) {
       // Summary's input list leaves out DATA_MATRIX, so a matrix alone still prints slot 19.
       i.doSummary = 1;
       i.dataMatrix = Handle<QvDataSet>(1);
     },
     {19}},
    {"SpanningTreeWithoutInput", [](NodrixInfo& i) { i.mstParms = Handle<GraphMSTParms>(8); }, {19}},
    {"SpanningTreeDirected",
     [](NodrixInfo& i) {
       // A spanning tree on directed links prints slot 94, while min-cost flow below takes the
       // opposite side: undirected prints 95 and directed passes.
       i.mstParms = Handle<GraphMSTParms>(8);
       i.directed = 1;
       Links(i);
     },
     {94}},
    {"MinCostFlowWithoutInput",
     [](NodrixInfo& i) {
       i.mcfParms = Handle<GraphMCFParms>(9);
       i.directed = 1;
     },
     {19}},
    {"MinCostFlowUndirected",
     [](NodrixInfo& i) {
       i.mcfParms = Handle<GraphMCFParms>(9);
       Links(i);
     },
     {95}},
    {"MinCostFlowDirected",
     [](NodrixInfo& i) {
       i.mcfParms = Handle<GraphMCFParms>(9);
       i.directed = 1;
       Links(i);
     },
     {}},
    // Community detection on the thin graph.
    {"ThinCommunityWithShortPaths",
     [](NodrixInfo& i) {
       // A thin community run refuses short paths, summary and cliques (slot 74) but accepts
       // influence and clustering centralities.
       Links(i);
       i.doCommunity = i.commThin = i.doShortPath = 1;
     },
     {74}},
    {"ThinCommunityWithSummary",
     [](NodrixInfo& i) {
       Links(i);
       i.doCommunity = i.commThin = i.doSummary = 1;
     },
     {74}},
    {"ThinCommunityWithCliques",
     [](NodrixInfo& i) {
       Links(i);
       i.doCommunity = i.commThin = 1;
       i.cliqueParms = Handle<GraphCliqueParms>(10);
     },
     {74}},
    {"ThinCommunityWithInfluenceAndClustering",
     [](NodrixInfo& i) {
       Links(i);
       i.doCommunity = i.commThin = i.centrInfluence = i.centrClustering = 1;
     },
     {}},
    {"FullCommunityWithShortPaths",
     [](NodrixInfo& i) {
       // Without commThin the community run coexists with short paths.
       Links(i);
       i.doCommunity = i.doShortPath = 1;
     },
     {}},
    {"CommunityDirected",
     [](NodrixInfo& i) {
       Links(i);
       i.doCommunity = i.directed = 1;
     },
     {75}},
    // Reach.
    {"ReachOnlyCounts2WithoutSubset",
     [](NodrixInfo& i) {
       // Limit 1 with only counts2 and no subset prints 66 then 2; adding a subset removes both,
       // as ReachWithSubset shows.
       Links(i);
       i.doReach = 1;
       i.reachLimit = 1;
       i.reachOutCounts2 = Handle<QvDataSet>(11);
     },
     {66, 2}},
    {"ReachOnlyCounts1EachSource",
     [](NodrixInfo& i) {
       Links(i);
       i.doReach = i.reachEachSource = 1;
       i.reachLimit = 1;
       i.reachOutCounts1 = Handle<QvDataSet>(12);
     },
     {66}},
    {"ReachBothCountsWithNodesOut",
     [](NodrixInfo& i) {
       // Requesting both counts and the nodes output together prints slot 67 alone, even with a
       // subset present.
       Links(i);
       i.doReach = 1;
       i.reachLimit = 1;
       i.dataNodesSub = Handle<QvDataSet>(13);
       i.reachOutCounts1 = Handle<QvDataSet>(12);
       i.reachOutCounts2 = Handle<QvDataSet>(11);
       i.reachOutNodes = Handle<QvDataSet>(14);
     },
     {67}},
    {"ReachWithSubset",
     [](NodrixInfo& i) {
       Links(i);
       i.doReach = 1;
       i.reachLimit = 1;
       i.dataNodesSub = Handle<QvDataSet>(13);
     },
     {}},
    {"ReachDigraphRules",
     [](NodrixInfo& i) {
       // With the digraph option on an undirected graph and limit 2, three separate rules fire,
       // 71, 72 and 73, in that order; the directed case with limit 1 passes.
       Links(i);
       i.doReach = i.reachEachSource = i.reachDigraph = 1;
       i.reachLimit = 2;
       i.reachOutCounts1 = Handle<QvDataSet>(12);
       i.reachOutCounts2 = Handle<QvDataSet>(11);
     },
     {71, 72, 73}},
    {"ReachDigraphDirected",
     [](NodrixInfo& i) {
       Links(i);
       i.doReach = i.reachEachSource = i.reachDigraph = i.directed = 1;
       i.reachLimit = 1;
     },
     {}},
    // Every violation of a call, in rule order.
    {"ManyRulesInOrder",
     [](NodrixInfo& i) {
       // The check does not stop at the first violation: the input rule (14) prints first, then
       // community (74, 75), spanning tree (94) and reach (66, 2).
       i.dataMatrix = Handle<QvDataSet>(1);
       i.dataLinks = Handle<QvDataSet>(2);
       i.doCommunity = i.commThin = i.doReach = i.directed = 1;
       i.reachLimit = 1;
       i.mstParms = Handle<GraphMSTParms>(8);
       i.reachOutCounts1 = Handle<QvDataSet>(12);
     },
     {14, 74, 75, 94, 66, 2}},
};

// Uses the record-only fixture: rule 1 is judged from fields alone, without an engine.
class Check1 : public Checks, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Check1, PrintsEveryViolatedRuleInOrder) {
  NodrixInfo info{};
  GetParam().fill(info);
  const int32_t rc = NodrixInfo_OptionsCheck1(&info);
  EXPECT_EQ(Slots(), GetParam().slots) << Dump();
  // NODRX_RC_ERROR whenever at least one message was printed, NODRX_RC_OK otherwise.
  EXPECT_EQ(rc, GetParam().slots.empty() ? NODRX_RC_OK : NODRX_RC_ERROR);
}

// The case name becomes the test name, so names in the table must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Rules, Check1, ::testing::ValuesIn(kCheck1Cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Both statements print the same slot, 19, with the statement name and its own input list filled
// in; EIGENVECTOR prints before SUMMARY.
TEST_F(Checks, MissingInputMessageNamesStatementAndInputs) {
  NodrixInfo info{};
  info.doSummary = 1;
  info.doEigenvector = 1;
  ASSERT_EQ(NodrixInfo_OptionsCheck1(&info), NODRX_RC_ERROR);
  ASSERT_EQ(g_printed.size(), 2u) << Dump();
  // Exact text, after CapturePrint has stripped the severity directive.
  EXPECT_EQ(g_printed[0].text,
            "The EIGENVECTOR statement is set but none of its inputs has been specified. It needs DATA_MATRIX, "
            "DATA_LINKS or DATA_LINKS_MATRIX.");
  EXPECT_EQ(g_printed[1].text,
            "The SUMMARY statement is set but none of its inputs has been specified. It needs DATA_LINKS or "
            "DATA_LINKS_MATRIX.");
}

// ---------------------------------------------------------------- any graph algorithm

TEST(AnyGraphAlgo, EveryRequestAndGraphInputCounts) {
  // Each entry sets a single request or graph input on an empty record, and each must on its own
  // make NodrixInfo_AnyGraphAlgo return 1.
  const Fill requests[] = {
      [](NodrixInfo& i) { i.doBiconcomp = 1; },     [](NodrixInfo& i) { i.centrDegree = 1; },
      [](NodrixInfo& i) { i.centrEigen = 1; },      [](NodrixInfo& i) { i.centrClose = 1; },
      [](NodrixInfo& i) { i.centrBetween = 1; },    [](NodrixInfo& i) { i.centrHub = 1; },
      [](NodrixInfo& i) { i.centrAuth = 1; },       [](NodrixInfo& i) { i.centrClustering = 1; },
      [](NodrixInfo& i) { i.centrInfluence = 1; },  [](NodrixInfo& i) { i.centrPageRank = 1; },
      [](NodrixInfo& i) { i.doShortPath = 1; },     [](NodrixInfo& i) { i.doCommunity = 1; },
      [](NodrixInfo& i) { i.layoutGrip = 1; },      [](NodrixInfo& i) { i.doTransClosure = 1; },
      [](NodrixInfo& i) { i.doReach = 1; },
      [](NodrixInfo& i) { i.concompParms = Handle<GraphConCompParms>(1); },
      [](NodrixInfo& i) { i.cliqueParms = Handle<GraphCliqueParms>(2); },
      [](NodrixInfo& i) { i.cycleParms = Handle<GraphCycleParms>(3); },
      [](NodrixInfo& i) { i.kcoreParms = Handle<GraphKCoreParms>(4); },
      [](NodrixInfo& i) { i.dataLinks = Handle<QvDataSet>(5); },
      [](NodrixInfo& i) { i.dataNodes = Handle<QvDataSet>(6); },
      [](NodrixInfo& i) { i.dataLinksMatrix = Handle<QvDataSet>(7); },
  };
  // Counts entries so a failure names the index of the request that was not recognised.
  int n = 0;
  for (const Fill& f : requests) {
    NodrixInfo info{};
    f(info);
    EXPECT_EQ(NodrixInfo_AnyGraphAlgo(&info), 1) << "request " << n;
    ++n;
  }
  // Requests that do not read a graph of their own, and matrix input.
  NodrixInfo info{};
  // All of these together still give 0: summary, eigenvector, assignment, spanning tree, min-cost
  // flow, a matrix and a node subset do not count as graph algorithms here.
  info.doSummary = info.doEigenvector = info.lapAlgorithm = 1;
  info.dataMatrix = Handle<QvDataSet>(8);
  info.mstParms = Handle<GraphMSTParms>(9);
  info.mcfParms = Handle<GraphMCFParms>(10);
  info.dataNodesSub = Handle<QvDataSet>(11);
  EXPECT_EQ(NodrixInfo_AnyGraphAlgo(&info), 0);
}

// ---------------------------------------------------------------- core direction

// The k-core direction of an undirected graph through a replaced GetInt.
int32_t g_coreDirection = 2;
int32_t g_coreStatus = QV_OK;
// Checks that the caller asks for id 3 and presets the value to 2 before the read; on a failing
// status the value is left at that preset and the status is passed back.
int32_t FakeCoreGetInt(GraphKCoreParms*, int32_t id, int32_t* value) {
  EXPECT_EQ(id, 3);
  EXPECT_EQ(*value, 2);  // preset to OUT
  if (g_coreStatus == QV_OK) *value = g_coreDirection;
  return g_coreStatus;
}

TEST_F(EngineChecks, CoreDirectionOnAnUndirectedGraph) {
  // Only the k-core GetInt slot is replaced in a copy of the sub-table. The copy lives in this
  // test body, and TearDown restores realApi_ before destroying the record.
  GraphKCoreApi core = *api_.kcoreApi;
  core.QVGR_GraphKCoreParms_GetInt = FakeCoreGetInt;
  api_.kcoreApi = &core;
  info_->dataLinks = Handle<QvDataSet>(1);
  info_->kcoreParms = Handle<GraphKCoreParms>(2);
  struct Case {
    int32_t directed, direction, status;
    int32_t rc;
    std::vector<int> slots;
  };
  // Directions 1 and 3 on an undirected graph print slot 97; a directed graph accepts 3; a failing
  // read returns an error with no message.
  const Case cases[] = {
      {0, 2, QV_OK, NODRX_RC_OK, {}},           // OUT
      {0, 1, QV_OK, NODRX_RC_ERROR, {97}},      // IN
      {0, 3, QV_OK, NODRX_RC_ERROR, {97}},      // BOTH
      {1, 3, QV_OK, NODRX_RC_OK, {}},           // a directed graph has in-cores
      {0, 2, QV_ARGERROR, NODRX_RC_ERROR, {}},  // a failing read fails without a message
  };
  for (const Case& c : cases) {
    // Cleared for each case, because every case here runs in one test.
    g_printed.clear();
    info_->directed = c.directed;
    g_coreDirection = c.direction;
    g_coreStatus = c.status;
    EXPECT_EQ(NodrixInfo_OptionsCheck1(info_), c.rc) << c.directed << " " << c.direction;
    EXPECT_EQ(Slots(), c.slots) << Dump();
  }
}

// ---------------------------------------------------------------- graph parameters

std::vector<std::pair<int32_t, int32_t>> g_setInts;
// -1 matches no parameter id, so by default every SetInt is forwarded.
int32_t g_failId = -1;
// Holds the engine's real SetInt so the logging wrapper can forward to it after recording the
// call.
int32_t (*g_realSetInt)(GraphParms*, int32_t, int32_t) = nullptr;
// The call is recorded before the failure check, so a forced failure is still the last entry in
// g_setInts.
int32_t LoggingSetInt(GraphParms* parms, int32_t id, int32_t value) {
  g_setInts.emplace_back(id, value);
  if (id == g_failId) return QV_ARGERROR;
  return g_realSetInt(parms, id, value);
}

class GraphParmsIds : public EngineChecks {
 protected:
  void SetUp() override {
    EngineChecks::SetUp();
    // Nothing to wrap when the base SetUp skipped or failed.
    if (info_ == nullptr) return;
    graph_ = *api_.graphApi;
    // The real slot is saved before it is overwritten in the copy.
    g_realSetInt = graph_.QVGR_GraphParms_SetInt;
    graph_.QVGR_GraphParms_SetInt = LoggingSetInt;
    api_.graphApi = &graph_;
    g_setInts.clear();
    g_failId = -1;
  }
  // Reads back through the real table, so a value is confirmed only if the wrapper forwarded it to
  // the engine; the status comes through the third argument and must be 0.
  int32_t Get(int32_t id) {
    int32_t status = 0;
    const int32_t v = realApi_->graphApi->QVGR_GraphParms_GetInt(info_->graphParms, id, &status);
    EXPECT_EQ(status, 0);
    return v;
  }
  // A fixture member, so the replaced sub-table outlives the test body, unlike the local copy in
  // the k-core test.
  GraphApi graph_{};
};

TEST_F(GraphParmsIds, EveryIdInOrderWithTheOptionalOnes) {
  info_->directed = 1;
  info_->logLevel = 3;
  info_->dropSelfLinks = 0;
  info_->doShortPath = info_->doReach = info_->doBiconcomp = info_->doSummary = 1;
  info_->layoutGrip = 1;
  info_->centrEigen = 1;
  info_->centrDegree = 3;
  info_->centrClose = 2;
  info_->centrBetween = 3;
  info_->centrHub = 1;
  info_->centrAuth = 2;
  info_->outLinks = Handle<QvDataSet>(1);
  info_->concompParms = Handle<GraphConCompParms>(2);
  info_->cliqueParms = Handle<GraphCliqueParms>(3);
  info_->cycleParms = Handle<GraphCycleParms>(4);
  ASSERT_EQ(Nodrix_CreateGraphParms(info_), 0);
  // Values follow the fields set above, e.g. id 3 gets logLevel 3 and ids 12 to 14 get the degree,
  // closeness and betweenness values 3, 2 and 3. Ids 7, 15, 20 and 21 appear here but not in the
  // next test.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {2, 1}, {3, 3},  {4, 0},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 1},
      {11, 1}, {12, 3}, {13, 2}, {14, 3}, {15, 3}, {16, 1}, {17, 2}, {20, 1}, {21, 1}};
  EXPECT_EQ(g_setInts, expected);
  // Every logged value must also be what the engine now holds.
  for (const auto& [id, value] : expected) EXPECT_EQ(Get(id), value) << "id " << id;
}

TEST_F(GraphParmsIds, OptionalIdsAreLeftAtTheirDefaults) {
  info_->dropSelfLinks = 1;
  // Betweenness 2 without OUT_LINKS leaves link betweenness unset, and no component, clique or
  // cycle parameters are given, so those ids are not written at all.
  info_->centrBetween = 2;  // without OUT_LINKS: no link betweenness
  ASSERT_EQ(Nodrix_CreateGraphParms(info_), 0);
  std::vector<int32_t> ids;
  for (const auto& s : g_setInts) ids.push_back(s.first);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 17}));
  // The unwritten parameters read back as 0, while the ids that are always written carry the
  // record's values.
  EXPECT_EQ(Get(GRAPHPARMS_BETWEENNESS), 2);
  EXPECT_EQ(Get(GRAPHPARMS_LINKBETWEENNESS), 0);
  EXPECT_EQ(Get(GRAPHPARMS_PREP_CONCOMP), 0);
  EXPECT_EQ(Get(GRAPHPARMS_REQ_CLIQUE), 0);
  EXPECT_EQ(Get(GRAPHPARMS_PREP_CYCLE), 0);
  EXPECT_EQ(Get(GRAPHPARMS_DROPSELFLINKS), 1);
}

// With dbgLevel on, the failing call prints one message naming QVGR_GraphParms_SetInt, and its
// status is returned unchanged.
TEST_F(GraphParmsIds, FirstFailingSetStopsAndIsReturned) {
  info_->dbgLevel = 1;
  g_failId = 6;
  EXPECT_EQ(Nodrix_CreateGraphParms(info_), QV_ARGERROR);
  ASSERT_FALSE(g_setInts.empty());
  // Id 6 is the last one logged, so no SetInt runs after the first failure.
  EXPECT_EQ(g_setInts.back().first, 6);  // nothing after the failure
  ASSERT_EQ(g_printed.size(), 1u) << Dump();
  EXPECT_NE(g_printed[0].text.find("QVGR_GraphParms_SetInt"), std::string::npos) << Dump();

  // Without DBGLEVEL the failure is returned silently.
  g_printed.clear();
  g_setInts.clear();
  // With dbgLevel 0 the same failure returns QV_ARGERROR and prints nothing.
  info_->dbgLevel = 0;
  EXPECT_EQ(Nodrix_CreateGraphParms(info_), QV_ARGERROR);
  EXPECT_TRUE(g_printed.empty()) << Dump();
}

// ---------------------------------------------------------------- full or thin graph

struct GraphCase {
  const char* name;
  Fill fill;
  // Expected result of NodrixInfo_NeedFullGraph: 1 builds the full graph, 0 the thin one.
  int32_t full;
};

// Only the address is used, giving clusterIds a non-null value; these cases depend on cluster ids
// being present.
int32_t g_clusters[4];
// Without thinFormat the full graph is always chosen, as the FullFormat case shows; every other
// case starts from this.
void Thin(NodrixInfo& i) { i.thinFormat = 1; }
void Clusters(NodrixInfo& i) { i.clusterIds = g_clusters; }

const GraphCase kGraphCases[] = {
    {"FullFormat", [](NodrixInfo&) {}, 1},
    {"ThinNothing", Thin, 0},
    {"ThinCommunity",
     [](NodrixInfo& i) {
       Thin(i);
       // Thin community detection alone stays on the thin graph, but not once commThin is off or
       // another request such as short paths or summary is added.
       i.doCommunity = i.commThin = 1;
     },
     0},
    {"CommunityOnFullGraph",
     [](NodrixInfo& i) {
       Thin(i);
       i.doCommunity = 1;
     },
     1},
    // A thin community run does not decide for the other requests.
    {"ThinCommunityWithShortPaths",
     [](NodrixInfo& i) {
       Thin(i);
       i.doCommunity = i.commThin = i.doShortPath = 1;
     },
     1},
    {"ThinCommunityWithSummary",
     [](NodrixInfo& i) {
       Thin(i);
       i.doCommunity = i.commThin = i.doSummary = 1;
     },
     1},
    {"Cliques", [](NodrixInfo& i) { Thin(i); i.cliqueParms = Handle<GraphCliqueParms>(1); }, 1},
    {"Cycles", [](NodrixInfo& i) { Thin(i); i.cycleParms = Handle<GraphCycleParms>(2); }, 1},
    {"Cores", [](NodrixInfo& i) { Thin(i); i.kcoreParms = Handle<GraphKCoreParms>(3); }, 1},
    {"ShortPaths", [](NodrixInfo& i) { Thin(i); i.doShortPath = 1; }, 1},
    {"Biconnected", [](NodrixInfo& i) { Thin(i); i.doBiconcomp = 1; }, 1},
    {"EigenCentrality", [](NodrixInfo& i) { Thin(i); i.centrEigen = 1; }, 1},
    {"Hub", [](NodrixInfo& i) { Thin(i); i.centrHub = 1; }, 1},
    {"Authority", [](NodrixInfo& i) { Thin(i); i.centrAuth = 1; }, 1},
    {"Layout", [](NodrixInfo& i) { Thin(i); i.layoutGrip = 1; }, 1},
    {"Eigenvector", [](NodrixInfo& i) { Thin(i); i.doEigenvector = 1; }, 1},
    {"Assignment", [](NodrixInfo& i) { Thin(i); i.lapAlgorithm = 1; }, 1},
    {"TransitiveClosure", [](NodrixInfo& i) { Thin(i); i.doTransClosure = 1; }, 1},
    {"DegreeOnWholeGraph", [](NodrixInfo& i) { Thin(i); i.centrDegree = 1; }, 1},
    {"DegreeWithClustersButNotByCluster",
     [](NodrixInfo& i) {
       // Cluster ids alone do not help: degree centrality needs centrByCluster to run on the thin
       // graph.
       Thin(i);
       Clusters(i);
       i.centrDegree = 1;
     },
     1},
    {"CentralityByCluster",
     [](NodrixInfo& i) {
       // All these centralities by cluster stay thin; with centrByCluster but no cluster ids the
       // full graph is chosen instead.
       Thin(i);
       Clusters(i);
       i.centrByCluster = i.centrDegree = i.centrClose = i.centrBetween = i.centrInfluence = 1;
       i.centrClustering = i.centrPageRank = 1;
     },
     0},
    {"ByClusterWithoutClusterIds",
     [](NodrixInfo& i) {
       Thin(i);
       i.centrByCluster = i.centrPageRank = 1;
     },
     1},
    {"ReachNodesOut",
     [](NodrixInfo& i) {
       // Asking for the nodes output forces the full graph even by cluster; counts, or both counts
       // of the pair, stay thin, while only one of the pair does not.
       Thin(i);
       Clusters(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts = Handle<QvDataSet>(4);
       i.reachOutNodes = Handle<QvDataSet>(5);
     },
     1},
    {"ReachCountsByCluster",
     [](NodrixInfo& i) {
       Thin(i);
       Clusters(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts = Handle<QvDataSet>(4);
     },
     0},
    {"ReachBothCountsByCluster",
     [](NodrixInfo& i) {
       Thin(i);
       Clusters(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts1 = Handle<QvDataSet>(6);
       i.reachOutCounts2 = Handle<QvDataSet>(7);
     },
     0},
    {"ReachOneOfTheCountPair",
     [](NodrixInfo& i) {
       Thin(i);
       Clusters(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts1 = Handle<QvDataSet>(6);
     },
     1},
    // Cluster ids without BY_CLUSTER: reach runs on the whole graph, which
    // only the full graph serves.
    {"ReachCountsWithClustersNotByCluster",
     [](NodrixInfo& i) {
       Thin(i);
       Clusters(i);
       i.doReach = 1;
       i.reachOutCounts = Handle<QvDataSet>(4);
     },
     1},
    {"ReachCountsByClusterWithoutClusterIds",
     [](NodrixInfo& i) {
       Thin(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts = Handle<QvDataSet>(4);
     },
     1},
    {"SummaryByCluster",
     [](NodrixInfo& i) {
       // Summary stays thin only when it runs by cluster and cluster ids are present.
       Thin(i);
       Clusters(i);
       i.doSummary = i.summaryByCluster = 1;
     },
     0},
    {"SummaryNotByCluster",
     [](NodrixInfo& i) {
       Thin(i);
       Clusters(i);
       i.doSummary = 1;
     },
     1},
};

class NeedFullGraph : public Checks, public ::testing::WithParamInterface<GraphCase> {};

// The decision prints nothing in any of these cases.
TEST_P(NeedFullGraph, Decides) {
  NodrixInfo info{};
  GetParam().fill(info);
  EXPECT_EQ(NodrixInfo_NeedFullGraph(&info), GetParam().full);
  EXPECT_TRUE(g_printed.empty()) << Dump();
}

INSTANTIATE_TEST_SUITE_P(Rules, NeedFullGraph, ::testing::ValuesIn(kGraphCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Components alone (undirected, or strong by the depth-first walk) run on the
// thin graph's links in either format; the full graph is built for OUT_LINKS
// (its link order), for union-find on a directed graph (which it refuses),
// and for a depth-first run beside other work.
TEST_F(EngineChecks, ComponentsAlgorithmDecidesTheGraph) {
  // A real component parameters object is created, because the decision reads the algorithm from
  // it, and that value is set through the engine's real SetInt for each case.
  const GraphConCompApi* cc = realApi_->conCompApi;
  int32_t status = -1;
  info_->concompParms = cc->QVGR_GraphConCompParms_Create(inst_, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(info_->concompParms, nullptr);
  struct Case {
    int32_t format, algorithm, directed;
    bool outLinks, mst;
    int32_t full;
  };
  // Fields: format, algorithm, directed, OUT_LINKS, MINSPANTREE, expected. E.g. {0, 2, 1, false,
  // false, 1}: full format, algorithm 2 and directed give the full graph, while {0, 1, 1, ...}
  // gives 0.
  const Case cases[] = {
      {0, 1, 0, false, false, 0}, {0, 2, 0, false, false, 0}, {1, 1, 0, false, false, 0},
      {1, 2, 0, false, false, 0}, {0, 1, 0, true, false, 1},  {0, 2, 0, true, false, 1},
      {1, 1, 0, true, false, 1},  {1, 2, 0, true, false, 0},  {0, 1, 1, false, false, 0},
      {1, 1, 1, false, false, 0}, {0, 2, 1, false, false, 1}, {0, 1, 1, true, false, 1},
      {1, 1, 0, false, true, 1},  {1, 2, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    info_->thinFormat = c.format;
    info_->directed = c.directed;
    info_->outLinks = c.outLinks ? Handle<QvDataSet>(3) : nullptr;
    info_->mstParms = c.mst ? Handle<GraphMSTParms>(4) : nullptr;
    // Id 2 sets the algorithm on the real object; each case overwrites the previous one.
    ASSERT_EQ(cc->QVGR_GraphConCompParms_SetInt(info_->concompParms, 2, c.algorithm), 0);
    EXPECT_EQ(NodrixInfo_NeedFullGraph(info_), c.full)
        << "format " << c.format << " algorithm " << c.algorithm << " directed " << c.directed << " OUT_LINKS "
        << c.outLinks << " MINSPANTREE " << c.mst;
  }
  // Clearing these leaves the algorithm at 2 from the last case, so the final check varies only
  // the extra request.
  info_->outLinks = nullptr;
  info_->mstParms = nullptr;
  info_->directed = 0;
  // A union-find run beside another request that needs the full graph.
  info_->thinFormat = 1;
  info_->doShortPath = 1;
  // Short paths beside the component run force the full graph.
  EXPECT_EQ(NodrixInfo_NeedFullGraph(info_), 1);
}

// ---------------------------------------------------------------- second checks

const RuleCase kCheck2Cases[] = {
    {"NothingRequested", [](NodrixInfo&) {}, {}},
    {"CentralityByClusterWithoutClusters",
     [](NodrixInfo& i) {
       // Any by-cluster request without cluster ids prints slot 77 once for each family that asks.
       i.centrByCluster = 1;
       i.centrInfluence = 1;
     },
     {77}},
    {"ClusteringByClusterWithoutClusters",
     [](NodrixInfo& i) {
       i.centrByCluster = 1;
       i.centrClustering = 1;
     },
     {77}},
    {"CentralityByCluster",
     [](NodrixInfo& i) {
       Clusters(i);
       i.centrByCluster = i.centrBetween = 1;
     },
     {}},
    {"LinkBetweennessByCluster",
     [](NodrixInfo& i) {
       Clusters(i);
       i.centrByCluster = 1;
       i.centrBetween = 3;
       // The link betweenness flag is set by hand here; by cluster it prints slot 81.
       i.centrParms.linkBetweenUnwt = 1;  // as the statement walk sets it with OUT_LINKS
     },
     {81}},
    {"SubsetWithCentralityMembersByCluster",
     [](NodrixInfo& i) {
       // Static, so the pointer stored in the record still points to live memory after the lambda
       // returns. centrCount is reassigned on each fill, and 2 by cluster prints slot 79.
       static NodrixIDSNodeSub subset{};
       subset.centrCount = 2;
       Clusters(i);
       i.centrByCluster = i.centrDegree = 1;
       i.nodeSubset = &subset;
     },
     {79}},
    {"SubsetWithoutCentralityMembersByCluster",
     [](NodrixInfo& i) {
       // With centrCount 0 the subset is accepted by cluster.
       static NodrixIDSNodeSub subset{};
       Clusters(i);
       i.centrByCluster = i.centrDegree = 1;
       i.nodeSubset = &subset;
     },
     {}},
    {"SubsetWithCentralityMembersOnWholeGraph",
     [](NodrixInfo& i) {
       // On the whole graph the same subset passes.
       static NodrixIDSNodeSub subset{};
       subset.centrCount = 2;
       i.centrDegree = 1;
       i.nodeSubset = &subset;
     },
     {}},
    {"LinksOutWithoutBetweennessByCluster",
     [](NodrixInfo& i) {
       Clusters(i);
       i.centrByCluster = i.centrDegree = 1;
       i.outLinks = Handle<QvDataSet>(1);
     },
     {}},
    {"ByClusterWithoutCentrality", [](NodrixInfo& i) { i.centrByCluster = 1; }, {}},
    {"CommunityByClusterFull",
     [](NodrixInfo& i) {
       // Community by cluster prints 76 on the full format and passes when thin; adding a levels
       // output adds 78 after 76.
       Clusters(i);
       i.doCommunity = i.commByCluster = 1;
     },
     {76}},
    {"CommunityByClusterThin",
     [](NodrixInfo& i) {
       Clusters(i);
       i.doCommunity = i.commByCluster = i.thinFormat = 1;
     },
     {}},
    {"CommunityByClusterLevelsOut",
     [](NodrixInfo& i) {
       Clusters(i);
       i.doCommunity = i.commByCluster = 1;
       i.commOutLevel = Handle<QvDataSet>(2);
     },
     {76, 78}},
    // Refused like the other families by cluster.
    {"CommunityByClusterWithoutClusters",
     [](NodrixInfo& i) {
       // Without cluster ids only 77 prints, even though the full format and levels output would
       // otherwise add 76 and 78.
       i.doCommunity = i.commByCluster = 1;
       i.commOutLevel = Handle<QvDataSet>(2);
     },
     {77}},
    {"ReachByClusterWithoutClusters",
     [](NodrixInfo& i) {
       // Reach by cluster without cluster ids prints 77, then 68 for the count pair; with cluster
       // ids the pair passes.
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts1 = Handle<QvDataSet>(3);
       i.reachOutCounts2 = Handle<QvDataSet>(4);
     },
     {77, 68}},
    {"ReachCountPairWithClusters",
     [](NodrixInfo& i) {
       Clusters(i);
       i.doReach = i.reachByCluster = 1;
       i.reachOutCounts1 = Handle<QvDataSet>(3);
       i.reachOutCounts2 = Handle<QvDataSet>(4);
     },
     {}},
    {"SummaryByClusterWithoutClusters",
     [](NodrixInfo& i) { i.doSummary = i.summaryByCluster = 1; },
     {77}},
    // Without DATA_NODES the message says that DATA_NODES is missing; with a
    // DATA_NODES that has no CLUSTER variable, that the variable is.
    {"EveryByClusterWithoutClusters",
     [](NodrixInfo& i) {
       // One slot-77 message is printed per family: centrality, reach and summary.
       i.centrByCluster = i.centrPageRank = 1;
       i.doReach = i.reachByCluster = 1;
       i.doSummary = i.summaryByCluster = 1;
     },
     {77, 77, 77}},
    {"EveryByClusterWithNodesWithoutClusters",
     [](NodrixInfo& i) {
       // With DATA_NODES present the message changes to slot 9, and community by cluster joins,
       // giving four messages.
       i.dataNodes = Handle<QvDataSet>(5);
       i.centrByCluster = i.centrPageRank = 1;
       i.doCommunity = i.commByCluster = i.thinFormat = 1;
       i.doReach = i.reachByCluster = 1;
       i.doSummary = i.summaryByCluster = 1;
     },
     {9, 9, 9, 9}},
};

class Check2 : public Checks, public ::testing::WithParamInterface<RuleCase> {};

// Same contract as Check1, run against the second set of rules.
TEST_P(Check2, PrintsEveryViolatedRuleInOrder) {
  NodrixInfo info{};
  GetParam().fill(info);
  const int32_t rc = NodrixInfo_OptionsCheck2(&info);
  EXPECT_EQ(Slots(), GetParam().slots) << Dump();
  EXPECT_EQ(rc, GetParam().slots.empty() ? NODRX_RC_OK : NODRX_RC_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Rules, Check2, ::testing::ValuesIn(kCheck2Cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Shared by the two fakes, so a test sets the matrix shape before each check.
int32_t g_cols = 0, g_rows = 0;
int32_t FakeCols(GenMatrix*) { return g_cols; }
int32_t FakeRows(GenMatrix*) { return g_rows; }

// The engine's column and row counts are replaced so the eigenvector matrix needs no real data;
// the handle only has to be non-null.
TEST_F(EngineChecks, EigenvectorMatrixMustBeSquare) {
  GenMatrixApi matrix = *api_.matrixApi;
  matrix.QVGR_GenMatrix_GetNumCols = FakeCols;
  matrix.QVGR_GenMatrix_GetNumRows = FakeRows;
  api_.matrixApi = &matrix;
  info_->doEigenvector = 1;
  info_->eigenMatrix = Handle<GenMatrix>(1);

  // A 5 by 5 matrix passes silently.
  g_cols = g_rows = 5;
  EXPECT_EQ(NodrixInfo_OptionsCheck2(info_), NODRX_RC_OK);
  EXPECT_TRUE(g_printed.empty()) << Dump();

  // 3 columns by 4 rows prints slot 90, with both counts written into the message in that order.
  g_cols = 3;
  g_rows = 4;
  EXPECT_EQ(NodrixInfo_OptionsCheck2(info_), NODRX_RC_ERROR);
  ASSERT_EQ(Slots(), std::vector<int>{90}) << Dump();
  EXPECT_EQ(g_printed[0].text,
            "The eigenvector solver works for square matrices only (number of columns = 3, number of rows = 4).");
}

}  // namespace
