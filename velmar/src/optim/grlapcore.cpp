// Sparse core linear assignment (see grlapcore.h).
#include "optim/grlapcore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "optim/grlapstep.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// Marks a free row or column in rowSol and colSol. Rows and columns are 0-based here, so the free
// mark cannot be 0 as it is in the dense solver.
constexpr int32_t kFree = INT32_MAX;
// A reduced cost below -kCheckTol x (|cost| + |row dual| + |column dual|)
// violates: beyond the rounding of the duals, at every scale of the costs.
constexpr double kCheckTol = 1e-13;
// Caps the rounds of sweep plus optimality check. Reaching the cap makes QVGR_GraphLAP_SolveC log
// an error and return QV_ARGERROR.
constexpr int32_t kMaxSweeps = 1000;

// The name of a finished step, at level 0.
template <size_t N>
void Trace(EngineEnv* env, const char16_t (&name)[N]) {
  // Logs at LOG_LEVEL_TEXT, the level the solve steps use for their progress lines.
  LinearAssign_Log(env, LOG_LEVEL_TEXT, name);
}

// A column's colSol holds its row, 0 .. dim - 1, so kFree, and the negative marks SelectCR leaves
// in rowSol, both count as unassigned.
bool Assigned(int32_t v) { return v >= 0 && v != kFree; }

// Column reduction fills and the optimality check extends row i's list.
[[nodiscard]] int32_t Append(GraphLAP* p, int32_t i, int32_t col, double cost) {
  // A full list doubles its capacity, for example 600 to 1200. The listLen entries are copied over
  // and the old arrays freed. If either new array cannot be made, both are freed, the old list
  // stays as it was and QV_NOMEM comes back.
  if (p->listLen[i] == p->listCap[i]) {
    const int32_t cap = p->listCap[i] * 2;
    LinearAssign_Log(p->env, LOG_LEVEL_TEXT, u"REALLOC indI:%d newSize:%d", i, cap);
    auto* cols = LinearAssign_Alloc<int32_t>(p->env, cap, true);
    auto* costs = LinearAssign_Alloc<double>(p->env, cap, true);
    if (cols == nullptr || costs == nullptr) {
      Env_Free(p->env, cols);
      Env_Free(p->env, costs);
      return QV_NOMEM;
    }
    std::memcpy(cols, p->listCols[i], sizeof(int32_t) * static_cast<size_t>(p->listLen[i]));
    std::memcpy(costs, p->listCost[i], sizeof(double) * static_cast<size_t>(p->listLen[i]));
    Env_Free(p->env, p->listCols[i]);
    Env_Free(p->env, p->listCost[i]);
    p->listCols[i] = cols;
    p->listCost[i] = costs;
    p->listCap[i] = cap;
  }
  p->listCols[i][p->listLen[i]] = col;
  p->listCost[i][p->listLen[i]] = cost;
  ++p->listLen[i];
  return QV_OK;
}

// Missing entries become bigM; the dummy part of the square costs 0.
int32_t MakeSquare(GraphLAP* p, LapCosts* costs) {
  // Prices only the caller's numRows x numCols part, so bigM depends on the real costs alone.
  const int32_t rc = LinearAssign_PriceTable(p->env, p->costRows, p->numRows, p->numCols, costs);
  if (rc != QV_OK) return rc;
  p->bigM = costs->BigM();
  LinearAssign_Log(p->env, LOG_LEVEL_TEXT, u"bigM = %10.5f", p->bigM);
  // Fewer counted costs than cells means some entries are missing, and only then does the table
  // need the bigM fill.
  if (costs->count < static_cast<int64_t>(p->numRows) * p->numCols)
    LinearAssign_FillMissing(p->costRows, p->numRows, p->numCols, p->bigM);
  const int32_t n = p->dim;
  // Pads the table to dim x dim with zeros. With 2 rows and 3 columns, row 2 becomes all 0. With 3
  // rows and 2 columns, column 2 of every row becomes 0.
  for (int32_t r = 0; r < n; ++r) {
    double* row = p->costRows[r];
    std::fill(row + (r < p->numRows ? p->numCols : 0), row + n, 0.0);
  }
  return QV_OK;
}

// Core lists and column reduction: each row keeps coreSize columns (its
// caller row the cheapest found by replacing entries above the running
// average) plus its diagonal (every cost is finite, so the identity is
// always in the lists); each column's dual is its least list cost and the
// row holding it wins the column (the first of equal rows).
void SelectCR(GraphLAP* p) {
  const int32_t n = p->dim, core = p->coreSize;
  std::fill(p->rowDual, p->rowDual + n, 0.0);
  std::fill(p->dist, p->dist + n, 0.0);
  std::fill(p->colDual, p->colDual + n, kLapNoValue);
  std::fill(p->freeRows, p->freeRows + n + 1, 0);
  std::fill(p->ready, p->ready + n + 1, 0);
  std::fill(p->queue, p->queue + n + 1, 0);
  std::fill(p->pred, p->pred + n + 1, 0);
  std::fill(p->rowSol, p->rowSol + n + 1, 0);
  std::fill(p->colSol, p->colSol + n + 1, kFree);  // a column no row wins stays free
  int32_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double* row = p->costRows[i];
    int32_t* cols = p->listCols[i];
    double* costs = p->listCost[i];
    double sum = 0.0;
    // Each row's list starts as columns 0 .. core - 1, and sum and avg follow its costs.
    for (int32_t k = 0; k < core; ++k) {
      cols[k] = k;
      costs[k] = row[k];
      sum += row[k];
    }
    double avg = core > 0 ? sum / core : 0.0;
    // Dummy rows cost 0 everywhere, so they keep their first core columns without any search.
    if (i < p->numRows) {
      // Each later column cheaper than the running average replaces a list entry at or above the
      // average. The search is round robin from pos, so replaced slots rotate through the list.
      for (int32_t k = core; k < n; ++k) {
        const double f = row[k];
        if (f >= avg) continue;
        // The next entry at or above the average; rounding can leave the
        // average above every entry, then the dearest one goes.
        int32_t at = -1;
        for (int32_t step = 0; step < core; ++step) {
          pos = pos < core - 1 ? pos + 1 : 0;
          if (costs[pos] >= avg) {
            at = pos;
            break;
          }
        }
        // No entry is at or above the average here, so the dearest entry is replaced instead.
        if (at < 0) {
          at = static_cast<int32_t>(std::max_element(costs, costs + core) - costs);
          pos = at;
        }
        // The sum is updated by the difference alone, which keeps each replacement O(1) apart from
        // the search.
        sum += f - costs[at];
        cols[at] = k;
        costs[at] = f;
        avg = sum / core;
      }
    }
    p->rowSol[i] = kFree;
    int32_t len = core;
    bool hasDiagonal = false;
    // The strict < lets the first row to reach a column's least cost keep that column, so ties go
    // to the lower row.
    for (int32_t k = 0; k < core; ++k) {
      if (costs[k] < p->colDual[cols[k]]) {
        p->colDual[cols[k]] = costs[k];
        p->colSol[cols[k]] = i;
      }
      hasDiagonal = hasDiagonal || cols[k] == i;
    }
    // The diagonal goes in slot core. listCap0 is 2 x coreSize, which leaves room for it.
    if (!hasDiagonal) {
      cols[len] = i;
      costs[len++] = row[i];
      if (row[i] < p->colDual[i]) {
        p->colDual[i] = row[i];
        p->colSol[i] = i;
      }
    }
    p->listLen[i] = len;
    // pos is at least core here, so the next row's round robin begins at entry 0.
    pos = len;
  }
  // Columns are walked from the highest down. A row that wins several columns keeps the highest
  // one, stored negated, and each lower column it won becomes free again.
  for (int32_t j = n - 1; j >= 0; --j) {
    const int32_t r = p->colSol[j];
    if (r == kFree) continue;
    if (p->rowSol[r] == kFree) {
      p->rowSol[r] = j;
    } else {
      p->rowSol[r] = -std::abs(p->rowSol[r]);
      p->colSol[j] = kFree;
    }
  }
}

// Reduction transfer: an assigned row passes the gap to its second-best
// list entry on to its column's dual (a list of one entry has none);
// unassigned rows become free.
void RedTransfer(GraphLAP* p) {
  p->numFree = 0;
  for (int32_t i = 0; i < p->dim; ++i) {
    const int32_t j1 = p->rowSol[i];
    if (j1 == kFree) {
      p->freeRows[p->numFree++] = i;
      continue;
    }
    // A negated entry marks a row that won more than one column. Its column is restored and no
    // transfer is made for it.
    if (j1 < 0) {
      p->rowSol[i] = -j1;
      continue;
    }
    // m is the least Lap_Reduced value over the row's other list columns. Lowering the column's
    // dual by m hands that gap on.
    double m = kLapNoValue;
    for (int32_t k = 0; k < p->listLen[i]; ++k) {
      const int32_t j = p->listCols[i][k];
      if (j != j1) m = std::min(m, Lap_Reduced(p->listCost[i][k], p->colDual[j]));
    }
    if (m < kLapNoValue) p->colDual[j1] -= m;
  }
}

// Two passes of augmenting row reduction (Lap_AugRowRed) over the lists.
void AugRowRed(GraphLAP* p, double minGap) {
  // The solution is 0-based with kFree as the free mark. Only the rows in freeRows, numFree of
  // them, are reduced.
  const LapSolution sol{p->rowSol, p->colSol, p->colDual, p->freeRows, 0, kFree, minGap};
  p->numFree = Lap_AugRowRed(sol, p->numFree, [p](int32_t i) {
    LapLeastTwo t;
    const int32_t* cols = p->listCols[i];
    const double* costs = p->listCost[i];
    for (int32_t e = 0; e < p->listLen[i]; ++e) t.Offer(Lap_Reduced(costs[e], p->colDual[cols[e]]), cols[e]);
    return t;
  });
}

// One sweep of shortest augmenting paths over the lists from every free
// row. Returns QV_OK, or 2 when a free row reaches no column at all.
int32_t AugmentSweep(GraphLAP* p) {
  const int32_t n = p->dim;
  int32_t* queue = p->queue;
  // Each free row is augmented in turn. Every path flip changes colSol, which the next row's
  // search reads.
  for (int32_t fk = 0; fk < p->numFree; ++fk) {
    const int32_t f = p->freeRows[fk];
    // Every column is reset for each free row, so one search costs O(dim) before any scanning.
    for (int32_t j = 0; j < n; ++j) {
      p->dist[j] = kLapNoValue;
      p->ready[j] = 0;
    }
    double min = kLapNoValue;
    int32_t qLen = 0;
    // Columns outside f's list keep kLapNoValue. The queue, filled from position 1, holds the
    // columns tied at the least distance.
    for (int32_t e = 0; e < p->listLen[f]; ++e) {
      const int32_t j = p->listCols[f][e];
      p->dist[j] = Lap_Reduced(p->listCost[f][e], p->colDual[j]);
      p->pred[j] = f;
      if (p->dist[j] < min) {
        qLen = 0;
        queue[++qLen] = j;
        min = p->dist[j];
      } else if (p->dist[j] == min) {
        queue[++qLen] = j;
      }
    }
    int32_t end = -1;
    // A free column among the first minima ends the path at once. The others are marked ready so
    // they are never relaxed again.
    for (int32_t q = 1; q <= qLen && end < 0; ++q) {
      if (!Assigned(p->colSol[queue[q]])) end = queue[q];
      else p->ready[queue[q]] = 1;
    }
    // One array holds both lists. The minimum set grows from position 1 and the scanned columns
    // fill downward from n. A column enters the queue only once, so the two parts cannot meet.
    int32_t scanned = n + 1;  // scanned columns at positions n, n - 1, ...
    int32_t priced = n + 1;   // positions scanned before the last minimum search
    while (end < 0) {
      if (qLen == 0) {
        // The queue ran dry: the nearest column not yet reached.
        min = kLapNoValue;
        int32_t best = -1;
        for (int32_t j = 0; j < n; ++j)
          if (p->ready[j] == 0 && p->dist[j] < min) {
            min = p->dist[j];
            best = j;
          }
        // Every unreached column is still at kLapNoValue, so f cannot reach a column through any
        // list, and the result is 2.
        if (best < 0) return 2;
        priced = scanned;
        if (!Assigned(p->colSol[best])) {
          end = best;
          break;
        }
        p->ready[best] = 1;
        queue[++qLen] = best;
      }
      // The last queued column is scanned and recorded at the next scanned position.
      const int32_t j1 = queue[qLen--];
      queue[--scanned] = j1;
      const int32_t i = p->colSol[j1];
      // h gives w = listCost - h - colDual the length of the path through row i to column j.
      const double h = p->costRows[i][j1] - min - p->colDual[j1];
      for (int32_t e = 0; e < p->listLen[i] && end < 0; ++e) {
        const int32_t j = p->listCols[i][e];
        if (p->ready[j] != 0) continue;
        const double w = p->listCost[i][e] - h - p->colDual[j];
        if (Lap_Improves(w, p->dist[j])) {
          p->dist[j] = w;
          p->pred[j] = i;
          if (Lap_Joins(w, min)) {
            if (!Assigned(p->colSol[j])) {
              end = j;
            } else {
              queue[++qLen] = j;
              p->ready[j] = 1;
            }
          }
        }
      }
    }
    // Only columns scanned before the last minimum search take the dual update dist - min.
    for (int32_t k = priced; k <= n; ++k) {
      const int32_t j = queue[k];
      p->colDual[j] += p->dist[j] - min;
    }
    Lap_FlipPath(p->rowSol, p->colSol, p->pred, end, f);
  }
  // Row duals are taken from the assignment, so each row must hold a column here. The optimality
  // check reads them.
  for (int32_t i = 0; i < n; ++i) p->rowDual[i] = p->costRows[i][p->rowSol[i]] - p->colDual[p->rowSol[i]];
  return QV_OK;
}

// Entries of negative reduced cost (beyond the rounding of the duals) that
// are not yet in their row's list join it and free the row; an entry joins
// once, so rounding cannot make the sweeps go on. Returns QV_OK or QV_NOMEM.
int32_t OptCheck(GraphLAP* p) {
  LinearAssign_Log(p->env, LOG_LEVEL_TEXT, u"OptCheck NumFree=%d", p->numFree);
  const int32_t n = p->dim;
  double total = 0.0;
  p->numFree = 0;
  // ready[k] == j + 1 marks column k as in row j's list. Using j + 1 means the marks need no reset
  // between rows.
  std::fill(p->ready, p->ready + n + 1, 0);
  for (int32_t j = 0; j < n; ++j) {
    const double* row = p->costRows[j];
    for (int32_t e = 0; e < p->listLen[j]; ++e) p->ready[p->listCols[j][e]] = j + 1;  // in the list
    bool violated = false;
    const double u = p->rowDual[j];
    for (int32_t k = 0; k < n; ++k) {
      // List entries are skipped. An entry appended in one round is in the list the next time,
      // which is what stops it joining twice.
      if (p->ready[k] == j + 1) continue;
      const double c = row[k];
      const double e = c - u - p->colDual[k];
      // The tolerance is relative. With cost 100, row dual 60 and column dual 40, e must fall
      // below -2e-11 to count.
      if (e >= -kCheckTol * (std::fabs(c) + std::fabs(u) + std::fabs(p->colDual[k]))) continue;
      LinearAssign_Log(p->env, LOG_LEVEL_TEXT, u"i:%d j:%d cost:%g dualU:%g dualV:%g, lhs:%g", j, k, c, u,
                       p->colDual[k], e);
      if (Append(p, j, k, c) != QV_OK) return QV_NOMEM;
      p->ready[k] = j + 1;
      violated = true;
    }
    const int32_t col = p->rowSol[j];
    // The logged total counts only pairs of a real row and a real column.
    if (j < p->numRows && col < p->numCols) total += row[col];
    // A row with a violating entry is freed along with its column. The next AugmentSweep routes it
    // through its enlarged list.
    if (violated) {
      p->colSol[col] = kFree;
      p->rowSol[j] = kFree;
      p->freeRows[p->numFree++] = j;
    }
  }
  LinearAssign_Log(p->env, LOG_LEVEL_TEXT, u"LapCost=%12.10f, NumFree=%d", total, p->numFree);
  return QV_OK;
}

}  // namespace

// For example, 250 columns give 250, so the full rows are used; 5000 give 300; 20000 give 1000.
int32_t GraphLAP_CoreSize(int32_t numCols) {
  if (numCols < 300) return numCols;
  return numCols < 10000 ? 300 : 1000;
}

// ---------------------------------------------------------------- create

GraphLAP* GraphLAP_Create(EngineEnv* env, int32_t type, int32_t value, int32_t rows, int32_t cols, int32_t* status) {
  auto* p = LinearAssign_NewRecord<GraphLAP>(env, status);
  if (p == nullptr) return nullptr;
  p->bigM = 1e20;  // until solved
  // Any type in 0 .. 4 is accepted. Type 0 builds the cost table, type 4 builds typeData1 and
  // typeData2, and the other types build neither.
  if (type < 0 || type > 4 || rows < 0 || cols < 0) {
    LinearAssign_SetStatus(status, QV_ARGERROR);
    return p;
  }
  p->numRows = rows;
  p->numCols = cols;
  p->inputType = type;
  p->inputValue = value;
  // The cost table and every work array use dim = max(rows, cols), so the padding of MakeSquare
  // fits in place.
  const int32_t n = p->dim = std::max(rows, cols);
  p->coreSize = GraphLAP_CoreSize(cols);
  p->listCap0 = 2 * p->coreSize;
  LinearAssign_Log(env, LOG_LEVEL_TEXT, u"LAP Core Size = %d", p->coreSize);
  // Returns the record as far as it was built, with the status set, for GraphLAP_Free to take.
  auto fail = [&](int32_t rc) {
    LinearAssign_SetStatus(status, rc);
    return p;
  };
  if (type == 0) {
    if ((p->costRows = LinearAssign_Alloc<double*>(env, n, true)) == nullptr) return fail(QV_NOMEM);
    const double missing = LinearAssign_MissingValue();
    for (int32_t r = 0; r < n; ++r) {
      if ((p->costRows[r] = LinearAssign_Alloc<double>(env, n, false)) == nullptr) return fail(QV_NOMEM);
      std::fill(p->costRows[r], p->costRows[r] + n, missing);
    }
  } else if (type == 4) {
    p->typeData1 = LinearAssign_Alloc<double>(env, n, true);
    p->typeData2 = LinearAssign_Alloc<double>(env, n, true);
    if (p->typeData1 == nullptr || p->typeData2 == nullptr) return fail(QV_NOMEM);
  }
  // An estimate that is only logged.
  LinearAssign_Log(env, LOG_LEVEL_TEXT, u"LAP Memory Block = %g MB",
                   (72.0 + 24.0 * p->coreSize) * static_cast<double>(n) / 1048576.0);
  const int64_t n1 = static_cast<int64_t>(n) + 1;
  p->rowDual = LinearAssign_Alloc<double>(env, n, false);
  p->colDual = LinearAssign_Alloc<double>(env, n, false);
  p->dist = LinearAssign_Alloc<double>(env, n, false);
  p->freeRows = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->ready = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->queue = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->pred = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->rowSol = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->colSol = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->listLen = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->listCap = LinearAssign_Alloc<int32_t>(env, n1, false);
  p->listCols = LinearAssign_Alloc<int32_t*>(env, n, true);
  p->listCost = LinearAssign_Alloc<double*>(env, n, true);
  p->assign = LinearAssign_Alloc<int32_t>(env, rows, false);
  if (!p->rowDual || !p->colDual || !p->dist || !p->freeRows || !p->ready || !p->queue || !p->pred || !p->rowSol ||
      !p->colSol || !p->listLen || !p->listCap || !p->listCols || !p->listCost || !p->assign)
    return fail(QV_NOMEM);
  for (int32_t i = 0; i < n; ++i) {
    p->listLen[i] = 0;
    p->listCap[i] = p->listCap0;
    p->listCols[i] = LinearAssign_Alloc<int32_t>(env, p->listCap0, true);
    p->listCost[i] = LinearAssign_Alloc<double>(env, p->listCap0, true);
    if (p->listCols[i] == nullptr || p->listCost[i] == nullptr) return fail(QV_NOMEM);
  }
  return p;
}

GraphLAP* QVGR_GraphLAP_Create(VelmarInst* inst, int32_t type, int32_t value, int32_t rows, int32_t cols,
                               int32_t* status) {
  return GraphLAP_Create(Velmar_Env(inst), type, value, rows, cols, status);
}

void GraphLAP_Free(GraphLAP* p) {
  if (p == nullptr) return;
  EngineEnv* env = p->env;
  // dim is still 0 when the arguments were rejected, so only the record itself is freed.
  for (int32_t i = 0; i < p->dim; ++i) {
    if (p->costRows != nullptr) Env_Free(env, p->costRows[i]);
    if (p->listCols != nullptr) Env_Free(env, p->listCols[i]);
    if (p->listCost != nullptr) Env_Free(env, p->listCost[i]);
  }
  LinearAssign_FreeAll(env, p->costRows, p->listCols, p->listCost, p->typeData1, p->typeData2, p->rowDual, p->colDual,
                       p->dist, p->freeRows, p->ready, p->queue, p->pred, p->rowSol, p->colSol, p->listLen, p->listCap,
                       p->assign);
  Env_Free(env, p);
}

// ---------------------------------------------------------------- solve

int32_t QVGR_GraphLAP_SolveC(GraphLAP* p) {
  if (p == nullptr || p->env == nullptr) return QV_ARGERROR;
  EngineEnv* env = p->env;
  // Only a type 0 record, with every cost row and list, can be solved.
  bool complete = p->inputType == 0 && p->costRows != nullptr && p->listCols != nullptr && p->listCost != nullptr &&
                  p->assign != nullptr && p->listLen != nullptr;
  for (int32_t i = 0; complete && i < p->dim; ++i)
    complete = p->costRows[i] != nullptr && p->listCols[i] != nullptr && p->listCost[i] != nullptr;
  // An incomplete record or one already solved fails here before MakeSquare changes any costs.
  int32_t rc = LinearAssign_CheckSolvable(env, complete, p->solved,
                                          u"Linear Assignment Problem: the core problem has no complete cost table.");
  LapCosts costs;
  if (rc != QV_OK || (rc = MakeSquare(p, &costs)) != QV_OK) return rc;
  p->solved = 1;
  Trace(env, u"GraphLAP_MakeSquare");
  // An empty problem skips every step and leaves status 0.
  if (p->dim > 0) {
    SelectCR(p);
    Trace(env, u"GraphLAP_SelectCR");
    RedTransfer(p);
    Trace(env, u"GraphLAP_RedTransfer");
    AugRowRed(p, costs.MinGap());
    Trace(env, u"GraphLAP_AugRowRed");
    // Sweeps and checks alternate until the check frees no row.
    for (int32_t sweep = 0;; ++sweep) {
      if (sweep == kMaxSweeps) {
        LinearAssign_Log(env, LOG_LEVEL_ERROR,
                         u"Linear Assignment Problem: the optimality check still finds %d rows to free after %d "
                         u"sweeps.",
                         p->numFree, kMaxSweeps);
        return QV_ARGERROR;
      }
      LinearAssign_Log(env, LOG_LEVEL_TEXT, u"numFree=%d", p->numFree);
      // An unreachable row stops the sweeps. assign is still filled from the rows assigned so far.
      if (AugmentSweep(p) != QV_OK) {
        p->status = 2;  // a free row reaches no column below the solver's infinity
        break;
      }
      if ((rc = OptCheck(p)) != QV_OK) return rc;
      if (p->numFree == 0) break;
    }
    Trace(env, u"GraphLAP_Augment");
  }
  // A row whose column is a padding column, or that holds no column, gets -1. A real pair that
  // costs bigM marks the problem infeasible.
  for (int32_t r = 0; r < p->numRows; ++r) {
    const int32_t c = p->rowSol[r];
    p->assign[r] = c >= 0 && c < p->numCols ? c : -1;
    if (p->assign[r] >= 0 && p->costRows[r][c] == p->bigM) p->status = 2;  // no real cost reaches bigM
  }
  if (p->status == 2) LinearAssign_Log(env, LOG_LEVEL_WARNING, u"Linear Assignment Problem is INFEASIBLE");
  return QV_OK;
}
