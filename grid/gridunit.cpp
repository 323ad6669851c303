// The unit side of a grid centrality run: load the engine, take the problem
// once, compute every chunk the client hands out through the engine's API,
// add the chunk's results into the unit's totals and send the totals when
// no chunk is left.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "gridint.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"

namespace {

constexpr ExecMpiLayout B = {0, 0, 0, QV_MPILAYOUT_BEGIN};
constexpr ExecMpiLayout E = {0, 0, 0, QV_MPILAYOUT_END};
constexpr ExecMpiLayout I4 = {1, 0, 0, QV_MPILAYOUT_INT32};
constexpr ExecMpiLayout F8 = {1, 0, 0, QV_MPILAYOUT_DOUBLE};
constexpr ExecMpiLayout P8 = {1, 0, 0, QV_MPILAYOUT_POINTER};

constexpr ExecMpiLayout kProblemDorven[] = {B, I4, I4, I4, E};
constexpr ExecMpiLayout kProblemPlumvex[] = {B, I4, I4, E};
// The graph parameters: the environment pointer, then the first 21 ints.
constexpr ExecMpiLayout kGraphParms[] = {B, P8, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4,
                                         I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, E};
constexpr ExecMpiLayout kCentrParms[] = {B,  I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4,
                                         I4, I4, I4, F8, F8, I4, I4, I4, I4, I4, I4, I4, I4, I4, I4, E};
constexpr ExecMpiLayout kChunkId[] = {B, I4, E};
constexpr ExecMpiLayout kResultDorven[] = {B, {1, 0, 0x40, QV_MPILAYOUT_UNITID}, {1, 0, 0, QV_MPILAYOUT_UNITID}, I4, I4,
                                           E};
constexpr ExecMpiLayout kResultPlumvex[] = {B,  {1, 0, 0x40, QV_MPILAYOUT_UNITID}, {1, 0, 0, QV_MPILAYOUT_UNITID},
                                            I4, I4, F8, F8, F8, F8, F8, F8, E};

// Faults a test can ask a unit for: NODRIX_GRID_FAULT=<unit>:<kind>.
// nomem: the unit ends as its engine out of memory does, with the engine's
// message.
enum class Fault { kNone, kHeader, kLength, kFail, kAbort, kNoMem };

Fault FaultFor(int32_t unit) {
  const char* s = std::getenv("NODRIX_GRID_FAULT");
  if (s == nullptr) return Fault::kNone;
  char* end = nullptr;
  const long u = std::strtol(s, &end, 10);
  if (end == s || *end != ':' || u != unit) return Fault::kNone;
  const char* kind = end + 1;
  if (std::strcmp(kind, "header") == 0) return Fault::kHeader;
  if (std::strcmp(kind, "length") == 0) return Fault::kLength;
  if (std::strcmp(kind, "fail") == 0) return Fault::kFail;
  if (std::strcmp(kind, "abort") == 0) return Fault::kAbort;
  if (std::strcmp(kind, "nomem") == 0) return Fault::kNoMem;
  return Fault::kNone;
}

// The engine's LogHandler on a unit: its error lines become the text of the
// unit's failure, which the client's log prints with the unit's status;
// everything else stays quiet (the client prints the run's own lines).
struct UnitLog {
  LogHandler base;  // first: the engine sees a LogHandler*
  ExecMpiUnit* ctx;
  QvJournal* jnl;   // formats the catalogued messages

  // Formats with `format` (a journal's formatMsg or formatText applied to
  // the arguments) and hands the line over. The line is formatted on the
  // stack when it fits: an error line is often about memory that ran out,
  // and one that cannot be had is dropped.
  template <typename F>
  void Keep(F format) {
    if (jnl == nullptr || ctx->ops->failureText == nullptr) return;
    char16_t line[512];
    int32_t needed = 0;
    int32_t rc = format(line, static_cast<int32_t>(std::size(line)), &needed);
    if (rc == QV_OK) {
      ctx->ops->failureText(ctx, line, needed);
      return;
    }
    if (rc != QV_BUFTOOSMALL || needed <= 0) return;
    try {
      std::vector<char16_t> buf(static_cast<size_t>(needed));
      rc = format(buf.data(), needed, &needed);
      if (rc == QV_OK) ctx->ops->failureText(ctx, buf.data(), needed);
    } catch (const std::bad_alloc&) {
    }
  }

  static int32_t Msg(LogHandler* h, int32_t level, int32_t code, ...) {
    auto* l = reinterpret_cast<UnitLog*>(h);
    if (level < LOG_LEVEL_ERROR) return QV_OK;
    va_list ap;
    va_start(ap, code);
    l->Keep([&](char16_t* buf, int32_t cap, int32_t* needed) {
      va_list copy;
      va_copy(copy, ap);
      const int32_t rc = l->jnl->ops->formatMsg(l->jnl, code, buf, cap, needed, copy);
      va_end(copy);
      return rc;
    });
    va_end(ap);
    return QV_OK;
  }

  static int32_t Text(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
    auto* l = reinterpret_cast<UnitLog*>(h);
    if (level < LOG_LEVEL_ERROR || fmt == nullptr || fmtLen <= 0) return QV_OK;
    va_list ap;
    va_start(ap, fmtLen);
    l->Keep([&](char16_t* buf, int32_t cap, int32_t* needed) {
      va_list copy;
      va_copy(copy, ap);
      const int32_t rc = l->jnl->ops->formatText(l->jnl, fmt, fmtLen, buf, cap, needed, copy);
      va_end(copy);
      return rc;
    });
    va_end(ap);
    return QV_OK;
  }

  // The journals of the engine's worker threads carry nothing the client prints.
  static int32_t Merge(LogHandler*, QvJournal*) { return QV_OK; }
};

// What one call owns; released in one place on every path after the pool.
struct Unit {
  ExecMpiUnit* ctx = nullptr;
  const ExecMpiUnitOps* op = nullptr;
  int32_t id = 0;
  QvPool* pool = nullptr;
  GridCentrHolder* holder = nullptr;
  VelmarExt* velmar = nullptr;
  VelmarInst* inst = nullptr;
  void* arrays[5] = {};  // executor-supplied: subgraph ids, from, to, weights, second weights
  UnitLog log = {{UnitLog::Msg, UnitLog::Text, UnitLog::Merge}, nullptr, nullptr};
  ~Unit() {
    for (void* a : arrays)
      if (a != nullptr) op->freeRecvBuffer(ctx, a);
    (void)qvPoolDestroy(pool);  // the holder and the id list with it
    if (inst != nullptr) (void)inst->api->VelmarInst_Destroy(inst);  // its graphs and results
    if (log.jnl != nullptr) (void)log.jnl->ops->release(log.jnl);
    (void)qvExtRelease(velmar);
    if (op != nullptr) (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u" --- Compute(%d) --->", id);
  }
};

// Adds a chunk's arrays into the totals for every kind the variant sends.
void AddChunk(const GridVariant& v, const GraphCentr* chunk, GraphCentr* totals, int32_t n, int32_t m) {
  for (int32_t k = 1; k < v.complete; ++k)
    GridKind_Add(v.kinds[k], GridKind_Array(totals, v.kinds[k]), GridKind_Array(chunk, v.kinds[k]), n, m);
  if (!v.bySubgraph) {
    if (chunk->maxDistWt > totals->maxDistWt) totals->maxDistWt = chunk->maxDistWt;
    if (chunk->maxDistUnwt > totals->maxDistUnwt) totals->maxDistUnwt = chunk->maxDistUnwt;
  }
}

}  // namespace

int32_t GridCentr_UnitCompute(const GridVariant& v, ExecMpiUnit* ctx) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr || ctx == nullptr) return QV_ARGERROR;
  // 1-2. The unit pool; only a compute unit goes on.
  const QvPoolDesc desc = {0, 0, 0};
  QvPool* pool = k->qvPoolCreate(&desc, nullptr, "compute node pool");
  if (pool == nullptr) return QV_NOMEM;
  const ExecMpiUnitOps* op = ctx->ops;
  if (!op->isComputeUnit(ctx)) {
    (void)qvPoolDestroy(pool);
    return QV_ARGERROR;
  }
  op->unitStarted(ctx);
  Unit u;
  u.ctx = ctx;
  u.op = op;
  u.pool = pool;
  u.id = op->unitId(ctx);
  const ExecMpiLayout* dblLayout = op->elementLayout(ctx, QV_MPIELEM_DOUBLE);
  const ExecMpiLayout* intLayout = op->elementLayout(ctx, QV_MPIELEM_INT32);
  (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u"<--- Compute(%d) ---", u.id);
  const Fault fault = FaultFor(u.id);

  // 3. The engine.
  u.velmar = static_cast<VelmarExt*>(k->qvExtLoad(u"velmar", 6, nullptr));
  if (u.velmar == nullptr) {
    const int32_t why = qvExtLoadStatus();
    (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u" Failed to create velmar extension on unitId=%d", u.id);
    return why;
  }
  u.inst = u.velmar->VelmarExt_CreateInstance(u.velmar, nullptr, 0, 0);
  if (u.inst == nullptr) {
    const int32_t why = errno == ENOMEM ? QV_NOMEM : QV_ARGERROR;  // read before the journal line
    (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u" Failed to create velmar instance on unitId=%d", u.id);
    return why;
  }
  // The engine's errors travel to the client with the unit's status.
  QvJournalDesc jd;
  std::memset(&jd, 0, sizeof jd);
  u.log.ctx = ctx;
  u.log.jnl = k->qvJournalCreate(&jd, nullptr, "grid unit messages");
  if (u.log.jnl != nullptr) (void)u.inst->api->VelmarInst_SetLogHandler(u.inst, &u.log.base);
  u.holder = static_cast<GridCentrHolder*>(qvmAlloc(pool, sizeof(GridCentrHolder), QV_ALLOC_ZERO));
  if (u.holder == nullptr) return QV_NOMEM;
  u.holder->pool = pool;
  const VelmarApi* api = u.inst->api;
  const GraphApi* gapi = api->graphApi;
  const GraphCentrApi* capi = api->centrApi;
  EngineEnv* env = api->VelmarInst_GetEnv(u.inst);

  GridProblemHeader problem = {};
  GraphParms gp;
  GraphCentrParms cp;
  GraphThin thin;
  std::memset(&gp, 0, sizeof gp);
  std::memset(&cp, 0, sizeof cp);
  std::memset(&thin, 0, sizeof thin);
  Graph* graph = nullptr;
  GraphCentr* chunk = nullptr;
  GraphCentr* totals = nullptr;
  int32_t* ids = nullptr;
  int32_t chunkSize = 1, total = 0, numChunks = 0, g = 0;
  int32_t st = QV_OK;
  bool stopped = false;  // a chunk was taken and not computed

  // 4. One pass per chunk message.
  for (bool first = true;; first = false) {
    op->beginRecv(ctx, first ? 1 : 0);
    if (first) {
      auto own = [&](void* rec, int64_t bytes, const ExecMpiLayout* layout) {
        int64_t len = bytes;
        return op->recvPiece(ctx, -1, &rec, &len, layout, 1);
      };
      auto array = [&](int32_t slot, int64_t count, int64_t elemBytes, const ExecMpiLayout* layout) {
        void* buf = nullptr;
        int64_t len = count * elemBytes;
        const int32_t rc = op->recvPiece(ctx, -1, &buf, &len, layout, count);
        if (rc == QV_OK) u.arrays[slot] = buf;
        return rc;
      };
      st = own(&problem, v.problemBytes, v.bySubgraph ? kProblemDorven : kProblemPlumvex);
      if (st == QV_OK && (problem.n < 0 || problem.m < 0)) st = QV_ARGERROR;
      if (st == QV_OK) st = own(&gp, GRAPHPARMS_IMAGE_BYTES, kGraphParms);
      if (st == QV_OK) st = own(&cp, GRAPHCENTRPARMS_IMAGE_BYTES, kCentrParms);
      if (st == QV_OK && v.bySubgraph) st = array(0, problem.n, 4, intLayout);
      if (st == QV_OK) st = array(1, problem.m, 4, intLayout);
      if (st == QV_OK) st = array(2, problem.m, 4, intLayout);
      if (st == QV_OK && (!v.bySubgraph || problem.weights == 1)) st = array(3, problem.m, 8, dblLayout);
      if (st == QV_OK && gp.hasLinkWeights2) st = array(4, problem.m, 8, dblLayout);
      if (st == QV_OK && v.bySubgraph) {
        const auto* sub = static_cast<const int32_t*>(u.arrays[0]);
        int32_t top = 0;
        for (int32_t i = 0; i < problem.n; ++i)
          if (sub[i] > top) top = sub[i];
        g = top + 1;
      }
    }
    int32_t chunkId = 0;
    if (st == QV_OK) {
      void* p = &chunkId;
      int64_t len = sizeof chunkId;
      st = op->recvPiece(ctx, u.id, &p, &len, kChunkId, 1);
    }
    op->endRecv(ctx);
    if (st != QV_OK) return st;
    if (fault == Fault::kFail) return QV_ARGERROR;
    if (fault == Fault::kNoMem) {
      (void)u.log.base.PrintMsg(&u.log.base, LOG_LEVEL_ERROR, QV_NOMEM);
      return QV_NOMEM;
    }

    if (first) {
      // The unit's own environment; the client's pointer means nothing here.
      gp.env = env;
      // The thin record carries links only: no labels, node weights or bounds.
      gp.labelType = gp.labelLength = 0;
      gp.hasNodeWeights = gp.hasLowerBounds = gp.hasUpperBounds = 0;
      cp.logLevel = 0;
      cp.grid = 0;
      if (!v.bySubgraph) {
        // The client finishes the sums. Only closeness and betweenness
        // travel, so nothing else is computed on every chunk.
        cp.betweenNorm = 0;
        cp.closeFinish = 0;
        cp.eigenWt = cp.eigenUnwt = cp.hubWt = cp.hubUnwt = cp.authWt = cp.authUnwt = 0;
        cp.pageRankWt = cp.pageRankUnwt = 0;
        cp.degreeOut = cp.degreeIn = cp.influenceWt = cp.influenceUnwt = cp.clusterCoef = 0;
      }
      thin.env = env;
      thin.numNodes = problem.n;
      thin.numLinks = problem.m;
      thin.linkCapacity = problem.m;
      thin.nodeCapacity = problem.n;
      thin.from = static_cast<int32_t*>(u.arrays[1]);
      thin.to = static_cast<int32_t*>(u.arrays[2]);
      thin.weight = static_cast<double*>(u.arrays[3]);
      thin.weight2 = static_cast<double*>(u.arrays[4]);
      int32_t rc = QV_OK;
      if (v.bySubgraph) {
        chunk = capi->QVGR_GraphCentr_Create(u.inst, problem.n, problem.m, 0, &cp, &rc);
        if (rc == QV_OK) totals = capi->QVGR_GraphCentr_Create(u.inst, problem.n, problem.m, 0, &cp, &rc);
        if (rc != QV_OK) return rc;
        ids = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(g), QV_ALLOC_ZERO));
        chunkSize = cp.chunkSizeGraphs;
        total = g;
      } else {
        graph = gapi->QVGR_Graph_CreateFromGraphThin(&thin, &gp, &rc);
        if (rc == QV_OK) rc = gapi->QVGR_Graph_CreateAdjList(graph);
        if (rc != QV_OK) return rc;
        const int32_t gn = gapi->QVGR_Graph_GetNumNodes(graph), gm = gapi->QVGR_Graph_GetNumLinks(graph);
        chunk = capi->QVGR_GraphCentr_Create(u.inst, gn, gm, 1, &cp, &rc);
        if (rc == QV_OK) totals = capi->QVGR_GraphCentr_Create(u.inst, gn, gm, 0, &cp, &rc);
        if (rc != QV_OK) return rc;
        ids = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(gn), QV_ALLOC_ZERO));
        chunkSize = cp.chunkSizeNodes;
        total = problem.n;
      }
      if (ids == nullptr) return QV_NOMEM;
      if (chunkSize <= 0) return QV_ARGERROR;
      numChunks = GridCentr_NumChunks(total, chunkSize);
    }

    // 5. The end marker: send what the unit has.
    if (chunkId >= numChunks || chunkId < 0) break;
    int32_t count = chunkSize;
    if (chunkId == numChunks - 1 && total < static_cast<int64_t>(numChunks) * chunkSize)
      count = total - (numChunks - 1) * chunkSize;
    const int32_t beg = chunkSize * chunkId, end = beg + count - 1;
    if (v.bySubgraph)
      (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u" Compute(unitId=%d, chunkId=%d) %d subgraphs of %d. Beg=%d End=%d.",
                            u.id, chunkId, count, total, beg, end);
    else
      (void)op->journalLine(ctx, 15, QV_MPIJNL_COMPUTE, u" Compute(unitId=%d, chunkId=%d) %d nodes of %d. Beg=%d End=%d.",
                            u.id, chunkId, count, total, beg, end);
    for (int32_t i = 0; i < count; ++i) ids[i] = beg + i;
    if (op->abortRequested(ctx) || fault == Fault::kAbort) {
      // The chunk is lost: the header tells the client its sums are short.
      stopped = true;
      break;
    }
    int32_t rc;
    if (v.bySubgraph) {
      rc = capi->QVGR_GraphCentr_Reset(chunk, problem.n, problem.m);
      if (rc == QV_OK)
        rc = capi->QVGR_GraphCentr_CalcCentralityDecomp2(u.inst, &thin, &gp, chunk, &cp, gp.direction,
                                                         static_cast<const int32_t*>(u.arrays[0]), count, ids);
    } else {
      rc = capi->QVGR_GraphCentr_CalcCentrality(graph, nullptr, nullptr, chunk, &cp, count, ids);
    }
    if (rc != QV_OK) return rc;
    AddChunk(v, chunk, totals, totals->n, totals->m);
  }

  // 5. The results: the header, then every kind the totals hold, in order.
  GridResultHeader h = {};
  h.unitId = u.id;
  h.status = stopped ? 1 : 0;
  h.n = totals->n;
  h.m = totals->m;
  if (!v.bySubgraph) {
    h.maxDistWt = totals->maxDistWt;
    h.maxDistUnwt = totals->maxDistUnwt;
  }
  if (fault == Fault::kHeader) h.n += 1;
  op->beginSend(ctx);
  st = op->sendPiece(ctx, &h, v.resultBytes, v.bySubgraph ? kResultDorven : kResultPlumvex, 1);
  bool shortened = false;
  for (int32_t kind = GridCentr_NextResultKind(v, totals, 0); st == QV_OK && kind < v.complete;
       kind = GridCentr_NextResultKind(v, totals, kind)) {
    const GridKind& kd = v.kinds[kind];
    int64_t count = GridKind_Count(kd, totals->n, totals->m);
    if (fault == Fault::kLength && !shortened && count > 0) {
      count -= 1;
      shortened = true;
    }
    const int64_t elem = kd.elem == GridElem::kInt ? 4 : 8;
    st = op->sendPiece(ctx, GridKind_Array(totals, kd), count * elem, kd.elem == GridElem::kInt ? intLayout : dblLayout,
                       count);
  }
  op->endSend(ctx);
  return st;  // 6. the clean-up goes with `u`
}
