// The community parameters, the result record and its arena, and the
// orchestration shared by the entry points.
#include <cstring>
#include <string>

#include "comm_fixture.h"
#include "qv/qvstatus.h"

namespace comm_test {
namespace {

// Builds the exact line the log capture is expected to hold for a message with this code; for
// example, MessageLine(7) gives "message 7".
std::string MessageLine(int32_t code) { return "message " + std::to_string(code); }

// Fixture that gives each test a fresh parameter record bound to the fixture's environment, with
// messages captured so a test can count the lines each call prints.
class CommParmsTest : public CommFixture {
 protected:
  // The base fixture is set up first because the record is created against its env_; st starts at
  // -1 so a Create that never writes the status fails the assertion.
  void SetUp() override {
    CommFixture::SetUp();
    UseLog();
    int32_t st = -1;
    parms_ = GraphCommParms_Create(&env_, &st);
    ASSERT_EQ(st, 0);
  }
  // The record is freed before CommFixture::TearDown, while env_ and its pool still exist; a
  // nonzero return from the free fails the test.
  void TearDown() override {
    EXPECT_EQ(QVGR_GraphCommParms_Free(parms_), 0);
    CommFixture::TearDown();
  }
  // Tests sample this before and after one call, so the difference is the number of messages that
  // call printed.
  size_t Lines() { return capture_.lines.size(); }
  GraphCommParms* parms_ = nullptr;
};

// Checks the defaults of a new record first, then sends each integer id through a set and a get.
TEST_F(CommParmsTest, IntIdsSetReadBackOrRefused) {
  EXPECT_EQ(parms_->maxIterations, 20);
  EXPECT_EQ(parms_->nResolutions, 1);
  EXPECT_EQ(parms_->resolutions[0], 1.0);
  EXPECT_EQ(parms_->linkRemovalPercent, 10);
  EXPECT_EQ(parms_->tolerance, 0.001);
  // In each case, a nonzero setRc means the set prints exactly one argument-error line. A nonzero
  // getRc means the get prints one line. Out-of-range values (id 3 given 0, id 12 given 0 or 101)
  // are refused on set, but the id stays readable.
  const struct {
    int32_t id, value;
    int32_t setRc, getRc;  // getRc QV_ARGERROR: not readable (message printed)
  } cases[] = {
      {2, 3, 0, 0},       {3, 7, 0, 0},       {4, 50, 0, 0},       {5, 4, 0, 0},
      {6, 1, 0, QV_ARGERROR}, {8, 1, 0, 0},   {9, 0, 0, 0},        {10, 1, 0, 0},
      {11, 1, 0, 0},      {12, 100, 0, 0},    {13, 1, 0, 0},
      {7, 1, QV_ARGERROR, QV_ARGERROR},       {14, 1, QV_ARGERROR, QV_ARGERROR},
      {3, 0, QV_ARGERROR, 0}, {12, 0, QV_ARGERROR, 0}, {12, 101, QV_ARGERROR, 0},
  };
  // The counter is sampled separately before the set and before the get, so a message from one
  // call cannot be credited to the other.
  for (const auto& c : cases) {
    size_t before = Lines();
    EXPECT_EQ(QVGR_GraphCommParms_SetInt(parms_, c.id, c.value), c.setRc) << c.id;
    EXPECT_EQ(Lines() - before, c.setRc != 0 ? 1u : 0u) << c.id;
    if (c.setRc != 0) { EXPECT_EQ(capture_.lines.back(), MessageLine(QV_ARGERROR)); }
    before = Lines();
    // st starts at 1 rather than 0, so a get that never writes its status fails the comparison
    // with a success code.
    int32_t st = 1;
    const int32_t got = QVGR_GraphCommParms_GetInt(parms_, c.id, &st);
    EXPECT_EQ(st, c.getRc) << c.id;
    EXPECT_EQ(Lines() - before, c.getRc != 0 ? 1u : 0u) << c.id;
    // Values are compared only when both calls succeeded; refused sets are checked after the loop
    // by reading the field directly.
    if (c.setRc == 0 && c.getRc == 0) { EXPECT_EQ(got, c.value) << c.id; }
  }
  EXPECT_EQ(parms_->relation, 1);  // id 6 was set though it cannot be read
  EXPECT_EQ(parms_->maxIterations, 7);  // the refused 0 left it alone

  // Doubles, the resolution array and the shared environment's pointers.
  EXPECT_EQ(QVGR_GraphCommParms_SetDouble(parms_, 14, 0.25), 0);
  // Reused as the status out-parameter by every getter below.
  int32_t st = 1;
  EXPECT_EQ(QVGR_GraphCommParms_GetDouble(parms_, 14, &st), 0.25);
  EXPECT_EQ(st, 0);
  // Id 15 is refused as a single double and accepted through SetDoubleArray; there a count of 3 is
  // taken, while -1 and 101 are refused, as is the array form for id 14.
  EXPECT_EQ(QVGR_GraphCommParms_SetDouble(parms_, 15, 1.0), QV_ARGERROR);
  const double r[3] = {0.5, 2.0, 1.0};
  EXPECT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 15, 3, r), 0);
  EXPECT_EQ(parms_->resolutions[1], 2.0);
  for (int32_t bad : {-1, 101}) EXPECT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 15, bad, r), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 14, 1, r), QV_ARGERROR);
  // Pointer id 0 reads back the pool and id 1 the log sink's base. Setting id 1 writes env_.log
  // directly, so it is restored before any further call could need to print.
  EXPECT_EQ(QVGR_GraphCommParms_GetPtr(parms_, 0, &st), pool_);
  EXPECT_EQ(QVGR_GraphCommParms_GetPtr(parms_, 1, &st), &log_.base);
  EXPECT_EQ(QVGR_GraphCommParms_SetPtr(parms_, 1, nullptr), 0);
  EXPECT_EQ(env_.log, nullptr);
  EXPECT_EQ(QVGR_GraphCommParms_SetPtr(parms_, 1, &log_.base), 0);
  // Id 2 yields a null pointer with an argument-error status.
  EXPECT_EQ(QVGR_GraphCommParms_GetPtr(parms_, 2, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);

  // A null record or environment: refused without a message.
  const size_t before = Lines();
  EXPECT_EQ(QVGR_GraphCommParms_SetInt(nullptr, 2, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCommParms_GetDouble(nullptr, 14, &st), 0.0);
  EXPECT_EQ(st, QV_ARGERROR);
  // A value-initialised record has no environment, so every call refuses it, Free included; Free
  // of a null pointer alone returns 0.
  GraphCommParms orphan{};
  EXPECT_EQ(QVGR_GraphCommParms_SetInt(&orphan, 2, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCommParms_SetDoubleArray(&orphan, 15, 1, r), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCommParms_GetPtr(&orphan, 0, &st), nullptr);
  EXPECT_EQ(QVGR_GraphCommParms_Free(&orphan), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphCommParms_Free(nullptr), 0);
  EXPECT_EQ(Lines(), before);
}

// CommArena_Alloc takes the pool, the arena, a size and a zero flag. A request of 5 is rounded up
// to 8, so the next piece starts 8 bytes later.
TEST_F(CommParmsTest, ArenaRoundsAndTakesChunks) {
  CommArena a{};
  auto* p1 = static_cast<char*>(CommArena_Alloc(pool_, &a, 5, true));
  auto* p2 = static_cast<char*>(CommArena_Alloc(pool_, &a, 8, false));
  EXPECT_EQ(p2 - p1, 8);
  EXPECT_EQ(a.chunkSize, kCommArenaChunk);
  EXPECT_EQ(a.pieceSize, 8);
  std::memset(p2, 0xff, 8);
  // A request larger than the standard chunk gets a chunk of exactly its own size, which it fills
  // to a.end.
  auto* big = static_cast<char*>(CommArena_Alloc(pool_, &a, 2000000, false));
  EXPECT_EQ(a.chunkSize, 2000000);
  EXPECT_EQ(a.end - big, 2000000);
  // The full big chunk cannot hold 3 more bytes, so a new standard chunk is taken; the zero flag
  // makes those bytes read 0.
  auto* z = static_cast<unsigned char*>(CommArena_Alloc(pool_, &a, 3, true));
  EXPECT_EQ(a.chunkSize, kCommArenaChunk);  // the big chunk was full
  EXPECT_EQ(z[0] | z[1] | z[2], 0);
  checkBalance_ = false;  // the arena never gives back
}

// Adds a result record built by initComm from the test's parameters; it is freed before the
// parameters in TearDown.
class CommResultTest : public CommParmsTest {
 protected:
  void SetUp() override {
    CommParmsTest::SetUp();
    int32_t st = -1;
    comm_ = initComm(parms_, &st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    EXPECT_EQ(QVGR_GraphComm_Free(comm_), 0);
    CommParmsTest::TearDown();
  }
  GraphComm* comm_ = nullptr;
};

TEST_F(CommResultTest, SolutionArraysAndGetters) {
  const double res[2] = {2.0, 1.0};
  // Five nodes and two levels, with the resolutions copied from res; every per-level array starts
  // null and every count zero.
  ASSERT_EQ(allocCommSolution(comm_, 5, 2, res), 0);
  EXPECT_EQ(QVGR_GraphComm_GetNumLevels(comm_), 2);
  EXPECT_EQ(comm_->nNodes, 5);
  EXPECT_EQ(QVGR_GraphComm_GetResolutions(comm_)[0], 2.0);
  EXPECT_EQ(QVGR_GraphComm_GetResolutions(comm_)[1], 1.0);
  for (int32_t l = 0; l < 2; l++) {
    EXPECT_EQ(QVGR_GraphComm_GetNodeComm(comm_)[l], nullptr);
    EXPECT_EQ(QVGR_GraphComm_GetCommSizes(comm_)[l], nullptr);
    EXPECT_EQ(QVGR_GraphComm_GetModularity(comm_)[l], 0.0);
    EXPECT_EQ(QVGR_GraphComm_GetNumComm(comm_)[l], 0);
    EXPECT_EQ(QVGR_GraphComm_GetCommLinkCounts(comm_)[l], 0);
  }
  EXPECT_EQ(QVGR_GraphComm_GetNumCommLinks(comm_), 0);
  EXPECT_EQ(QVGR_GraphComm_GetCommLinkFrom(comm_), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetNumOverlap(comm_), 0);
  // Every getter is null-safe.
  EXPECT_EQ(QVGR_GraphComm_GetNumLevels(nullptr), 0);
  EXPECT_EQ(QVGR_GraphComm_GetResolutions(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetNodeComm(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetCommSizes(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetModularity(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetNumComm(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetNumOverlap(nullptr), 0);
  EXPECT_EQ(QVGR_GraphComm_GetOverlapNodes(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetOverlapComm(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetOverlapIntensity(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetNumCommLinks(nullptr), 0);
  EXPECT_EQ(QVGR_GraphComm_GetCommLinkCounts(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetCommLinkFrom(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetCommLinkTo(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_GetCommLinkWeight(nullptr), nullptr);
  EXPECT_EQ(QVGR_GraphComm_Free(nullptr), 0);
  // The pool can be remade for a new solution.
  ASSERT_EQ(recreateSolutionMemory(comm_), 0);
  EXPECT_EQ(comm_->nLevels, 0);
  EXPECT_EQ(comm_->env, &env_);
}

TEST_F(CommResultTest, NullArgumentsAreRefusedWithAStatus) {
  // st is reset to 0 before each call, so each refusal must set the status itself.
  int32_t st = 0;
  EXPECT_EQ(QVGR_GraphComm_CalcComm(nullptr, parms_, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  st = 0;
  EXPECT_EQ(QVGR_GraphComm_CalcCommGraph(nullptr, parms_, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  GraphThin* thin = Thin(2, {{0, 1, 1.0}});
  st = 0;
  EXPECT_EQ(QVGR_GraphComm_CalcCommDecomp(thin, nullptr, parms_, nullptr, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  st = 0;
  EXPECT_EQ(QVGR_GraphComm_CalcComm(thin, nullptr, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphComm_CalcCommInto(thin, parms_, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphComm_CalcCommGraphInto(nullptr, parms_, comm_), QV_ARGERROR);
  GraphCommParms orphan{};
  // initComm refuses parameters without an environment, just as the setters do.
  EXPECT_EQ(initComm(&orphan, &st), nullptr);
  EXPECT_EQ(st, QV_ARGERROR);
  // A negative cluster id is refused before anything is looked at.
  const int32_t clusters[2] = {0, -1};
  EXPECT_EQ(QVGR_GraphComm_CalcCommDecompInto(thin, nullptr, parms_, comm_, clusters), QV_ARGERROR);
  QVGR_GraphThin_Free(thin);
}


// ---------------------------------------------------------------- orchestration

constexpr int32_t kMsg520 = static_cast<int32_t>(0x82FFF208u);
constexpr int32_t kMsg521 = static_cast<int32_t>(0x82FFF209u);

// Counts exact matches only; a message printed twice counts 2 and a line with extra text counts 0.
int CountLine(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

// With these settings the call rewrites the parameters: the three resolutions collapse to one of
// 1.0, commLinks becomes 0 and spoolLinks 1, and each of the two messages is printed once. The
// return value is ignored because only these effects are checked.
TEST_F(CommResultTest, RecursiveLimitsOverrideResolutionsAndCommunityLinks) {
  GraphThin* thin = Thin(3, {{0, 1, 1.0}, {1, 2, 1.0}});
  const double r[3] = {3.0, 2.0, 0.5};
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 12, 3), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetDoubleArray(parms_, 15, 3, r), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 4, 2), 0);
  ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 11, 1), 0);
  (void)QVGR_GraphComm_CalcCommInto(thin, parms_, comm_);
  EXPECT_EQ(CountLine(capture_.lines, MessageLine(kMsg520)), 1);
  EXPECT_EQ(CountLine(capture_.lines, MessageLine(kMsg521)), 1);
  EXPECT_EQ(parms_->nResolutions, 1);
  EXPECT_EQ(parms_->resolutions[0], 1.0);
  EXPECT_EQ(parms_->commLinks, 0);
  EXPECT_EQ(parms_->spoolLinks, 1);
  QVGR_GraphThin_Free(thin);
}

TEST_F(CommResultTest, MissingUtilityExtensionsLeaveNothingBehind) {
  GraphThin* thin = Thin(3, {{0, 1, 1.0}, {1, 2, 1.0}});
  // Each named module is made absent in turn and restored to none missing before the checks, so
  // the next iteration sees only its own absence.
  for (const char* missing : {"qviop", "qveutil"}) {
    qvk::SetMissingModules(missing);
    EXPECT_EQ(QVGR_GraphComm_CalcCommInto(thin, parms_, comm_), QV_ARGERROR) << missing;
    qvk::SetMissingModules("");
    // The refused call must leave the caller's link count and arrays in place and no file in
    // tmpDir_.
    EXPECT_EQ(thin->numLinks, 2);
    EXPECT_NE(thin->from, nullptr);
    EXPECT_EQ(CountFiles(tmpDir_), 0);
  }
  QVGR_GraphThin_Free(thin);
}

// A solve that fails after the links were spooled leaves the caller's link
// count and arrays as they were and no file behind; with freeLinks the
// arrays go and the count stays, and the thin graph can still be freed.
TEST_F(CommResultTest, SpoolingKeepsTheCallersLinkCount) {
  ScopedEnv fail("NODRIX_UTIL_FAIL_PAGE", "2");  // one page written, its first read fails
  for (int32_t freeLinks : {0, 1}) {
    GraphThin* thin = Thin(3, {{0, 1, 1.0}, {1, 2, 2.0}});
    // Id 13 chooses whether a failed solve frees the caller's link arrays.
    ASSERT_EQ(QVGR_GraphCommParms_SetInt(parms_, 13, freeLinks), 0);
    // Fails because of the injected page-read failure, after the links were already spooled.
    EXPECT_NE(QVGR_GraphComm_CalcCommInto(thin, parms_, comm_), 0);
    EXPECT_EQ(thin->numLinks, 2);
    EXPECT_EQ(CountFiles(tmpDir_), 0);
    if (freeLinks) {
      EXPECT_EQ(thin->from, nullptr);
      EXPECT_EQ(thin->to, nullptr);
      EXPECT_EQ(thin->weight, nullptr);
    } else {
      ASSERT_NE(thin->from, nullptr);
      EXPECT_EQ(thin->from[1], 1);
      EXPECT_EQ(thin->to[1], 2);
      EXPECT_EQ(thin->weight[1], 2.0);
    }
    // Freeing must still succeed when freeLinks has already nulled the arrays.
    EXPECT_EQ(QVGR_GraphThin_Free(thin), 0);
  }
}

}  // namespace
}  // namespace comm_test
