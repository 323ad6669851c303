// The grid centrality protocol piece by piece: the chunk counts, the order of
// result kinds, the missing-aware sums and the closeness finish; the unit
// compute driven through a scripted unit context (what it reads, computes,
// journals and sends); the client callbacks on a client state of the test's
// own; and the run's refusals before the executor starts and the broadcast
// it hands out (through the real threads executor).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/nodrix_run.h"
#include "engine_util/engine_fixture.h"
#include "gridint.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"

namespace {

constexpr uint64_t kMissingBits = 0xFFFFD10000000000ull;

double Missing() {
  double v;
  std::memcpy(&v, &kMissingBits, sizeof v);
  return v;
}

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

template <typename T>
std::vector<char> Bytes(const T* data, size_t count) {
  const auto* p = reinterpret_cast<const char*>(data);
  return std::vector<char>(p, p + sizeof(T) * count);
}

template <typename T>
std::vector<T> As(const std::vector<char>& b) {
  std::vector<T> v(b.size() / sizeof(T));
  std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

// ---------------------------------------------------------------- pure parts

TEST(GridParts, ChunkCounts) {
  struct Row {
    int32_t total, size, chunks;
  } rows[] = {
      {10, 4, 3},   // dorven: subgraph ids 0..9 at 4 a chunk
      {10, 3, 4},   // plumvex: 10 nodes at 3 a chunk
      {6, 3, 2},    // exactly two chunks
      {1, 200, 1},  // dorven without nodes or with every id negative: one id, one chunk
      {0, 3, 0},    // plumvex without nodes: the first message is the end marker
  };
  for (const Row& r : rows) EXPECT_EQ(GridCentr_NumChunks(r.total, r.size), r.chunks) << r.total << "/" << r.size;
}

TEST(GridParts, ResultKindsFollowTheArraysTheCallerHolds) {
  double a[1], b[1], c[1];
  int32_t i[1], j[1];
  GraphCentr centr{};
  // plumvex, unweighted closeness only: closeness, in-, out-closeness and
  // the two unweighted unreached counts.
  centr.closeUnwt = a;
  centr.closeInUnwt = b;
  centr.closeOutUnwt = c;
  centr.unreachedInUnwt = i;
  centr.unreachedOutUnwt = j;
  std::vector<int32_t> seen;
  for (int32_t k = GridCentr_NextResultKind(kGridPlumvex, &centr, 0); k < kGridPlumvex.complete;
       k = GridCentr_NextResultKind(kGridPlumvex, &centr, k))
    seen.push_back(k);
  EXPECT_EQ(seen, (std::vector<int32_t>{8, 9, 10, 13, 14}));
  EXPECT_EQ(kGridPlumvex.complete, 15);
  EXPECT_EQ(GridCentr_NextResultKind(kGridPlumvex, &centr, -3), 8);  // below 0: the first present kind
  // dorven with nothing that travels: the header, then complete.
  GraphCentr none{};
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, &none, 0), kGridDorven.complete);
  // dorven's eigenvector, hub and authority kinds come after its closeness
  // kinds, and complete after them.
  GraphCentr eig{};
  eig.authUnwt = a;
  const int32_t auth = GridCentr_NextResultKind(kGridDorven, &eig, 0);
  EXPECT_GT(auth, 17);
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, &eig, auth), kGridDorven.complete);
}

TEST(GridParts, SumsKeepTheMissingValueBitForBit) {
  double to[] = {Missing(), 1.0, 2.0, 0.0};
  const double from[] = {0.5, Missing(), 3.0, Missing()};
  GridCentr_AddDoubles(to, from, 4);
  EXPECT_EQ(Bits(to[0]), kMissingBits);
  EXPECT_EQ(Bits(to[1]), kMissingBits);
  EXPECT_EQ(to[2], 5.0);
  EXPECT_EQ(Bits(to[3]), kMissingBits);
}

TEST(GridParts, ClosenessFinishOfAnIsolatedNode) {
  // Three nodes, node 2 isolated; summed distances of an undirected graph:
  // nodes 0 and 1 reach each other at 2, node 2 reaches nothing.
  const int32_t n = 3;
  const int32_t unreached[] = {1, 1, 2};
  {
    double clo[] = {2, 2, 0};  // rule 0: c = n - u, scaled by (c - 1)/(n - 1)
    ASSERT_EQ(GridCentr_FinishCloseness(n, 0, 0, clo, nullptr, nullptr, unreached, unreached, 2), QV_OK);
    EXPECT_DOUBLE_EQ(clo[0], (1.0 / 2) * (1.0 / 2));
    EXPECT_EQ(Bits(clo[2]), kMissingBits);  // s = 0, c = 1
  }
  {
    double clo[] = {2, 2, 0};  // rule 2: every unreached node adds n
    ASSERT_EQ(GridCentr_FinishCloseness(n, 0, 2, clo, nullptr, nullptr, unreached, unreached, 2), QV_OK);
    EXPECT_DOUBLE_EQ(clo[0], 2.0 / (2 + 3));
    EXPECT_DOUBLE_EQ(clo[2], (n - 1.0) / (n * 2.0));  // (n - 1)/(n u)
  }
  {
    double clo[] = {2, 2, 0};  // rule 1: every unreached node adds the largest distance
    ASSERT_EQ(GridCentr_FinishCloseness(n, 0, 1, clo, nullptr, nullptr, unreached, unreached, 2), QV_OK);
    EXPECT_DOUBLE_EQ(clo[0], 2.0 / (2 + 2));
  }
  double clo[] = {2, 2, 0};
  EXPECT_EQ(GridCentr_FinishCloseness(n, 0, 3, clo, nullptr, nullptr, unreached, unreached, 2), QV_ARGERROR);
}

// ---------------------------------------------------------------- a scripted unit context

struct FakeUnit {
  ExecMpiUnit base;  // first: the ops see this address
  bool computeUnit = true;
  int32_t id = 0;
  bool abort = false;
  std::vector<std::vector<char>> broadcast;
  size_t nextBroadcast = 0;
  std::vector<int32_t> chunkIds;
  size_t nextChunk = 0;
  std::vector<std::vector<char>> sent;
  std::vector<std::string> journal;
  int supplied = 0, freed = 0;
  void* state = nullptr;  // the client state, on the client

  static FakeUnit* Of(ExecMpiUnit* u) { return reinterpret_cast<FakeUnit*>(u); }
};

int32_t IsComputeUnit(ExecMpiUnit* u) { return FakeUnit::Of(u)->computeUnit ? 1 : 0; }
void* ClientStateOf(ExecMpiUnit* u) { return FakeUnit::Of(u)->state; }
void Nothing(ExecMpiUnit*) {}
void NothingInt(ExecMpiUnit*, int32_t) {}
int32_t UnitIdOf(ExecMpiUnit* u) { return FakeUnit::Of(u)->id; }
uint8_t AbortOf(ExecMpiUnit* u) { return FakeUnit::Of(u)->abort ? 1 : 0; }

int32_t RecvPiece(ExecMpiUnit* u, int32_t source, void** buf, int64_t* len, const ExecMpiLayout*, int64_t) {
  FakeUnit* f = FakeUnit::Of(u);
  std::vector<char> piece;
  if (source == -1) {
    if (f->nextBroadcast >= f->broadcast.size()) return QV_ARGERROR;
    piece = f->broadcast[f->nextBroadcast++];
  } else if (source == f->id) {
    if (f->nextChunk >= f->chunkIds.size()) return QV_ARGERROR;
    piece = Bytes(&f->chunkIds[f->nextChunk++], 1);
  } else {
    return QV_ARGERROR;
  }
  if (static_cast<int64_t>(piece.size()) != *len) return QV_ARGERROR;
  if (*buf == nullptr) {
    *buf = std::malloc(piece.empty() ? 1 : piece.size());
    ++f->supplied;
  }
  if (!piece.empty()) std::memcpy(*buf, piece.data(), piece.size());
  return QV_OK;
}

void FreeRecv(ExecMpiUnit* u, void* buf) {
  ++FakeUnit::Of(u)->freed;
  std::free(buf);
}

int32_t SendPiece(ExecMpiUnit* u, const void* buf, int64_t len, const ExecMpiLayout*, int64_t) {
  const auto* p = static_cast<const char*>(buf);
  FakeUnit::Of(u)->sent.emplace_back(p, p + len);
  return QV_OK;
}

const ExecMpiLayout* ElementLayout(ExecMpiUnit*, int32_t typeCode) {
  static const ExecMpiLayout dbl[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_DOUBLE},
                                      {0, 0, 0, QV_MPILAYOUT_END}};
  static const ExecMpiLayout i32[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_INT32},
                                      {0, 0, 0, QV_MPILAYOUT_END}};
  return typeCode == QV_MPIELEM_DOUBLE ? dbl : i32;
}

int32_t JournalLine(ExecMpiUnit* u, int32_t, int32_t, const char16_t* fmt, ...) {
  std::u16string out;
  va_list ap;
  va_start(ap, fmt);
  qvk::FormatU16V(out, std::u16string_view(fmt), ap);
  va_end(ap);
  FakeUnit::Of(u)->journal.push_back(qvk::ToUtf8(out));
  return 0;
}

const ExecMpiUnitOps kFakeOps = {IsComputeUnit, ClientStateOf, Nothing,   UnitIdOf,  AbortOf,   nullptr, nullptr,
                                 NothingInt,    RecvPiece,     Nothing,   FreeRecv,  nullptr,   nullptr, Nothing,
                                 SendPiece,     Nothing,       nullptr,   nullptr,   ElementLayout, nullptr,
                                 JournalLine};

bool Journalled(const FakeUnit& f, const std::string& line) {
  for (const std::string& l : f.journal)
    if (l == line) return true;
  return false;
}

// The engine, loaded by name as a unit loads it, for the parameter records.
class GridUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    Host_SetKernel(qvk::Kernel());
    velmar_ = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
    ASSERT_NE(velmar_, nullptr);
    inst_ = velmar_->VelmarExt_CreateInstance(velmar_, nullptr, 0, 0);
    ASSERT_NE(inst_, nullptr);
    api_ = inst_->api;
    fake_.base.ops = &kFakeOps;
  }
  void TearDown() override {
    if (inst_ != nullptr) inst_->api->VelmarInst_Destroy(inst_);
    qvExtRelease(velmar_);
  }

  GraphCentrParms CentrDefaults() {
    GraphCentrParms p{};
    EXPECT_EQ(api_->centrApi->QVGR_GraphCentrParms_SetDefaults(&p), QV_OK);
    p.logLevel = 0;
    return p;
  }

  // The broadcast of a dorven problem: node i in subgraph i / 2, a link
  // (2k, 2k + 1) of weight k + 1 in each of the `pairs` subgraphs.
  void DorvenProblem(int32_t pairs, const GraphCentrParms& cp) {
    const int32_t n = 2 * pairs, m = pairs;
    const GridProblemHeader h{n, m, 1};
    GraphParms gp{};
    gp.dropSelfLinks = 1;
    gp.hasLinkWeights = 1;
    std::vector<int32_t> sub, from, to;
    std::vector<double> w;
    for (int32_t i = 0; i < n; ++i) sub.push_back(i / 2);
    for (int32_t k = 0; k < m; ++k) from.push_back(2 * k), to.push_back(2 * k + 1), w.push_back(k + 1);
    fake_.broadcast = {Bytes(&h, 1),                  Bytes(&gp, 1),
                       Bytes(&cp, 1),                 Bytes(sub.data(), sub.size()),
                       Bytes(from.data(), from.size()), Bytes(to.data(), to.size()),
                       Bytes(w.data(), w.size())};
  }

  // The broadcast of a plumvex problem: the path 0 - 1 - ... - n-1, weights 1.
  void PlumvexProblem(int32_t n, const GraphCentrParms& cp) {
    const int32_t m = n - 1;
    const int32_t h[2] = {n, m};
    GraphParms gp{};
    gp.dropSelfLinks = 1;
    gp.hasLinkWeights = 1;
    gp.closeness = (cp.closeWt ? 1 : 0) | (cp.closeUnwt ? 2 : 0);
    gp.betweenness = (cp.betweenWt ? 1 : 0) | (cp.betweenUnwt ? 2 : 0);
    std::vector<int32_t> from, to;
    std::vector<double> w(static_cast<size_t>(m), 1.0);
    for (int32_t k = 0; k < m; ++k) from.push_back(k), to.push_back(k + 1);
    fake_.broadcast = {Bytes(h, 2), Bytes(&gp, 1), Bytes(&cp, 1), Bytes(from.data(), from.size()),
                       Bytes(to.data(), to.size()), Bytes(w.data(), w.size())};
  }

  VelmarExt* velmar_ = nullptr;
  VelmarInst* inst_ = nullptr;
  const VelmarApi* api_ = nullptr;
  FakeUnit fake_;
};

TEST_F(GridUnit, NotAComputeUnitIsRefusedSilently) {
  fake_.computeUnit = false;
  EXPECT_EQ(GridCentr_UnitCompute(kGridPlumvex, &fake_.base), QV_ARGERROR);
  EXPECT_TRUE(fake_.journal.empty());
  EXPECT_TRUE(fake_.sent.empty());
}

// dorven, 10 subgraphs at 4 a chunk: chunk 2 holds subgraphs 8 and 9; the
// unit computes them and sends the header and its sums.
TEST_F(GridUnit, DorvenComputesTheSubgraphsOfItsChunk) {
  GraphCentrParms cp = CentrDefaults();
  cp.degreeOut = 1;
  cp.closeUnwt = 1;
  cp.chunkSizeGraphs = 4;
  DorvenProblem(10, cp);
  fake_.id = 1;
  fake_.chunkIds = {2, 3};
  ASSERT_EQ(GridCentr_UnitCompute(kGridDorven, &fake_.base), QV_OK);
  EXPECT_TRUE(Journalled(fake_, "<--- Compute(1) ---"));
  EXPECT_TRUE(Journalled(fake_, " Compute(unitId=1, chunkId=2) 2 subgraphs of 10. Beg=8 End=9."));
  EXPECT_TRUE(Journalled(fake_, " --- Compute(1) --->"));
  EXPECT_EQ(fake_.supplied, fake_.freed);  // every executor buffer given back
  ASSERT_GE(fake_.sent.size(), 3u);
  const auto h = As<int32_t>(fake_.sent[0]);
  EXPECT_EQ(h, (std::vector<int32_t>{1, 0, 20, 10}));  // unit, status, n, m
  std::vector<int32_t> degree(20, 0);
  for (int v = 16; v < 20; ++v) degree[v] = 1;
  EXPECT_EQ(As<int32_t>(fake_.sent[1]), degree);  // kind 1, out-degree
  std::vector<double> close(20, 0.0);
  for (int v = 16; v < 20; ++v) close[v] = 1.0;  // two nodes at distance 1
  EXPECT_EQ(As<double>(fake_.sent[2]), close);  // kind 15, unweighted closeness
}

// plumvex, 6 nodes at 3 a chunk: chunk 1 takes sources 3-5 and the unit sends
// their raw distance sums (the client finishes them), after the header only
// the kinds of unweighted closeness.
TEST_F(GridUnit, PlumvexSendsTheRawSumsOfItsSources) {
  GraphCentrParms cp = CentrDefaults();
  cp.closeUnwt = 1;
  cp.chunkSizeNodes = 3;
  cp.closeNoPath = 0;
  PlumvexProblem(6, cp);
  fake_.chunkIds = {1, 2};
  ASSERT_EQ(GridCentr_UnitCompute(kGridPlumvex, &fake_.base), QV_OK);
  EXPECT_TRUE(Journalled(fake_, " Compute(unitId=0, chunkId=1) 3 nodes of 6. Beg=3 End=5."));
  std::vector<size_t> sizes;
  for (const auto& p : fake_.sent) sizes.push_back(p.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{64, 48, 48, 48, 24, 24}));  // header, kinds 8, 9, 10, 13, 14
  const auto h = As<int32_t>(std::vector<char>(fake_.sent[0].begin(), fake_.sent[0].begin() + 16));
  EXPECT_EQ(h, (std::vector<int32_t>{0, 0, 6, 5}));
  EXPECT_EQ(As<double>(fake_.sent[1]), (std::vector<double>{0, 0, 0, 9, 11, 15}));
  EXPECT_EQ(fake_.supplied, fake_.freed);
}

// A unit whose first chunk message is the end marker sends a header and
// zeros; one told to stop before its first chunk still journals that chunk
// and says in its header that its sums are short.
TEST_F(GridUnit, EndMarkerFirstSendsZerosAndAnAbortSaysSo) {
  GraphCentrParms cp = CentrDefaults();
  cp.closeUnwt = 1;
  cp.chunkSizeNodes = 3;
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "end marker first");
    fake_ = FakeUnit();
    fake_.base.ops = &kFakeOps;
    PlumvexProblem(6, cp);
    fake_.abort = abort;
    fake_.chunkIds = {abort ? 0 : 2};
    ASSERT_EQ(GridCentr_UnitCompute(kGridPlumvex, &fake_.base), QV_OK);
    EXPECT_EQ(Journalled(fake_, " Compute(unitId=0, chunkId=0) 3 nodes of 6. Beg=0 End=2."), abort);
    ASSERT_EQ(fake_.sent.size(), 6u);
    EXPECT_EQ(As<int32_t>(fake_.sent[0])[1], abort ? 1 : 0);  // status
    for (size_t p = 1; p < fake_.sent.size(); ++p)
      for (char b : fake_.sent[p]) EXPECT_EQ(b, 0) << "piece " << p;
  }
}

// ---------------------------------------------------------------- the client callbacks

class GridClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.base.ops = &kFakeOps;
    fake_.state = &state_;
    std::memset(&state_, 0, sizeof state_);
  }

  // A plumvex client of n nodes asking for unweighted closeness, two units.
  void Plumvex(int32_t n) {
    for (auto* v : {&close_, &closeIn_, &closeOut_}) v->assign(static_cast<size_t>(n), 0.0);
    for (auto* v : {&unIn_, &unOut_}) v->assign(static_cast<size_t>(n), 0);
    centr_.closeUnwt = close_.data();
    centr_.closeInUnwt = closeIn_.data();
    centr_.closeOutUnwt = closeOut_.data();
    centr_.unreachedInUnwt = unIn_.data();
    centr_.unreachedOutUnwt = unOut_.data();
    centr_.n = n;
    state_.variant = &kGridPlumvex;
    state_.centr = &centr_;
    state_.numUnits = 2;
    state_.expectN = n;
    scratch_.assign(5, std::vector<char>(static_cast<size_t>(8 * n)));
    const int32_t kinds[] = {8, 9, 10, 13, 14};
    for (int i = 0; i < 5; ++i) state_.scratch[kinds[i]] = scratch_[i].data();
  }

  // One unit's result message, piece by piece; the status of the last piece.
  int32_t Send(int32_t unit, int32_t n, const std::vector<double>& close, double maxDist = 0, int64_t shortBy = 0) {
    GridResultHeader h{};
    h.unitId = unit;
    h.n = n;
    h.maxDistUnwt = maxDist;
    int32_t rc = GridCentr_ClientRecv(&fake_.base, &h, sizeof h);
    std::vector<double> zeros(close.size(), 0.0);
    std::vector<int32_t> counts(close.size(), 1);
    if (rc == QV_OK) rc = GridCentr_ClientRecv(&fake_.base, const_cast<double*>(close.data()), 8 * n - 8 * shortBy);
    for (int i = 0; i < 2 && rc == QV_OK; ++i) rc = GridCentr_ClientRecv(&fake_.base, zeros.data(), 8 * n);
    for (int i = 0; i < 2 && rc == QV_OK; ++i) rc = GridCentr_ClientRecv(&fake_.base, counts.data(), 4 * n);
    return rc;
  }

  FakeUnit fake_;
  GridClientState state_;
  GraphCentr centr_{};
  std::vector<double> close_, closeIn_, closeOut_;
  std::vector<int32_t> unIn_, unOut_;
  std::vector<std::vector<char>> scratch_;
};

TEST_F(GridClient, HandsOutTheBroadcastOnceAndEveryChunkOnce) {
  int32_t a = 1, b = 2;
  state_.broadcast[0] = {&a, 4};
  state_.broadcast[1] = {&b, 4};
  state_.numPieces = 2;
  state_.numChunks = 3;
  void* buf = nullptr;
  int64_t len = -1;
  std::vector<const void*> pieces;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(GridCentr_ClientSend(&fake_.base, -1, &buf, &len), QV_OK);
    pieces.push_back(buf);
  }
  EXPECT_EQ(pieces, (std::vector<const void*>{&a, &b, nullptr, nullptr}));
  // Two units asking in turn: 0, 1, 2, then the end marker 3 for good.
  std::vector<int32_t> ids;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(GridCentr_ClientSend(&fake_.base, i % 2, &buf, &len), QV_OK);
    ASSERT_EQ(len, 4);
    ids.push_back(*static_cast<int32_t*>(buf));
    ASSERT_EQ(GridCentr_ClientSend(&fake_.base, i % 2, &buf, &len), QV_OK);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 3}));
}

TEST_F(GridClient, AddsEachUnitsSumsAndKeepsTheLargestDistance) {
  Plumvex(3);
  ASSERT_EQ(Send(0, 3, {1, Missing(), 0}, 4), QV_OK);
  ASSERT_EQ(Send(1, 3, {0, 0, 2}, 7), QV_OK);
  EXPECT_EQ(close_[0], 1);
  EXPECT_EQ(Bits(close_[1]), kMissingBits);
  EXPECT_EQ(close_[2], 2);
  EXPECT_EQ(unIn_, (std::vector<int32_t>{2, 2, 2}));
  EXPECT_EQ(centr_.maxDistUnwt, 7);
  EXPECT_EQ(state_.failed, 0);
}

// A header that does not describe the caller's graph or comes from no unit
// of the run, or a piece of the wrong length: that unit's results are
// dropped whole (nothing of it is added) and the run is marked failed.
TEST_F(GridClient, RefusesResultsThatDoNotFit) {
  struct Row {
    const char* name;
    int32_t unit, n;
    int64_t shortBy;
    int32_t fault;
  } rows[] = {{"one node too many", 0, 4, 0, kGridFaultHeader},
              {"no such unit", 2, 3, 0, kGridFaultHeader},
              {"a piece one element short", 0, 3, 1, kGridFaultLength}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    Plumvex(3);
    ASSERT_EQ(Send(1, 3, {5, 5, 5}), QV_OK);
    EXPECT_NE(Send(r.unit, r.n, {1, 1, 1}, 0, r.shortBy), QV_OK);
    EXPECT_EQ(state_.failed, r.fault);
    EXPECT_EQ(close_, (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(unIn_, (std::vector<int32_t>{1, 1, 1}));
  }
}

// ---------------------------------------------------------------- the run

class GridRun : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    UseLog();
    checkBalance_ = false;  // the engine's records live in the instance's pool
    velmar_ = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
    ASSERT_NE(velmar_, nullptr);
    inst_ = velmar_->VelmarExt_CreateInstance(velmar_, nullptr, 0, 0);
    ASSERT_NE(inst_, nullptr);
    api_ = inst_->api;
  }
  void TearDown() override {
    for (GraphCentr* c : results_) api_->centrApi->QVGR_GraphCentr_Free(c);
    if (thin_ != nullptr) api_->graphApi->QVGR_GraphThin_Free(thin_);
    if (gp_ != nullptr) api_->graphApi->QVGR_GraphParms_Free(gp_);
    if (inst_ != nullptr) api_->VelmarInst_Destroy(inst_);
    qvExtRelease(velmar_);
    EngineFixture::TearDown();
  }

  // The thin graph of `pairs` linked pairs, with or without weights.
  void Pairs(int32_t pairs, bool weights) {
    int32_t rc = -1;
    gp_ = api_->graphApi->QVGR_GraphParms_Create(inst_, &rc);
    ASSERT_EQ(rc, QV_OK);
    ASSERT_EQ(api_->graphApi->QVGR_GraphParms_SetInt(gp_, 25, weights ? 1 : 0), QV_OK);
    thin_ = api_->graphApi->QVGR_GraphThin_Create2(gp_, 2 * pairs, pairs, &rc);
    ASSERT_EQ(rc, QV_OK);
    for (int32_t k = 0; k < pairs; ++k)
      ASSERT_EQ(api_->graphApi->QVGR_GraphThin_AddLink(thin_, 2 * k, 2 * k + 1, k + 1, 1), QV_OK);
    for (int32_t i = 0; i < 2 * pairs; ++i) sub_.push_back(i / 2);
  }

  GraphCentr* Centr(GraphCentrParms* cp) {
    int32_t rc = -1;
    GraphCentr* c = api_->centrApi->QVGR_GraphCentr_Create(inst_, thin_->numNodes, thin_->numLinks, 0, cp, &rc);
    EXPECT_EQ(rc, QV_OK);
    results_.push_back(c);
    c->env = &env_;  // the run prints through the test's log
    return c;
  }

  GraphCentrParms Defaults() {
    GraphCentrParms p{};
    EXPECT_EQ(api_->centrApi->QVGR_GraphCentrParms_SetDefaults(&p), QV_OK);
    p.logLevel = 0;
    return p;
  }

  VelmarExt* velmar_ = nullptr;
  VelmarInst* inst_ = nullptr;
  const VelmarApi* api_ = nullptr;
  GraphParms* gp_ = nullptr;
  GraphThin* thin_ = nullptr;
  std::vector<int32_t> sub_;
  std::vector<GraphCentr*> results_;
};

// What the units would trip over is refused before the executor starts:
// nothing is printed.
TEST_F(GridRun, RefusesBadArgumentsBeforeTheExecutorStarts) {
  Pairs(3, true);
  GraphCentrParms cp = Defaults();
  cp.closeUnwt = 1;
  GraphCentr* c = Centr(&cp);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, nullptr, &cp, thin_, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp_, nullptr, thin_, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp_, &cp, nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridDorven, c, gp_, &cp, thin_, nullptr), QV_ARGERROR);  // no subgraph ids
  GraphCentrParms zero = cp;
  zero.chunkSizeNodes = 0;
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp_, &zero, thin_, nullptr), QV_ARGERROR);
  zero = cp;
  zero.chunkSizeGraphs = 0;
  EXPECT_EQ(GridCentr_Run(kGridDorven, c, gp_, &zero, thin_, sub_.data()), QV_ARGERROR);
  GraphCentrParms rule = cp;
  rule.closeNoPath = 3;
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp_, &rule, thin_, nullptr), QV_ARGERROR);
  EXPECT_TRUE(capture_.lines.empty()) << capture_.lines.front();
}

// dorven broadcasts 6 pieces without link weights and 7 with them (the
// client's journal of the run counts them); without a LogHandler the run
// prints nothing and still completes.
TEST_F(GridRun, DorvenBroadcastsTheWeightsOnlyWhenThereAreAny) {
  for (bool weights : {false, true}) {
    SCOPED_TRACE(weights ? "weights" : "no weights");
    char tmpl[] = "/tmp/nodrix-gridproto-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    setenv("NODRIX_GRID_JOURNAL", dir.c_str(), 1);
    Pairs(5, weights);
    GraphCentrParms cp = Defaults();
    cp.degreeOut = 1;
    GraphCentr* c = Centr(&cp);
    EngineEnv silent = env_;
    silent.log = nullptr;
    c->env = weights ? &env_ : &silent;
    const size_t before = capture_.lines.size();
    EXPECT_EQ(GridCentr_Run(kGridDorven, c, gp_, &cp, thin_, sub_.data()), QV_OK);
    unsetenv("NODRIX_GRID_JOURNAL");
    EXPECT_EQ(capture_.lines.size() > before, weights);
    const std::string journal = nodrix_test::Slurp(dir + "/grid-client.log");
    const size_t pieces = weights ? 7 : 6;
    EXPECT_TRUE(nodrix_test::Has(journal, " --- Send unit=-1 sendState=" + std::to_string(pieces) + " ")) << journal;
    EXPECT_FALSE(nodrix_test::Has(journal, " --- Send unit=-1 sendState=" + std::to_string(pieces + 1) + " "));
    for (int32_t v = 0; v < 10; ++v) EXPECT_EQ(c->degreeOut[v], 1) << v;
    std::filesystem::remove_all(dir);
    api_->graphApi->QVGR_GraphThin_Free(std::exchange(thin_, nullptr));
    api_->graphApi->QVGR_GraphParms_Free(std::exchange(gp_, nullptr));
    sub_.clear();
  }
}

}  // namespace
