// The test module "gridsum" (see gridsum.h): the unit compute and the two
// client callbacks of the sum protocol, with the faults the tests inject.
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "gridsum.h"
#include "qv/hostglue.h"
#include "qv/qvmpiex.h"

// Implements both sides of the sum protocol as a loadable module: UnitCompute runs on each unit,
// while ClientSend and ClientRecv run on the client and feed or collect pieces through the
// executor's ops table. Both callbacks share one Client record reached through clientState, and
// their sendState, unitState and recvState fields are small state machines that assume the
// executor calls them in protocol order. Breaches are recorded as violation texts instead of
// failing the call. The exported gridsum function builds the module table that binds these
// callbacks.
QV_DEFINE_QVEXTENT

namespace {

using sumproto::Client;

// Stores at most kMaxViolations texts but counts every call, so numViolations can exceed the
// stored entries and readers must clamp to kMaxViolations.
void Violation(Client* c, const char* text) {
  if (c->numViolations < sumproto::kMaxViolations)
    std::snprintf(c->violations[c->numViolations], sizeof c->violations[0], "%s", text);
  c->numViolations++;
}

// Ceiling division, e.g. n=1000 and numChunks=7 give 143, so chunk 6 covers indices 858..999; zero
// chunks yield 0 instead of a division by zero.
int32_t ChunkSize(const sumproto::SumHeader& h) {
  return h.numChunks > 0 ? (h.n + h.numChunks - 1) / h.numChunks : 0;
}

// The four int32 entries follow the fields of SumHeader, matching its 16 bytes.
constexpr ExecMpiLayout kHeaderLayout[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_INT32},
                                           {1, 0, 0, QV_MPILAYOUT_INT32}, {1, 0, 0, QV_MPILAYOUT_INT32},
                                           {1, 0, 0, QV_MPILAYOUT_INT32}, {0, 0, 0, QV_MPILAYOUT_END}};
// Entries follow SumResultHeader: unit id, chunk count, checksum.
constexpr ExecMpiLayout kResultLayout[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0x40, QV_MPILAYOUT_UNITID},
                                           {1, 0, 0, QV_MPILAYOUT_INT32}, {1, 0, 0, QV_MPILAYOUT_DOUBLE},
                                           {0, 0, 0, QV_MPILAYOUT_END}};
constexpr ExecMpiLayout kChunkLayout[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_INT32},
                                          {0, 0, 0, QV_MPILAYOUT_END}};

// Receives the broadcast once, then loops taking chunk ids addressed to this unit and summing each
// chunk until the end marker, and finally sends one result of header, sums and counts; any non-OK
// status from the ops ends the unit with that status.
int32_t UnitCompute(ExecMpiUnit* u) {
  const ExecMpiUnitOps* op = u->ops;
  if (!op->isComputeUnit(u)) return QV_ARGERROR;
  op->unitStarted(u);
  const int32_t id = op->unitId(u);
  const ExecMpiLayout* dbl = op->elementLayout(u, QV_MPIELEM_DOUBLE);
  const ExecMpiLayout* i32 = op->elementLayout(u, QV_MPIELEM_INT32);
  op->journalLine(u, 15, QV_MPIJNL_COMPUTE, u"<--- Compute(%d) --- pid=%d", id, static_cast<int>(getpid()));

  sumproto::SumHeader h{};
  double* values = nullptr;
  std::vector<double> sums;
  std::vector<int32_t> counts;
  double checksum = 0;
  int32_t computed = 0;
  int32_t st = QV_OK;
  // The header and values are received only on the first pass, inside the same begin/end bracket
  // as the first chunk id; later passes receive just a chunk id.
  for (bool first = true;; first = false) {
    op->beginRecv(u, first ? 1 : 0);
    if (first) {
      void* hp = &h;
      int64_t len = sizeof h;
      if ((st = op->recvPiece(u, -1, &hp, &len, kHeaderLayout, 1)) != QV_OK) return st;
      void* vp = nullptr;
      len = static_cast<int64_t>(h.n) * 8;
      // vp starts null and comes back as the buffer the executor filled, which is why every later
      // exit releases it with freeRecvBuffer.
      if ((st = op->recvPiece(u, -1, &vp, &len, dbl, h.n)) != QV_OK) return st;
      values = static_cast<double*>(vp);
      // With values i + 1 the checksum must equal n(n+1)/2, which Problems checks per unit.
      for (int32_t i = 0; i < h.n; ++i) checksum += values[i];
      sums.assign(static_cast<size_t>(h.numChunks), 0.0);
      counts.assign(static_cast<size_t>(h.numChunks), 0);
    }
    int32_t chunk = -1;
    void* cp = &chunk;
    int64_t len = sizeof chunk;
    // The chunk id is addressed to this unit's id, unlike the broadcast pieces received with -1.
    st = op->recvPiece(u, id, &cp, &len, kChunkLayout, 1);
    op->endRecv(u);
    if (st != QV_OK) {
      op->freeRecvBuffer(u, values);
      return st;
    }
    // The faults strike on the unit's first chunk message, work or end
    // marker: another unit may have taken every chunk already.
    if (h.faultUnit == id && h.fault == sumproto::kUnitFails) {
      op->freeRecvBuffer(u, values);
      return sumproto::kUnitStatus;
    }
    if (h.faultUnit == id && h.fault == sumproto::kUnitKilled) raise(SIGKILL);
    // chunk >= numChunks is the end marker; an abort request also leaves the loop, so the unit
    // still sends what it computed so far.
    if (chunk >= h.numChunks || op->abortRequested(u)) break;
    const int32_t size = ChunkSize(h);
    double s = 0;
    // i < h.n clips the last chunk, e.g. n=1000, size 143, chunk 6 sums indices 858..999 only.
    for (int32_t i = chunk * size; i < h.n && i < (chunk + 1) * size; ++i) s += values[i];
    sums[static_cast<size_t>(chunk)] += s;
    // Counts how often this unit computed each chunk; Problems expects exactly one across all
    // units.
    counts[static_cast<size_t>(chunk)]++;
    computed++;
    op->journalLine(u, 15, QV_MPIJNL_COMPUTE, u" Compute(unitId=%d, chunkId=%d)", id, chunk);
  }
  op->freeRecvBuffer(u, values);
  // kNoResult ends with status OK and no send at all.
  if (h.faultUnit == id && h.fault == sumproto::kNoResult) return QV_OK;

  sumproto::SumResultHeader rh{id, computed, checksum};
  // kWrongResult sends one count short, so ClientRecv sees k*4-4 bytes and rejects the piece.
  const int32_t countLen = h.fault == sumproto::kWrongResult && h.faultUnit == id ? h.numChunks - 1 : h.numChunks;
  op->beginSend(u);
  st = op->sendPiece(u, &rh, sizeof rh, kResultLayout, 1);
  if (st == QV_OK) st = op->sendPiece(u, sums.data(), static_cast<int64_t>(sums.size()) * 8, dbl, h.numChunks);
  if (st == QV_OK) st = op->sendPiece(u, counts.data(), static_cast<int64_t>(countLen) * 4, i32, countLen);
  op->endSend(u);
  op->journalLine(u, 15, QV_MPIJNL_COMPUTE, u" --- Compute(%d) --->", id);
  return st;
}

// For unit -1 hands out the broadcast in three calls: header, values, then an empty piece that
// ends it; for other units it alternates a chunk id piece and an empty piece closing that unit's
// message.
int32_t ClientSend(ExecMpiUnit* ctx, int32_t unit, void** buf, int64_t* len) {
  auto* c = static_cast<Client*>(ctx->ops->clientState(ctx));
  if (c->afterWait) Violation(c, "send callback after the last wait");
  ctx->ops->journalLine(ctx, 15, QV_MPIJNL_SEND, u"<--- Send unit=%d sendState=%d unitState=%d chunksDone=%d ---",
                        unit, c->sendState, c->unitState, c->chunksDone);
  *buf = nullptr;
  *len = 0;
  if (unit == -1) {
    if (c->sendState == 0) {
      *buf = &c->header;
      *len = sizeof c->header;
      c->sendState = 1;
    } else if (c->sendState == 1) {
      *buf = const_cast<double*>(c->values);
      *len = static_cast<int64_t>(c->header.n) * 8;
      c->sendState = 2;
    } else if (c->sendState == 2) {
      c->broadcastHandouts++;
      // 16 header bytes plus 8 per value, e.g. n=1000 gives 8016; Problems multiplies it by the
      // unit count.
      c->bytesBroadcast = static_cast<int64_t>(sizeof c->header) + static_cast<int64_t>(c->header.n) * 8;
      c->sendState = 3;
    } else {
      Violation(c, "the broadcast was fetched again");
    }
    return QV_OK;
  }
  if (c->unitState == 0) {
    // Ids go out 0, 1, 2... in call order across all units; once all are handed out every message
    // carries the end marker numChunks, so chunksDone never passes numChunks.
    c->chunkPiece[0] = c->chunksDone < c->header.numChunks ? c->chunksDone++ : c->header.numChunks;
    c->chunkPiece[1] = 0;
    // Recording stops at the array size while numHandedOut keeps counting.
    if (c->numHandedOut < static_cast<int32_t>(sizeof c->handedOut / sizeof c->handedOut[0])) {
      c->handedOut[c->numHandedOut] = c->chunkPiece[0];
      c->handedOutUnit[c->numHandedOut] = unit;
    }
    c->numHandedOut++;
    *buf = c->chunkPiece;
    *len = c->header.fault == sumproto::kWrongChunk && c->header.faultUnit == unit ? 8 : 4;
    // The next call for this unit returns the empty piece set above; a call for another unit in
    // between means two messages were interleaved.
    c->unitInMessage = unit;
    c->unitState = 1;
  } else {
    if (unit != c->unitInMessage) Violation(c, "two units' chunk messages were interleaved");
    c->unitState = 0;
  }
  return QV_OK;
}

// Takes each unit's result as three pieces in order: header, sums, counts. A piece of the wrong
// size resets to the header state and returns QV_ARGERROR.
int32_t ClientRecv(ExecMpiUnit* ctx, void* data, int64_t len) {
  auto* c = static_cast<Client*>(ctx->ops->clientState(ctx));
  if (c->afterWait) Violation(c, "receive callback after the last wait");
  ctx->ops->journalLine(ctx, 15, QV_MPIJNL_RECEIVE, u"<--- Recv state=%d dataLen=%ld ---", c->recvState,
                        static_cast<long>(len));
  if (len == 0 || data == nullptr) {
    Violation(c, "an empty piece reached the receive callback");
    return QV_ARGERROR;
  }
  const int64_t k = c->header.numChunks;
  // e.g. k=7 expects 16, 56 and 28 bytes.
  const int64_t expected = c->recvState == 0 ? 16 : c->recvState == 1 ? k * 8 : k * 4;
  if (len != expected) {
    ctx->ops->journalLine(ctx, 15, QV_MPIJNL_RECEIVE, u" receive data wrong size!!!, expected=%d, received=%d",
                          static_cast<int>(expected), static_cast<int>(len));
    c->recvState = 0;
    return QV_ARGERROR;
  }
  // Only accepted pieces count, so a full result adds 16 + 12k bytes.
  c->bytesResults += len;
  if (c->recvState == 0) {
    std::memcpy(&c->lastHeader, data, sizeof c->lastHeader);
    c->recvUnit = c->lastHeader.unit;
    c->recvState = 1;
  } else if (c->recvState == 1) {
    const auto* s = static_cast<const double*>(data);
    for (int64_t i = 0; i < k; ++i) c->sums[i] += s[i];
    c->recvState = 2;
  } else {
    const auto* n = static_cast<const int32_t*>(data);
    for (int64_t i = 0; i < k; ++i) c->counts[i] += n[i];
    // resultsOf grows only after the counts piece, once per complete result; out-of-range unit ids
    // are summed but not recorded.
    if (c->recvUnit >= 0 && c->recvUnit < sumproto::kMaxUnits) {
      c->resultsOf[c->recvUnit]++;
      c->checksumOf[c->recvUnit] = c->lastHeader.checksum;
    }
    c->recvState = 0;
  }
  return QV_OK;
}

// Wraps the module table so Destroy can delete it through the void pointer.
struct SumModule {
  ExecMpiClientModule m;
};

int32_t Version(void*, int64_t* a, int64_t* b, int64_t* c) {
  *a = 1, *b = 0, *c = 0;
  return QV_OK;
}

int32_t Destroy(void* obj) {
  delete static_cast<SumModule*>(obj);
  return QV_OK;
}

}  // namespace

// Returns the module table, or null if allocation fails; both arguments are ignored and the table
// is freed through Destroy.
QV_EXPORT void* gridsum(void*, QvJournal*) {
  auto* s = new (std::nothrow) SumModule();
  if (s == nullptr) return nullptr;
  s->m.header.GetInterfaceVersion = Version;
  s->m.header.GetVersion = Version;
  s->m.header.Destroy = Destroy;
  s->m.UnitCompute = UnitCompute;
  s->m.ClientSend = ClientSend;
  s->m.ClientRecv = ClientRecv;
  return s;
}
