// The client side of a grid centrality run: the variants and their result
// kinds, the module's extension object, the run (load the executor, hand it
// the problem, wait, finish the sums, print the statistics) and the two
// callbacks through which the executor takes the problem and the chunk ids
// and gives back each unit's sums.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "gridint.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar/grclosefinish.h"

// ================================================================ variants

namespace {

using C = GraphCentr;
constexpr GridKind D(double* C::*a) { return {GridElem::kDouble, a, nullptr}; }
constexpr GridKind L(double* C::*a) { return {GridElem::kLinkDouble, a, nullptr}; }
constexpr GridKind I(int32_t* C::*a) { return {GridElem::kInt, nullptr, a}; }
constexpr GridKind kHeaderKind = {GridElem::kInt, nullptr, nullptr};

// dorven: every per-subgraph metric; eigenvector, hub and authority follow
// the closeness kinds.
constexpr GridKind kDorvenKinds[] = {
    kHeaderKind,          I(&C::degreeOut),    I(&C::degreeIn),   D(&C::influence1Wt), D(&C::influence1Unwt),
    D(&C::influence2Wt),  D(&C::influence2Unwt), D(&C::clusterCoef), D(&C::pageRankWt), D(&C::pageRankUnwt),
    D(&C::betweenWt),     D(&C::betweenUnwt),  D(&C::closeWt),    D(&C::closeInWt),    D(&C::closeOutWt),
    D(&C::closeUnwt),     D(&C::closeInUnwt),  D(&C::closeOutUnwt), D(&C::eigenWt),    D(&C::eigenUnwt),
    D(&C::hubWt),         D(&C::hubUnwt),      D(&C::authWt),     D(&C::authUnwt)};

// plumvex: the raw sums of closeness and betweenness and the unreached counts.
constexpr GridKind kPlumvexKinds[] = {
    kHeaderKind,          D(&C::betweenWt),       D(&C::betweenUnwt),     L(&C::linkBetweenWt),
    L(&C::linkBetweenUnwt), D(&C::closeWt),       D(&C::closeInWt),       D(&C::closeOutWt),
    D(&C::closeUnwt),     D(&C::closeInUnwt),     D(&C::closeOutUnwt),    I(&C::unreachedInWt),
    I(&C::unreachedOutWt), I(&C::unreachedInUnwt), I(&C::unreachedOutUnwt)};

// Both tables must fit the fixed per-kind arrays of the client state, such as scratch.
static_assert(std::size(kDorvenKinds) <= kGridMaxKinds && std::size(kPlumvexKinds) <= kGridMaxKinds);

// Character count without the terminator: u"dorven" has N = 7, giving 6.
template <size_t N>
constexpr int32_t Len(const char16_t (&s)[N]) {
  return static_cast<int32_t>(N) - 1;
}

}  // namespace

// The kind counts come from the tables themselves, so adding a kind to a table also updates its
// variant.
const GridVariant kGridDorven = {u"dorven", 6, "dorvenext pool", true, kDorvenKinds,
                                 static_cast<int32_t>(std::size(kDorvenKinds)), 12, 16};
const GridVariant kGridPlumvex = {u"plumvex", 7, "plumvexext pool", false, kPlumvexKinds,
                                  static_cast<int32_t>(std::size(kPlumvexKinds)), 8, 64};

// ================================================================ kinds and sums

int64_t GridKind_Count(const GridKind& k, int32_t n, int32_t m) {
  // Link-double kinds hold one value per link; every other kind holds one per node.
  return k.elem == GridElem::kLinkDouble ? m : n;
}

int64_t GridKind_Bytes(const GridKind& k, int32_t n, int32_t m) {
  // Ints take 4 bytes and doubles 8: with n = 100, an int kind needs 400 bytes; with m = 300, a
  // link kind needs 2400.
  return GridKind_Count(k, n, m) * (k.elem == GridElem::kInt ? 4 : 8);
}

// Follows the kind's member pointer into the caller's result. Null means no centr, the header
// kind, or a metric the caller did not allocate.
void* GridKind_Array(const GraphCentr* c, const GridKind& k) {
  if (c == nullptr) return nullptr;
  if (k.dbl != nullptr) return c->*k.dbl;
  if (k.i32 != nullptr) return c->*k.i32;
  return nullptr;
}

// Finds the next kind after `kind` whose array the caller holds, starting at 1 so the header is
// skipped when kind < 0. If only kinds 3 and 5 are wanted, 0 gives 3, 3 gives 5, and 5 gives
// v.complete, which marks the end of a unit's message.
int32_t GridCentr_NextResultKind(const GridVariant& v, const GraphCentr* centr, int32_t kind) {
  for (int32_t k = kind < 0 ? 1 : kind + 1; k < v.complete; ++k)
    if (GridKind_Array(centr, v.kinds[k]) != nullptr) return k;
  return v.complete;
}

int32_t GridCentr_NumChunks(int32_t total, int32_t size) {
  // Ceiling division: 10 items in chunks of 4 give 3 chunks, and 0 items give 0.
  return static_cast<int32_t>(std::ceil(static_cast<double>(total) / static_cast<double>(size)));
}

// Shrinks the chunk size so each unit gets at least minPerUnit chunks, with the result kept
// between 1 and size. For total 1000, size 100, 4 units and minPerUnit 16: 10 chunks, 3 turns,
// perUnit 16, even = ceil(1000/64) = 16, which gives 63 chunks. With minPerUnit 1, perUnit is 3
// and even is ceil(1000/12) = 84.
int32_t GridCentr_DealtChunkSize(int32_t total, int32_t size, int32_t units, int32_t minPerUnit) {
  if (size <= 0) return size;
  if (total <= 0 || units <= 1) return size;
  const int64_t turns = (GridCentr_NumChunks(total, size) + units - 1) / units;
  const int64_t perUnit = std::max<int64_t>(turns, minPerUnit);
  const int64_t even = (total + perUnit * units - 1) / (perUnit * units);
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(size, even)));
}

void GridKind_Add(const GridKind& k, void* to, const void* from, int32_t n, int32_t m) {
  // A kind the caller does not want has neither an array nor scratch, so there is nothing to add.
  if (to == nullptr || from == nullptr) return;
  const int64_t count = GridKind_Count(k, n, m);
  if (k.elem == GridElem::kInt) {
    auto* t = static_cast<int32_t*>(to);
    const auto* f = static_cast<const int32_t*>(from);
    for (int64_t i = 0; i < count; ++i) t[i] += f[i];
  } else {
    GridCentr_AddDoubles(static_cast<double*>(to), static_cast<const double*>(from), count);
  }
}

void GridCentr_AddDoubles(double* to, const double* from, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    // A missing value is sticky: a missing target is never overwritten, and a missing incoming
    // value makes the target missing.
    if (Centr_IsMissing(to[i])) continue;
    to[i] = Centr_IsMissing(from[i]) ? from[i] : to[i] + from[i];
  }
}

// ================================================================ closeness finish

int32_t GridCentr_FinishCloseness(int32_t nodes, int32_t directed, int32_t rule, double* clo, double* cloIn,
                                  double* cloOut, const int32_t* unreachedIn, const int32_t* unreachedOut,
                                  double maxDist) {
  // The no-path rule must be 0, 1 or 2; an undirected graph needs only clo and unreachedOut.
  if (rule < 0 || rule > 2 || clo == nullptr || unreachedOut == nullptr) return QV_ARGERROR;
  if (directed && (cloIn == nullptr || cloOut == nullptr || unreachedIn == nullptr)) return QV_ARGERROR;
  // Each node is finished on its own from its own sums and unreached counts.
  for (int32_t i = 0; i < nodes; ++i)
    Centr_CloseFinishNode(directed != 0, rule, nodes, maxDist, i, clo, cloIn, cloOut, unreachedIn, unreachedOut);
  return QV_OK;
}

// ================================================================ client callbacks

namespace {

// The executor hands back the pointer that GridCentr_Run placed in parms.clientState.
GridClientState* StateOf(ExecMpiUnit* ctx) { return static_cast<GridClientState*>(ctx->ops->clientState(ctx)); }

// Refuses the rest of the current unit's message; the run fails.
int32_t Refuse(GridClientState* s, GridFault why) {
  // Once dropping is set, every later receive is refused at once. Only the first failure reason is
  // kept for the report.
  s->dropping = 1;
  if (!s->failed) s->failed = why;
  return QV_ARGERROR;
}

}  // namespace

// Unit -1 gets the broadcast: each call returns the next piece, and once all pieces are out it
// returns a null buffer of length 0. A working unit alternates between receiving a chunk id and
// receiving nothing.
int32_t GridCentr_ClientSend(ExecMpiUnit* ctx, int32_t unit, void** buf, int64_t* len) {
  GridClientState* s = StateOf(ctx);
  const ExecMpiUnitOps* op = ctx->ops;
  (void)op->journalLine(ctx, 15, QV_MPIJNL_SEND, u"<--- Send unit=%d sendState=%d unitState=%d chunksDone=%d ---",
                        unit, s->sendState, s->unitState, s->chunksDone);
  *buf = nullptr;
  *len = 0;
  if (unit == -1) {
    // The broadcast, once: its pieces in order, then the empty piece for good.
    if (s->sendState < s->numPieces) {
      *buf = const_cast<void*>(s->broadcast[s->sendState].data);
      *len = s->broadcast[s->sendState].len;
      s->sendState++;
    }
  } else if (s->unitState == 0) {
    // Chunk ids go out in order 0, 1, ..., numChunks-1 to whichever unit asks first; after that,
    // every request gets numChunks.
    s->chunkId = s->chunksDone < s->numChunks ? s->chunksDone++ : s->numChunks;
    *buf = &s->chunkId;
    *len = sizeof s->chunkId;
    s->unitState = 1;
  } else {
    // The call after a chunk id sends nothing and resets unitState, so ids go out on every other
    // call.
    s->unitState = 0;
  }
  return op->journalLine(ctx, 15, QV_MPIJNL_SEND, u" --- Send unit=%d sendState=%d unitState=%d chunksDone=%d --->",
                         unit, s->sendState, s->unitState, s->chunksDone);
}

int32_t GridCentr_ClientRecv(ExecMpiUnit* ctx, void* data, int64_t len) {
  GridClientState* s = StateOf(ctx);
  const ExecMpiUnitOps* op = ctx->ops;
  const GridVariant& v = *s->variant;
  (void)op->journalLine(ctx, 15, QV_MPIJNL_RECEIVE, u"<--- Recv state=%d dataLen=%ld ---", s->recvState,
                        static_cast<long>(len));
  // After a refusal, the rest of that unit's pieces are refused too.
  if (s->dropping) return QV_ARGERROR;
  const int32_t kind = s->recvState;
  const GridKind& k = v.kinds[kind];
  // Kind 0 is the header, of fixed size v.resultBytes; every later piece is sized from the n and m
  // of the header received before it.
  const int64_t expected = kind == 0 ? v.resultBytes : GridKind_Bytes(k, s->header.n, s->header.m);
  // The expected kind advances even when this piece is refused.
  s->recvState = GridCentr_NextResultKind(v, s->centr, kind);
  if (len != expected || data == nullptr) {
    (void)op->journalLine(ctx, 15, QV_MPIJNL_RECEIVE, u" receive data wrong size!!!, expected=%d, received=%d",
                          static_cast<int32_t>(expected), static_cast<int32_t>(len));
    // Kind and sizes are kept so that GridCentr_Run can report them on the caller's thread.
    s->failKind = kind;
    s->failExpected = expected;
    s->failReceived = len;
    return Refuse(s, kGridFaultLength);
  }
  if (kind == 0) {
    // Zeroing first leaves zeros in any part of the struct beyond resultBytes.
    std::memset(&s->header, 0, sizeof s->header);
    std::memcpy(&s->header, data, static_cast<size_t>(len));
    // Every size below comes from this header: it must describe the caller's
    // own graph, from a unit of this run, with every chunk it took computed.
    const GridResultHeader& h = s->header;
    if (h.unitId < 0 || h.unitId >= s->numUnits || h.n != s->expectN || h.m != s->expectM || h.status != 0)
      return Refuse(s, kGridFaultHeader);
    // Each unit's pieces land in scratch buffers that are cleared here at its header.
    for (int32_t j = 1; j < v.complete; ++j)
      if (s->scratch[j] != nullptr)
        std::memset(s->scratch[j], 0, static_cast<size_t>(GridKind_Bytes(v.kinds[j], s->expectN, s->expectM)));
  } else if (s->scratch[kind] != nullptr) {
    std::memcpy(s->scratch[kind], data, static_cast<size_t>(len));
  }
  // Sums go into the caller's arrays only once the last wanted kind has arrived, so a message
  // refused partway adds nothing.
  if (s->recvState == v.complete) {
    for (int32_t j = 1; j < v.complete; ++j)
      GridKind_Add(v.kinds[j], GridKind_Array(s->centr, v.kinds[j]), s->scratch[j], s->expectN, s->expectM);
    // For plumvex, the largest distance seen by any unit is kept for the closeness finish.
    if (!v.bySubgraph) {
      if (s->header.maxDistWt > s->centr->maxDistWt) s->centr->maxDistWt = s->header.maxDistWt;
      if (s->header.maxDistUnwt > s->centr->maxDistUnwt) s->centr->maxDistUnwt = s->header.maxDistUnwt;
    }
    // The next piece expected is the header of another unit's message.
    s->recvState = 0;
  }
  return op->journalLine(ctx, 15, QV_MPIJNL_RECEIVE, u" --- Recv state=%d dataLen=%d --->", s->recvState,
                         static_cast<int32_t>(len));
}

// ================================================================ the run

namespace {

struct Printer {
  LogHandler* log;
  template <size_t N, typename... A>
  void Line(int32_t level, const char16_t (&fmt)[N], A... args) const {
    // Does nothing without a log; the format length passed excludes the terminator.
    if (log != nullptr) (void)log->PrintText(log, level, fmt, Len(fmt), args...);
  }
  void Blank() const {
    if (log != nullptr) (void)log->PrintText(log, LOG_LEVEL_TEXT, u"", 0);
  }
};

long long Raw(uint64_t v) { return static_cast<long long>(v); }
double Secs(uint64_t us) { return static_cast<double>(us) / 1e6; }  // the times are in microseconds

}  // namespace

// Prints totals as raw microseconds, then as seconds, then per-unit averages and speeds.
void GridClient_PrintStats(LogHandler* log, const ExecMpiStats& st, int32_t numUnits) {
  const Printer p{log};
  enum { kInit = QV_MPIEX_INITIALIZING, kRun = QV_MPIEX_RUNNING, kProc = QV_MPIEX_PROCESSING,
         kGet = QV_MPIEX_GETFROMCLIENT, kSend = QV_MPIEX_SENDTOCLIENT, kFromUnit = QV_MPIEX_GETFROMUNIT,
         kToUnit = QV_MPIEX_SENDTOUNIT, kBarrier = QV_MPIEX_ATBARRIER };
  constexpr int32_t T = LOG_LEVEL_TEXT;
  p.Blank();
  p.Line(T, u"totalCpuTimeInitializing    = %12lld us", Raw(st.cpu[kInit]));
  p.Line(T, u"totalRealTimeInitializing   = %12lld us", Raw(st.real[kInit]));
  p.Line(T, u"totalCpuTimeRunning         = %12lld us", Raw(st.cpu[kRun]));
  p.Line(T, u"totalRealTimeRunning        = %12lld us", Raw(st.real[kRun]));
  p.Line(T, u"totalCpuTimeProcessing      = %12lld us", Raw(st.cpu[kProc]));
  p.Line(T, u"totalRealTimeProcessing     = %12lld us", Raw(st.real[kProc]));
  p.Line(T, u"totalCpuTimeGetFromClient   = %12lld us", Raw(st.cpu[kGet]));
  p.Line(T, u"totalRealTimeGetFromClient  = %12lld us", Raw(st.real[kGet]));
  p.Line(T, u"totalCpuTimeSendToClient    = %12lld us", Raw(st.cpu[kSend]));
  p.Line(T, u"totalRealTimeSendToClient   = %12lld us", Raw(st.real[kSend]));
  p.Line(T, u"totalCpuTimeGetFromUnit     = %12lld us", Raw(st.cpu[kFromUnit]));
  p.Line(T, u"totalRealTimeGetFromUnit    = %12lld us", Raw(st.real[kFromUnit]));
  p.Line(T, u"totalCpuTimeSendToUnit      = %12lld us", Raw(st.cpu[kToUnit]));
  p.Line(T, u"totalRealTimeSendToUnit     = %12lld us", Raw(st.real[kToUnit]));
  p.Line(T, u"totalCpuTimeAtBarrier       = %12lld us", Raw(st.cpu[kBarrier]));
  p.Line(T, u"totalRealTimeAtBarrier      = %12lld us", Raw(st.real[kBarrier]));
  p.Line(T, u"totalBytesGetFromClient     = %12lld bytes", Raw(st.bytesGetFromClient));
  p.Line(T, u"totalBytesSendToClient      = %12lld bytes", Raw(st.bytesSendToClient));
  p.Line(T, u"totalBytesBetweenUnits      = %12lld bytes", Raw(st.bytesBetweenUnits));
  p.Blank();
  p.Line(T, u"total CPU time initting     = %12.6g secs", Secs(st.cpu[kInit]));
  p.Line(T, u"total real time initting    = %12.6g secs", Secs(st.real[kInit]));
  p.Line(T, u"total CPU time on client    = %12.6g secs", Secs(st.cpu[kRun]));
  p.Line(T, u"total real time on client   = %12.6g secs", Secs(st.real[kRun]));
  p.Line(T, u"total CPU time in procData  = %12.6g secs", Secs(st.cpu[kProc]));
  p.Line(T, u"total real time in procData = %12.6g secs", Secs(st.real[kProc]));
  p.Line(T, u"total CPU time in getData   = %12.6g secs", Secs(st.cpu[kGet]));
  p.Line(T, u"total real time in getData  = %12.6g secs", Secs(st.real[kGet]));
  p.Line(T, u"total CPU time in sendData  = %12.6g secs", Secs(st.cpu[kSend]));
  p.Line(T, u"total real time in sendData = %12.6g secs", Secs(st.real[kSend]));
  p.Blank();
  // The per-unit lines divide totals by the unit count, or by 1 when it is not positive: 8 s of
  // processing over 4 units prints 2 s.
  const double units = numUnits > 0 ? numUnits : 1;
  p.Line(T, u"unit CPU time in procData   = %12.6g secs", Secs(st.cpu[kProc]) / units);
  p.Line(T, u"unit real time in procData  = %12.6g secs", Secs(st.real[kProc]) / units);
  p.Line(T, u"min CPU time in procData    = %12.6g secs", Secs(st.minCpuProcessing));
  p.Line(T, u"min real time in procData   = %12.6g secs", Secs(st.minRealProcessing));
  p.Line(T, u"max CPU time in procData    = %12.6g secs", Secs(st.maxCpuProcessing));
  p.Line(T, u"max real time in procData   = %12.6g secs", Secs(st.maxRealProcessing));
  p.Line(T, u"unit CPU time in getData    = %12.6g secs", Secs(st.cpu[kGet]) / units);
  p.Line(T, u"unit real time in getData   = %12.6g secs", Secs(st.real[kGet]) / units);
  p.Line(T, u"unit CPU time in sendData   = %12.6g secs", Secs(st.cpu[kSend]) / units);
  p.Line(T, u"unit real time in sendData  = %12.6g secs", Secs(st.real[kSend]) / units);
  p.Blank();
  constexpr double kMiB = 1024.0 * 1024.0;
  // The speed lines are printed only when the matching real time is nonzero, which avoids a
  // division by zero; the unit is bytes per second over 1024².
  if (st.real[kGet] != 0)
    p.Line(T, u"get speed                   = %12.6g Mbps",
           static_cast<double>(st.bytesGetFromClient) / Secs(st.real[kGet]) / kMiB);
  if (st.real[kSend] != 0)
    p.Line(T, u"send speed                  = %12.6g Mbps",
           static_cast<double>(st.bytesSendToClient) / Secs(st.real[kSend]) / kMiB);
}

namespace {

// Everything a run obtains, released in one place on every path.
struct RunResources {
  QvJournal* journal = nullptr;
  QvMpiEx* executor = nullptr;
  GridClientState* state = nullptr;

  ~RunResources() {
    // The state's buffers are released first, then the journal, then the executor.
    if (state != nullptr) GridClient_Release(state);
    if (journal != nullptr) (void)journal->ops->release(journal);
    (void)qvExtRelease(executor);
  }
};

// The last step of plumvex: the units sent raw sums; normalise betweenness
// and turn the distance sums into closeness exactly as the engine does.
void FinishSums(const GridClientState& s, GraphCentr* c) {
  // Plumvex finish: betweenness is divided by (n-1)(n-2), clamped to at least 1, so n = 10 divides
  // by 72 and n = 2 divides by 1.
  const GraphCentrParms& p = s.centrParms;
  const int32_t n = s.expectN, m = s.expectM;
  if (p.betweenNorm) {
    double d = (static_cast<double>(n) - 1) * (static_cast<double>(n) - 2);
    if (d < 1) d = 1;
    for (double* a : {c->betweenWt, c->betweenUnwt})
      if (a != nullptr)
        for (int32_t i = 0; i < n; ++i) a[i] /= d;
    for (double* a : {c->linkBetweenWt, c->linkBetweenUnwt})
      if (a != nullptr)
        for (int32_t e = 0; e < m; ++e) a[e] /= d;
  }
  // Closeness uses the unreached counts and the largest distance gathered from all units.
  if (p.closeFinish) {
    const int32_t directed = s.graphParms.direction != 0;
    if (c->closeWt != nullptr)
      (void)GridCentr_FinishCloseness(n, directed, p.closeNoPath, c->closeWt, c->closeInWt, c->closeOutWt,
                                      c->unreachedInWt, c->unreachedOutWt, c->maxDistWt);
    if (c->closeUnwt != nullptr)
      (void)GridCentr_FinishCloseness(n, directed, p.closeNoPath, c->closeUnwt, c->closeInUnwt, c->closeOutUnwt,
                                      c->unreachedInUnwt, c->unreachedOutUnwt, c->maxDistUnwt);
  }
}

}  // namespace

int32_t GridClient_Check(const GridVariant& v, const GraphCentr* centr, const GraphParms* graphParms,
                         const GraphCentrParms* centrParms, const GraphThin* thin, const int32_t* subgraphOfNode) {
  if (centr == nullptr || graphParms == nullptr || centrParms == nullptr || thin == nullptr) return QV_ARGERROR;
  // The chunk size is checked against the count the variant deals in: subgraphs for dorven, source
  // nodes for plumvex.
  const int32_t chunkSize = v.bySubgraph ? centrParms->chunkSizeGraphs : centrParms->chunkSizeNodes;
  if (chunkSize <= 0) return QV_ARGERROR;
  if (!v.bySubgraph && (centrParms->closeNoPath < 0 || centrParms->closeNoPath > 2)) return QV_ARGERROR;
  const int32_t n = thin->numNodes, m = thin->numLinks;
  if (n < 0 || m < 0 || (m > 0 && (thin->from == nullptr || thin->to == nullptr))) return QV_ARGERROR;
  if (v.bySubgraph && n > 0 && subgraphOfNode == nullptr) return QV_ARGERROR;
  // The caller's arrays must have room for at least the thin graph's nodes.
  if (centr->n < n || centr->env == nullptr || centr->env->pool == nullptr) return QV_ARGERROR;
  return QV_OK;
}

int32_t GridClient_Prepare(GridClientState* s, const GridVariant& v, GraphCentr* centr, const GraphParms* graphParms,
                           const GraphCentrParms* centrParms, const GraphThin* thin, const int32_t* subgraphOfNode) {
  // The broadcast pieces point into the state or the caller's arrays and are not copied, so those
  // arrays must stay alive until the run ends.
  const int32_t n = thin->numNodes, m = thin->numLinks;
  QvPool* pool = centr->env->pool;
  s->variant = &v;
  s->env = centr->env;
  s->centr = centr;
  s->problem.n = n;
  s->problem.m = m;
  s->problem.weights = thin->weight != nullptr ? 1 : 0;
  std::memcpy(&s->graphParms, graphParms, sizeof s->graphParms);
  std::memcpy(&s->centrParms, centrParms, sizeof s->centrParms);
  s->subgraphOfNode = subgraphOfNode;
  s->from = thin->from;
  s->to = thin->to;
  s->weight = thin->weight;
  // The second weight travels when the parameters declare it; declared
  // without values, the units are told there is none.
  if (s->graphParms.hasLinkWeights2 && thin->weight2 == nullptr) s->graphParms.hasLinkWeights2 = 0;
  s->weight2 = s->graphParms.hasLinkWeights2 ? thin->weight2 : nullptr;
  // Plumvex always sends a weight piece; a graph without weights sends ones, kept in s->ones so
  // that Release frees them.
  if (!v.bySubgraph && s->weight == nullptr && m > 0) {
    // plumvex always sends weights: a graph without them weighs 1 per link.
    s->ones = static_cast<double*>(qvmAlloc(pool, sizeof(double) * static_cast<size_t>(m), 0));
    if (s->ones == nullptr) return QV_NOMEM;
    for (int32_t e = 0; e < m; ++e) s->ones[e] = 1.0;
    s->weight = s->ones;
  }
  // What every unit's result header must say: the counts the client sent
  // (dorven) or those of the caller's built graph, which sized its arrays.
  s->expectN = v.bySubgraph ? n : centr->n;
  s->expectM = v.bySubgraph ? m : centr->m;

  auto piece = [s](const void* data, int64_t len) { s->broadcast[s->numPieces++] = {data, len}; };
  const int64_t ints = 4 * static_cast<int64_t>(m), dbls = 8 * static_cast<int64_t>(m);
  // Piece order is what the units read: problem, graph parameters, centrality parameters, subgraph
  // ids (dorven), from, to, weights, then the second weights if present.
  piece(&s->problem, v.problemBytes);
  piece(&s->graphParms, GRAPHPARMS_IMAGE_BYTES);
  piece(&s->centrParms, GRAPHCENTRPARMS_IMAGE_BYTES);
  if (v.bySubgraph) piece(subgraphOfNode, 4 * static_cast<int64_t>(n));
  piece(s->from, ints);
  piece(s->to, ints);
  // Dorven sends weights only when the graph has them.
  if (s->weight != nullptr || !v.bySubgraph) piece(s->weight, dbls);
  if (s->weight2 != nullptr) piece(s->weight2, dbls);

  // The chunks: runs of subgraph ids (up to the largest, at least 0) or of
  // source nodes.
  int32_t total = n;
  // Subgraph ids run up to the largest one: ids {0, 2, 2} give total 3. Negative ids are ignored,
  // and n = 0 still gives a total of 1.
  if (v.bySubgraph) {
    int32_t top = 0;
    for (int32_t i = 0; i < n; ++i)
      if (subgraphOfNode[i] > top) top = subgraphOfNode[i];
    total = top + 1;
  }
  s->chunkTotal = total;
  // This count is provisional; GridClient_Deal recomputes it once the number of units is known.
  s->numChunks = GridCentr_NumChunks(total, v.bySubgraph ? centrParms->chunkSizeGraphs : centrParms->chunkSizeNodes);

  // One scratch buffer per kind the caller wants.
  for (int32_t j = 1; j < v.complete; ++j) {
    if (GridKind_Array(centr, v.kinds[j]) == nullptr) continue;
    const auto bytes = static_cast<size_t>(GridKind_Bytes(v.kinds[j], s->expectN, s->expectM));
    s->scratch[j] = qvmAlloc(pool, bytes, 0);
    if (s->scratch[j] == nullptr) return QV_NOMEM;
  }
  return QV_OK;
}

void GridClient_Deal(GridClientState* s, int32_t units) {
  const GridVariant& v = *s->variant;
  // The size is written into the state's copy of the parameters, which is the copy broadcast to
  // the units, so they chunk the same way.
  int32_t& size = v.bySubgraph ? s->centrParms.chunkSizeGraphs : s->centrParms.chunkSizeNodes;
  // Source-node chunks cost little beyond their sources, so each unit gets
  // several: units taking them in turn then balance out units that run at
  // different speeds. A chunk of subgraphs builds its subgraphs anew, so
  // those are only spread evenly.
  size = GridCentr_DealtChunkSize(s->chunkTotal, size, units, v.bySubgraph ? 1 : kGridNodeChunksPerUnit);
  s->numChunks = GridCentr_NumChunks(s->chunkTotal, size);
}

void GridClient_Release(GridClientState* s) {
  // env is set only by Prepare, so a state zeroed but never prepared frees nothing; exchange nulls
  // each pointer, so a second call frees nothing either.
  if (s->env == nullptr) return;
  for (void*& b : s->scratch)
    if (b != nullptr) qvmFree(s->env->pool, std::exchange(b, nullptr));
  if (s->ones != nullptr) qvmFree(s->env->pool, std::exchange(s->ones, nullptr));
}

int32_t GridCentr_Run(const GridVariant& v, GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms,
                      GraphThin* thin, const int32_t* subgraphOfNode) {
  // Arguments the units would otherwise trip over, before anything starts.
  int32_t rc = GridClient_Check(v, centr, graphParms, centrParms, thin, subgraphOfNode);
  if (rc != QV_OK) return rc;
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return QV_ARGERROR;
  // The run's options and statistics are text lines, whatever the log level.
  const Printer out{centr->env->log};

  GridClientState state;
  RunResources res;

  // 1-2. The journal and the executor.
  std::memset(&state, 0, sizeof state);
  QvJournalDesc jd;
  std::memset(&jd, 0, sizeof jd);
  jd.flags = 0x6000000;
  res.journal = k->qvJournalCreate(&jd, nullptr, "jnlh between grid");
  if (res.journal == nullptr) return QV_NOMEM;  // its descriptor is fixed: only memory can fail it
  res.executor = static_cast<QvMpiEx*>(k->qvExtLoad(u"qvmpiex", 7, res.journal));
  if (res.executor == nullptr) return qvExtLoadStatus();
  QvMpiEx* ex = res.executor;

  // 3. The executor's parameters: ours are the client state and our name.
  ExecMpiParms parms;
  std::memset(&parms, 0, sizeof parms);
  (void)ex->ExecMpiGetParms(ex, &parms);
  parms.size = sizeof parms;
  // The executor passes this pointer back to the callbacks through StateOf.
  parms.clientState = &state;
  parms.moduleName = v.name;
  parms.moduleNameLen = v.nameLen;
  rc = ex->ExecMpiInitalize(ex, &parms, 0);
  if (rc != QV_OK) {
    out.Line(LOG_LEVEL_ERROR, u"ExecMpiInitalize failed.");
    return rc;
  }

  // 4-6. The problem, the chunks and the scratch buffers.
  res.state = &state;
  rc = GridClient_Prepare(&state, v, centr, graphParms, centrParms, thin, subgraphOfNode);
  if (rc != QV_OK) return rc;

  // 7. The options of the run.
  state.sendState = state.unitState = state.recvState = 0;
  state.numUnits = ex->ExecMpiNumUnits(ex);
  // Dealing needs the unit count, so it comes after the executor reports it.
  GridClient_Deal(&state, state.numUnits);
  out.Line(LOG_LEVEL_TEXT, u"numUnits                      = %12d", state.numUnits);
  out.Line(LOG_LEVEL_TEXT, u"numChunks                     = %12d", state.numChunks);
  out.Line(LOG_LEVEL_TEXT, u"GRID OPT numProcesses         = %12d", parms.numProcesses);
  out.Line(LOG_LEVEL_TEXT, u"GRID OPT maxProcessesPerHost  = %12d", parms.maxProcessesPerHost);
  out.Line(LOG_LEVEL_TEXT, u"GRID OPT maxThreadsPerProcess = %12d", parms.maxThreadsPerProcess);
  out.Line(LOG_LEVEL_TEXT, u"VELMAR OPT nThreads         = %12d", centrParms->nThreads);
  out.Line(LOG_LEVEL_TEXT, u"VELMAR OPT chunkSizeNodes   = %12d", centrParms->chunkSizeNodes);
  if (v.bySubgraph) out.Line(LOG_LEVEL_TEXT, u"VELMAR OPT chunkSizeGraphs  = %12d", centrParms->chunkSizeGraphs);

  // 8-9. Run and wait.
  rc = ex->ExecMpiStart(ex);
  if (rc != QV_OK) {
    out.Line(LOG_LEVEL_ERROR, u"ExecMpiStart failed.");
    return rc;
  }
  // Waits without a time limit until the executor no longer reports the run as pending.
  do {
    rc = ex->ExecMpiWait(ex, -1);
  } while (rc == QV_PENDING);
  if (state.failed) {
    // The callbacks refused a unit's results; say so here, on the caller's
    // thread (they run on the executor's).
    const GridResultHeader& h = state.header;
    // The message depends on which check in GridCentr_ClientRecv refused the unit: the length
    // check, or the header's status, counts or unit id.
    if (state.failed == kGridFaultLength)
      out.Line(LOG_LEVEL_ERROR,
               u"A grid unit sent a result piece (kind %d) of %lld bytes where %lld were expected; its results "
               u"were dropped.",
               state.failKind, static_cast<long long>(state.failReceived), static_cast<long long>(state.failExpected));
    else if (h.status != 0)
      out.Line(LOG_LEVEL_ERROR, u"Grid unit %d stopped before computing every chunk it took; its results were dropped.",
               h.unitId);
    else
      out.Line(LOG_LEVEL_ERROR,
               u"Grid unit %d sent results for %d nodes and %d links; the graph has %d nodes and %d links and the "
               u"run %d units. Its results were dropped.",
               h.unitId, h.n, h.m, state.expectN, state.expectM, state.numUnits);
    // A refused unit makes the run fail even when the executor itself finished cleanly.
    if (rc == QV_OK) rc = QV_ARGERROR;
  }

  // 10. plumvex: the client finishes the sums.
  if (!v.bySubgraph) FinishSums(state, centr);

  // 11-12. Statistics, then the end of the run.
  ExecMpiStats stats;
  std::memset(&stats, 0, sizeof stats);
  stats.size = sizeof stats;
  (void)ex->ExecMpiGetStats(ex, &stats);
  GridClient_PrintStats(out.log, stats, state.numUnits);
  (void)ex->ExecMpiFinish(ex);
  return rc;  // 13. the resources go with `res`
}

// ================================================================ the extension object

namespace {

int32_t GetInterfaceVersion(void*, int64_t* a, int64_t* b, int64_t* c) {
  *a = 3;
  *b = 2;
  *c = 1;
  return 0;
}

int32_t GetVersion(void*, int64_t* a, int64_t* b, int64_t* c) {
  *a = 1;
  *b = 0;
  *c = 0;
  return 0;
}

int32_t Destroy(void* obj) {
  if (obj == nullptr) return 0;
  auto* ext = static_cast<GridCentrExt*>(obj);
  // The ext and its holder were allocated from this pool, so destroying the pool releases them as
  // well.
  return qvPoolDestroy(ext->holder->pool);  // frees the object too
}

}  // namespace

GridCentrExt* GridCentr_CreateExt(const GridVariant& v, QvJournal* errSink, int32_t (*unitCompute)(ExecMpiUnit*),
                                  GridCentrRunFn run) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  const QvPoolDesc desc = {1, 0, 0};
  // Each extension object gets its own pool, which Destroy later tears down as a whole.
  QvPool* pool = k->qvPoolCreate(&desc, errSink, v.poolName);
  if (pool == nullptr) return nullptr;
  auto* ext = static_cast<GridCentrExt*>(qvmAlloc(pool, sizeof(GridCentrExt), QV_ALLOC_ZERO));
  auto* holder = static_cast<GridCentrHolder*>(qvmAlloc(pool, sizeof(GridCentrHolder), QV_ALLOC_ZERO));
  // If either allocation fails, the pool and whatever it holds are destroyed together.
  if (ext == nullptr || holder == nullptr) {
    (void)qvPoolDestroy(pool);
    return nullptr;
  }
  holder->pool = pool;
  ext->header.GetInterfaceVersion = GetInterfaceVersion;
  ext->header.GetVersion = GetVersion;
  // The module word points back at the object itself.
  ext->header.moduleWord = ext;
  ext->header.Destroy = Destroy;
  ext->GridCentr_UnitCompute = unitCompute;
  ext->GridCentr_ClientSend = GridCentr_ClientSend;
  ext->GridCentr_ClientRecv = GridCentr_ClientRecv;
  ext->holder = holder;
  ext->GridCentr_Run = run;
  return ext;
}
