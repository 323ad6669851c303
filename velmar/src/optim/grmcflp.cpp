// Minimum-cost flow on a constraint matrix (see grmcflp.h): orientation of
// rows and columns, extraction, the thin graph, the problem record with its
// maps, and the exports in the program's terms.
#include "optim/grmcflp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "optim/grmst.h"
#include "optim/grnetex.h"
#include "graph/grthin.h"
#include "graph/grthinlp.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

using mcf_detail::Msg;
using mcf_detail::Seconds;
using mcf_detail::Trace;

constexpr double kInfinite = 1e11;  // bounds at or beyond are infinite
constexpr double kFree = 1e20;      // both bounds beyond: a free column

// Numbered messages sent through the LogHandler: 529 is the note for a free network column, 534
// the setup time on the total clock, and 536 the total time of create and solve.
constexpr int32_t kMsgFreeVar = 529;
constexpr int32_t kMsgSetupTime = 534;
constexpr int32_t kMsgTotalTime = 536;

// The error text goes out at the error level, with N - 1 as its length without the terminating
// zero. The caller gets QV_ARGERROR whether or not a log is attached, so validation can return
// this call's result directly.
template <size_t N, typename... A>
int32_t ArgError(const EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, LOG_LEVEL_ERROR, fmt, static_cast<int32_t>(N - 1), args...);
  return QV_ARGERROR;
}

// A pool array that goes back to the pool unless released.
template <typename T>
struct PoolArray {
  // Remembers the environment that Alloc used, so that Reset and the destructor hand the block
  // back to the same pool.
  EngineEnv* env = nullptr;
  T* data = nullptr;
  PoolArray() = default;
  PoolArray(const PoolArray&) = delete;
  PoolArray& operator=(const PoolArray&) = delete;
  // Whatever is still held at scope exit goes back to the pool. Every early return in the creates
  // and exports therefore releases partial arrays without explicit cleanup.
  ~PoolArray() { Reset(); }
  void Reset() {
    Env_Free(env, data);
    data = nullptr;
  }
  // Asks for at least one element, so a count of 0 still gives a usable block. A false return
  // means the pool refused the request, not that the count was empty.
  bool Alloc(EngineEnv* e, int64_t count) {
    env = e;
    data = static_cast<T*>(qvmAlloc(e->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), 0));
    return data != nullptr;
  }
  // Hands the block to the caller (usually a record field) and forgets it, so the destructor no
  // longer frees it.
  T* Release() {
    T* p = data;
    data = nullptr;
    return p;
  }
  T& operator[](int64_t i) { return data[i]; }
};

// Allocates count elements and copies them from src. With count 0 it allocates one element and
// copies nothing.
template <typename T>
bool CopyOf(EngineEnv* env, PoolArray<T>* dst, const T* src, int64_t count) {
  if (!dst->Alloc(env, count)) return false;
  std::copy_n(src, count, dst->data);
  return true;
}

// The program as the caller passed it.
struct Program {
  // Matrix in columns: the entries of column j are values[colStart[j] .. colStart[j] +
  // colLength[j] - 1], and rowIndex gives the row of each entry.
  int32_t ncols, nrows, nnz;
  const double *cost, *lower, *upper, *rhs, *rhs2;
  const char* sense;
  const double* values;
  const int32_t *rowIndex, *colLength, *colStart;
};

// Reflected means no finite lower bound but a finite upper one. Example: lower -1e11, upper 5 is
// reflected. Lower -1e20, upper 1e20 is not, because its upper bound is also infinite, and IsFree
// holds for it instead.
inline bool IsReflected(double lower, double upper) { return lower <= -kInfinite && upper < kInfinite; }
inline bool IsFree(double lower, double upper) { return lower <= -kFree && upper >= kFree; }

// Everything the orientation reads, before it reads it.
int32_t CheckProgram(const EngineEnv* env, const Program& p) {
  // rhs and rhs2 are not required here; Orient negates rhs only when it is present.
  if (p.cost == nullptr || p.lower == nullptr || p.upper == nullptr || p.sense == nullptr || p.values == nullptr ||
      p.rowIndex == nullptr || p.colLength == nullptr || p.colStart == nullptr)
    return ArgError(env, u"GraphMCF: the costs, bounds, senses or matrix arrays are missing.");
  if (p.ncols < 0 || p.nrows < 0 || p.nnz < 0)
    return ArgError(env, u"GraphMCF: %d columns, %d rows and %d nonzeros.", p.ncols, p.nrows, p.nnz);
  for (int32_t j = 0; j < p.ncols; ++j) {
    // Computed in 64 bits so that start + len cannot wrap. A start and a length near 2^31 each
    // would overflow int32 and pass the nnz test.
    const int64_t start = p.colStart[j], len = p.colLength[j];
    if (start < 0 || len < 0 || start + len > p.nnz)
      return ArgError(env, u"GraphMCF: column %d has start %d and length %d, outside the %d nonzeros.", j,
                      p.colStart[j], p.colLength[j], p.nnz);
    // Every row index is checked now because Orient later reads sense[rowIndex[k]] without bounds
    // checks.
    for (int64_t k = start; k < start + len; ++k)
      if (p.rowIndex[k] < 0 || p.rowIndex[k] >= p.nrows)
        return ArgError(env, u"GraphMCF: column %d has row index %d, outside 0..%d.", j, p.rowIndex[k], p.nrows - 1);
  }
  return QV_OK;
}

// The program with 'L' rows negated into 'G' rows and the columns bounded
// only above reflected, on copies where anything changes.
struct Oriented {
  // p points at the caller's arrays for everything Orient leaves alone, and at the copies below
  // for what it changes.
  Program p{};
  PoolArray<double> values, rhs, cost, lower, upper;
  PoolArray<char> sense;
  // Filled for every column, even when nothing is reflected, because Build keeps this array in the
  // record for the exports.
  PoolArray<int8_t> reflected;  // per column
};

// Turns each 'L' row into a 'G' row, and each column with only an upper bound into one with only a
// lower bound (x' = -x). The caller's arrays are never written.
int32_t Orient(EngineEnv* env, const GraphMCFParms* parms, const Program& in, Oriented* out) {
  // Starts with the caller's pointers; the copies below replace only the arrays that change.
  out->p = in;
  const int32_t dbg = parms->debugLevel;
  bool hasLessThan = false, hasInfColLB = false;
  for (int32_t r = 0; r < in.nrows; ++r) {
    if (dbg > 3) Trace(env, u"rowSense[%d] = %c", r, static_cast<int32_t>(in.sense[r]));
    hasLessThan = hasLessThan || in.sense[r] == 'L';
  }
  // Reflection flags first: they decide whether cost and bound copies are needed at all.
  if (!out->reflected.Alloc(env, in.ncols)) return QV_NOMEM;
  for (int32_t j = 0; j < in.ncols; ++j) {
    out->reflected[j] = IsReflected(in.lower[j], in.upper[j]) ? 1 : 0;
    hasInfColLB = hasInfColLB || out->reflected[j] != 0;
  }
  // Nothing to orient: o.p still refers to the caller's arrays, and only the reflection flags were
  // allocated.
  if (!hasLessThan && !hasInfColLB) return QV_OK;
  if (dbg > 2) Trace(env, u"hasLessThan = %d hasInfColLB = %d", hasLessThan ? 1 : 0, hasInfColLB ? 1 : 0);
  // The entries are copied whenever either change applies, since both a row negation and a column
  // reflection rewrite them.
  if (!CopyOf(env, &out->values, in.values, in.nnz)) return QV_NOMEM;
  out->p.values = out->values.data;
  if (hasLessThan) {
    if (!CopyOf(env, &out->sense, in.sense, in.nrows)) return QV_NOMEM;
    out->p.sense = out->sense.data;
    if (in.rhs != nullptr) {
      if (!CopyOf(env, &out->rhs, in.rhs, in.nrows)) return QV_NOMEM;
      out->p.rhs = out->rhs.data;
    }
    // An 'L' row a·x <= b becomes -a·x >= -b. Example: rhs 4 turns into -4, and the row's entries
    // are negated below.
    for (int32_t r = 0; r < in.nrows; ++r) {
      if (in.sense[r] != 'L') continue;
      out->sense[r] = 'G';
      if (in.rhs != nullptr) {
        out->rhs[r] = -in.rhs[r];
        if (dbg > 3) Trace(env, u"row r:%d L to G rhs old=%g new=%g", r, in.rhs[r], out->rhs[r]);
      }
    }
    // The test reads in.sense, the caller's senses, because out->sense already says 'G' for the
    // rows being negated.
    for (int32_t j = 0; j < in.ncols; ++j)
      for (int32_t k = in.colStart[j]; k < in.colStart[j] + in.colLength[j]; ++k)
        if (in.sense[in.rowIndex[k]] == 'L') out->values[k] = -out->values[k];
  }
  // A reflected column takes x' = -x: its cost and entries are negated, and its bounds are swapped
  // and negated. Example: lower -1e20, upper 3 becomes lower -3, upper 1e20. An entry that lies in
  // both an 'L' row and a reflected column is negated twice, so it keeps its original sign.
  if (hasInfColLB) {
    if (!CopyOf(env, &out->cost, in.cost, in.ncols) || !CopyOf(env, &out->lower, in.lower, in.ncols) ||
        !CopyOf(env, &out->upper, in.upper, in.ncols))
      return QV_NOMEM;
    out->p.cost = out->cost.data;
    out->p.lower = out->lower.data;
    out->p.upper = out->upper.data;
    for (int32_t j = 0; j < in.ncols; ++j) {
      if (out->reflected[j] == 0) continue;
      for (int32_t k = in.colStart[j]; k < in.colStart[j] + in.colLength[j]; ++k) out->values[k] = -out->values[k];
      out->cost[j] = -in.cost[j];
      out->lower[j] = -in.upper[j];
      out->upper[j] = -in.lower[j];
    }
  }
  return QV_OK;
}

// The network: rows ascending with their signs (1: negated) and positive or
// negative scales, and columns.
struct Network {
  // rows must be ascending. signs[i] and scales[i] belong to rows[i], and cols lists the network
  // columns.
  int32_t nRows = 0, nCols = 0;
  const int32_t* rows = nullptr;
  const int32_t* signs = nullptr;
  const double* scales = nullptr;
  const int32_t* cols = nullptr;
};

void TraceSizes(EngineEnv* env, const GraphMCFParms* parms, const Network& net, const Program& p) {
  if (parms->debugLevel <= 0) return;
  Trace(env, u"nNetRows = %d nOrigRows = %d", net.nRows, p.nrows);
  Trace(env, u"nNetCols = %d nOrigCols = %d", net.nCols, p.ncols);
}

// Message 529 when a network column is free.
bool HasFreeColumn(EngineEnv* env, const Network& net, const Program& p) {
  // Stops at the first free column and reports it once. Both creates then build no record and
  // return a null record with QV_OK.
  for (int32_t i = 0; i < net.nCols; ++i) {
    const int32_t j = net.cols[i];
    if (IsFree(p.lower[j], p.upper[j])) {
      Msg(env, LOG_LEVEL_NOTE, kMsgFreeVar);
      return true;
    }
  }
  return false;
}

// Steps shared by both creates once the network is known: the thin graph,
// the problem record, its maps and orientation records.
GraphMCF* Build(EngineEnv* env, GraphMCFParms* parms, Timer* totalTimer, const Program& caller, Oriented* o,
                const Network& net, int32_t* rc) {
  // The thin graph is built from the oriented program, while the record later keeps the caller's
  // senses and lower bounds for the exports.
  const Program& p = o->p;
  // Receives, per thin-graph link, the column it came from; it becomes lpArcCol.
  PoolArray<int32_t> linkColumn;
  if (!linkColumn.Alloc(env, net.nCols)) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  GraphThin* thin = nullptr;
  // With no network rows or columns there is no thin graph, and the create below makes an empty
  // record (solverStatus 1).
  if (net.nRows > 0 && net.nCols > 0) {
    thin = GraphThin_CreateFromLP(env, parms->debugLevel, p.ncols, p.nrows, p.nnz, p.cost, p.lower, p.upper, p.rhs,
                                  p.rhs2, p.sense, p.values, p.rowIndex, p.colLength, p.colStart, net.nRows, net.rows,
                                  net.nCols, net.cols, net.signs, net.scales, nullptr, rc, linkColumn.data);
    // On failure linkColumn and the copies in o go back to the pool when their holders are
    // destroyed.
    if (*rc != QV_OK) return nullptr;
  }
  // The copies are no longer needed; the reflection flags stay.
  for (PoolArray<double>* a : {&o->values, &o->rhs, &o->cost, &o->lower, &o->upper}) a->Reset();
  o->sense.Reset();
  const int32_t numLinks = thin != nullptr ? thin->numLinks : 0;
  // The thin graph has one more node than there are network rows when it added a root node; the
  // exports must skip that node.
  const int32_t hasArtRoot = thin != nullptr && thin->numNodes > net.nRows ? 1 : 0;
  GraphMCF* mcf = GraphMCF_CreateWithSizes(thin, parms, totalTimer, caller.nrows, caller.ncols, net.nRows, net.nCols,
                                           hasArtRoot, rc);
  QVGR_GraphThin_Free(thin);
  // A create that failed part-way may still return a record; it goes back to the caller with the
  // failing status, to be released by QVGR_GraphMCF_Free.
  if (mcf == nullptr || *rc != QV_OK) return mcf;

  // Factor and Sense need the caller's own senses to undo the 'L' to 'G' turn. The oriented copy
  // is already gone, so the caller's array must outlive the record's exports.
  mcf->lpRowSense = caller.sense;
  mcf->lpColLower = caller.lower;
  mcf->colReflected = o->reflected.Release();
  mcf->lpArcCol = linkColumn.Release();
  PoolArray<int32_t> nodeRow, rowFlip;
  PoolArray<double> rowScale;
  // nodeRow maps node i to row net.rows[i]. rowFlip and rowScale are indexed by the caller's row
  // and default to 0 and 1 outside the network.
  if (!CopyOf(env, &nodeRow, net.rows, net.nRows) || !rowFlip.Alloc(env, p.nrows) || !rowScale.Alloc(env, p.nrows)) {
    *rc = QV_NOMEM;
    // A record returned with QV_NOMEM: what was already released into it is freed along with it.
    return mcf;
  }
  std::fill_n(rowFlip.data, p.nrows, 0);
  std::fill_n(rowScale.data, p.nrows, 1.0);
  for (int32_t i = 0; i < net.nRows; ++i) {
    const int32_t r = net.rows[i];
    // Signs are normalised to 0/1, so any nonzero sign counts as negated.
    rowFlip[r] = net.signs != nullptr && net.signs[i] != 0 ? 1 : 0;
    rowScale[r] = net.scales != nullptr ? net.scales[i] : 1.0;
  }
  mcf->lpNodeRow = nodeRow.Release();
  mcf->rowFlip = rowFlip.Release();
  mcf->rowScale = rowScale.Release();
  // The public maps exist only when splitting is allowed. With noSplit the exports write arc a to
  // position a and node n to position n.
  if (parms->noSplit == 0) {
    PoolArray<int32_t> colMap, rowMap;
    if (!CopyOf(env, &colMap, mcf->lpArcCol, numLinks) || !CopyOf(env, &rowMap, net.rows, net.nRows)) {
      *rc = QV_NOMEM;
      return mcf;
    }
    mcf->netToLpColInd = colMap.Release();
    mcf->netToLpRowInd = rowMap.Release();
    if (parms->debugLevel > 2) {
      for (int32_t a = 0; a < numLinks; ++a) Trace(env, u"netToLpColInd[%d]=%d", a, mcf->netToLpColInd[a]);
      for (int32_t n = 0; n < net.nRows; ++n) Trace(env, u"netToLpRowInd[%d]=%d", n, mcf->netToLpRowInd[n]);
    }
  }
  // Writes to the caller's parameters: from here a component log level of 2 turns into the
  // iteration log level 3 for every later use of these parameters.
  if (parms->logLevel == 2) parms->logLevel = 3;
  return mcf;
}

// Writes the status only when the caller passed a pointer for it.
GraphMCF* Done(GraphMCF* mcf, int32_t rc, int32_t* status) {
  if (status != nullptr) *status = rc;
  return mcf;
}

}  // namespace

// ================================================================ creates

GraphMCF* QVGR_GraphMCF_CreateFromLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                     const double* lower, const double* upper, const double* rhs, const double* rhs2,
                                     const char* sense, const double* values, const int32_t* rowIndex,
                                     const int32_t* colLength, const int32_t* colStart, Timer* totalTimer,
                                     GraphMCFParms* parms, int32_t* status) {
  // The pool is checked as well, because every array of the record and of the orientation comes
  // from it.
  if (parms == nullptr || parms->env == nullptr || parms->env->pool == nullptr) return Done(nullptr, QV_ARGERROR, status);
  EngineEnv* env = parms->env;
  const Program caller{ncols, nrows, nnz, cost, lower, upper, rhs, rhs2, sense, values, rowIndex, colLength, colStart};
  int32_t rc = CheckProgram(env, caller);
  if (rc != QV_OK) return Done(nullptr, rc, status);
  // The extractor logs at msgLevel only when logging is on at all.
  NetExParms* xp = NetExParms_Create(env, &rc);
  if (xp == nullptr) return Done(nullptr, rc != QV_OK ? rc : QV_NOMEM, status);
  xp->debugLevel = parms->debugLevel;
  // With logLevel 0 the extractor stays silent whatever msgLevel says.
  xp->logLevel = parms->logLevel != 0 ? parms->msgLevel : 0;

  Oriented o;
  NetEx* nx = nullptr;
  GraphMCF* mcf = nullptr;
  // Orients first, so that the extractor searches the program in which no 'L' rows and no
  // upper-bound-only columns remain.
  rc = Orient(env, parms, caller, &o);
  if (rc == QV_OK) {
    const Program& p = o.p;
    nx = QVGR_NetEx_Extract(p.ncols, p.nrows, p.nnz, p.values, p.rowIndex, p.colLength, p.colStart, p.sense, xp, &rc);
    // Each step runs only after the previous one succeeded; rc keeps the first failure.
    if (rc == QV_OK) rc = QVGR_NetEx_Search(nx, xp);
    if (rc == QV_OK) rc = QVGR_NetEx_Clear(nx);
  }
  if (rc == QV_OK) {
    if (parms->debugLevel > 2 && o.p.rhs != nullptr)
      for (int32_t r = 0; r < nrows; ++r) Trace(env, u"%d rhs=%g", r, o.p.rhs[r]);
    // These arrays belong to nx, which is freed right after Build. Build copies the rows it keeps
    // and lets the thin graph take the rest.
    Network net;
    net.nRows = QVGR_NetEx_GetNumRows(nx);
    net.nCols = QVGR_NetEx_GetNumCols(nx);
    net.rows = QVGR_NetEx_GetRows(nx);
    net.signs = QVGR_NetEx_GetRowSigns(nx);
    net.scales = QVGR_NetEx_GetRowScales(nx);
    net.cols = QVGR_NetEx_GetCols(nx);
    TraceSizes(env, parms, net, caller);
    // With a free column mcf stays null and rc stays QV_OK.
    if (!HasFreeColumn(env, net, o.p)) mcf = Build(env, parms, totalTimer, caller, &o, net, &rc);
  }
  QVGR_NetEx_Free(nx);
  QVGR_NetExParms_Free(xp);
  // solveTime starts as the setup time on the total clock. CalcMcfLP replaces it with setup plus
  // solve.
  if (mcf != nullptr && rc == QV_OK) {
    if (parms->msgLevel >= 1 && parms->logLevel >= 1 && totalTimer != nullptr)
      Msg(env, LOG_LEVEL_NOTE, kMsgSetupTime, Timer_CpuSeconds(totalTimer));
    mcf->solveTime = Seconds(totalTimer, parms);
  }
  return Done(mcf, rc, status);
}

GraphMCF* QVGR_GraphMCF_CreateFromLPNet(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                        const double* lower, const double* upper, const double* rhs,
                                        const double* rhs2, const char* sense, const double* values,
                                        const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                        int32_t nNetRows, const int32_t* netRows, int32_t nNetCols,
                                        const int32_t* netCols, const int32_t* rowSigns, const double* rowScales,
                                        Timer* totalTimer, GraphMCFParms* parms, int32_t* status) {
  if (parms == nullptr || parms->env == nullptr || parms->env->pool == nullptr) return Done(nullptr, QV_ARGERROR, status);
  EngineEnv* env = parms->env;
  const Program caller{ncols, nrows, nnz, cost, lower, upper, rhs, rhs2, sense, values, rowIndex, colLength, colStart};
  int32_t rc = CheckProgram(env, caller);
  if (rc != QV_OK) return Done(nullptr, rc, status);
  // The network cannot have more rows or columns than the program, and any nonempty list must be
  // given.
  if (nNetRows < 0 || nNetCols < 0 || nNetRows > nrows || nNetCols > ncols || (nNetRows > 0 && netRows == nullptr) ||
      (nNetCols > 0 && netCols == nullptr))
    return Done(nullptr, ArgError(env, u"GraphMCF_CreateFromLPNet: %d network rows of %d, %d network columns of %d.",
                                  nNetRows, nrows, nNetCols, ncols),
                status);
  // Rows distinct and in range, taken in ascending order with their signs
  // and scales; columns distinct and in range.
  std::vector<int32_t> seenRow(static_cast<size_t>(nrows), 0), seenCol(static_cast<size_t>(ncols), 0);
  // seenRow[r]++ is nonzero on the second visit, so a row listed twice is refused, as is a row out
  // of range.
  for (int32_t i = 0; i < nNetRows; ++i) {
    const int32_t r = netRows[i];
    if (r < 0 || r >= nrows || seenRow[r]++ != 0)
      return Done(nullptr, ArgError(env, u"GraphMCF_CreateFromLPNet: network row %d is row %d: outside 0..%d or repeated.",
                                    i, r, nrows - 1),
                  status);
  }
  for (int32_t i = 0; i < nNetCols; ++i) {
    const int32_t j = netCols[i];
    if (j < 0 || j >= ncols || seenCol[j]++ != 0)
      return Done(nullptr,
                  ArgError(env, u"GraphMCF_CreateFromLPNet: network column %d is column %d: outside 0..%d or repeated.",
                           i, j, ncols - 1),
                  status);
  }
  // Sorts positions rather than rows, so that each row keeps its own sign and scale. Example:
  // netRows {5, 2} with signs {1, 0} gives rows {2, 5} and signs {0, 1}.
  std::vector<int32_t> order(static_cast<size_t>(nNetRows));
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [netRows](int32_t a, int32_t b) { return netRows[a] < netRows[b]; });
  std::vector<int32_t> rows(order.size()), signs(order.size());
  std::vector<double> scales(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    rows[k] = netRows[order[k]];
    // A missing sign list means no row is negated; a missing scale list means scale 1.
    signs[k] = rowSigns != nullptr && rowSigns[order[k]] != 0 ? 1 : 0;
    scales[k] = rowScales != nullptr ? rowScales[order[k]] : 1.0;
  }
  Network net;
  net.nRows = nNetRows;
  net.nCols = nNetCols;
  net.rows = rows.data();
  net.signs = signs.data();
  net.scales = scales.data();
  // Columns stay in the caller's order; only the rows must ascend.
  net.cols = netCols;
  TraceSizes(env, parms, net, caller);
  // A free network column gives no record and no error, as in the extracting create.
  if (HasFreeColumn(env, net, caller)) return Done(nullptr, QV_OK, status);
  Oriented o;
  // Here the network is given, so orientation serves only the thin graph that Build makes.
  rc = Orient(env, parms, caller, &o);
  if (rc != QV_OK) return Done(nullptr, rc, status);
  // net refers to the local vectors, which live until Build returns; Build copies the rows it
  // keeps.
  GraphMCF* mcf = Build(env, parms, totalTimer, caller, &o, net, &rc);
  return Done(mcf, rc, status);
}

// Creates and solves on a clock of its own. Setup and solve seconds are measured separately and
// then added.
GraphMCF* QVGR_GraphMCF_CalcMcfLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower,
                                  const double* upper, const double* rhs, const double* rhs2, const char* sense,
                                  const double* values, const int32_t* rowIndex, const int32_t* colLength,
                                  const int32_t* colStart, GraphMCFParms* parms, int32_t* status) {
  // The pool is checked by the create it calls.
  if (parms == nullptr || parms->env == nullptr) return Done(nullptr, QV_ARGERROR, status);
  EngineEnv* env = parms->env;
  int32_t rc = QV_OK;
  Timer* timer = Timer_Create(env, &rc);
  if (timer == nullptr) return Done(nullptr, rc != QV_OK ? rc : QV_NOMEM, status);
  Timer_Start(timer);
  GraphMCF* mcf = QVGR_GraphMCF_CreateFromLP(ncols, nrows, nnz, cost, lower, upper, rhs, rhs2, sense, values,
                                             rowIndex, colLength, colStart, timer, parms, &rc);
  if (rc == QV_OK) {
    // The setup time is taken only when a record exists; a free column leaves nothing to time.
    const double setup = mcf != nullptr ? Seconds(timer, parms) : 0.0;
    Timer_Start(timer);
    rc = QVGR_GraphMCF_Solve(mcf, parms);
    if (rc == QV_OK && mcf != nullptr) {
      // The total is the setup seconds plus the seconds read after the clock's second start.
      mcf->solveTime = setup + Seconds(timer, parms);
      if (parms->msgLevel > 1 && parms->logLevel > 0) Msg(env, LOG_LEVEL_NOTE, kMsgTotalTime, mcf->solveTime);
    }
  }
  // The records hold totalTimer, so they must let go of it before the clock is freed.
  GraphMCF_ForgetTotalTimer(mcf);
  Timer_Free(timer);
  return Done(mcf, rc, status);
}

// ================================================================ exports

namespace {

// Exports treat a record whose nNetRows is at least 0 as built from a constraint matrix.
bool IsLp(const GraphMCF* mcf) { return mcf->nNetRows >= 0; }

// Where the problem's arcs and nodes are written and what they stand for.
struct Positions {
  // Maps a problem arc or node to its output position and tells how to undo the orientation.
  const GraphMCF* P;
  // With the public maps an arc is written at its column; without them, at its own index.
  int32_t OutCol(int32_t a) const { return P->netToLpColInd != nullptr ? P->netToLpColInd[a] : a; }
  int32_t OutRow(int32_t n) const { return P->netToLpRowInd != nullptr ? P->netToLpRowInd[n] : n; }
  // Looks up the reflection flag of the column that arc a came from.
  bool Reflected(int32_t a) const { return P->colReflected != nullptr && P->colReflected[P->lpArcCol[a]] != 0; }
  // A node of a row: every node but the added one.
  bool IsRow(int32_t n) const { return !IsLp(P) || n < P->nNetRows; }
  // The caller's sense of the node's row; a thin-graph problem counts every node as 'G'.
  char Sense(int32_t n) const { return IsLp(P) ? P->lpRowSense[P->lpNodeRow[n]] : 'G'; }
  // The caller's row is this factor times its node's row: the scale, the
  // extraction's sign and the sign of an 'L' row turned into 'G'.
  double Factor(int32_t n) const {
    // Example: scale 2, row negated by the extraction and an 'L' row gives 2, then -2, then 2
    // again.
    if (!IsLp(P)) return 1.0;
    const int32_t r = P->lpNodeRow[n];
    double f = P->rowScale[r];
    if (P->rowFlip[r] != 0) f = -f;
    if (P->lpRowSense[r] == 'L') f = -f;
    return f;
  }
};

// f(record, arc map, node map) for each record that holds simplex arrays.
template <typename F>
void ForEachRecord(GraphMCF* mcf, F f) {
  // Without components the record holds the arrays itself and its indices are the problem's own.
  if (mcf->comps == nullptr) {
    f(mcf, static_cast<const int32_t*>(nullptr), static_cast<const int32_t*>(nullptr));
    return;
  }
  for (int32_t c = 0; c < mcf->numComps; ++c) f(mcf->comps[c], mcf->comps[c]->arcMap, mcf->comps[c]->nodeMap);
}

// A null map is the identity.
inline int32_t Map(const int32_t* map, int32_t i) { return map != nullptr ? map[i] : i; }

// Arrays of a record that exports read: absent on an empty record.
bool HasArrays(const GraphMCF* rec) { return rec->_arc_flow != nullptr && rec->_potential != nullptr; }

// Records without parameters trace nothing.
int32_t DebugLevel(const GraphMCF* mcf) { return mcf->parms != nullptr ? mcf->parms->debugLevel : 0; }

}  // namespace

// Writes one value per network column at its output position, undoing reflection (x = -x').
int32_t GraphMCF_GetPrimalLP(GraphMCF* mcf, double* out) {
  if (mcf == nullptr || out == nullptr || !IsLp(mcf)) return QV_ARGERROR;
  const Positions at{mcf};
  const int32_t dbg = DebugLevel(mcf);
  ForEachRecord(mcf, [&](GraphMCF* rec, const int32_t* arcMap, const int32_t*) {
    if (!HasArrays(rec)) return;
    for (int32_t i = 0; i < rec->_arc_num; ++i) {
      const int32_t p = rec->arcPos[i];
      const int32_t a = Map(arcMap, i);
      // arcPos gives the internal position of input arc i. Example: flow 3 on a reflected column
      // is written as -3.
      const double v = at.Reflected(a) ? -rec->_arc_flow[p] : rec->_arc_flow[p];
      out[at.OutCol(a)] = v;
      if (dbg > 2 && v != 0.0)
        Trace(rec->env, u"a:%4d o:%4d i:%4d primalSol:%10g source:%d target:%d", a, at.OutCol(a), p, v,
              rec->_arc_src[p], rec->_arc_tgt[p]);
    }
  });
  return QV_OK;
}

namespace {

// Thin-graph export: flows go to the problem arc index with no column map and no reflection.
void PrimalOf(const GraphMCF* rec, const int32_t* arcMap, double* out, int32_t debugLevel) {
  for (int32_t i = 0; i < rec->_arc_num; ++i) {
    const int32_t p = rec->arcPos[i];
    const int32_t a = arcMap != nullptr ? arcMap[i] : i;
    out[a] = rec->_arc_flow[p];
    if (debugLevel > 2 && out[a] != 0.0)
      Trace(rec->env, u"a:%4d o:%4d i:%4d primalSol:%10g source:%d target:%d", a, a, p, out[a], rec->_arc_src[p],
            rec->_arc_tgt[p]);
  }
}

}  // namespace

int32_t QVGR_GraphMCF_GetPrimal(GraphMCF* mcf, double* out) {
  if (mcf == nullptr || out == nullptr) return QV_ARGERROR;
  if (mcf->nNetRows >= 0) return GraphMCF_GetPrimalLP(mcf, out);
  const int32_t debug = mcf->parms != nullptr ? mcf->parms->debugLevel : 0;
  if (mcf->comps == nullptr) {
    // A record with arcs but no flows is refused. One with no arcs writes nothing.
    if (mcf->_arc_flow == nullptr && mcf->_arc_num > 0) return QV_ARGERROR;
    PrimalOf(mcf, nullptr, out, debug);
    return QV_OK;
  }
  for (int32_t c = 0; c < mcf->numComps; ++c) PrimalOf(mcf->comps[c], mcf->comps[c]->arcMap, out, debug);
  return QV_OK;
}

// Also serves thin-graph records: there Factor is 1, every node is a row, and without maps
// positions are node indices.
int32_t QVGR_GraphMCF_GetRowActivity(GraphMCF* mcf, double* out) {
  if (mcf == nullptr || out == nullptr) return QV_ARGERROR;
  const Positions at{mcf};
  ForEachRecord(mcf, [&](GraphMCF* rec, const int32_t*, const int32_t* nodeMap) {
    // Records that never computed an activity are skipped, and their rows in out are left as they
    // were.
    if (rec->_row_act == nullptr) return;
    for (int32_t u = 0; u < rec->node_num; ++u) {
      const int32_t n = Map(nodeMap, u);
      if (at.IsRow(n)) out[at.OutRow(n)] = at.Factor(n) * rec->_row_act[u];
    }
  });
  return QV_OK;
}

// A record that does not come from a constraint matrix has no rows to report duals for.
int32_t QVGR_GraphMCF_GetDuals(GraphMCF* mcf, double* out) {
  if (mcf == nullptr || out == nullptr || !IsLp(mcf)) return QV_ARGERROR;
  const Positions at{mcf};
  const int32_t dbg = DebugLevel(mcf);
  ForEachRecord(mcf, [&](GraphMCF* rec, const int32_t*, const int32_t* nodeMap) {
    if (!HasArrays(rec)) return;
    for (int32_t u = 0; u < rec->node_num; ++u) {
      const int32_t n = Map(nodeMap, u);
      if (!at.IsRow(n)) continue;
      // The node's dual is -potential (a reduced cost is cost +
      // potential[from] - potential[to]); the row's is that over the factor.
      const double pi = rec->_potential[u];
      // Example: potential 3 at a node whose factor is -2 gives the dual 1.5.
      const double y = -pi / at.Factor(n);
      out[at.OutRow(n)] = y;
      if (dbg > 2 && mcf->comps == nullptr)
        Trace(rec->env, u"GetDual o:%5d n:%5d pi:%10g dual: %10g sense:%c flip:%d", at.OutRow(n), n, pi, y,
              static_cast<int32_t>(at.Sense(n)), mcf->rowFlip[mcf->lpNodeRow[n]]);
    }
  });
  return QV_OK;
}

// A split thin-graph record is refused, because its reduced costs would need one position per
// component arc.
int32_t QVGR_GraphMCF_GetReducedCosts(GraphMCF* mcf, double* out) {
  if (mcf == nullptr || out == nullptr) return QV_ARGERROR;
  if (!IsLp(mcf) && mcf->comps != nullptr) return QV_ARGERROR;
  const Positions at{mcf};
  const int32_t dbg = DebugLevel(mcf);
  ForEachRecord(mcf, [&](GraphMCF* rec, const int32_t* arcMap, const int32_t* nodeMap) {
    if (!HasArrays(rec)) return;
    const double* pi = rec->_potential;
    for (int32_t i = 0; i < rec->_arc_num; ++i) {
      const int32_t p = rec->arcPos[i];
      const int32_t a = Map(arcMap, i);
      const int32_t s = rec->_arc_src[p], t = rec->_arc_tgt[p];
      // d = c - A^T y over the rows: the added node stands for none.
      const double ps = at.IsRow(Map(nodeMap, s)) ? pi[s] : 0.0;
      const double pt = at.IsRow(Map(nodeMap, t)) ? pi[t] : 0.0;
      // Example: cost 4, source potential 1, target potential 3 gives d = 2; a reflected column
      // reports -2.
      const double d = rec->_cost[p] + ps - pt;
      out[at.OutCol(a)] = at.Reflected(a) ? -d : d;
      if (dbg > 2 && mcf->comps == nullptr)
        Trace(rec->env, u"Get RC o:%5d ci:%10g pu:%10g pv:%10g", at.OutCol(a), rec->_cost[p], ps, pt);
    }
  });
  return QV_OK;
}

// Picks a spanning forest by class order: tree arcs with flow first, then tree arcs without flow,
// then non-tree arcs with flow, then the rest. Arcs left out become non-basic at the bound their
// flow is nearest.
int32_t GraphMCF_RepairBasis(GraphMCF* rec, int8_t* state, int32_t* numBasic, bool trace) {
  EngineEnv* env = rec->env;
  const int32_t m = rec->_arc_num, n = rec->node_num;
  *numBasic = 0;
  PoolArray<int32_t> order, from, to;
  if (!order.Alloc(env, m) || !from.Alloc(env, m) || !to.Alloc(env, m)) return QV_NOMEM;
  // Classes 0..3 (1..4 in the traces); a counting sort, each class in
  // reverse arc order.
  auto classOf = [rec](int32_t i) {
    const int32_t p = rec->arcPos[i];
    const bool flow = std::fabs(rec->_arc_flow[p]) > rec->tolFlow;
    return rec->_arc_state[p] == 0 ? (flow ? 0 : 1) : (flow ? 2 : 3);
  };
  // Counting sort: each class is counted at index class + 1, and the prefix sums give each class's
  // first slot. Example: counts 2, 1, 0, 3 give starts 0, 2, 3, 3.
  int32_t start[5] = {0, 0, 0, 0, 0};
  for (int32_t i = 0; i < m; ++i) ++start[classOf(i) + 1];
  if (trace)
    for (int32_t c = 1; c <= 4; ++c) Trace(env, u"sizeRank[%d]=%d", c, start[c]);
  for (int32_t c = 0; c < 4; ++c) start[c + 1] += start[c];
  // Walking the arcs backwards fills each class's slots from the highest arc index down.
  for (int32_t i = m - 1; i >= 0; --i) {
    const int32_t k = start[classOf(i)]++;
    const int32_t p = rec->arcPos[i];
    order[k] = i;
    from[k] = rec->_arc_src[p];
    to[k] = rec->_arc_tgt[p];
    // Default state for arcs the tree leaves out: -1 (at upper) above lower + tolFlow, else 1 (at
    // lower).
    state[i] = rec->_arc_flow[p] > rec->_arc_lower[p] + rec->tolFlow ? -1 : 1;
  }
  if (trace)
    for (int32_t k = 0; k < m; ++k) Trace(env, u"link ind:%d src=%d tar=%d", order[k], from[k], to[k]);
  // A thin-graph view over the local from/to arrays in class order. It is not owned and is not
  // released as a graph.
  GraphThin links{};
  links.env = env;
  links.numNodes = n;
  links.numLinks = m;
  links.from = from.data;
  links.to = to.data;
  links.linkCapacity = m;
  int32_t rc = QV_OK;
  GraphMSTParms* mp = GraphMSTParms_Create(env, &rc);
  if (mp == nullptr) return rc != QV_OK ? rc : QV_NOMEM;
  // The links are handed over already in class order, and the tree search is told so through
  // presorted.
  mp->presorted = 1;
  GraphMST* mst = QVGR_GraphMST_CalcMst(&links, mp, &rc);
  if (mst != nullptr && rc == QV_OK) {
    const int32_t len = QVGR_GraphMST_GetNumLinks(mst);
    const int32_t* tree = QVGR_GraphMST_GetLinks(mst);
    if (trace)
      Trace(env, u"mcf->node_num=%d mcf->node_numNoDum=%d MSTLen=%d", rec->node_num, rec->node_numNoDum, len);
    for (int32_t k = 0; k < len; ++k) {
      // tree[k] indexes the sorted links, so order maps it back to the record's arc.
      state[order[tree[k]]] = 0;
      if (trace) Trace(env, u"new mst basic k=%d i=%d", k, order[tree[k]]);
    }
    *numBasic = len;
  }
  QVGR_GraphMST_Free(mst);
  QVGR_GraphMSTParms_Free(mp);
  // The status of the tree search, or QV_OK when it succeeded.
  return rc;
}

// Only an optimal solution has a basis: otherwise both arrays are left untouched and QV_OK is
// returned.
int32_t QVGR_GraphMCF_GetBasis(GraphMCF* mcf, char* colStatus, char* rowStatus) {
  if (mcf == nullptr || colStatus == nullptr || rowStatus == nullptr) return QV_ARGERROR;
  if (mcf->solverStatus != kMcfOptimal) return QV_OK;
  const Positions at{mcf};
  const char basic = mcf->basisCodes[0], atUpper = mcf->basisCodes[1], atLower = mcf->basisCodes[2];
  const bool trace = DebugLevel(mcf) > 2 && mcf->comps == nullptr;
  int32_t rc = QV_OK;
  ForEachRecord(mcf, [&](GraphMCF* rec, const int32_t* arcMap, const int32_t* nodeMap) {
    // After one component fails, the rest are skipped and the failure is returned.
    if (rc != QV_OK || !HasArrays(rec)) return;
    PoolArray<int8_t> state, rowBasic;
    if (!state.Alloc(rec->env, rec->_arc_num) || !rowBasic.Alloc(rec->env, rec->node_num)) {
      rc = QV_NOMEM;
      return;
    }
    int32_t k = 0;
    rc = GraphMCF_RepairBasis(rec, state.data, &k, trace);
    if (rc != QV_OK) return;
    for (int32_t i = 0; i < rec->_arc_num; ++i) {
      const int32_t a = Map(arcMap, i);
      const bool swap = at.Reflected(a);
      // Reflection swaps the sides: a reflected arc at its upper bound is the caller's column at
      // its lower bound.
      const char code = state[i] == 0 ? basic : (state[i] < 0) != swap ? atUpper : atLower;
      colStatus[at.OutCol(a)] = code;
      if (trace) {
        const int32_t p = rec->arcPos[i];
        if (state[i] == 0) Trace(rec->env, u"after MST col a=%d i=%d o=%d basic", a, p, at.OutCol(a));
        else if (state[i] > 0) Trace(rec->env, u"after MST col a=%d i=%d o=%d lower", a, p, at.OutCol(a));
        else Trace(rec->env, u"after MST col a=%d i=%d o=%d upper", a, p, at.OutCol(a));
      }
    }
    // Rows: a row with a non-zero dual at one of its bounds stays non-basic,
    // the others are basic while the basis is short; then the first
    // non-basic rows fill it up.
    const int32_t rows = rec->node_numNoDum;
    // A row with a nonzero dual whose activity sits at a supply bound within tolFlow stays
    // non-basic. Other rows become basic while k, the count of basic arcs plus rows so far, is
    // below the number of rows.
    for (int32_t u = 0; u < rec->node_num; ++u) {
      rowBasic[u] = 0;
      const int32_t n = Map(nodeMap, u);
      if (!at.IsRow(n)) continue;
      const double pi = rec->_potential[u], act = rec->_row_act[u];
      if (trace) Trace(rec->env, u"pi[n=%d]=%g", n, pi);
      const double tol = rec->tolFlow;
      const bool binding = std::fabs(pi) > rec->tolCost &&
                           (act >= rec->_supply[1][u] - tol || act <= rec->_supply[0][u] + tol);
      if (k < rows && !binding) {
        rowBasic[u] = 1;
        ++k;
        if (trace)
          Trace(rec->env, u"pi=0 make n=%d o=%d row basic rowAct=%g supply (%g,%g)", n, at.OutRow(n), act,
                rec->_supply[0][u], rec->_supply[1][u]);
      }
    }
    // If the basis is still short, non-basic rows are taken in node order until it has as many
    // members as rows.
    for (int32_t u = 0; u < rec->node_num && k < rows; ++u) {
      const int32_t n = Map(nodeMap, u);
      if (!at.IsRow(n) || rowBasic[u] != 0) continue;
      rowBasic[u] = 1;
      ++k;
      if (trace) Trace(rec->env, u"arb make n=%d o=%d row basic", n, at.OutRow(n));
    }
    for (int32_t u = 0; u < rec->node_num; ++u) {
      const int32_t n = Map(nodeMap, u);
      if (!at.IsRow(n)) continue;
      // The 'L' to 'G' negation swaps bound sides, so a non-basic 'L' row is reported at lower and
      // any other row at upper.
      rowStatus[at.OutRow(n)] = rowBasic[u] != 0 ? basic : at.Sense(n) == 'L' ? atLower : atUpper;
    }
  });
  return rc;
}
