// The steps that the dense (grassign) and the sparse core (grlapcore) linear
// assignment share: missing costs and bigM, the comparisons that decide ties,
// the augmenting row reduction, the price update and the flip of an
// augmenting path, and the records' allocation and checks.
//
// Every comparison of reduced costs and path lengths is exact, so no
// tolerance ties the answer to a scale: costs multiplied by a power of two,
// or shifted by a constant on every entry, give the same assignment up to
// rounding. The row reduction is kept short by its own rules, which never
// make a row take a column dearer than its cheapest: a price drops only by
// more than a share of the costs' range, only when the drop changes it, and
// a pass takes a bounded number of drops; any other row waits for the
// augmentation.
#ifndef VELMAR_GRLAPSTEP_H
#define VELMAR_GRLAPSTEP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/grenv.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"

// The bits the engine writes for a missing result.
constexpr uint64_t kLapMissingBits = 0xFFFFD10000000000ull;
// True for a missing cost: the top 16 bits of its pattern are all ones.
inline bool LinearAssign_IsMissing(double cost) {
  uint64_t bits;
  std::memcpy(&bits, &cost, sizeof bits);
  return (bits >> 48) == 0xFFFFu;
}
// The engine's missing value (kLapMissingBits).
double LinearAssign_MissingValue();

// "No value" of the solvers: above every cost, price and path length.
constexpr double kLapNoValue = std::numeric_limits<double>::infinity();
// bigM stays below this, so that prices and path lengths built from a few
// bigM per row stay finite.
constexpr double kLapBigMLimit = 1e300;

// A line at `level` through the environment's LogHandler, when it has one.
template <size_t N, typename... Args>
void LinearAssign_Log(EngineEnv* env, int32_t level, const char16_t (&fmt)[N], Args... args) {
  LogHandler* log = env != nullptr ? env->log : nullptr;
  if (log != nullptr) log->PrintText(log, level, fmt, static_cast<int32_t>(N) - 1, args...);
}

// QV_ARGERROR after its level-4 line.
template <size_t N, typename... Args>
int32_t LinearAssign_ArgError(EngineEnv* env, const char16_t (&fmt)[N], Args... args) {
  LinearAssign_Log(env, LOG_LEVEL_ERROR, fmt, args...);
  return QV_ARGERROR;
}

// count elements of T from the environment's pool (a block for count 0 too).
template <typename T>
T* LinearAssign_Alloc(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

// Frees each block into its pool; null ones are skipped.
template <typename... Blocks>
void LinearAssign_FreeAll(EngineEnv* env, Blocks*... blocks) {
  (Env_Free(env, static_cast<void*>(blocks)), ...);
}

inline void LinearAssign_SetStatus(int32_t* status, int32_t rc) {
  if (status != nullptr) *status = rc;
}

// A zero-filled record of either method with its environment set; null
// (and QV_ARGERROR or QV_NOMEM in *status) without an environment or memory.
template <typename Record>
Record* LinearAssign_NewRecord(EngineEnv* env, int32_t* status) {
  LinearAssign_SetStatus(status, QV_OK);
  if (env == nullptr || env->pool == nullptr) {
    LinearAssign_SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  auto* p = LinearAssign_Alloc<Record>(env, 1, true);
  if (p == nullptr) {
    LinearAssign_SetStatus(status, QV_NOMEM);
    return nullptr;
  }
  p->env = env;
  return p;
}

// The refusals before a solve: a record that is not complete (with the
// method's own line) or already solved. QV_OK when it can be solved.
template <size_t N>
int32_t LinearAssign_CheckSolvable(EngineEnv* env, bool complete, int32_t solved, const char16_t (&incomplete)[N]) {
  if (!complete) return LinearAssign_ArgError(env, incomplete);
  if (solved != 0) return LinearAssign_ArgError(env, u"Linear Assignment Problem: the problem is already solved.");
  return QV_OK;
}

// The magnitudes and the range of the real costs of a problem, its bigM and
// the least gap that drops a price in the row reduction.
struct LapCosts {
  double sum = 0.0;                // of |cost|
  double lowest = kLapNoValue;     // the least cost
  double highest = -kLapNoValue;   // the greatest cost
  int32_t count = 0;               // costs that are not missing

  void Add(double cost) {
    sum += cost < 0 ? -cost : cost;
    lowest = cost < lowest ? cost : lowest;
    highest = cost > highest ? cost : highest;
  }
  // bigM = 2 (unit + sum), above every sum of real costs and on their
  // scale: unit is 1, or a power of two at or above the largest |cost|
  // when that is below 1, so that tiny costs are not lost beside it.
  double BigM() const;
  // True while bigM stays below kLapBigMLimit.
  bool InRange() const { return 2.0 * (1.0 + sum) < kLapBigMLimit; }
  // kLapGapShare of the costs' range: the same share at every scale and
  // offset of the costs.
  double MinGap() const;
};

// A price drops only by more than this share of the range of the costs: a
// smaller gap leaves the row for the augmentation, which decides exactly,
// instead of a long run of ever smaller drops.
constexpr double kLapGapShare = 1e-6;

// Checks the first numCols costs of numRows rows: a cost that is not finite
// (and not missing) or a sum of magnitudes that would put bigM at
// kLapBigMLimit or above gives QV_ARGERROR after a level-4 line naming the
// row and column (from 1). Else *costs holds their magnitudes.
[[nodiscard]] int32_t LinearAssign_PriceTable(EngineEnv* env, double* const* rows, int32_t numRows, int32_t numCols,
                                              LapCosts* costs);

// Writes bigM over the missing entries of the first numCols costs of
// numRows rows.
void LinearAssign_FillMissing(double* const* rows, int32_t numRows, int32_t numCols, double bigM);

// ---------------------------------------------------------------- ties

// The reduced cost of a cost at a column of price `price`.
inline double Lap_Reduced(double cost, double price) { return cost - price; }

// A tentative distance w replaces d only when strictly shorter.
inline bool Lap_Improves(double w, double d) { return w < d; }

// A distance at or below the current minimum joins the minimum set (below
// it only by rounding).
inline bool Lap_Joins(double w, double min) { return w <= min; }

// The two least reduced costs of a row, offered column by column; the
// earlier of equal columns comes first.
struct LapLeastTwo {
  double first = kLapNoValue, second = kLapNoValue;
  int32_t col1 = -1, col2 = -1;

  void Offer(double h, int32_t j) {
    if (h >= second) return;
    if (h >= first) {
      second = h;
      col2 = j;
    } else {
      second = first;
      col2 = col1;
      first = h;
      col1 = j;
    }
  }
};

// The solution arrays of a method as it indexes them: the dense method from
// 1 with 0 for none, the core method from 0 with INT32_MAX for none.
struct LapSolution {
  int32_t* rowSol;    // column of each row, or none
  int32_t* colSol;    // row of each column, or none
  double* colDual;    // column prices
  int32_t* freeRows;  // the free rows, from index `first`
  int32_t first;
  int32_t none;
  double minGap;      // LapCosts::MinGap
};

// Price drops that displace a row (and so do not advance the pass) one pass
// may take per row it starts with; the pass goes on without them after.
constexpr int64_t kLapDropsPerRow = 64;

// Two passes of augmenting row reduction over the numFree rows listed in
// s.freeRows; returns how many rows are left free, listed in their place.
// scan(i) gives row i's LapLeastTwo at the current prices. A row takes its
// cheapest column j1. When the second least reduced cost is greater by more
// than s.minGap and lowering j1's price by the difference changes it, the
// price drops and the row that held j1 is taken next at the same position.
// When the two are equal the row takes the second column if j1 is held, and
// the row that held it waits for the augmentation. Otherwise (a smaller
// gap, or the pass's drops spent) the row waits itself while j1 is held: a
// row only ever takes a column of least reduced cost. A row with one column
// takes it.
template <typename Scan>
int32_t Lap_AugRowRed(const LapSolution& s, int32_t numFree, Scan scan) {
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t end = s.first + numFree;
    int64_t drops = static_cast<int64_t>(numFree) * kLapDropsPerRow;
    int32_t next = s.first;  // the next pass's list, written behind k
    int32_t k = s.first;
    while (k < end) {
      const int32_t i = s.freeRows[k];
      LapLeastTwo t = scan(i);
      if (t.col1 < 0) {  // no column at all
        s.freeRows[next++] = i;
        ++k;
        continue;
      }
      if (t.col2 < 0) {
        t.col2 = t.col1;
        t.second = t.first;
      }
      int32_t j = t.col1;
      int32_t i0 = s.colSol[j];
      const double lowered = s.colDual[j] - (t.second - t.first);
      const bool drop = t.second - t.first > s.minGap && lowered < s.colDual[j] && (i0 == s.none || drops > 0);
      if (drop) {
        s.colDual[j] = lowered;
        if (i0 != s.none) --drops;
      } else if (i0 != s.none) {
        if (t.first < t.second) {  // no drop: the row waits, j stays held
          s.freeRows[next++] = i;
          ++k;
          continue;
        }
        j = t.col2;
        i0 = s.colSol[j];
      }
      s.rowSol[i] = j;
      s.colSol[j] = i;
      if (i0 == s.none) {
        ++k;
      } else {
        s.rowSol[i0] = s.none;
        if (drop) {
          s.freeRows[k] = i0;  // taken next, at this position
        } else {
          s.freeRows[next++] = i0;
          ++k;
        }
      }
    }
    numFree = next - s.first;
  }
  return numFree;
}

// Flips the augmenting path that ends at free column `end` back to free
// row f: each column takes its predecessor row, whose old column is next.
inline void Lap_FlipPath(int32_t* rowSol, int32_t* colSol, const int32_t* pred, int32_t end, int32_t f) {
  int32_t i = 0;
  do {
    i = pred[end];
    colSol[end] = i;
    const int32_t t = rowSol[i];
    rowSol[i] = end;
    end = t;
  } while (i != f);
}

#endif
