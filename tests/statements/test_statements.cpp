// The statement walk and its readers: statement text through the host's
// parser into the information record and the engine's parameter objects,
// with the real engine. Families the engine does not provide yet must stop
// the walk with their failure reported, never be skipped.
#include <gtest/gtest.h>

#include "common/frontend_host.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ds/qvds.h"
#include "kernel/qvk.h"
#include "call/ndxbind.h"
#include "call/ndxinfo.h"
#include "statements/ndxparse.h"
#include "call/ndxreport.h"
#include "run/ndxrun.h"
#include "nodrix_grammar_tables.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"
#include "qvdscalls.h"
#include "qvparse.h"
#include "qvprochost.h"

namespace {

namespace fs = std::filesystem;

class Statements : public nodrix_test::FrontEndTest {
 protected:
  // Skips the whole fixture when NODRIX_BUILD_DIR is unset. The engine log goes to an anonymous
  // temporary file so that Log() can read it back. The work library points at a fresh directory
  // holding three small data sets, so statements that name links, nodes or matrix find them. The
  // host is installed last.
  void SetUp() override {
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    // GTEST_SKIP returns from SetUp before log_ is set, and TearDown checks log_ for null so it
    // undoes nothing that was never done.
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    qvk::SetLogFile(log_);
    // mkdtemp replaces the XXXXXX in this buffer in place, so dir_ is copied from it only after
    // the call succeeds.
    char tmpl[] = "/tmp/nodrix-stmts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    qvproc::DataSets().Libs().SetWork(dir_);
    // Column order fixes the host variable numbers the tests expect. In links, from, to, weight,
    // label and cap are 1 to 5. In nodes, id to cluster are 1 to 4. In matrix, id, c1, c2 and c3
    // are 1 to 4.
    Write("links.csv", "from,to,weight,label,cap\n1,2,0.5,a,9\n");
    Write("nodes.csv", "id,label,weight,cluster\n1,a,1,1\n");
    Write("matrix.csv", "id,c1,c2,c3\n1,1,2,3\n");

    InstallHost();
  }
  // A null log_ means SetUp stopped before the log existed. The record is destroyed before the
  // host is restored and before alloc_ releases its allocations, since NodrixInfo_Create took
  // alloc_. The work library returns to "." before its directory is removed, and the log file is
  // detached before it is closed.
  void TearDown() override {
    if (log_ == nullptr) return;
    NodrixInfo_Destroy(info_);
    info_ = nullptr;
    RestoreHost();
    alloc_.ReleaseAll();
    qvproc::EndCallDataSets();
    qvproc::DataSets().Libs().SetWork(".");
    qvk::SetLogFile(nullptr);
    std::fclose(log_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  // Returns only the text logged since the previous call. read_ keeps the offset already returned.
  // The stream is put back at its end afterwards so later engine output appends. A call whose
  // result is discarded clears earlier output before a check.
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

  // Parses one call and runs the statement walk on a fresh record; returns
  // the walk's code.
  int32_t Walk(const std::string& text) {
    // Each walk starts from an empty program and a reset ProcControl, and only the first framed
    // call is parsed. 99 (no call) and 98 (no record) are distinct from the walk's own codes. The
    // previous record is destroyed before a new one replaces it.
    qvproc::FrameError err;
    program_ = {};
    EXPECT_TRUE(qvproc::FrameProgram(text, &program_, &err)) << err.Describe();
    if (program_.calls.empty()) return 99;
    ctrl_ = ProcControl{};
    EXPECT_EQ(qvparse::ParseStatements(&NodrixGrammar, program_.calls[0].statements, &ctrl_, 0, alloc_.get()), 0);
    EXPECT_EQ(ctrl_.parseFailed, 0) << text << "\n" << Log();
    NodrixInfo_Destroy(info_);
    int32_t code = 1;
    info_ = NodrixInfo_Create(alloc_.get(), &ctrl_, 0, &code);
    EXPECT_NE(info_, nullptr);
    if (info_ == nullptr) return 98;
    return NodrixInfo_ParseStatements(info_, ctrl_.firstStmt);
  }

  // Host variable numbers of a list.
  static std::vector<int32_t> Vars(const NodrixList& l) { return {l.items, l.items + l.count}; }

  // Owned by the fixture. It is destroyed by the next Walk and by TearDown.
  NodrixInfo* info_ = nullptr;
  std::FILE* log_ = nullptr;
  // Byte offset into log_ of the text Log() has already handed out.
  size_t read_ = 0;
  std::string dir_;
  qvproc::Program program_;
  // A member rather than a local because the walk's record points at it (WalkFake stores &ctrl_ in
  // proc), so it must outlive the record.
  ProcControl ctrl_{};
};

// ---------------------------------------------------------------- record fields

struct FieldCase {
  // An empty string checks the NODRIX statement on its own.
  const char* stmts;  // statements after "NODRIX DATA_LINKS=links;"
  // Pointers to int32_t members of the record with the value each must hold. A case lists only the
  // fields it checks.
  std::vector<std::pair<int32_t NodrixInfo::*, int32_t>> expect;
};

TEST_F(Statements, OptionsLandInTheRecordWithTheirDefaults) {
  using I = NodrixInfo;
  // spSource and spSink of -1 mean no id was given. OUTFLAG=LONGEST reads as 2, against 0 by
  // default.
  const FieldCase cases[] = {
      {"REACH;",
       {{&I::doReach, 1}, {&I::reachByCluster, 0}, {&I::reachLimit, 1}, {&I::reachDigraph, 0},
        {&I::reachIncludeSelf, 1}, {&I::reachEachSource, 0}}},
      {"REACH LIMIT=3 DIGRAPH IGNORE_SELF EACH_SOURCE BY_CLUSTER;",
       {{&I::reachLimit, 3}, {&I::reachDigraph, 1}, {&I::reachIncludeSelf, 0}, {&I::reachEachSource, 1},
        {&I::reachByCluster, 1}}},
      // Option numbers beyond the int range saturate.
      {"REACH LIMIT=99999999999;", {{&I::reachLimit, INT32_MAX}}},
      {"SHORTPATH;", {{&I::doShortPath, 1}, {&I::spWeight, 1}, {&I::spOutFlag, 0}, {&I::spSource, -1}, {&I::spSink, -1}}},
      {"SHORTPATH WEIGHT=NO SOURCE_ID=4 SINK_ID=7 OUTFLAG=LONGEST;",
       {{&I::spWeight, 0}, {&I::spSource, 4}, {&I::spSink, 7}, {&I::spOutFlag, 2}}},
      {"SUMMARY;", {{&I::doSummary, 1}, {&I::summaryByCluster, 0}}},
      {"SUMMARY BY_CLUSTER;", {{&I::doSummary, 1}, {&I::summaryByCluster, 1}}},
      {"TRANSITIVE_CLOSURE;", {{&I::doTransClosure, 1}}},
      {"BICONCOMP;", {{&I::doBiconcomp, 1}}},
      {"LINEAR_ASSIGNMENT;", {{&I::lapAlgorithm, 1}, {&I::emOperator, 0}, {&I::emOperatorCopy, 0}}},
      {"LINEAR_ASSIGNMENT ALGORITHM=CORE EM_OPERATOR=ABS_SUBTRACT;",
       {{&I::lapAlgorithm, 2}, {&I::emOperator, 1}, {&I::emOperatorCopy, 1}}},
      // The NODRIX statement's options apply after the walk.
      {"", {{&I::thinFormat, 0}, {&I::commThin, 0}, {&I::dropSelfLinks, 1}, {&I::chunkSizeNodes, 2000}}},
  };
  for (const FieldCase& c : cases) {
    const std::string text = std::string("NODRIX DATA_LINKS=links; ") + c.stmts;
    ASSERT_EQ(Walk(text), 0) << text << "\n" << Log();
    // Reads each listed field of the walked record through its member pointer.
    for (const auto& [field, value] : c.expect) EXPECT_EQ(info_->*field, value) << text;
  }
}

TEST_F(Statements, DataSetOptionsKeepTheirHandles) {
  ASSERT_EQ(Walk("NODRIX DATA_LINKS=links; REACH OUT_LINKS=r1 OUT_NODES=r2 OUT_COUNTS=r3 OUT_COUNTS1=r4 "
                 "OUT_COUNTS2=r5; SHORTPATH OUT=sp; SUMMARY OUT=sm; TRANSITIVE_CLOSURE OUT=tc;"),
            0)
      << Log();
  // Each OUT option names a different data set. Each must yield a handle.
  for (QvDataSet* ds : {info_->reachOutLinks, info_->reachOutNodes, info_->reachOutCounts, info_->reachOutCounts1,
                        info_->reachOutCounts2, info_->spOut, info_->summaryOut, info_->tcOut})
    EXPECT_NE(ds, nullptr);
  // Distinct names give distinct handles.
  EXPECT_NE(info_->reachOutLinks, info_->reachOutNodes);
}

TEST_F(Statements, VariableStatementsGiveElementPointers) {
  ASSERT_EQ(Walk("NODRIX DATA_LINKS=links DATA_NODES=nodes; "
                 "DATA_LINKS_VAR FROM_ID=from TO_ID=to WEIGHT=weight UPPER=cap; "
                 "DATA_NODES_VAR ID=id CLUSTER=cluster;"),
            0)
      << Log();
  // links: from, to, weight, label, cap as variables 1..5.
  const int expectLinks[9] = {1, 2, 0, 0, 3, 0, 0, 5, 0};
  // linksVarRefs has nine slots. A 0 in expectLinks marks a slot with no variable. FROM_ID=from is
  // variable 1 in slot 0, TO_ID=to is 2 in slot 1, WEIGHT=weight is 3 in slot 4, and UPPER=cap is
  // 5 in slot 7.
  for (int i = 0; i < 9; ++i) {
    if (expectLinks[i] == 0) {
      EXPECT_EQ(info_->linksVarRefs[i], nullptr) << i;
    } else {
      ASSERT_NE(info_->linksVarRefs[i], nullptr) << i;
      EXPECT_EQ(*info_->linksVarRefs[i], expectLinks[i]) << i;
    }
  }
  // ID=id is node variable 1 in slot 0, and CLUSTER=cluster is variable 4 in slot 2.
  ASSERT_NE(info_->nodesVarRefs[0], nullptr);
  EXPECT_EQ(*info_->nodesVarRefs[0], 1);
  EXPECT_EQ(info_->nodesVarRefs[1], nullptr);
  ASSERT_NE(info_->nodesVarRefs[2], nullptr);
  EXPECT_EQ(*info_->nodesVarRefs[2], 4);
  EXPECT_EQ(info_->nodesVarRefs[3], nullptr);
}

TEST_F(Statements, MatrixVariableListsDefaultToEveryVariable) {
  // Without DATA_MATRIX_VAR every variable of DATA_MATRIX.
  ASSERT_EQ(Walk("NODRIX DATA_MATRIX=matrix;"), 0) << Log();
  EXPECT_EQ(Vars(info_->matrixVarList), (std::vector<int32_t>{1, 2, 3, 4}));
  // DATA_MATRIX_VAR overrides it.
  ASSERT_EQ(Walk("NODRIX DATA_MATRIX=matrix; DATA_MATRIX_VAR VAR=c2 c3;"), 0) << Log();
  // c2 and c3 are variables 3 and 4 of matrix.
  EXPECT_EQ(Vars(info_->matrixVarList), (std::vector<int32_t>{3, 4}));
  // The same for DATA_LINKS_MATRIX.
  ASSERT_EQ(Walk("NODRIX DATA_LINKS_MATRIX=matrix;"), 0) << Log();
  EXPECT_EQ(Vars(info_->linksMatrixVarList), (std::vector<int32_t>{1, 2, 3, 4}));
  // The range c1-c3 expands to variables 2, 3 and 4.
  ASSERT_EQ(Walk("NODRIX DATA_LINKS_MATRIX=matrix; DATA_LINKS_MATRIX_VAR VAR=c1-c3;"), 0) << Log();
  EXPECT_EQ(Vars(info_->linksMatrixVarList), (std::vector<int32_t>{2, 3, 4}));
  // LINEAR_ASSIGNMENT without WEIGHT: every variable but the ID variables.
  ASSERT_EQ(Walk("NODRIX DATA_MATRIX=matrix; LINEAR_ASSIGNMENT ID=(id);"), 0) << Log();
  // The ID list takes variable 1, and the weight list keeps the rest.
  EXPECT_EQ(Vars(info_->lapIdList), (std::vector<int32_t>{1}));
  EXPECT_EQ(Vars(info_->matrixVarList), (std::vector<int32_t>{2, 3, 4}));
  // With WEIGHT, its list.
  ASSERT_EQ(Walk("NODRIX DATA_MATRIX=matrix; LINEAR_ASSIGNMENT ID=(id) WEIGHT=(c1 c3);"), 0) << Log();
  // WEIGHT=(c1 c3) gives variables 2 and 4, skipping c2.
  EXPECT_EQ(Vars(info_->matrixVarList), (std::vector<int32_t>{2, 4}));
}

TEST_F(Statements, LinearAssignmentEmVariables) {
  Write("ctl.csv", "cid,x\n1,2\n");
  Write("tst.csv", "tid,y,z\n1,2,3\n");
  ASSERT_EQ(Walk("NODRIX DATA_EM_CONTROL=ctl DATA_EM_TEST=tst; "
                 "LINEAR_ASSIGNMENT EM_VAR_CONTROL=x EM_VAR_TEST=z EM_VAR_CONTROL_ID=(cid) EM_VAR_TEST_ID=(tid y);"),
            0)
      << Log();
  // x is variable 2 of ctl, and z is variable 3 of tst.
  EXPECT_EQ(info_->emVarControl, 2);
  EXPECT_EQ(info_->emVarTest, 3);
  EXPECT_EQ(Vars(info_->emControlIdList), (std::vector<int32_t>{1}));
  // The test ID list keeps its given order: tid 1, then y 2.
  EXPECT_EQ(Vars(info_->emTestIdList), (std::vector<int32_t>{1, 2}));
}

// ---------------------------------------------------------------- engine parameters

TEST_F(Statements, ConCompCreatesItsParametersWithTheAlgorithm) {
  // Parameter id 2 holds the algorithm. The default and DFS both read 1, and UNION_FIND reads 2.
  const struct {
    const char* stmt;
    int32_t algorithm;
  } cases[] = {{"CONCOMP;", 1}, {"CONCOMP ALGORITHM=DFS;", 1}, {"CONCOMP ALGORITHM=UNION_FIND;", 2}};
  for (const auto& c : cases) {
    ASSERT_EQ(Walk(std::string("NODRIX DATA_LINKS=links; ") + c.stmt), 0) << c.stmt << Log();
    ASSERT_NE(info_->concompParms, nullptr);
    int32_t status = 1;
    // The engine's tables are reached through the record's binding, instance and api.
    const GraphConCompApi* api = info_->binding->instance->api->conCompApi;
    EXPECT_EQ(api->QVGR_GraphConCompParms_GetInt(info_->concompParms, 2, &status), c.algorithm) << c.stmt;
    EXPECT_EQ(status, QV_OK);
  }
}

// K-core parameter id 3 is the direction and id 2 the log level. The default direction reads 2,
// which matches DIRECTION=OUT in the recording test. IN reads 1 and BOTH reads 3.
TEST_F(Statements, CoreReadsItsDirectionAndLogLevel) {
  const struct {
    const char* stmt;
    int32_t mode, logLevel;
  } cases[] = {{"CORE;", 2, 0}, {"CORE DIRECTION=IN LOGLEVEL=3;", 1, 3}, {"CORE DIRECTION=BOTH;", 3, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(Walk(std::string("NODRIX DATA_LINKS=links; ") + c.stmt), 0) << c.stmt << Log();
    ASSERT_NE(info_->kcoreParms, nullptr);
    const GraphKCoreApi* api = info_->binding->instance->api->kcoreApi;
    int32_t mode = -1, level = -1;
    EXPECT_EQ(api->QVGR_GraphKCoreParms_GetInt(info_->kcoreParms, 3, &mode), QV_OK);
    EXPECT_EQ(api->QVGR_GraphKCoreParms_GetInt(info_->kcoreParms, 2, &level), QV_OK);
    EXPECT_EQ(mode, c.mode) << c.stmt;
    EXPECT_EQ(level, c.logLevel) << c.stmt;
  }
  ASSERT_EQ(Walk("NODRIX DATA_LINKS=links; CLIQUE MAXCLIQUES=3 MAXTIME=2;"), 0) << Log();
  EXPECT_NE(info_->cliqueParms, nullptr);
}

// Community detection counts as alone only when no other algorithm runs: the
// spanning tree and the min-cost flow read the thin graph's link arrays.
TEST(CommunityOnly, OtherAlgorithmsOnTheThinGraphCount) {
  // A zeroed record with only community detection requested.
  NodrixInfo info{};
  info.doCommunity = 1;
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 1);
  // Any non-null parameter pointer marks the spanning tree as requested.
  info.mstParms = reinterpret_cast<GraphMSTParms*>(&info);
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 0);
  // Cleared again so that each check sees one other algorithm.
  info.mstParms = nullptr;
  info.mcfParms = reinterpret_cast<GraphMCFParms*>(&info);
  EXPECT_EQ(NodrixInfo_CommunityOnly(&info), 0);
}

// EIGENVECTOR: the solver's defaults, then its options over them, with
// 2 NEIGEN + 1 Lanczos vectors and the OUT data set as the user word.
TEST_F(Statements, EigenvectorFillsTheSolverOptions) {
  // ncv is 2 NEIGEN + 1, so NEIGEN=3 gives 7 and NEIGEN=2 gives 5. lworkl is ncv (ncv + 8), which
  // is 33 for ncv 3. userMode is 2 by default and with UNWEIGHT, and 3 with BOTH. eigenPower is 1
  // only with ALGORITHM=POWER.
  const struct {
    const char* stmt;
    const char* which;
    int32_t nev, ncv, maxOuter, userMode, power;
    bool out;
  } cases[] = {
      {"EIGENVECTOR;", "LM", 1, 3, 5000, 2, 0, false},
      {"EIGENVECTOR NEIGEN=3;", "LM", 3, 7, 5000, 2, 0, false},
      {"EIGENVECTOR WHICH=BE NEIGEN=2 WEIGHT=UNWEIGHT MAXITER=40 OUT=ev;", "BE", 2, 5, 40, 2, 0, true},
      {"EIGENVECTOR WHICH=SA WEIGHT=BOTH ALGORITHM=POWER;", "SA", 1, 3, 5000, 3, 1, false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("NODRIX DATA_LINKS=links; ") + c.stmt;
    ASSERT_EQ(Walk(text), NODRX_RC_OK) << text << "\n" << Log();
    const GenArpackOptions& o = info_->eigenOptions;
    EXPECT_STREQ(o.which, c.which) << text;
    EXPECT_EQ(o.nev, c.nev) << text;
    EXPECT_EQ(o.ncv, c.ncv) << text;
    EXPECT_EQ(o.lworkl, c.ncv * (c.ncv + 8)) << text;
    EXPECT_EQ(o.maxOuter, c.maxOuter) << text;
    EXPECT_EQ(o.userMode, c.userMode) << text;
    EXPECT_EQ(o.tol, 0.0) << text;
    EXPECT_EQ(info_->eigenPower, c.power) << text;
    EXPECT_EQ(info_->eigenMaxIter, c.maxOuter) << text;
    EXPECT_EQ(o.userWord != 0, c.out) << text;
    EXPECT_EQ(info_->doEigenvector, 1);
  }
}

// ---------------------------------------------------------------- engine calls of the readers
//
// A recording engine stands in for the families the engine does not provide
// yet, so that the ids and values each reader hands over are checked.

struct EngineCall {
  // values holds one element for 'I' and 'D', and the whole array for 'A'.
  char kind;  // 'I' SetInt, 'D' SetDouble, 'A' SetDoubleArray
  int32_t id;
  std::vector<double> values;
  // Defaulted equality lets whole call lists be compared with one EXPECT_EQ.
  bool operator==(const EngineCall&) const = default;
};
// Lets gtest print a mismatched call as kind, id, "=", values. For example, an int call of id 3
// with value 7 prints as "I3=7 ".
std::ostream& operator<<(std::ostream& o, const EngineCall& c) {
  o << c.kind << c.id << "=";
  for (double v : c.values) o << v << " ";
  return o;
}

// Global because the recording functions are plain function pointers with no context. WalkFake
// clears it before each walk.
std::vector<EngineCall> g_calls;
// -1 matches no id. SetDoubleArray never fails.
int32_t g_failId = -1;  // a SetInt or SetDouble of this id fails
// Its address is the handle every create returns, so tests check that a parameter pointer equals
// &g_dummy.
int g_dummy;

template <class P>
P* FakeCreate(VelmarInst*, int32_t* status) {
  *status = QV_OK;
  return reinterpret_cast<P*>(&g_dummy);
}
template <class P>
int32_t FakeSetInt(P*, int32_t id, int32_t value) {
  g_calls.push_back({'I', id, {static_cast<double>(value)}});
  return id == g_failId ? QV_ARGERROR : QV_OK;
}
template <class P>
int32_t FakeSetDouble(P*, int32_t id, double value) {
  g_calls.push_back({'D', id, {value}});
  return id == g_failId ? QV_ARGERROR : QV_OK;
}
// Copies all count values, so an array call is recorded whole.
int32_t FakeSetDoubleArray(GraphCommParms*, int32_t id, int32_t count, const double* values) {
  g_calls.push_back({'A', id, std::vector<double>(values, values + count)});
  return QV_OK;
}

// The solver defaults refused, for the front-end reader failure below.
int32_t FailDefaults(GenArpackOptions*) { return QV_ARGERROR; }

// The tables start value-initialised, so every entry not set here is null. mcf has no SetInt, mst
// and kcore have no SetDouble, and arpack has only a SetDefaults that fails. The api, inst and
// binding members point at one another, so an object must stay where it is built. A copy would
// still point into the original.
struct FakeEngine {
  GenArpackApi arpack{};
  GraphCommApi comm{};
  GraphCliqueApi clique{};
  GraphCycleApi cycle{};
  GraphMCFApi mcf{};
  GraphMSTApi mst{};
  GraphKCoreApi kcore{};
  VelmarApi api{};
  VelmarInst inst{};
  Nodrix_QveExtObj binding{};
  FakeEngine() {
    comm.QVGR_GraphCommParms_Create = FakeCreate<GraphCommParms>;
    comm.QVGR_GraphCommParms_SetInt = FakeSetInt<GraphCommParms>;
    comm.QVGR_GraphCommParms_SetDouble = FakeSetDouble<GraphCommParms>;
    comm.QVGR_GraphCommParms_SetDoubleArray = FakeSetDoubleArray;
    clique.QVGR_GraphCliqueParms_Create = FakeCreate<GraphCliqueParms>;
    clique.QVGR_GraphCliqueParms_SetInt = FakeSetInt<GraphCliqueParms>;
    clique.QVGR_GraphCliqueParms_SetDouble = FakeSetDouble<GraphCliqueParms>;
    cycle.QVGR_GraphCycleParms_Create = FakeCreate<GraphCycleParms>;
    cycle.QVGR_GraphCycleParms_SetInt = FakeSetInt<GraphCycleParms>;
    cycle.QVGR_GraphCycleParms_SetDouble = FakeSetDouble<GraphCycleParms>;
    mcf.QVGR_GraphMCFParms_Create = FakeCreate<GraphMCFParms>;
    mcf.QVGR_GraphMCFParms_SetDouble = FakeSetDouble<GraphMCFParms>;
    mst.QVGR_GraphMSTParms_Create = FakeCreate<GraphMSTParms>;
    mst.QVGR_GraphMSTParms_SetInt = FakeSetInt<GraphMSTParms>;
    kcore.QVGR_GraphKCoreParms_Create = FakeCreate<GraphKCoreParms>;
    kcore.QVGR_GraphKCoreParms_SetInt = FakeSetInt<GraphKCoreParms>;
    arpack.QVGR_GenArpack_Options_SetDefaults = FailDefaults;
    api.arpackApi = &arpack;
    api.commApi = &comm;
    api.cliqueApi = &clique;
    api.cycleApi = &cycle;
    api.mcfApi = &mcf;
    api.mstApi = &mst;
    api.kcoreApi = &kcore;
    inst.api = &api;
    binding.instance = &inst;
  }
};

class ReaderEngineCalls : public Statements {
 protected:
  // The walk with the recording engine in place of the real one.
  int32_t WalkFake(const std::string& text) {
    // Unlike Walk, no NodrixInfo_Create is called. A zeroed record gets the proc and the recording
    // binding by hand, and the recorded calls are cleared so they hold this walk alone.
    qvproc::FrameError err;
    program_ = {};
    EXPECT_TRUE(qvproc::FrameProgram(text, &program_, &err)) << err.Describe();
    ctrl_ = ProcControl{};
    EXPECT_EQ(qvparse::ParseStatements(&NodrixGrammar, program_.calls[0].statements, &ctrl_, 0, alloc_.get()), 0);
    EXPECT_EQ(ctrl_.parseFailed, 0) << text << "\n" << Log();
    fakeInfo_ = NodrixInfo{};
    fakeInfo_.proc = &ctrl_;
    fakeInfo_.binding = &fake_.binding;
    g_calls.clear();
    return NodrixInfo_ParseStatements(&fakeInfo_, ctrl_.firstStmt);
  }
  // Declared before fakeInfo_, whose binding points into it.
  FakeEngine fake_;
  NodrixInfo fakeInfo_{};
};

// A first-group reader whose engine call fails: reported under the engine
// call's and the reader's labels at DBGLEVEL 1.
TEST_F(ReaderEngineCalls, FrontEndReaderFailureIsReportedUnderItsLabelAtDbgLevel) {
  // Discards earlier log text so the searches below see only this walk.
  Log();
  // MAXITER is read into the record first, and then the refused solver defaults end the walk with
  // an error.
  EXPECT_EQ(WalkFake("NODRIX DATA_LINKS=links DBGLEVEL=1; EIGENVECTOR MAXITER=40;"), NODRX_RC_ERROR);
  const std::string log = Log();
  EXPECT_NE(log.find("in QVGR_GenArpack_Options_SetDefaults"), std::string::npos) << log;
  EXPECT_NE(log.find("in NodrixParse_Eigenvector"), std::string::npos) << log;
  // The record fields were read before the engine answered.
  EXPECT_EQ(fakeInfo_.eigenMaxIter, 40);
}

// Each case lists every engine call in the order made. COMMUNITY alone, and CLIQUE's
// WEIGHT=UNWEIGHT, make no call. RESOLUTION_LIST=0.5 1 TO 2 BY 0.5 expands to 0.5, 1, 1.5 and 2,
// preceded by I12=4. For CYCLE MODE, id 3 is 1 for GET and 0 for HAS, and id 4 is 1 for one cycle
// and 0 for all. MAXCYCLES=7.9 is handed over as 7.
TEST_F(ReaderEngineCalls, OptionsBecomeEngineIdsInOrder) {
  using C = std::vector<EngineCall>;
  const struct {
    const char* stmt;
    C calls;
  } cases[] = {
      {"COMMUNITY;", {}},
      {"COMMUNITY MODULARITY=0.25 MAX_ITERATIONS=7 RESOLUTION_LIST=0.5 1 TO 2 BY 0.5 "
       "RECURSIVE(MAX_COMM_SIZE=50 RELATION=AND MAX_DIAMETER=4) LOGLEVEL=2 LINK_REMOVAL_RATIO=10 "
       "LABEL_PROPAGATION=1 OUT_COMM_LINKS=cl OUT_OVERLAP=ov;",
       {{'D', 14, {0.25}}, {'I', 3, {7}}, {'I', 12, {4}}, {'A', 15, {0.5, 1, 1.5, 2}}, {'I', 4, {50}},
        {'I', 5, {4}}, {'I', 6, {1}}, {'I', 2, {2}}, {'I', 9, {10}}, {'I', 8, {1}}, {'I', 11, {1}},
        {'I', 10, {1}}}},
      {"CLIQUE MAXCLIQUES=3 MAXTIME=1.5 WEIGHT=UNWEIGHT;", {{'I', 3, {3}}, {'D', 4, {1.5}}}},
      {"CYCLE MODE=HAS_CYCLE;", {{'I', 3, {0}}, {'I', 4, {1}}}},
      {"CYCLE MODE=GET_CYCLE;", {{'I', 3, {1}}, {'I', 4, {1}}}},
      {"CYCLE MODE=HAS_ALL_CYCLES;", {{'I', 3, {0}}, {'I', 4, {0}}}},
      {"CYCLE MODE=GET_ALL_CYCLES;", {{'I', 3, {1}}, {'I', 4, {0}}}},
      {"CYCLE LOGLEVEL=1 MAXLENGTH=9 MINLENGTH=3 MAXNODEWEIGHT=4.5 MINNODEWEIGHT=-1 MAXLINKWEIGHT=2.5 "
       "MINLINKWEIGHT=0.5 MAXTIME=60 MAXCYCLES=7.9;",
       {{'I', 2, {1}}, {'I', 5, {9}}, {'I', 6, {3}}, {'D', 7, {4.5}}, {'D', 8, {-1}}, {'D', 9, {2.5}},
        {'D', 10, {0.5}}, {'D', 11, {60}}, {'I', 12, {7}}}},
      {"CORE LOGLEVEL=1 DIRECTION=OUT;", {{'I', 2, {1}}, {'I', 3, {2}}}},
      {"MINSPANTREE LOGLEVEL=3 OUT=mst;", {{'I', 2, {3}}}},
      {"NETFLOW_MINCOST MAXTIME=5;", {{'D', 11, {5}}}},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("NODRIX DATA_LINKS=links; ") + c.stmt;
    ASSERT_EQ(WalkFake(text), 0) << text << "\n" << Log();
    EXPECT_EQ(g_calls, c.calls) << text;
  }
}

// FULL format with THIN=1 and named outputs. OUT_OVERLAP is left out to check it stays null.
TEST_F(ReaderEngineCalls, RecordFieldsOfTheEngineStatements) {
  ASSERT_EQ(WalkFake("NODRIX DATA_LINKS=links GRAPH_INTERNAL_FORMAT=FULL; COMMUNITY THIN=1 BY_CLUSTER "
                     "OUT_LEVEL=lv OUT_COMMUNITY=cm; CLIQUE OUT=cq; CYCLE OUT=cy; MINSPANTREE OUT=ms;"),
            0)
      << Log();
  EXPECT_EQ(fakeInfo_.doCommunity, 1);
  EXPECT_EQ(fakeInfo_.commByCluster, 1);
  EXPECT_EQ(fakeInfo_.commThin, 0);  // the full format wins over THIN=1
  for (QvDataSet* ds : {fakeInfo_.commOutLevel, fakeInfo_.commOutCommunity, fakeInfo_.cliqueOut, fakeInfo_.cycleOut,
                        fakeInfo_.mstOut})
    EXPECT_NE(ds, nullptr);
  EXPECT_EQ(fakeInfo_.commOutOverlap, nullptr);
  // Each parameter object came from the recording create, which always returns &g_dummy.
  for (void* p : {static_cast<void*>(fakeInfo_.commParms), static_cast<void*>(fakeInfo_.cliqueParms),
                  static_cast<void*>(fakeInfo_.cycleParms), static_cast<void*>(fakeInfo_.mstParms)})
    EXPECT_EQ(p, &g_dummy);
  // No NETFLOW_MINCOST statement, so no min-cost flow parameters are created.
  EXPECT_EQ(fakeInfo_.mcfParms, nullptr);

  // NETFLOW_MINCOST forces the thin format whatever GRAPH_INTERNAL_FORMAT says.
  ASSERT_EQ(WalkFake("NODRIX DATA_LINKS=links GRAPH_INTERNAL_FORMAT=FULL; NETFLOW_MINCOST;"), 0) << Log();
  EXPECT_EQ(fakeInfo_.thinFormat, 1);
  ASSERT_EQ(WalkFake("NODRIX DATA_LINKS=links GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY;"), 0) << Log();
  EXPECT_EQ(fakeInfo_.commThin, 1);
}

TEST_F(ReaderEngineCalls, EngineFailuresEndTheWalk) {
  // More than 100 resolutions: refused before the engine sees any of them.
  Log();
  // 1 TO 101 gives 101 values, which is refused before any engine call. The following BICONCOMP is
  // never read, so the walk stops at the failure.
  EXPECT_EQ(WalkFake("NODRIX DATA_LINKS=links; COMMUNITY RESOLUTION_LIST=1 TO 101; BICONCOMP;"), NODRX_RC_ERROR);
  EXPECT_NE(Log().find("ERROR: COMMUNITY RESOLUTION_LIST= gives 101 values, but at most 100 are allowed."),
            std::string::npos);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(fakeInfo_.doBiconcomp, 0);
  // Exactly 100 are taken.
  ASSERT_EQ(WalkFake("NODRIX DATA_LINKS=links; COMMUNITY RESOLUTION_LIST=1 TO 100;"), 0) << Log();
  // The count call comes first, then the array with all 100 values.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].values.size(), 100u);

  // The first failing engine call is reported and no further one is made.
  g_failId = 5;
  EXPECT_EQ(WalkFake("NODRIX DATA_LINKS=links; CYCLE MAXLENGTH=9 MINLENGTH=3;"), NODRX_RC_ERROR);
  g_failId = -1;
  EXPECT_EQ(g_calls, (std::vector<EngineCall>{{'I', 5, {9}}}));
  // The message contains two spaces after "ERROR:".
  EXPECT_NE(Log().find("ERROR:  in NodrixParse_Cycle with "), std::string::npos);
}

// ---------------------------------------------------------------- centrality choices

TEST_F(Statements, SecondCentralityStatementStartsFromTheDefaults) {
  // The second CENTRALITY statement starts over from the defaults, so only its BETWEEN=BOTH
  // survives the first one's choices.
  ASSERT_EQ(Walk("NODRIX DATA_LINKS=links; CONCOMP; "
                 "CENTRALITY DEGREE=IN CLOSE=WEIGHT CLUSTERING_COEF BY_CLUSTER GRID=YES CLOSE_NOPATH=ZERO; "
                 "CENTRALITY BETWEEN=BOTH;"),
            NODRX_RC_OK);
  // BOTH reads as 3 and sets both the weighted and the unweighted flags, as NodrixParse_CentrKind
  // does for 3.
  EXPECT_EQ(info_->centrBetween, 3);
  for (int32_t v : {info_->centrDegree, info_->centrClose, info_->centrClustering, info_->centrByCluster,
                    info_->centrGrid, info_->centrEigen, info_->centrPageRank})
    EXPECT_EQ(v, 0);
  const GraphCentrParms& p = info_->centrParms;
  EXPECT_EQ(p.betweenWt, 1);
  EXPECT_EQ(p.betweenUnwt, 1);
  EXPECT_EQ(p.linkBetweenWt, 0);  // no OUT_LINKS
  for (int32_t v : {p.degreeIn, p.degreeOut, p.closeWt, p.clusterCoef, p.grid}) EXPECT_EQ(v, 0);
  // 2 is the value without CLOSE_NOPATH. The first statement's ZERO was dropped, and DIAMETER
  // reads as 1 in the next test.
  EXPECT_EQ(p.closeNoPath, 2);
}

// The summary parameters: the reader's defaults and options, then the NODRIX
// statement's threads, log level and minimum subgraph size.
TEST_F(Statements, SummaryFillsItsParameters) {
  // The fields compared, in printed order, are nodeValues, components, shortPaths, noSelfPairs,
  // approxDiameter, nThreads, logLevel and minSubgraphSize. CONCOMP=2 gives components 2.
  // SHORTPATH reads WEIGHT as 1 and BOTH as 3. DIAMETER_APPROX reads UNWEIGHT as 2 and BOTH as 3.
  // NTHREADS defaults to 1, and noSelfPairs is 1 in each case.
  const struct {
    const char* text;
    GraphSummaryParms want;
  } cases[] = {
      {"NODRIX DATA_LINKS=links; SUMMARY;", {0, 0, 0, 1, 0, 1, 0, 0}},
      {"NODRIX DATA_LINKS=links NTHREADS=4 LOGLEVEL=2 FILTER_SUBGRAPH=3; "
       "SUMMARY CONCOMP=2 SHORTPATH=BOTH DIAMETER_APPROX=UNWEIGHT;",
       {0, 2, 3, 1, 2, 4, 2, 3}},
      {"NODRIX DATA_LINKS=links; SUMMARY SHORTPATH=WEIGHT DIAMETER_APPROX=BOTH;", {0, 0, 1, 1, 3, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Walk(c.text), NODRX_RC_OK) << c.text << "\n" << Log();
    const GraphSummaryParms& p = info_->summaryParms;
    EXPECT_EQ(std::memcmp(&p, &c.want, sizeof p), 0)
        << c.text << ": " << p.nodeValues << " " << p.components << " " << p.shortPaths << " " << p.noSelfPairs
        << " " << p.approxDiameter << " " << p.nThreads << " " << p.logLevel << " " << p.minSubgraphSize;
  }
}

// OUT_LINKS is given here, so the link betweenness flags follow BETWEEN=WEIGHT. Without it they
// stay 0, as the previous test shows.
TEST_F(Statements, CentralityFillsItsParameters) {
  ASSERT_EQ(Walk("NODRIX DATA_LINKS=links OUT_LINKS=ol LOGLEVEL=3 NTHREADS=4 CHUNKSIZE_NODES=50 "
                 "FILTER_SUBGRAPH=6; CENTRALITY DEGREE=BOTH CLOSE=UNWEIGHT BETWEEN=WEIGHT INFLUENCE=BOTH "
                 "CLUSTERING_COEF CLOSE_NOPATH=DIAMETER BETWEEN_NORM=NO EIGEN_MAXITER=70 "
                 "PAGERANK_ALPHA=0.5 PAGERANK_TOL=0.001 BETWEEN_HASH=YES;"),
            NODRX_RC_OK);
  const GraphCentrParms& p = info_->centrParms;
  const struct {
    const char* name;
    int32_t got, want;
  } ints[] = {{"degreeIn", p.degreeIn, 1},       {"degreeOut", p.degreeOut, 1},
              {"closeWt", p.closeWt, 0},         {"closeUnwt", p.closeUnwt, 1},
              {"betweenWt", p.betweenWt, 1},     {"betweenUnwt", p.betweenUnwt, 0},
              {"linkBetweenWt", p.linkBetweenWt, 1}, {"linkBetweenUnwt", p.linkBetweenUnwt, 0},
              {"influenceWt", p.influenceWt, 1}, {"influenceUnwt", p.influenceUnwt, 1},
              {"clusterCoef", p.clusterCoef, 1}, {"closeNoPath", p.closeNoPath, 1},
              {"betweenNorm", p.betweenNorm, 0}, {"eigenMaxIter", p.eigenMaxIter, 70},
              {"logLevel", p.logLevel, 3},       {"nThreads", p.nThreads, 4},
              {"chunkSizeNodes", p.chunkSizeNodes, 50}, {"minSubgraphSize", p.minSubgraphSize, 6},
              {"closeFinish", p.closeFinish, 1}, {"grid", p.grid, 0}};
  // Each name labels its field so a failure shows which one differs.
  for (const auto& c : ints) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(p.pageRankAlpha, 0.5);
  EXPECT_EQ(p.pageRankTol, 0.001);
}

// 1 gives only the first flag, 2 only the second, and 3 both. Any other value, including 0, 4 and
// -1, clears both.
TEST(CentrKind, ValuesToFlagPairs) {
  const struct {
    int32_t value, first, second;
  } cases[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {0, 0, 0}, {4, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    // Starting both at 7 shows that each output is written in every case, not merely left alone.
    int32_t a = 7, b = 7;
    NodrixParse_CentrKind(c.value, &a, &b);
    EXPECT_EQ(a, c.first) << c.value;
    EXPECT_EQ(b, c.second) << c.value;
  }
}

}  // namespace
