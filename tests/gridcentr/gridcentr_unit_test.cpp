// A grid unit's side of the protocol, driven through a scripted unit
// context: what the unit compute reads, computes, journals and sends for the
// chunks it is handed, the end marker first, and an abort before its first
// chunk (tests/gridmod covers the client side and whole runs).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gridint.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"

namespace {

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

// ---------------------------------------------------------------- a scripted unit context

struct FakeUnit {
  ExecMpiUnit base;  // first: the ops see this address
  int32_t id = 0;
  bool abort = false;
  std::vector<std::vector<char>> broadcast;
  size_t nextBroadcast = 0;
  std::vector<int32_t> chunkIds;
  size_t nextChunk = 0;
  std::vector<std::vector<char>> sent;
  std::vector<std::string> journal;
  int supplied = 0, freed = 0;

  static FakeUnit* Of(ExecMpiUnit* u) { return reinterpret_cast<FakeUnit*>(u); }
};

int32_t IsComputeUnit(ExecMpiUnit*) { return 1; }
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

// The operations a unit uses; the others stay null.
const ExecMpiUnitOps* FakeOps() {
  static const ExecMpiUnitOps ops = [] {
    ExecMpiUnitOps o;
    std::memset(&o, 0, sizeof o);
    o.isComputeUnit = IsComputeUnit;
    o.unitStarted = Nothing;
    o.unitId = UnitIdOf;
    o.abortRequested = AbortOf;
    o.beginRecv = NothingInt;
    o.recvPiece = RecvPiece;
    o.endRecv = Nothing;
    o.freeRecvBuffer = FreeRecv;
    o.beginSend = Nothing;
    o.sendPiece = SendPiece;
    o.endSend = Nothing;
    o.elementLayout = ElementLayout;
    o.journalLine = JournalLine;
    return o;
  }();
  return &ops;
}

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
    fake_.base.ops = FakeOps();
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
    for (int32_t k = 0; k < m; ++k) {
      from.push_back(2 * k);
      to.push_back(2 * k + 1);
      w.push_back(k + 1);
    }
    fake_.broadcast = {Bytes(&h, 1),          Bytes(&gp, 1),           Bytes(&cp, 1),
                       Bytes(sub.data(), n), Bytes(from.data(), m), Bytes(to.data(), m),
                       Bytes(w.data(), m)};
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
    for (int32_t k = 0; k < m; ++k) {
      from.push_back(k);
      to.push_back(k + 1);
    }
    fake_.broadcast = {Bytes(h, 2),          Bytes(&gp, 1),         Bytes(&cp, 1),
                       Bytes(from.data(), m), Bytes(to.data(), m), Bytes(w.data(), m)};
  }

  VelmarExt* velmar_ = nullptr;
  VelmarInst* inst_ = nullptr;
  const VelmarApi* api_ = nullptr;
  FakeUnit fake_;
};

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
    fake_.base.ops = FakeOps();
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

}  // namespace
