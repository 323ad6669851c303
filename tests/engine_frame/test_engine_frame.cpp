// The engine frame: the velmar module loaded through the kernel, its
// extension object, instance creation and destroy (also under failures),
// the method table and graph parameters.
//
// Leaks of pools, journals or host extensions on failure paths show up in
// the sanitizer build (LeakSanitizer at exit).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/qvk.h"
#include "qv/qvext.h"
#include "qv/qvkernel.h"
#include "velmar/grparmsrec.h"
#include "velmar/velapi.h"

namespace {

// ---------------------------------------------------------------- recording sinks

// An error sink that records the codes raised through it.
struct RecordingSink {
  // base must stay the first member: the journal calls hand back a QvJournal*, and Rec turns that
  // pointer into the whole sink by a plain cast, which the static_assert below guards.
  QvJournal base;
  // Message codes in the order printMsg received them; tests compare either the whole sequence or
  // only its last entry.
  std::vector<int32_t> codes;
  // Counts free-text prints; the text and its arguments are dropped.
  int texts = 0;

  RecordingSink();
  QvJournal* jnl() { return &base; }
};

// The cast is valid only because base sits at offset zero, so the journal pointer and the sink
// pointer share one address.
RecordingSink* Rec(QvJournal* j) { return reinterpret_cast<RecordingSink*>(j); }

// One ops table serves every recording sink: release, flush and merge succeed without effect,
// printMsg records the code, and both format calls answer QV_NOTIMPL, so nothing is ever
// formatted; the designated initializers must follow the member order of QvJournalOps.
const QvJournalOps kRecordingOps = {
    .release = [](QvJournal*) -> int32_t { return 0; },
    .flush = [](QvJournal*) -> int32_t { return 0; },
    .printText = [](QvJournal* j, int32_t, const char16_t*, int32_t, va_list) -> int32_t {
      Rec(j)->texts++;
      return 0;
    },
    .printMsg = [](QvJournal* j, int32_t, int32_t code, va_list) -> int32_t {
      Rec(j)->codes.push_back(code);
      return 0;
    },
    .formatMsg = [](QvJournal*, int32_t, char16_t*, int32_t, int32_t*, va_list) -> int32_t { return QV_NOTIMPL; },
    .formatText = [](QvJournal*, const char16_t*, int32_t, char16_t*, int32_t, int32_t*, va_list) -> int32_t {
      return QV_NOTIMPL;
    },
    .merge = [](QvJournal*, QvJournal*, int32_t) -> int32_t { return 0; },
};

// The constructor only wires the ops table; codes start empty and texts at zero.
RecordingSink::RecordingSink() { base.ops = &kRecordingOps; }
static_assert(offsetof(RecordingSink, base) == 0);

// A LogHandler that records (level, code) of every message.
struct RecordingLog {
  // Same first-member layout as RecordingSink, which the cast in PrintMsg depends on.
  LogHandler base;
  std::vector<std::pair<int32_t, int32_t>> msgs;

  // The variadic message arguments are ignored; only (level, code) is kept, in call order.
  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    reinterpret_cast<RecordingLog*>(h)->msgs.emplace_back(level, code);
    return 0;
  }
  static int32_t PrintText(LogHandler*, int32_t, const char16_t*, int32_t, ...) { return 0; }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }

  // Aggregate assignment fills the handler's function slots in the declaration order of
  // LogHandler, so the three functions must be listed in that order.
  RecordingLog() { base = {PrintMsg, PrintText, Merge}; }
  LogHandler* handler() { return &base; }
};

// True while the shared library `lib` is mapped into the process: a host
// extension's module stays mapped until its last object is released.
bool Mapped(const char* lib) {
  // Each line of the maps file ends with the path of the mapped file, so a substring match on the
  // library name is enough; if the file cannot be opened, getline fails at once and the answer is
  // false.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(lib) != std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------- fixture

class EngineFrame : public ::testing::Test {
 protected:
  // Runs once per suite, so every test shares one extension object; the missing-module list is
  // cleared first so the load is not refused, and 6 is the length of u"velmar" in UTF-16 units.
  static void SetUpTestSuite() {
    qvk::SetMissingModules("");
    ext_ = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
  }
  static void TearDownTestSuite() {
    // Released after the last test; every test destroys its own instances before this runs.
    qvExtRelease(ext_);
    ext_ = nullptr;
  }
  void SetUp() override {
    // An ASSERT in SetUp skips the test body when the load failed, so test bodies use ext_ without
    // checking it.
    ASSERT_NE(ext_, nullptr) << "libvelmar.so not found in " << qvk::ModuleDir();
  }
  void TearDown() override {
    // Resets the kernel's injection settings so a missing module or fault plan set by one test
    // cannot reach the next.
    qvk::SetMissingModules("");
    qvk::SetFaultPlan({});
  }

  // Creates an instance from the shared extension with both trailing arguments zero; a null sink
  // is accepted, as the failure test checks.
  VelmarInst* NewInstance(QvJournal* sink = nullptr) { return ext_->VelmarExt_CreateInstance(ext_, sink, 0, 0); }

  static VelmarExt* ext_;
};

VelmarExt* EngineFrame::ext_ = nullptr;

// ---------------------------------------------------------------- the extension object

TEST_F(EngineFrame, ExtensionObjectVersionsAndHeader) {
  // The -1 start values show that each getter really wrote all three out parameters.
  int64_t a = -1, b = -1, c = -1;
  EXPECT_EQ(ext_->header.GetInterfaceVersion(ext_, &a, &b, &c), 0);
  EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({3, 2, 1}));
  EXPECT_EQ(ext_->header.GetVersion(ext_, &a, &b, &c), 0);
  EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({1, 2, 2}));
  EXPECT_NE(ext_->header.hostRelease, nullptr);  // written by the loader
  EXPECT_NE(ext_->header.Destroy, nullptr);
  EXPECT_EQ(ext_->header.moduleWord, nullptr);
  EXPECT_EQ(ext_->header.zero[0], nullptr);
  EXPECT_EQ(ext_->header.zero[1], nullptr);
  EXPECT_NE(ext_->pool, nullptr);
  EXPECT_NE(ext_->VelmarExt_CreateInstance, nullptr);
}

TEST_F(EngineFrame, SecondLoadIsAnIndependentObject) {
  // A second load yields a separate object with its own pool; the instance made from it is
  // destroyed before that object is released, and ext_ stays untouched.
  auto* other = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, ext_);
  EXPECT_NE(other->pool, ext_->pool);
  VelmarInst* inst = other->VelmarExt_CreateInstance(other, nullptr, 0, 0);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
  EXPECT_EQ(qvExtRelease(other), 0);
}

// ---------------------------------------------------------------- the instance

TEST_F(EngineFrame, InstanceHoldsJournalEnvironmentAndTables) {
  // The sink lives on the stack, so the instance is destroyed before the sink leaves scope.
  RecordingSink sink;
  VelmarInst* inst = NewInstance(sink.jnl());
  ASSERT_NE(inst, nullptr);
  // A successful creation raises nothing through the sink.
  EXPECT_TRUE(sink.codes.empty());
  EXPECT_NE(inst->journal, nullptr);
  EXPECT_NE(inst->state, nullptr);
  ASSERT_NE(inst->api, nullptr);
  EngineEnv* env = inst->api->VelmarInst_GetEnv(inst);
  ASSERT_NE(env, nullptr);
  EXPECT_NE(env->pool, nullptr);
  // A fresh environment has no LogHandler, map context or MCF callback, while the perf and eaa
  // handles are filled during creation.
  EXPECT_EQ(env->log, nullptr);
  EXPECT_EQ(env->mapContext, nullptr);
  EXPECT_NE(env->perf, nullptr);
  EXPECT_NE(env->eaa, nullptr);
  EXPECT_EQ(env->mcfCallback, nullptr);
  EXPECT_EQ(env->mcfContext, nullptr);

  // Start values of -1 make sure both outputs were written; usage is positive because creation
  // itself draws from the pool.
  int64_t inUse = -1, peak = -1;
  EXPECT_EQ(inst->api->VelmarInst_GetPoolUsage(inst, &inUse, &peak), 0);
  EXPECT_GT(inUse, 0);  // the instance, its tables and its environment
  EXPECT_GE(peak, inUse);
  EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
}

TEST_F(EngineFrame, DestroyAndAccessorsAcceptNull) {
  // Each entry point checks its instance first: pointer results come back null, status results
  // QV_ARGERROR, and Destroy treats null as nothing to do.
  VelmarInst* inst = NewInstance();
  ASSERT_NE(inst, nullptr);
  const VelmarApi* api = inst->api;
  EXPECT_EQ(api->VelmarInst_Destroy(nullptr), 0);
  EXPECT_EQ(api->VelmarInst_GetEnv(nullptr), nullptr);
  EXPECT_EQ(api->VelmarInst_GetLogHandler(nullptr), nullptr);
  EXPECT_EQ(api->VelmarInst_SetLogHandler(nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(api->VelmarInst_CloseStdLogHandler(nullptr), QV_ARGERROR);
  EXPECT_EQ(api->VelmarInst_GetPoolUsage(nullptr, nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(api->VelmarInst_Destroy(inst), 0);
}

TEST_F(EngineFrame, LogHandlerIsStoredNotOwned) {
  // The handler lives on the stack; Destroy must neither release it nor print through it, which
  // the empty msgs check confirms.
  VelmarInst* inst = NewInstance();
  ASSERT_NE(inst, nullptr);
  RecordingLog log;
  EXPECT_EQ(inst->api->VelmarInst_SetLogHandler(inst, log.handler()), 0);
  EXPECT_EQ(inst->api->VelmarInst_GetLogHandler(inst), log.handler());
  EXPECT_EQ(inst->api->VelmarInst_GetEnv(inst)->log, log.handler());
  EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
  EXPECT_TRUE(log.msgs.empty());
}

// Every slot of VelmarApi and of each sub-table is filled, except the empty
// slot 2 of GraphBiConCompApi; the sizes are the slot counts.
TEST_F(EngineFrame, EverySlotIsFilled) {
  VelmarInst* inst = NewInstance();
  ASSERT_NE(inst, nullptr);
  const VelmarApi* api = inst->api;
  // Reads VelmarApi as a flat array of function pointers and requires its first 26 slots to be
  // set.
  const void* const* top = reinterpret_cast<const void* const*>(api);
  for (int i = 0; i < 26; i++) EXPECT_NE(top[i], nullptr) << "VelmarApi slot " << i;

  struct Table {
    const char* name;
    const void* table;
    size_t bytes;
    int slots;
  };
  // Size and slot count are compared first, so a struct whose size does not match its expected
  // slot count is reported before its slots are read.
  const Table tables[] = {
      {"GraphApi", api->graphApi, sizeof(GraphApi), 41},
      {"GraphConCompApi", api->conCompApi, sizeof(GraphConCompApi), 13},
      {"GraphBiConCompApi", api->biConCompApi, sizeof(GraphBiConCompApi), 13},
      {"GraphLayoutApi", api->layoutApi, sizeof(GraphLayoutApi), 4},
      {"GenArpackApi", api->arpackApi, sizeof(GenArpackApi), 5},
      {"GraphSummaryApi", api->summaryApi, sizeof(GraphSummaryApi), 3},
      {"GenMatrixApi", api->matrixApi, sizeof(GenMatrixApi), 7},
      {"GraphShortPathApi", api->shortPathApi, sizeof(GraphShortPathApi), 21},
      {"GraphLinearAssignApi", api->linearAssignApi, sizeof(GraphLinearAssignApi), 5},
      {"GraphCommApi", api->commApi, sizeof(GraphCommApi), 32},
      {"GraphCentrApi", api->centrApi, sizeof(GraphCentrApi), 20},
      {"GraphReachApi", api->reachApi, sizeof(GraphReachApi), 17},
      {"GraphKCoreApi", api->kcoreApi, sizeof(GraphKCoreApi), 11},
      {"GraphTransClApi", api->transClApi, sizeof(GraphTransClApi), 5},
      {"GraphCliqueApi", api->cliqueApi, sizeof(GraphCliqueApi), 13},
      {"GraphCycleApi", api->cycleApi, sizeof(GraphCycleApi), 15},
      {"GraphMCFApi", api->mcfApi, sizeof(GraphMCFApi), 30},
      {"NetExApi", api->netExApi, sizeof(NetExApi), 14},
      {"GraphMSTApi", api->mstApi, sizeof(GraphMSTApi), 11},
  };
  for (const Table& t : tables) {
    // For example GraphApi with 41 slots must measure 41 * 8 = 328 bytes on a 64-bit build.
    EXPECT_EQ(t.bytes, t.slots * sizeof(void*)) << t.name;
    const void* const* slot = static_cast<const void* const*>(t.table);
    for (int i = 0; i < t.slots; i++) {
      // Exactly one slot may be null: slot 2 of GraphBiConCompApi must be empty and every other
      // slot must be set.
      const bool empty = std::strcmp(t.name, "GraphBiConCompApi") == 0 && i == 2;
      EXPECT_EQ(slot[i] == nullptr, empty) << t.name << " slot " << i;
    }
  }
  EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
}

// Getters through the table answer a null record with nothing.
TEST_F(EngineFrame, GettersAnswerANullRecordWithNothing) {
  VelmarInst* inst = NewInstance();
  ASSERT_NE(inst, nullptr);
  const VelmarApi* api = inst->api;
  // A null graph counts zero nodes and a null community record yields a null node list instead of
  // a crash.
  EXPECT_EQ(api->graphApi->QVGR_Graph_GetNumNodes(nullptr), 0);
  EXPECT_EQ(api->commApi->QVGR_GraphComm_GetNodeComm(nullptr), nullptr);
  EXPECT_EQ(api->VelmarInst_Destroy(inst), 0);
}

// ---------------------------------------------------------------- failed creation

// The qvperf handle loaded before the failure is released (its module is
// unmapped again); the pool and the journal are checked by LeakSanitizer.
TEST_F(EngineFrame, MissingQveaaRaisesInstanceFailedAndLeavesNothing) {
  // Precondition: no live instance may still hold qvperf, or the unmapped check after the failure
  // would prove nothing.
  ASSERT_FALSE(Mapped("libqvperf.so")) << "no instance may be alive here";
  // With qveaa unavailable, creation has already loaded qvperf when it fails, so the rollback must
  // release qvperf again.
  qvk::SetMissingModules("qveaa");
  RecordingSink sink;
  EXPECT_EQ(NewInstance(sink.jnl()), nullptr);
  // The sink receives exactly one code: the failure is reported once, not once per failed step.
  EXPECT_EQ(sink.codes, std::vector<int32_t>({QVEGR_INSTANCE_FAILED}));
  EXPECT_FALSE(Mapped("libqvperf.so"));
  EXPECT_EQ(NewInstance(nullptr), nullptr);  // a null sink is allowed

  // With qvperf itself missing, creation fails at an earlier step yet still raises the same single
  // code.
  qvk::SetMissingModules("qvperf");
  sink.codes.clear();
  EXPECT_EQ(NewInstance(sink.jnl()), nullptr);
  EXPECT_EQ(sink.codes, std::vector<int32_t>({QVEGR_INSTANCE_FAILED}));

  // Clearing the list shows that the failed attempts left nothing behind that blocks a later
  // creation.
  qvk::SetMissingModules("");
  VelmarInst* inst = NewInstance();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
}

// Fails the k-th counted allocation for k = 1, 2, ... until creation
// succeeds: each failed run returns null and ends with 0x82FFF3EA, once as
// fail-once and once as keep-failing.
TEST_F(EngineFrame, CreationUnderAllocationFailures) {
  // keep=false fails only the k-th allocation and lets later ones succeed; keep=true fails it and
  // every one after it, so the rollback runs under both conditions.
  for (bool keep : {false, true}) {
    bool succeeded = false;
    int failedRuns = 0;
    // k grows until the fault point lies beyond creation's last counted allocation: if creation
    // made 25, runs k = 1 to 25 fail and k = 26 succeeds; the bound of 10000 stops an endless
    // loop.
    for (int64_t k = 1; k < 10000 && !succeeded; k++) {
      qvk::SetFaultPlan({.failAt = k, .keepFailing = keep});
      RecordingSink sink;
      VelmarInst* inst = NewInstance(sink.jnl());
      // Read while the plan is still in force; the count tells whether the fault point was reached
      // at all.
      const int64_t injected = qvk::FaultsInjected();
      // The plan is cleared before Destroy so the cleanup of a successful instance runs without
      // injected faults.
      qvk::SetFaultPlan({});
      if (inst != nullptr) {
        // A success is only accepted when the fault point was never reached.
        EXPECT_EQ(injected, 0) << "k=" << k;
        EXPECT_TRUE(sink.codes.empty());
        EXPECT_EQ(inst->api->VelmarInst_Destroy(inst), 0);
        succeeded = true;
      } else {
        EXPECT_GT(injected, 0) << "k=" << k;
        failedRuns++;
        // ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(sink.codes.empty()) << "k=" << k;
        EXPECT_EQ(sink.codes.back(), QVEGR_INSTANCE_FAILED) << "k=" << k;
      }
    }
    EXPECT_TRUE(succeeded) << "keepFailing=" << keep;
    // At least 23 failed runs, one per counted allocation made before creation succeeds.
    EXPECT_GE(failedRuns, 23) << "the instance, its tables, state and environment are allocated one by one";
  }
}

// ---------------------------------------------------------------- graph parameters

class GraphParmsTest : public EngineFrame {
 protected:
  // Each test gets a fresh instance and one parms record created from it; the -1 status shows
  // Create wrote it.
  void SetUp() override {
    EngineFrame::SetUp();
    inst_ = NewInstance();
    ASSERT_NE(inst_, nullptr);
    g_ = inst_->api->graphApi;
    int32_t st = -1;
    parms_ = g_->QVGR_GraphParms_Create(inst_, &st);
    ASSERT_NE(parms_, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    // inst_ is null when SetUp stopped early or the test already destroyed the instance itself.
    if (inst_ != nullptr) {
      EXPECT_EQ(inst_->api->VelmarInst_Destroy(inst_), 0);
    }
    EngineFrame::TearDown();
  }

  // Raw copy of the record's first GRAPHPARMS_IMAGE_BYTES bytes, the wire image the tests inspect.
  std::vector<unsigned char> Image() const {
    const auto* p = reinterpret_cast<const unsigned char*>(parms_);
    return std::vector<unsigned char>(p, p + GRAPHPARMS_IMAGE_BYTES);
  }
  // memcpy reads an unaligned int from the byte vector without breaking aliasing rules.
  static int32_t IntAt(const std::vector<unsigned char>& image, size_t offset) {
    int32_t v;
    std::memcpy(&v, image.data() + offset, 4);
    return v;
  }

  VelmarInst* inst_ = nullptr;
  const GraphApi* g_ = nullptr;
  GraphParms* parms_ = nullptr;
};

TEST_F(GraphParmsTest, DefaultImage) {
  std::vector<unsigned char> image = Image();
  EngineEnv* env;
  // The first 8 bytes hold the environment pointer shared with the instance.
  std::memcpy(&env, image.data(), 8);
  EXPECT_EQ(env, inst_->api->VelmarInst_GetEnv(inst_));
  // After the pointer the image is 4-byte ints, all zero except offset 16, the slot of id 4.
  for (size_t off = 8; off < GRAPHPARMS_IMAGE_BYTES; off += 4)
    EXPECT_EQ(IntAt(image, off), off == 16 ? 1 : 0) << "offset " << off;
  int32_t st = -1;
  // Id 4 maps to offset 4 * 4 = 16, so its default of 1 matches the image.
  EXPECT_EQ(g_->QVGR_GraphParms_GetInt(parms_, 4, &st), 1);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(g_->QVGR_GraphParms_GetInt(parms_, 2, &st), 0);
  EXPECT_EQ(st, 0);
}

// Every id with storage lands at its offset of the wire image and reads back.
TEST_F(GraphParmsTest, EveryIdRoundTripsAtItsImageOffset) {
  // Ids 2 to 17 sit at 4 * id, so id 2 is at 8 and id 17 at 68; ids 18 and 19 have no storage, so
  // ids 20 to 28 sit 8 bytes lower, at 4 * id - 8, so id 20 is at 72 and id 28 at 104.
  for (int32_t id = 2; id <= 28; id++) {
    if (id == 18 || id == 19) continue;
    // A different value per id, such as -1005 for id 5, catches a write that lands at another id's
    // offset.
    const int32_t value = -1000 - id;  // no range check on values
    ASSERT_EQ(g_->QVGR_GraphParms_SetInt(parms_, id, value), 0) << "id " << id;
    int32_t st = -1;
    EXPECT_EQ(g_->QVGR_GraphParms_GetInt(parms_, id, &st), value) << "id " << id;
    EXPECT_EQ(st, 0);
    const size_t off = id <= 17 ? 4 * id : 4 * id - 8;
    EXPECT_EQ(IntAt(Image(), off), value) << "id " << id;
  }
  // Offset 108 follows id 28's slot at 104 and no id writes it.
  EXPECT_EQ(IntAt(Image(), 108), 0);  // padding
}

TEST_F(GraphParmsTest, DirectionAndUpperBoundsImage) {
  // Ids 2 and 28 are the first and last stored slots, at offsets 8 and 104.
  ASSERT_EQ(g_->QVGR_GraphParms_SetInt(parms_, 2, 1), 0);
  ASSERT_EQ(g_->QVGR_GraphParms_SetInt(parms_, 28, 1), 0);
  std::vector<unsigned char> image = Image();
  EXPECT_EQ(IntAt(image, 8), 1);
  EXPECT_EQ(IntAt(image, 104), 1);
  // Every slot in between keeps its default, so each set touched only its own offset.
  for (size_t off = 12; off < 104; off += 4) EXPECT_EQ(IntAt(image, off), off == 16 ? 1 : 0) << off;
}

// Ids without storage fail with QV_ARGERROR, print it once at level 4 and
// leave the record unchanged.
TEST_F(GraphParmsTest, IdsWithoutStorageFailAndChangeNothing) {
  // A handler is installed so every refused call has somewhere to print.
  RecordingLog log;
  inst_->api->VelmarInst_SetLogHandler(inst_, log.handler());
  // A non-default value is set first, so the unchanged check compares against a record that
  // differs from a fresh one.
  ASSERT_EQ(g_->QVGR_GraphParms_SetInt(parms_, 5, 7), 0);
  const std::vector<unsigned char> before = Image();
  // Ids 0 and 1 exist only for SetPtr, 18 and 19 have no storage, and 29, -1 and 1000 lie outside
  // the range.
  const int32_t badIds[] = {0, 1, 18, 19, 29, -1, 1000};
  size_t expectedMsgs = 0;
  for (int32_t id : badIds) {
    EXPECT_EQ(g_->QVGR_GraphParms_SetInt(parms_, id, 99), QV_ARGERROR) << "id " << id;
    int32_t st = 0;
    EXPECT_EQ(g_->QVGR_GraphParms_GetInt(parms_, id, &st), 0) << "id " << id;
    EXPECT_EQ(st, QV_ARGERROR) << "id " << id;
    // The refused SetInt and GetInt each print one message.
    expectedMsgs += 2;
    // SetPtr on ids 0 and 1 is valid and would change the environment, so only the other ids test
    // it here.
    if (id != 0 && id != 1) {
      EXPECT_EQ(g_->QVGR_GraphParms_SetPtr(parms_, id, &log), QV_ARGERROR) << "id " << id;
      expectedMsgs += 1;
    }
    EXPECT_EQ(Image(), before) << "id " << id;
  }
  // Exactly one message per refused call, none more.
  ASSERT_EQ(log.msgs.size(), expectedMsgs);
  for (const auto& [level, code] : log.msgs) {
    EXPECT_EQ(level, 4);
    EXPECT_EQ(code, QV_ARGERROR);
  }
  // Without a LogHandler the failure is only returned.
  inst_->api->VelmarInst_SetLogHandler(inst_, nullptr);
  EXPECT_EQ(g_->QVGR_GraphParms_SetInt(parms_, 18, 1), QV_ARGERROR);
  EXPECT_EQ(Image(), before);
}

TEST_F(GraphParmsTest, NullRecords) {
  // Freeing a null record does nothing and succeeds.
  EXPECT_EQ(g_->QVGR_GraphParms_Free(nullptr), 0);
  EXPECT_EQ(g_->QVGR_GraphParms_SetInt(nullptr, 2, 1), QV_ARGERROR);
  EXPECT_EQ(g_->QVGR_GraphParms_SetPtr(nullptr, 1, nullptr), QV_ARGERROR);
  int32_t st = 0;
  EXPECT_EQ(g_->QVGR_GraphParms_GetInt(nullptr, 2, &st), 0);
  EXPECT_EQ(st, QV_ARGERROR);
  EXPECT_EQ(g_->QVGR_GraphParms_GetInt(parms_, 2, nullptr), 0);  // the status out may be null
  st = 0;
  // Create needs an instance because the record's pool and environment come from it.
  EXPECT_EQ(g_->QVGR_GraphParms_Create(nullptr, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
}

TEST_F(GraphParmsTest, FreeReturnsTheBlockToItsPool) {
  int64_t before = 0, after = 0, peak = 0;
  // Usage is taken around Create: the difference must equal the image size, and Free must restore
  // the earlier value.
  ASSERT_EQ(inst_->api->VelmarInst_GetPoolUsage(inst_, &before, &peak), 0);
  int32_t st = -1;
  GraphParms* p = g_->QVGR_GraphParms_Create(inst_, &st);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(inst_->api->VelmarInst_GetPoolUsage(inst_, &after, &peak), 0);
  EXPECT_EQ(after - before, GRAPHPARMS_IMAGE_BYTES);
  EXPECT_EQ(g_->QVGR_GraphParms_Free(p), 0);
  ASSERT_EQ(inst_->api->VelmarInst_GetPoolUsage(inst_, &after, &peak), 0);
  EXPECT_EQ(after, before);
}

TEST_F(GraphParmsTest, CreateFailsCleanlyWithoutMemory) {
  // failAt = 1 fails the first counted allocation; TearDown clears the plan afterwards.
  qvk::SetFaultPlan({.failAt = 1});
  int32_t st = 0;
  EXPECT_EQ(g_->QVGR_GraphParms_Create(inst_, &st), nullptr);
  // The status reports QV_NOMEM and no record is returned.
  EXPECT_EQ(st, QV_NOMEM);
}

// SetPtr changes the environment shared by the instance: id 1 the
// LogHandler, id 0 the pool of later allocations. Destroying the instance
// still destroys the instance's own pool and leaves the caller's pool alone.
TEST_F(GraphParmsTest, SetPtrChangesTheSharedEnvironment) {
  // The environment is taken before the changes, so the pool swap can be seen on it later.
  EngineEnv* env = inst_->api->VelmarInst_GetEnv(inst_);
  RecordingLog log;
  // Id 1 installs the LogHandler in the shared environment, so the instance's getter returns it.
  EXPECT_EQ(g_->QVGR_GraphParms_SetPtr(parms_, 1, log.handler()), 0);
  EXPECT_EQ(inst_->api->VelmarInst_GetLogHandler(inst_), log.handler());
  // The refusal prints through the handler just installed, which is the one message counted next.
  EXPECT_EQ(g_->QVGR_GraphParms_SetPtr(parms_, 0, nullptr), QV_ARGERROR);  // a null pool is refused
  EXPECT_EQ(log.msgs.size(), 1u);

  // A zero descriptor and no parent; the test owns this pool and destroys it at the end.
  const QvPoolDesc desc = {0, 0, 0};
  QvPool* mine = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "test pool");
  ASSERT_NE(mine, nullptr);
  QvPool* own = env->pool;
  // Id 0 makes mine the pool of later allocations, so the Create below draws from it.
  EXPECT_EQ(g_->QVGR_GraphParms_SetPtr(parms_, 0, mine), 0);
  EXPECT_EQ(env->pool, mine);
  int32_t st = -1;
  GraphParms* p = g_->QVGR_GraphParms_Create(inst_, &st);
  ASSERT_NE(p, nullptr);
  int64_t used = 0, peak = 0;
  qvPoolUsage(mine, &used, &peak);
  // One record lives in the caller's pool, so its usage equals exactly one image.
  EXPECT_EQ(used, GRAPHPARMS_IMAGE_BYTES);
  EXPECT_EQ(g_->QVGR_GraphParms_Free(parms_), 0);  // a block of the instance pool goes back there
  // Cleared because the record is already freed.
  parms_ = nullptr;
  (void)own;

  // The instance goes first while mine is still alive; inst_ is cleared so TearDown skips it.
  EXPECT_EQ(inst_->api->VelmarInst_Destroy(inst_), 0);
  inst_ = nullptr;
  qvPoolUsage(mine, &used, &peak);  // still alive, still holding p
  EXPECT_EQ(used, GRAPHPARMS_IMAGE_BYTES);
  // The test, not the instance, destroys its own pool.
  EXPECT_EQ(qvPoolDestroy(mine), 0);
}

// ---------------------------------------------------------------- the standard log handler

class StdLogTest : public EngineFrame {
 protected:
  void SetUp() override {
    EngineFrame::SetUp();
    // mkstemp creates a unique empty file and rewrites the XXXXXX in tmpl; the descriptor is
    // closed because the handler opens the file by its path.
    char tmpl[] = "/tmp/engine_frame_logXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
    inst_ = NewInstance();
    ASSERT_NE(inst_, nullptr);
  }
  void TearDown() override {
    if (inst_ != nullptr) {
      EXPECT_EQ(inst_->api->VelmarInst_Destroy(inst_), 0);
    }
    // The temporary file is removed even when the test failed.
    std::remove(path_.c_str());
    EngineFrame::TearDown();
  }
  int32_t Open() {
    // The path length is passed explicitly, as a count of chars.
    return inst_->api->VelmarInst_OpenStdLogHandler(inst_, path_.c_str(), static_cast<int32_t>(path_.size()));
  }
  std::string FileText() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string path_;
  VelmarInst* inst_ = nullptr;
};

TEST_F(StdLogTest, OpenWritesToTheFileAndCloseUninstalls) {
  ASSERT_EQ(Open(), 0);
  LogHandler* h = inst_->api->VelmarInst_GetLogHandler(inst_);
  ASSERT_NE(h, nullptr);
  // 16 is the character count of the text.
  EXPECT_EQ(h->PrintText(h, 0, u"frame says hello", 16), 0);
  EXPECT_EQ(inst_->api->VelmarInst_CloseStdLogHandler(inst_), 0);
  EXPECT_EQ(inst_->api->VelmarInst_GetLogHandler(inst_), nullptr);
  // The file is read only after Close, so everything the handler wrote should be in it.
  EXPECT_NE(FileText().find("frame says hello"), std::string::npos);
  EXPECT_EQ(inst_->api->VelmarInst_CloseStdLogHandler(inst_), 0);  // nothing left to close
}

// Closing frees only the handler the instance opened; a handler the caller
// installed afterwards stays installed.
TEST_F(StdLogTest, CloseLeavesTheCallersHandlerInstalled) {
  ASSERT_EQ(Open(), 0);
  RecordingLog mine;
  // The caller's handler replaces the standard one in the instance before Close runs.
  EXPECT_EQ(inst_->api->VelmarInst_SetLogHandler(inst_, mine.handler()), 0);
  EXPECT_EQ(inst_->api->VelmarInst_CloseStdLogHandler(inst_), 0);
  // Close freed only the standard handler and left the caller's handler in place.
  EXPECT_EQ(inst_->api->VelmarInst_GetLogHandler(inst_), mine.handler());
}

// Destroy closes a handler still open; a second open replaces the first.
TEST_F(StdLogTest, ReopenAndDestroyCloseTheirHandlers) {
  ASSERT_EQ(Open(), 0);
  // Reopening installs a new handler, distinct from the first.
  LogHandler* first = inst_->api->VelmarInst_GetLogHandler(inst_);
  ASSERT_EQ(Open(), 0);
  LogHandler* second = inst_->api->VelmarInst_GetLogHandler(inst_);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // 14 is the character count of the text.
  EXPECT_EQ(second->PrintText(second, 0, u"second handler", 14), 0);
  // Destroy closes the still-open second handler; inst_ is cleared so TearDown does not destroy it
  // twice.
  EXPECT_EQ(inst_->api->VelmarInst_Destroy(inst_), 0);
  inst_ = nullptr;
  // Both handlers opened the same path, and the text written through the second one reached the
  // file.
  EXPECT_NE(FileText().find("second handler"), std::string::npos);
}

}  // namespace
